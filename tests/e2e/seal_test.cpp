// The trial record's seal as a participant meets it: aumi-init --seal after
// a session prints a code that still holds after the next session, and a
// record of the earlier schema is sealed at the next user run, which the
// program says after it ends.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <regex>
#include <string>

#include "e2e/harness.h"
#include "e2e/steps.h"

namespace {

using e2e::aumiInit;
using e2e::endProgram;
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

void exec(const std::string& db, const std::string& sql) {
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(h);
    sqlite3_close(h);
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

    // A trial changed afterwards: the chain names the row.
    const std::string db = t.path("AUMI.DB");
    exec(db, "UPDATE trials SET guess = target, hit = 1 WHERE n = 3");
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

}  // namespace
