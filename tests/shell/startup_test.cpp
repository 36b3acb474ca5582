// Start-up and shutdown through runProgram: the missing data file, the run
// guard recovery made durable before the title screen, the settings written
// at Exit, and data files the program cannot run with.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/error.h"
#include "platform/key.h"
#include "shell/shell_support.h"

namespace key = aumi::platform::keys;

namespace aumi::testing {
namespace {

std::vector<uint8_t> fileWith(const std::vector<std::pair<int, float>>& fields) {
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
void driveToMenu(platform::HeadlessPlatform& pf, std::vector<platform::Typed> keys) {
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
    EXPECT_EQ(shell::runProgram(pf), ExitStatus::kDataFileNotFound);

    const std::string msg = "File AUMI.DAT not found";
    EXPECT_EQ(pf.screen().text(5, 12, 11 + int(msg.size())), msg);
    for (int c = 12; c < 12 + int(msg.size()); ++c) {
        EXPECT_EQ(pf.screen().at(5, c).fg, 12);
        EXPECT_EQ(pf.screen().at(5, c).bg, 1);
    }
    // The hint in the shell's own colours below it.
    EXPECT_EQ(pf.screen().text(6, 1, 15), "make one here w");
    EXPECT_EQ(pf.screen().at(6, 1).fg, 7);
    EXPECT_EQ(pf.screen().at(6, 1).bg, 1);
    EXPECT_EQ(pf.screen().row(), 7);
    EXPECT_EQ(pf.screen().column(), 1);
    EXPECT_TRUE(pf.files.empty());
    EXPECT_FALSE(pf.fullScreen);
}

// At the program's first wait (the title screen) the file on disk already
// holds the repaired run guard and counter; a start that changed nothing
// (and the second start) syncs nothing, and the file stays as it was.
TEST(Startup, RunGuardRecoveryIsDurableBeforeTheTitle) {
    struct Case {
        float guard;
        float guardAfter, abortsAfter;
        int syncsAtFirstStart;
    };
    const Case cases[] = {
        {-1, 0, 5, 1}, {0, 0, 4, 0}, {1, 1, 4, 0}, {-2, -2, 4, 0}, {-0.5f, -0.5f, 4, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE("run guard " + std::to_string(c.guard));
        platform::HeadlessPlatform pf;
        pf.files[store::kDataFileName] =
            fileWith({{store::kRunGuard, c.guard}, {store::kAbortCounter, 4}});
        for (int start = 1; start <= 2; ++start) {
            SCOPED_TRACE("start " + std::to_string(start));
            const int syncsBefore = pf.syncs;
            int syncsAtFirstWait = -1;
            bool fullScreenAtFirstWait = false;
            pf.onIdle = [&](platform::HeadlessPlatform& p) {
                if (syncsAtFirstWait >= 0) return;
                syncsAtFirstWait = p.syncs - syncsBefore;
                fullScreenAtFirstWait = p.fullScreen;
            };
            pf.idleLimit = 0;
            EXPECT_THROW(shell::runProgram(pf), platform::ScriptEnd);
            EXPECT_TRUE(fullScreenAtFirstWait);
            EXPECT_EQ(syncsAtFirstWait, start == 1 ? c.syncsAtFirstStart : 0);
            // What is on disk: the synced bytes, or the file as given.
            const auto& onDisk = pf.durable.count(store::kDataFileName)
                                     ? pf.durable[store::kDataFileName]
                                     : pf.files[store::kDataFileName];
            EXPECT_EQ(onDisk, pf.files[store::kDataFileName]);
            EXPECT_EQ(fieldOf(onDisk, store::kRunGuard), c.guardAfter);
            EXPECT_EQ(fieldOf(onDisk, store::kAbortCounter), c.abortsAfter);
        }
    }
}

// A stop between the guard's repair and the counter's growth would lose the
// count: both change in one write.
TEST(Startup, RecoveryWritesGuardAndCounterInOneWrite) {
    platform::HeadlessPlatform pf;
    pf.files[store::kDataFileName] = fileWith({{store::kRunGuard, -1}, {store::kAbortCounter, 2}});
    std::vector<std::pair<uint64_t, size_t>> writes;
    pf.onWrite = [&](const std::string&, uint64_t offset, size_t n) {
        writes.push_back({offset, n});
    };
    pf.idleLimit = 0;
    EXPECT_THROW(shell::runProgram(pf), platform::ScriptEnd);
    EXPECT_EQ(writes, (std::vector<std::pair<uint64_t, size_t>>{{21, 8}}));
    EXPECT_EQ(pf.unheldWrites, 0);
    EXPECT_EQ(fieldOf(pf.durable[store::kDataFileName], store::kAbortCounter), 3);
}

// Exit writes the five settings as changed in the menus; the run guard and
// the abort counter stay as they were on disk.
TEST(Startup, ExitWritesOnlyThePlayersSettings) {
    platform::HeadlessPlatform pf;
    pf.files[store::kDataFileName] = fileWith({{store::kAbortCounter, 9}});
    const auto before = pf.files[store::kDataFileName];
    driveToMenu(pf, {"m", key::kF2, "t", key::kF2, "o", key::kF4, "o", key::kF2, key::kDown,
                     key::kEnter, key::kF1, key::kUp, key::kEnter, key::kEsc, key::kEsc});
    try {
        EXPECT_EQ(shell::runProgram(pf), ExitStatus::kOk);
    } catch (const platform::ScriptEnd&) {
        FAIL() << "the program did not end\n" << dump(pf.screen());
    }

    EXPECT_EQ(pf.unheldWrites, 0) << "the settings are written whatever signal comes";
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

// The shell's message lines from row 1: the text of each row, trailing
// blanks cut, up to the first empty row.
std::vector<std::string> messageLines(const platform::Screen& s) {
    std::vector<std::string> out;
    for (int r = 1; r <= platform::kRows; ++r) {
        std::string line = s.text(r, 1, platform::kCols);
        line.erase(line.find_last_not_of(' ') + 1);
        if (line.empty()) break;
        out.push_back(line);
    }
    return out;
}

// A file the program cannot run with is refused before the title screen with
// one message naming each bad value and the remedy, status 5, and the file
// is left exactly as it was.
TEST(Startup, DamagedFileIsRefusedUntouchedNamingEveryBadValue) {
    auto shortFile = store::freshFile();
    shortFile.resize(3000);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::vector<std::string> problems;
    };
    const Case cases[] = {
        {"short file", shortFile, {"  the file is 3000 bytes long; it must hold 8165"}},
        {"outside colour 99",
         fileWith({{store::kOutsideColour, 99}}),
         {"  byte 2: the outside colour is 99 (0 to 23)"}},
        {"several bad settings",
         fileWith({{store::kTargetColour, NAN},
                   {store::kSoundFlag, 2},
                   {store::kMode, 0.5f},
                   {store::kTrials, 25}}),
         {"  byte 6: the target-area colour is not a number (0 to 8)",
          "  byte 10: the sound flag is 2 (0 or 1)", "  byte 14: the mode is 0.5 (0 or 1)",
          "  byte 18: the trials per run is 25 (20, 30 or 40)"}},
        {"fractional colour",
         fileWith({{store::kOutsideColour, 2.5f}}),
         {"  byte 2: the outside colour is 2.5 (0 to 23)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::HeadlessPlatform pf;
        pf.files[store::kDataFileName] = c.bytes;
        EXPECT_EQ(shell::runProgram(pf), ExitStatus::kDataFileDamaged);
        std::vector<std::string> want{"File AUMI.DAT cannot be used:"};
        want.insert(want.end(), c.problems.begin(), c.problems.end());
        want.push_back("Repair it with: aumi-init --repair (keeps a copy and every score)");
        EXPECT_EQ(messageLines(pf.screen()), want) << dump(pf.screen());
        EXPECT_EQ(pf.screen().at(1, 1).fg, 12);
        EXPECT_FALSE(pf.fullScreen);
        EXPECT_EQ(pf.files[store::kDataFileName], c.bytes);
        EXPECT_EQ(pf.syncs, 0);
        EXPECT_TRUE(pf.locked.empty()) << "the lock outlives the refusal";
    }
}

// Values the byte map allows start normally, whatever follows byte 8165.
TEST(Startup, EveryAllowedValueStarts) {
    const std::vector<std::vector<std::pair<int, float>>> cases = {
        {{store::kOutsideColour, 0}, {store::kTargetColour, 0}, {store::kSoundFlag, 0}},
        {{store::kOutsideColour, 23}, {store::kTargetColour, 8}, {store::kMode, 1}},
        {{store::kTrials, 40}, {store::kRunGuard, 7}, {store::kAbortCounter, 3}},
    };
    for (const auto& fields : cases) {
        platform::HeadlessPlatform pf;
        auto bytes = fileWith(fields);
        bytes.resize(bytes.size() + 100000, 0xAB);
        pf.files[store::kDataFileName] = bytes;
        pf.idleLimit = 0;
        EXPECT_THROW(shell::runProgram(pf), platform::ScriptEnd);
        EXPECT_TRUE(pf.fullScreen);
    }
}

// A second copy on a locked file says so and ends with status 4 before the
// title screen, without a byte written.
TEST(Startup, LockedFileIsInUseByAnotherCopy) {
    platform::HeadlessPlatform pf;
    pf.screen().locate(3, 1);
    auto bytes = fileWith({{store::kRunGuard, -1}});  // not even the recovery may run
    pf.files[store::kDataFileName] = bytes;
    pf.locked.insert(store::kDataFileName);
    EXPECT_EQ(shell::runProgram(pf), ExitStatus::kDataFileInUse);
    EXPECT_EQ(pf.screen().text(3, 1, 36), "File AUMI.DAT in use by another AUMI");
    EXPECT_EQ(pf.screen().at(3, 1).fg, 12);
    EXPECT_EQ(pf.screen().row(), 4);
    EXPECT_FALSE(pf.fullScreen);
    EXPECT_EQ(pf.files[store::kDataFileName], bytes);
    EXPECT_EQ(pf.syncs, 0);
}

// The session holds the lock from start-up to its end.
TEST(Startup, LockIsHeldUntilTheProgramEnds) {
    platform::HeadlessPlatform pf;
    pf.files[store::kDataFileName] = store::freshFile();
    bool lockedAtTitle = false;
    pf.onIdle = [&](platform::HeadlessPlatform& p) {
        lockedAtTitle = p.locked.count(store::kDataFileName) > 0;
    };
    pf.idleLimit = 0;
    EXPECT_THROW(shell::runProgram(pf), platform::ScriptEnd);
    EXPECT_TRUE(lockedAtTitle);
    EXPECT_TRUE(pf.locked.empty());
}

}  // namespace
}  // namespace aumi::testing
