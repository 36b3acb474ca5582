#include "store/settings_block.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/error.h"

namespace aumi::store {
namespace {

// Every block of allowed values becomes typed settings that stand for the
// same values and write back the same bytes.
TEST(SettingsBlock, EveryAllowedBlockReadsAndWritesBackUnchanged) {
    for (int outside = 0; outside <= 23; ++outside) {
        for (int target = 0; target <= 8; ++target) {
            for (float sound : {0.0f, 1.0f}) {
                for (float mode : {0.0f, 1.0f}) {
                    for (int trials : kTrialsCounts) {
                        MemoryImage img(freshFile());
                        Views v(img);
                        v.setSettingsField(kOutsideColour, float(outside));
                        v.setSettingsField(kTargetColour, float(target));
                        v.setSettingsField(kSoundFlag, sound);
                        v.setSettingsField(kMode, mode);
                        v.setSettingsField(kTrials, float(trials));
                        const Settings s = readSettings(v);
                        ASSERT_EQ(s.outsideColour.value(), outside);
                        ASSERT_EQ(s.targetColour.value(), target);
                        ASSERT_EQ(s.sound, sound == 1);
                        ASSERT_EQ(s.mode, mode == 0 ? Mode::kEsp : Mode::kPk);
                        ASSERT_EQ(count(s.trials), trials);

                        MemoryImage back(freshFile());
                        Views b(back);
                        writePlayerSettings(b, s);
                        ASSERT_EQ(back.bytes(), img.bytes())
                            << outside << " " << target << " " << sound << " " << mode << " "
                            << trials;
                    }
                }
            }
        }
    }
}

// A number no setting can hold is the run-time error report naming the
// setting (start-up's check refuses such a file before it is read).
TEST(SettingsBlock, NumbersNoSettingCanHoldAreRefusedByName) {
    const float nan = std::nanf("");
    struct Case {
        int field;
        float value;
        const char* name;
    } cases[] = {
        {kOutsideColour, 24, "the outside colour"},
        {kOutsideColour, -1, "the outside colour"},
        {kOutsideColour, 7.5f, "the outside colour"},
        {kOutsideColour, nan, "the outside colour"},
        {kTargetColour, 9, "the target-area colour"},
        {kSoundFlag, 2, "the sound flag"},
        {kSoundFlag, 0.5f, "the sound flag"},
        {kMode, 2, "the mode"},
        {kMode, nan, "the mode"},
        {kTrials, 25, "the trials per run"},
        {kTrials, 0, "the trials per run"},
        {kTrials, nan, "the trials per run"},
    };
    for (const auto& c : cases) {
        MemoryImage img(freshFile());
        Views v(img);
        v.setSettingsField(c.field, c.value);
        try {
            readSettings(v);
            ADD_FAILURE() << c.name << " " << c.value << " was read";
        } catch (const FatalError& e) {
            EXPECT_NE(std::string(e.what()).find(c.name), std::string::npos) << e.what();
        }
    }
}

// The run guard is set only at -1: any other number is a clear guard, as a
// start and a run read it.
TEST(SettingsBlock, RunGuardIsSetOnlyAtMinusOne) {
    for (float g : {-1.0f, 0.0f, 1.0f, -2.0f, -0.5f, std::nanf("")}) {
        MemoryImage img(freshFile());
        Views v(img);
        v.setSettingsField(kRunGuard, g);
        EXPECT_EQ(readRunGuard(v), g == -1 ? RunGuard::kSet : RunGuard::kClear) << g;
    }
}

}  // namespace
}  // namespace aumi::store
