// The real program killed (SIGKILL) at random moments while it plays user
// runs: AUMI.DAT must never hold a half-written save, and the next start must
// count exactly the runs that were cut off.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <vector>

#include "e2e/harness.h"
#include "e2e/steps.h"
#include "store/check.h"
#include "store/datafile.h"
#include "store/save.h"
#include "store/settings_block.h"

namespace {

using aumi::store::MemoryImage;
using aumi::store::RecordingImage;
using aumi::store::Views;
using e2e::Millis;
using e2e::Terminal;
using Clock = std::chrono::steady_clock;
namespace st = aumi::store;

float settingsField(const std::vector<uint8_t>& bytes, int k) {
    MemoryImage img(bytes);
    return Views(img).settingsField(k);
}

// Saved runs, counted from the frequency tables.
int savedRuns(const std::vector<uint8_t>& bytes) {
    MemoryImage img(bytes);
    Views v(img);
    float n = 0;
    for (int t : aumi::kTrialsCounts) {
        for (int mode : {0, 1}) {
            for (int s = 0; s <= t; ++s) n += v.cell(st::frequencyBase(t, mode) + s);
        }
    }
    return int(n);
}

// Checks that every region agrees with the frequency tables: hit totals,
// top-ten and bottom-five lists (exactly the highest and lowest saved
// scores, in order), last-five lists and run numbers. Empty when consistent.
std::string inconsistency(const std::vector<uint8_t>& bytes) {
    MemoryImage img(bytes);
    Views v(img);
    std::ostringstream why;
    float hits[2] = {0, 0}, trials[2] = {0, 0};
    for (int t : aumi::kTrialsCounts) {
        std::vector<float> scores;  // every saved score of this trials count
        int perMode[2] = {0, 0};
        for (int mode : {0, 1}) {
            int base = st::frequencyBase(t, mode);
            for (int s = 0; s <= t; ++s) {
                float c = v.cell(base + s);
                if (c < 0 || c != std::floor(c))
                    why << "frequency " << base + s << " is " << c << "; ";
                for (int i = 0; i < int(c); ++i) scores.push_back(float(s));
                perMode[mode] += int(c);
                hits[mode] += c * float(s);
                trials[mode] += c * float(t);
            }
        }
        std::sort(scores.rbegin(), scores.rend());
        const int n = int(scores.size());
        const int lb = st::listBase(t);
        for (int i = 0; i < st::kTopTen; ++i) {
            auto r = v.record(lb + i);
            float want = i < n ? scores[size_t(i)] : -1;
            if (r.score != want)
                why << "top ten " << t << " slot " << i + 1 << " is " << r.score << ", want "
                    << want << "; ";
            if (i < n && (r.runNumber < 1 || r.runNumber > float(perMode[r.mode == 0 ? 0 : 1]))) {
                why << "top ten " << t << " slot " << i + 1 << " run number " << r.runNumber
                    << "; ";
            }
        }
        std::reverse(scores.begin(), scores.end());
        for (int i = 0; i < st::kBottomFive; ++i) {
            auto r = v.record(lb + st::kTopTen + i);
            float want = i < n ? scores[size_t(i)] : -1;
            if (r.score != want)
                why << "bottom five " << t << " slot " << i + 1 << " is " << r.score << ", want "
                    << want << "; ";
        }
        // Last five: one list per mode for 20 trials, one shared otherwise.
        for (int mode : {0, 1}) {
            if (t != 20 && mode == 1) break;
            int filledWant = std::min(5, t == 20 ? perMode[mode] : n);
            int start = st::lastFiveStart(t, mode);
            for (int i = 0; i < st::kLastFiveLen; ++i) {
                float x = v.cell(start + i);
                bool filled = x != -1;
                if (filled != (i < filledWant))
                    why << "last five " << start << " cell " << i << " is " << x << "; ";
            }
        }
    }
    if (v.cell(st::kHitsEsp) != hits[0] || v.cell(st::kTrialsEsp) != trials[0] ||
        v.cell(st::kHitsPk) != hits[1] || v.cell(st::kTrialsPk) != trials[1]) {
        why << "hit totals " << v.cell(st::kHitsEsp) << "/" << v.cell(st::kTrialsEsp) << " "
            << v.cell(st::kHitsPk) << "/" << v.cell(st::kTrialsPk) << " against tables " << hits[0]
            << "/" << trials[0] << " " << hits[1] << "/" << trials[1] << "; ";
    }
    float guard = v.settingsField(st::kRunGuard);
    if (guard != 0 && guard != -1) why << "run guard " << guard << "; ";
    return why.str();
}

bool promptUp(const Terminal& t) {
    return t.text(24, 22, 57) == " Press [Spacebar] to return to menu ";
}

// The trial record's files, carried from one round's play folder to the
// next as the disk would keep them.
const char* const kRecordFiles[] = {"AUMI.DB", "AUMI.DB-wal"};

// The trial record after a kill: it opens, and its latest run's outcome
// and trial count ("" when it has no run); false when it cannot be read.
bool latestRecordedRun(const std::string& db, std::string* outcome, int* trials) {
    sqlite3* h = nullptr;
    bool ok = sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK;
    sqlite3_stmt* q = nullptr;
    ok = ok && sqlite3_prepare_v2(h,
                                  "SELECT r.outcome, (SELECT count(*) FROM trials WHERE run_id = "
                                  "r.id) FROM runs r ORDER BY r.id DESC LIMIT 1",
                                  -1, &q, nullptr) == SQLITE_OK;
    *outcome = "";
    *trials = 0;
    int rc = ok ? sqlite3_step(q) : SQLITE_ERROR;
    if (rc == SQLITE_ROW) {
        *outcome = reinterpret_cast<const char*>(sqlite3_column_text(q, 0));
        *trials = sqlite3_column_int(q, 1);
    }
    sqlite3_finalize(q);
    sqlite3_close(h);
    return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

// aumi-init --check on a folder: its output and exit status.
std::pair<std::string, int> checkFolder(const std::string& dir) {
    return e2e::aumiInit("--check " + dir);
}

// What aumi-init --check reports on the file, empty when nothing.
std::string checkReport(const std::vector<uint8_t>& bytes) {
    MemoryImage img(bytes);
    std::string out;
    for (const auto& p : st::allProblems(img, bytes.size())) out += st::describe(p) + "; ";
    return out;
}

// The file with the run guard at 0, to compare states apart from the guard.
std::vector<uint8_t> withGuardZero(std::vector<uint8_t> bytes) {
    MemoryImage img(std::move(bytes));
    Views(img).setSettingsField(st::kRunGuard, 0);
    return img.bytes();
}

TEST(KillFault, DataFileIsWholeAtEveryKillAndAbortsAreCountedExactly) {
    std::mt19937 rng(4242);
    std::uniform_int_distribution<int> killAfterMs(0, 5000);
    std::uniform_int_distribution<int> keyGapMs(0, 15);
    std::uniform_int_distribution<int> restMs(0, 700);  // at the prompt and in the menu

    std::vector<uint8_t> file = aumi::store::freshFile();
    std::map<std::string, std::vector<uint8_t>> record;  // the trial record's files
    float abortsWanted = 0;
    int killsInRun = 0, killsAtRest = 0, completedSaves = 0, killsAimed = 0;
    // Kills between the guard's write and the run's row in the record (the
    // abort counter then counts a run the record cannot know), or between
    // the save and its outcome in the record (a saved run stays "in
    // progress" there): --check then reports it.
    int unrecordedAborts = 0, unrecordedSaves = 0;

    for (int round = 0; round < 14; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Terminal t;
        t.putDataFile(file);
        for (const auto& [name, bytes] : record) t.putFile(name, bytes);
        t.start();
        std::string why;
        ASSERT_TRUE(e2e::passTitle(t, &why)) << why;
        // Start-up has repaired the guard of the run cut off last round.
        auto atStart = t.readFile(st::kDataFileName);
        ASSERT_EQ(settingsField(atStart, st::kRunGuard), 0);
        ASSERT_EQ(settingsField(atStart, st::kAbortCounter), abortsWanted);

        // Every fourth round is aimed into the save itself: killed as soon as
        // the new file the save writes shows beside AUMI.DAT.
        const bool aimed = round % 4 == 3;
        const auto deadline = Clock::now() + Millis(aimed ? 10000 : killAfterMs(rng));
        auto left = [&] {
            return std::max(Millis(0), std::chrono::duration_cast<Millis>(deadline - Clock::now()));
        };
        auto waitUntil = [&](const std::function<bool(const Terminal&)>& pred) {
            return t.waitFor(pred, left()) && Clock::now() < deadline;
        };

        // User runs until the kill; `before` is the file as a run began.
        std::vector<uint8_t> before = atStart;
        int guessesSent = 0;  // in the last run begun
        while (Clock::now() < deadline) {
            t.f(2);
            if (!waitUntil([](const Terminal& s) {
                    return s.text(23, 21, 59) == " [Spacebar] to begin / [Esc] to return ";
                })) {
                break;
            }
            before = t.readFile(st::kDataFileName);
            t.space();
            guessesSent = 0;
            for (int i = 0; i < 20 && Clock::now() < deadline; ++i) {
                static const std::string_view arrows[] = {e2e::keys::kUp, e2e::keys::kLeft,
                                                          e2e::keys::kRight, e2e::keys::kDown};
                t.send(arrows[rng() % 4]);
                ++guessesSent;
                t.pumpFor(Millis(keyGapMs(rng)));
            }
            if (aimed) {
                const auto until = Clock::now() + Millis(5000);
                bool seen = false;
                while (!seen && Clock::now() < until && !promptUp(t)) {
                    t.pump();
                    for (const auto& e : std::filesystem::directory_iterator(t.dir())) {
                        seen = seen || e.path().filename().string().rfind("AUMI.DAT.", 0) == 0;
                    }
                }
                killsAimed += seen;
                break;
            }
            if (!waitUntil([](const Terminal& s) {
                    return s.text(24, 22, 57) == " Press [Spacebar] to return to menu ";
                })) {
                break;
            }
            ++completedSaves;
            t.pumpFor(std::min(left(), Millis(restMs(rng))));
            t.space();
            if (!waitUntil([](const Terminal& s) {
                    return e2e::mainScreenUp(s) && e2e::menuCurrent(s, 1) &&
                           s.text(24, 22, 57) != " Press [Spacebar] to return to menu ";
                })) {
                break;
            }
            t.pumpFor(std::min(left(), Millis(restMs(rng))));
        }
        t.kill(9);

        auto after = t.readFile(st::kDataFileName);
        ASSERT_EQ(inconsistency(after), "");
        ASSERT_EQ(checkReport(after), "");
        float guard = settingsField(after, st::kRunGuard);
        if (guard == -1) {
            // Cut off in the run or its save: nothing of the save is there.
            ++killsInRun;
            EXPECT_EQ(withGuardZero(after), withGuardZero(before));
            abortsWanted += 1;
        } else {
            ++killsAtRest;
            int fromTables = savedRuns(after);
            EXPECT_TRUE(fromTables == savedRuns(before) || fromTables == savedRuns(before) + 1);
        }
        EXPECT_GE(savedRuns(after), savedRuns(file));
        file = after;

        // The record: it opens, the run cut off holds at most the guesses
        // sent (every scored one: --check finds the trials of each run
        // numbered without a gap, and every saved run whole), and it agrees
        // with AUMI.DAT.
        record.clear();
        for (const char* name : kRecordFiles)
            if (t.hasFile(name)) record[name] = t.readFile(name);
        if (t.hasFile("AUMI.DB")) {
            std::string outcome;
            int trials = 0;
            ASSERT_TRUE(latestRecordedRun(t.path("AUMI.DB"), &outcome, &trials));
            if (guard == -1 && outcome != "in progress") {
                ++unrecordedAborts;
            } else if (guard == -1) {
                EXPECT_LE(trials, guessesSent);
            } else if (outcome == "in progress") {
                ++unrecordedSaves;
            }
        } else if (guard == -1) {
            ++unrecordedAborts;
        }
        // A kill between two writes leaves the record a step behind AUMI.DAT
        // until a start settles it (said in the check's output); until then
        // --check names the step it lacks.
        const auto [out, status] = checkFolder(t.dir());
        if (unrecordedAborts + unrecordedSaves == 0) {
            EXPECT_EQ(status, 0) << out;
        } else if (status != 0) {
            EXPECT_TRUE(out.find("the abort counter grew by") != std::string::npos ||
                        out.find("still in progress") != std::string::npos)
                << out;
        }
    }
    // One last start shows the count of every cut-off run.
    Terminal t;
    t.putDataFile(file);
    for (const auto& [name, bytes] : record) t.putFile(name, bytes);
    t.start();
    std::string why;
    ASSERT_TRUE(e2e::passTitle(t, &why)) << why;
    auto last = t.readFile(st::kDataFileName);
    EXPECT_EQ(settingsField(last, st::kAbortCounter), abortsWanted);
    EXPECT_EQ(settingsField(last, st::kRunGuard), 0);
    EXPECT_GE(savedRuns(last), completedSaves);
    RecordProperty("kills_in_run", killsInRun);
    RecordProperty("kills_at_rest", killsAtRest);
    std::printf(
        "kills during a run: %d (%d while the new file was being written), at rest: %d, "
        "saves: %d, kills before a run's row: %d, before a save's outcome: %d\n",
        killsInRun, killsAimed, killsAtRest, savedRuns(last), unrecordedAborts, unrecordedSaves);
}

std::string today() {
    time_t now = time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buf[16];
    std::strftime(buf, sizeof buf, "%m-%d-%Y", &local);
    return buf;
}

// The states a save in place may leave on `before` (the file as the run
// began, guard 0): with the guard still -1, the first k writes of the save of
// some score, k from none to all; with the guard at 0, the complete save.
bool savedInPlaceState(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after) {
    MemoryImage b(before);
    Views bv(b);
    const float guard = settingsField(after, st::kRunGuard);
    for (int hits = 0; hits <= 20; ++hits) {
        RecordingImage rec(withGuardZero(before));
        Views v(rec);
        st::SavedRun run = st::savedRun(today(), hits, st::readSettings(bv));
        run.trials = aumi::Trials::k20;
        st::saveRun(v, run);
        if (guard == 0) {
            if (rec.bytes() == after) return true;
            continue;
        }
        MemoryImage partial(withGuardZero(before));
        Views(partial).setSettingsField(st::kRunGuard, -1);
        if (partial.bytes() == after) return true;
        for (const auto& [offset, bytes] : rec.log) {
            partial.write(offset, bytes.data(), bytes.size());
            if (partial.bytes() == after) return true;
        }
    }
    return false;
}

// The same kills where the save must go in place: the player cannot write
// the folder (run as an unprivileged user; root ignores permissions). A kill
// leaves the file as the run began, part of the save with the guard at -1,
// or the complete save; every cut-off run is counted at the next start.
TEST(KillFault, SavesInPlaceLeaveTheGuardUntilTheWholeSaveIsOnDisk) {
    std::mt19937 rng(777);
    std::uniform_int_distribution<int> killAfterMs(0, 4000);
    std::uniform_int_distribution<int> restMs(0, 300);

    std::vector<uint8_t> file = aumi::store::freshFile();
    float abortsWanted = 0;
    int killsInRun = 0, partial = 0;
    bool wholeSoFar = true;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Terminal t;
        t.putDataFile(file);
        ASSERT_EQ(::chmod(t.dir().c_str(), 0755), 0);
        ASSERT_EQ(::chown(t.path(st::kDataFileName).c_str(), 65534, 65534), 0);
        t.startProgram("/usr/bin/setpriv",
                       {"--reuid=65534", "--regid=65534", "--clear-groups", AUMI_BIN});
        std::string why;
        ASSERT_TRUE(e2e::passTitle(t, &why)) << why;
        auto atStart = t.readFile(st::kDataFileName);
        ASSERT_EQ(settingsField(atStart, st::kRunGuard), 0);
        ASSERT_EQ(settingsField(atStart, st::kAbortCounter), abortsWanted);

        const auto deadline = Clock::now() + Millis(round % 2 == 1 ? 10000 : killAfterMs(rng));
        auto left = [&] {
            return std::max(Millis(0), std::chrono::duration_cast<Millis>(deadline - Clock::now()));
        };
        std::vector<uint8_t> before = atStart;
        while (Clock::now() < deadline) {
            t.f(2);
            if (!t.waitFor(
                    [](const Terminal& s) {
                        return s.text(23, 21, 59) == " [Spacebar] to begin / [Esc] to return ";
                    },
                    left())) {
                break;
            }
            before = t.readFile(st::kDataFileName);
            t.space();
            for (int i = 0; i < 20 && Clock::now() < deadline; ++i) {
                t.send(i % 2 ? e2e::keys::kUp : e2e::keys::kLeft);
                t.pumpFor(Millis(25));
            }
            if (round % 2 == 1) {
                // Aimed into the save: killed as soon as its first write
                // shows in the file, which is then most likely before the
                // guard's return to 0.
                int fd = ::open(t.path(st::kDataFileName).c_str(), O_RDONLY | O_CLOEXEC);
                std::vector<uint8_t> now(before.size());
                const auto until = Clock::now() + Millis(5000);
                while (fd >= 0 && Clock::now() < until) {
                    t.pump();
                    if (::pread(fd, now.data(), now.size(), 0) == ssize_t(now.size()) &&
                        withGuardZero(now) != withGuardZero(before)) {
                        break;
                    }
                }
                if (fd >= 0) ::close(fd);
                break;
            }
            if (!t.waitFor(
                    [](const Terminal& s) {
                        return s.text(24, 22, 57) == " Press [Spacebar] to return to menu ";
                    },
                    left())) {
                break;
            }
            t.space();
            if (!t.waitFor(
                    [](const Terminal& s) {
                        return e2e::mainScreenUp(s) && e2e::menuCurrent(s, 1) &&
                               s.text(24, 22, 57) != " Press [Spacebar] to return to menu ";
                    },
                    left())) {
                break;
            }
            t.pumpFor(std::min(left(), Millis(restMs(rng))));
        }
        t.kill(9);

        auto after = t.readFile(st::kDataFileName);
        EXPECT_EQ(t.files(), std::vector<std::string>{"AUMI.DAT"});
        const float guard = settingsField(after, st::kRunGuard);
        ASSERT_TRUE(guard == 0 || guard == -1) << guard;
        if (guard == 0 && withGuardZero(after) == withGuardZero(before)) {
            // Killed before the run began.
        } else {
            EXPECT_TRUE(savedInPlaceState(before, after));
        }
        // A kill in the middle of a save in place leaves tables that
        // disagree, which aumi-init --check names; until then it finds
        // nothing.
        if (guard == -1 && withGuardZero(after) != withGuardZero(before)) wholeSoFar = false;
        if (wholeSoFar) {
            EXPECT_EQ(checkReport(after), "");
        }
        if (guard == -1 && withGuardZero(after) != withGuardZero(before)) ++partial;
        if (guard == -1) {
            ++killsInRun;
            abortsWanted += 1;
        }
        file = after;
    }
    Terminal t;
    t.putDataFile(file);
    t.start();
    std::string why;
    ASSERT_TRUE(e2e::passTitle(t, &why)) << why;
    EXPECT_EQ(settingsField(t.readFile(st::kDataFileName), st::kAbortCounter), abortsWanted);
    std::printf("in place: kills during a run: %d of 10 (%d in the save), saves: %d\n", killsInRun,
                partial, savedRuns(file));
}

// A signal that ends the program (a closed terminal window, a logout, a
// shutdown, Ctrl-C sent with kill) while a save is being written waits until
// the save is whole, on both save paths. The saves are slowed from outside:
// strace holds every pwrite and fsync back for 80 ms, so each signal is sure
// to come while the save is under way (the program itself is not changed).
TEST(SignalFault, ASignalDuringASlowedSaveActsOnlyOnceTheSaveIsWhole) {
    if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
    const std::vector<std::string> slowed = {
        "-D", "-qqq", "-o", "/dev/null", "-e", "inject=pwrite64,fsync:delay_enter=80000"};
    for (bool inPlace : {false, true}) {
        for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
            SCOPED_TRACE(std::string(inPlace ? "in place" : "new file") + ", signal " +
                         std::to_string(sig));
            Terminal t;
            t.putDataFile(st::freshFile());
            // Leaks are not looked for: a traced process cannot be traced
            // again by the leak checker.
            t.setEnv("ASAN_OPTIONS", "detect_leaks=0");
            std::vector<std::string> args = slowed;
            if (inPlace) {
                // A folder the player cannot write: the save goes in place.
                ASSERT_EQ(::chmod(t.dir().c_str(), 0755), 0);
                ASSERT_EQ(::chown(t.path(st::kDataFileName).c_str(), 65534, 65534), 0);
                for (const char* a :
                     {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}) {
                    args.push_back(a);
                }
            }
            args.push_back(AUMI_BIN);
            t.startProgram("/usr/bin/strace", args);
            std::string why;
            ASSERT_TRUE(e2e::passTitle(t, &why)) << why;
            t.f(2);
            ASSERT_TRUE(t.waitForText(23, 21, " [Spacebar] to begin / [Esc] to return "))
                << t.dump();
            const auto before = t.readFile(st::kDataFileName);
            t.space();
            for (int i = 0; i < 20; ++i) {
                t.send(i % 2 ? e2e::keys::kUp : e2e::keys::kLeft);
                t.pumpFor(Millis(20));
            }
            // The save has begun: its new file stands beside AUMI.DAT, or
            // its first write in place shows.
            bool underWay = false;
            const auto until = Clock::now() + Millis(15000);
            while (!underWay && Clock::now() < until) {
                t.pump(Millis(2));
                if (inPlace) {
                    auto now = t.readFile(st::kDataFileName);
                    underWay = withGuardZero(now) != withGuardZero(before) &&
                               settingsField(now, st::kRunGuard) == -1;
                } else {
                    // Its new file, not the trial record's files.
                    for (const auto& name : t.files())
                        underWay =
                            underWay || (name != "AUMI.DAT" && name.rfind("AUMI.DB", 0) != 0);
                }
            }
            ASSERT_TRUE(underWay) << t.dump();
            ASSERT_EQ(::kill(t.pid(), sig), 0);
            EXPECT_EQ(t.waitExit(), 128 + sig) << t.dump();
            EXPECT_FALSE(t.altScreen()) << "the terminal is restored";

            const auto after = t.readFile(st::kDataFileName);
            EXPECT_EQ(settingsField(after, st::kRunGuard), 0);
            EXPECT_EQ(savedRuns(after), 1);
            EXPECT_EQ(inconsistency(after), "");
            EXPECT_EQ(checkReport(after), "");
            std::vector<std::string> left;  // beside the trial record's files
            for (const auto& name : t.files())
                if (name.rfind("AUMI.DB", 0) != 0) left.push_back(name);
            EXPECT_EQ(left, std::vector<std::string>{"AUMI.DAT"});
        }
    }
}

}  // namespace
