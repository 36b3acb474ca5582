// Start-up and shutdown through runProgram: the missing data file, the run
// guard recovery made durable before the title screen, the settings written
// at Exit, and data files the program cannot run with.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/error.h"
#include "platform/keys.h"
#include "shell/shell_support.h"

namespace aumi::testing {
namespace {

std::vector<uint8_t> fileWith(std::initializer_list<std::pair<int, float>> fields) {
    store::MemoryImage img(store::freshFile());
    store::Views v(img);
    for (auto [k, value] : fields) v.setSettingsField(k, value);
    return img.bytes();
}

float fieldOf(const std::vector<uint8_t>& bytes, int k) {
    return store::getFloat(&bytes[static_cast<size_t>(store::settingsPosition(k) - 1)]);
}

bool mainScreenUp(const platform::Screen& s) {
    return s.text(2, 2, 7) == "  AUMI" && s.at(2, 10).bg == 3;
}

// Drives the program through the title screen with space bars, then types
// the given keys once the main screen is up.
void driveToMenu(platform::HeadlessPlatform& pf, std::vector<std::string> keys) {
    pf.idleLimit = 1000;
    pf.onIdle = [keys, typed = false, spaces = 0](platform::HeadlessPlatform& p) mutable {
        if (typed || p.keysPending()) return;
        if (mainScreenUp(p.screen())) {
            typeKeys(p, keys);
            typed = true;
        } else if (spaces++ < 10) {
            p.type(key::kSpace);
        }
    };
}

TEST(Startup, MissingDataFileSaysSoWhereTheCursorStands) {
    platform::HeadlessPlatform pf;
    pf.screen().color(7, 1);
    pf.screen().locate(5, 10);
    pf.screen().print("$ ");
    EXPECT_EQ(shell::runProgram(pf), 1);

    const std::string msg = "File AUMI.DAT not found";
    EXPECT_EQ(pf.screen().text(5, 12, 11 + int(msg.size())), msg);
    for (int c = 12; c < 12 + int(msg.size()); ++c) {
        EXPECT_EQ(pf.screen().at(5, c).fg, 12);
        EXPECT_EQ(pf.screen().at(5, c).bg, 1);
    }
    EXPECT_EQ(pf.screen().row(), 6);
    EXPECT_EQ(pf.screen().column(), 1);
    EXPECT_TRUE(pf.files.empty());
    EXPECT_FALSE(pf.fullScreen);
}

// At the program's first wait (the title screen) the file on disk already
// holds the repaired run guard and counter; a second start changes nothing.
TEST(Startup, RunGuardRecoveryIsDurableBeforeTheTitle) {
    struct Case {
        float guard;
        float guardAfter, abortsAfter;
    };
    const Case cases[] = {{-1, 0, 5}, {0, 0, 4}, {1, 1, 4}, {-2, -2, 4}, {-0.5f, -0.5f, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE("run guard " + std::to_string(c.guard));
        platform::HeadlessPlatform pf;
        pf.files[store::kDataFileName] =
            fileWith({{store::kRunGuard, c.guard}, {store::kAbortCounter, 4}});
        std::vector<uint8_t> atFirstWait;
        bool fullScreenAtFirstWait = false;
        for (int start = 1; start <= 2; ++start) {
            atFirstWait.clear();
            pf.onIdle = [&](platform::HeadlessPlatform& p) {
                if (!atFirstWait.empty()) return;
                atFirstWait = p.durable[store::kDataFileName];
                fullScreenAtFirstWait = p.fullScreen;
            };
            pf.idleLimit = 0;
            EXPECT_THROW(shell::runProgram(pf), platform::ScriptEnd);
            ASSERT_FALSE(atFirstWait.empty());
            EXPECT_TRUE(fullScreenAtFirstWait);
            EXPECT_EQ(fieldOf(atFirstWait, store::kRunGuard), c.guardAfter);
            EXPECT_EQ(fieldOf(atFirstWait, store::kAbortCounter), c.abortsAfter);
        }
    }
}

// Exit writes the five settings as changed in the menus; the run guard and
// the abort counter stay as they were on disk.
TEST(Startup, ExitWritesOnlyTheFiveSettings) {
    platform::HeadlessPlatform pf;
    pf.files[store::kDataFileName] = fileWith({{store::kAbortCounter, 9}});
    const auto before = pf.files[store::kDataFileName];
    driveToMenu(pf, {"m", key::kF2, "t", key::kF2, "o", key::kF4, "o", key::kF2, key::kDown,
                     key::kEnter, key::kF1, key::kUp, key::kEnter, key::kEsc, key::kEsc});
    try {
        EXPECT_EQ(shell::runProgram(pf), 0);
    } catch (const platform::ScriptEnd&) {
        FAIL() << "the program did not end\n" << dump(pf.screen());
    }

    const auto& after = pf.durable[store::kDataFileName];
    ASSERT_EQ(after.size(), before.size());
    const float want[] = {16, 6, 0, 1, 30};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(fieldOf(after, k), want[k]) << "field " << k;
    for (size_t i = static_cast<size_t>(store::settingsPosition(store::kRunGuard) - 1);
         i < after.size(); ++i) {
        ASSERT_EQ(after[i], before[i]) << "byte " << i + 1;
    }
    EXPECT_EQ(after[0], before[0]);
    // The screen is left cleared in light grey on black.
    EXPECT_EQ(pf.screen().at(2, 4), (platform::Cell{' ', 7, 0}));
}

TEST(Startup, ShortDataFileIsFatalNamingFileAndPosition) {
    platform::HeadlessPlatform pf;
    auto bytes = store::freshFile();
    bytes.resize(10);
    pf.files[store::kDataFileName] = bytes;
    try {
        shell::runProgram(pf);
        FAIL() << "no error";
    } catch (const FatalError& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("AUMI.DAT"), std::string::npos) << what;
        EXPECT_NE(what.find("byte 10"), std::string::npos) << what;
    }
}

// Colours the field cannot show end the program at its first screen rather
// than drawing a wrong one.
TEST(Startup, SettingsColourOutOfRangeIsFatal) {
    struct Case {
        int field;
        float value;
    };
    const Case cases[] = {{store::kOutsideColour, 99}, {store::kOutsideColour, 24},
                          {store::kOutsideColour, -1}, {store::kOutsideColour, NAN},
                          {store::kTargetColour, NAN}, {store::kTargetColour, 40},
                          {store::kTargetColour, 9},   {store::kTargetColour, 2.5f}};
    for (const auto& c : cases) {
        SCOPED_TRACE("field " + std::to_string(c.field) + " = " + std::to_string(c.value));
        platform::HeadlessPlatform pf;
        pf.files[store::kDataFileName] = fileWith({{c.field, c.value}});
        driveToMenu(pf, {key::kEsc, key::kEsc});
        EXPECT_THROW(shell::runProgram(pf), FatalError);
    }
}

}  // namespace
}  // namespace aumi::testing
