// The trial record's seal as a participant meets it: aumi-init --seal after
// a session prints a code that still holds after the next session, a
// record of the earlier schema is sealed at the next user run, which the
// program says after it ends, a stop between two writes settled at the next
// start leaves the chain whole, and a backup restored seals the same.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <regex>
#include <string>
#include <tuple>

#include "e2e/harness.h"
#include "e2e/record_query.h"
#include "e2e/steps.h"

namespace {

using e2e::aumiInit;
using e2e::endProgram;
using e2e::exec;
using e2e::Millis;
using e2e::Terminal;

// Passes the title, plays a user run of 20 guesses and leaves the program.
void playAndLeave(Terminal& t) {
    std::string why;
    ASSERT_TRUE(e2e::passTitle(t, &why)) << why;
    t.f(2);
    ASSERT_TRUE(t.waitForText(23, 21, " [Spacebar] to begin / [Esc] to return ")) << t.dump();
    t.space();
    for (int i = 0; i < 20; ++i) {
        t.send(i % 2 ? "4" : "5");
        t.pumpFor(Millis(20));
    }
    ASSERT_TRUE(t.waitFor([](const Terminal& s) {
        return s.text(24, 22, 57) == " Press [Spacebar] to return to menu ";
    })) << t.dump();
    endProgram(t);
}

// The code in aumi-init --seal's answer, or "".
std::string sealCode(const std::string& out) {
    std::smatch m;
    const std::regex code(R"(seal (\d+-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}) \()");
    return std::regex_search(out, m, code) ? m[1].str() : "";
}

// The folder's files carried into a fresh play folder.
void carry(const Terminal& from, Terminal& to) {
    for (const auto& name : from.files())
        if (name.rfind("AUMI.", 0) == 0) to.putFile(name, from.readFile(name));
}

TEST(Seal, ACodeAfterASessionHoldsAndTheChainChecksItself) {
    Terminal t;
    t.putFreshDataFile();
    t.start();
    playAndLeave(t);
    auto [out, status] = aumiInit("--seal " + t.dir());
    EXPECT_EQ(status, 0) << out;
    const std::string first = sealCode(out);
    ASSERT_EQ(first.substr(0, 3), "20-") << out;

    // The same code as long as nothing is added.
    EXPECT_EQ(sealCode(aumiInit("--seal " + t.dir()).first), first);

    // A trial changed afterwards (its guess moved to the next box, whatever
    // it was): the chain names the row.
    const std::string db = t.path("AUMI.DB");
    exec(db, "UPDATE trials SET guess = guess % 4 + 1, hit = (guess % 4 + 1 = target) WHERE n = 3");
    std::tie(out, status) = aumiInit("--seal " + t.dir());
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("its seal breaks at run 1, trial 3"), std::string::npos) << out;
}

TEST(Seal, ARecordOfTheFirstSchemaIsSealedAtTheNextUserRun) {
    Terminal t;
    t.putFreshDataFile();
    const std::string db = t.path("AUMI.DB");
    exec(db,
         "CREATE TABLE runs(id INTEGER PRIMARY KEY, started TEXT, ended TEXT, mode TEXT,"
         " trials INTEGER, hits INTEGER, outcome TEXT, run_number INTEGER);"
         "CREATE TABLE trials(run_id INTEGER, n INTEGER, target INTEGER, guess INTEGER,"
         " hit INTEGER, ms INTEGER, PRIMARY KEY(run_id, n));"
         "CREATE TABLE meta(key TEXT PRIMARY KEY, value);"
         "INSERT INTO meta VALUES ('schema_version', 1), ('baseline_runs', 0),"
         " ('baseline_aborts', 0), ('created', '2026-01-01T00:00:00.000Z');");
    auto [out, status] = aumiInit("--seal " + t.dir());
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("not sealed yet; aumi seals it at the next user run"), std::string::npos)
        << out;

    t.start();
    playAndLeave(t);
    EXPECT_NE(t.output().find("AUMI.DB now carries a seal, from run 1 on"), std::string::npos)
        << t.output();
    std::tie(out, status) = aumiInit("--seal " + t.dir());
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(sealCode(out).substr(0, 3), "20-") << out;
}

TEST(Seal, ARestoredBackupSealsTheSame) {
    Terminal t;
    t.putFreshDataFile();
    t.start();
    playAndLeave(t);
    const std::string before = sealCode(aumiInit("--seal " + t.dir()).first);
    ASSERT_FALSE(before.empty());
    auto [out, status] = aumiInit("--backup " + t.path("bk") + " " + t.dir());
    ASSERT_EQ(status, 0) << out;

    Terminal later;
    carry(t, later);
    later.start();
    playAndLeave(later);
    std::tie(out, status) = aumiInit("--restore " + t.path("bk") + " " + later.dir());
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(sealCode(aumiInit("--seal " + later.dir()).first), before);
}

#ifdef AUMI_EVAL_BIN
// Start-up settles what a stop between two writes left (a run cut off in
// its trials, a run cut off before its row, a run saved before its
// outcome): each settled row joins the chain, the code given then holds
// after the next session, and aumi-eval finds the chain whole.
TEST(Seal, StopsBetweenTwoWritesLeaveTheChainWhole) {
    const struct {
        const char* what;
        const char* killAt;  // nullptr: killed by a signal after ten guesses
    } cases[] = {
        {"in its trials", nullptr},
        {"after the guard, before the run's row", "fsync:AUMI.DAT:1"},
        {"after the save, before the run's outcome", "rename:AUMI.DAT:1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Terminal t;
        t.putFreshDataFile();
        if (c.killAt) {
            t.preload(AUMI_KILLAT_SHIM);
            t.setEnv("AUMI_KILL_AT", c.killAt);
        }
        t.start();
        std::string why;
        ASSERT_TRUE(e2e::passTitle(t, &why)) << why;
        t.f(2);
        ASSERT_TRUE(t.waitForText(23, 21, " [Spacebar] to begin / [Esc] to return ")) << t.dump();
        t.space();
        for (int i = 0; i < (c.killAt ? 20 : 10) && t.running(); ++i) {
            t.send(i % 2 ? "4" : "5");
            t.pumpFor(Millis(20));
        }
        if (!c.killAt) t.kill(SIGKILL);
        EXPECT_EQ(t.waitExit(), 128 + SIGKILL) << t.dump();

        // Settled at the next start; its code holds after one more session.
        Terminal next;
        carry(t, next);
        next.start();
        ASSERT_TRUE(e2e::passTitle(next, &why)) << why;
        endProgram(next);
        auto [out, status] = aumiInit("--seal " + next.dir());
        EXPECT_EQ(status, 0) << out;
        const std::string settled = sealCode(out);
        ASSERT_FALSE(settled.empty()) << out;
        Terminal last;
        carry(next, last);
        last.start();
        playAndLeave(last);
        const std::string now = sealCode(aumiInit("--seal " + last.dir()).first);
        std::tie(out, status) = e2e::runTool(
            AUMI_EVAL_BIN, "--seal " + settled + " --seal " + now + " " + last.path("AUMI.DB"));
        EXPECT_EQ(status, 0) << out;
        EXPECT_NE(out.find("The stored chain is whole"), std::string::npos) << out;
        EXPECT_EQ(out.find("NOT on the chain"), std::string::npos) << out;
    }
}
#endif

}  // namespace
