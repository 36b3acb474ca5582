// aumi-eval as an evaluator runs it: the report's plain words, the output
// formats, the messages for unreadable input and the exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "eval/eval_support.h"

namespace aumi::testing {
namespace {

namespace fs = std::filesystem;

// Result of one run of the tool: the exit code, or -1 when the process did not exit normally (for
// example when killed by a signal), so a crash never matches an expected 0, 1 or 2; out and err
// hold everything it wrote to stdout and stderr.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Fixture for driving the built binary through the shell: each test gets a scratch directory,
// writes its inputs there with file(), and run() sends stdin, stdout and stderr through files in
// the same directory.
class Tool : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps two test processes running at once from sharing a directory; tests
        // within one process reuse it, and TearDown removes it each time.
        dir_ = fs::temp_directory_path() / ("aumi-eval-test-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Written in binary mode so control bytes and bytes above 127 land in the file unchanged; the
    // returned path is meant to be put in single quotes in a command line.
    std::string file(const std::string& name, const std::string& text) {
        fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }

    // args goes to the shell as given, so callers quote their own paths. Stdin is always
    // redirected from a file, an empty one by default, so the tool never waits on the terminal.
    Outcome run(const std::string& args, const std::string& stdinText = "") {
        std::string in = file("stdin.txt", stdinText);
        std::string out = (dir_ / "out.txt").string();
        std::string err = (dir_ / "err.txt").string();
        std::string cmd = std::string(AUMI_EVAL_BIN) + " " + args + " <'" + in + "' >'" + out +
                          "' 2>'" + err + "'";
        int st = std::system(cmd.c_str());
        Outcome r;
        // std::system returns a wait status, not the exit code; WIFEXITED and WEXITSTATUS decode
        // it.
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        r.out = slurp(out);
        r.err = slurp(err);
        return r;
    }

    static std::string slurp(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

    fs::path dir_;
};

// A one-printout text whose only saved score is 9 hits in 20 trials, with abort counter 3 and the
// participant line ADA TESTER; the JSON and CSV checks below show its date as 1992-02-03.
std::string nineOfTwenty() {
    DatImage d;
    saved(d, 20, 0, {9});
    d.v.setSettingsField(store::kAbortCounter, 3);
    return printout(d, {"ADA TESTER"});
}

// Parses the printout, evaluates it and renders the plain-text report with no read errors and no
// pool. It returns an empty string when nothing was parsed, so every later find fails and prints
// its phrase.
std::string verdictText(const std::string& printoutText) {
    auto r = read(printoutText);
    EXPECT_EQ(r.printouts.size(), 1u);
    if (r.printouts.empty()) return {};
    std::ostringstream out;
    eval::writeReport(out, eval::Format::kText, {evaluated(r.printouts[0])}, {}, false);
    return out.str();
}

TEST(Meaning, PlainWordsForTheVerdictTheApproximationTheSelectionAndTheAborts) {
    DatImage cut;
    saved(cut, 20, 0, {9});
    DatImage alike;
    saved(alike, 20, 0, std::vector<int>(30, 5));
    // Each case pairs a printout with phrases its report must contain. The second case changes the
    // date and sets the run guard to -1, so a cut-off run is counted although the abort counter is
    // 0. The third saves 30 runs that all scored 5 in 20.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {nineOfTwenty(),
         {
             "3 tests were made on these figures (1 test of the hits, 2 tests of the generator)."
             " Holm's method holds the chance that any claim below is false at 5 %",
             // Exact P(X >= 9) for 20 trials is 0.0409, two-sided 0.0652 (see
             // evaluate_test.cpp): with the family not beyond chance.
             "ESP, all saved runs: 9 hits in 20 trials (45.0 %, chance 25 %). Not beyond chance "
             "at the 5 % level: adjusted p = ",
             "(exact one-sided p = 0.0409, two-sided p = 0.0652).",
             // z = 4 / sqrt(3.75) = 2.066, normal tail 0.0194.
             "The printout's z of 2.066 for ESP 20 trials is a normal approximation (one-sided p "
             "0.0194); the exact p is 0.0409.",
             "a selection: they prove nothing on their own",
             "The printout reports an abort counter of 3. So 3 user runs were started and never "
             "saved completely",
             "Taken on trust, since nothing else in the printout fixes them: the date, the run "
             "guard and the abort counter",
         }},
        {printout(cut, {"ADA TESTER"}, "02-03-1992", -1),
         {"Checks: every cross-checked figure agrees",
          "The printout reports an abort counter of 0 and a run guard of -1: a user run's save "
          "did not complete, one more cut-off run that the counter takes in only at the "
          "program's next start. So 1 user run was started and never saved completely"}},
        {printout(alike),
         // 30 equal scores: the lower tail is at least the chance of 30 equal
         // scores, and the chi-square of 0 with 29 df lies far below it.
         {"The scores of ESP 20 trials scatter less than chance allows: adjusted p = ",
          "Scores this alike are a sign of invented or copied figures.",
          "Not beyond chance at the 5 % level"}},
    };
    for (const auto& [text, wants] : cases) {
        const std::string out = verdictText(text);
        for (const std::string& want : wants) {
            EXPECT_NE(out.find(want), std::string::npos) << want << "\n---\n" << out;
        }
        // None of these printouts may be marked as failing its cross-checks, whatever their
        // statistics say.
        EXPECT_EQ(out.find("FLAGGED"), std::string::npos) << out;
    }
}

TEST_F(Tool, ReportsFormatsAndExitStatus) {
    // The same printout twice: the text report numbers them separately and adds an all-printouts
    // section.
    const std::string good = file("good.prn", nineOfTwenty() + nineOfTwenty());
    const std::string junk = file("junk.prn", std::string("\x01\x02 not a printout\n", 19));

    Outcome text = run("'" + good + "'");
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("Printout 2:"), std::string::npos);
    EXPECT_NE(text.out.find("All printouts"), std::string::npos);
    EXPECT_EQ(text.err, "");

    // "-" reads a printout from stdin. One unreadable file makes the status 1, yet the good input
    // is still reported and pooled, and stderr names the bad file in path:line: message form.
    Outcome mixed = run("--pool '" + junk + "' -", nineOfTwenty());
    EXPECT_EQ(mixed.status, 1);
    EXPECT_NE(mixed.err.find(junk + ":1: no mail-in printout found"), std::string::npos)
        << mixed.err;
    EXPECT_NE(mixed.out.find("Printout 1: (standard input)"), std::string::npos);
    EXPECT_NE(mixed.out.find("Pooled exact tests over 1 printout"), std::string::npos);

    // Bytes of the input quoted in a message never reach the terminal raw.
    const std::string escape =
        file("escape.prn", withLine(nineOfTwenty(), at::kEspFreq20, "9:\x1b]0;owned\x07\x1b[2J"));
    Outcome quoted = run("'" + escape + "'");
    EXPECT_EQ(quoted.status, 1);
    EXPECT_NE(quoted.err.find(":29: "), std::string::npos) << quoted.err;
    EXPECT_EQ(quoted.err.find('\x1b'), std::string::npos) << quoted.err;

    // The pool counts 1 printout although good holds the same printout twice.
    Outcome json = run("--json --pool '" + good + "'");
    EXPECT_EQ(json.status, 0);
    auto j = nlohmann::json::parse(json.out);
    ASSERT_EQ(j["printouts"].size(), 2u);
    // top_ten is keyed by the trials count as a string; each entry's score is a JSON integer.
    EXPECT_EQ(j["printouts"][0]["top_ten"]["20"][0]["score"], 9);
    EXPECT_EQ(j["printouts"][0]["abort_counter"], 3);
    EXPECT_TRUE(j["printouts"][0]["abort_counter"].is_number_integer());
    EXPECT_TRUE(j["printouts"][0]["evaluation"][0]["hits"].is_number_integer());
    EXPECT_EQ(j["printouts"][0]["date"], "1992-02-03");
    // What holds for every printout is said once.
    EXPECT_NE(j["about"].dump().find("Taken on trust"), std::string::npos);
    EXPECT_EQ(j["printouts"][0]["verdict"]["text"].dump().find("Taken on trust"),
              std::string::npos);
    // Three tests in the family, the same count the text report gives for this printout in the
    // Meaning test.
    EXPECT_EQ(j["printouts"][0]["verdict"]["tests"].size(), 3u);
    EXPECT_TRUE(j["printouts"][0]["verdict"]["tests"][0]["p_adjusted"].is_number());
    EXPECT_NE(j["printouts"][0]["verdict"]["text"].dump().find("Not beyond chance"),
              std::string::npos);
    EXPECT_EQ(j["pool"]["printouts"], 1);

    const std::string svg = (dir_ / "charts.svg").string();
    // Both outputs come from one run: CSV rows on stdout and the charts written to the named SVG
    // file.
    Outcome csv = run("--csv --svg '" + svg + "' '" + good + "'");
    EXPECT_EQ(csv.status, 0);
    std::istringstream rows(csv.out);
    std::string header;
    std::getline(rows, header);
    // rfind with position 0 is a prefix check: the header must begin with these columns.
    EXPECT_EQ(header.rfind("file,header_line,participant,date,flagged", 0), 0u) << header;
    int n = 0;
    std::string firstRow;
    for (std::string l; std::getline(rows, l);) {
        if (n++ == 0) firstRow = l;
    }
    EXPECT_EQ(n, 4);  // ESP 20 trials and ESP all trials, for each printout
    // The adjusted p sits beside the exact ones; trials per run is a number,
    // the scope says which rows hold all trials counts.
    EXPECT_NE(header.find(",p_two_sided,p_two_sided_log10,p_adjusted,"), std::string::npos);
    // The fields after the date: flagged 0, then mode, scope, trials per run and the 9 hits in 20
    // trials of the single saved run.
    EXPECT_NE(firstRow.find(",1992-02-03,0,0,ESP,one,20,1,9,20,"), std::string::npos) << firstRow;
    std::string picture = slurp(svg);
    EXPECT_EQ(picture.rfind("<?xml", 0), 0u);
    EXPECT_NE(picture.find("</svg>"), std::string::npos);

    // Status 2 is for a bad command line: no input, two output formats at once, or an unknown
    // option. Status 1, seen above, is for unreadable input.
    EXPECT_EQ(run("").status, 2);
    EXPECT_EQ(run("--json --csv '" + good + "'").status, 2);
    EXPECT_EQ(run("--frobnicate '" + good + "'").status, 2);
    Outcome help = run("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--pool"), std::string::npos);
    // The expected text joins the AUMI_VERSION macro into the literal at compile time.
    EXPECT_EQ(run("--version").out, "aumi-eval " AUMI_VERSION "\n");
    Outcome missing = run("'" + (dir_ / "nope.prn").string() + "'");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("nope.prn: cannot be opened: No such file or directory"),
              std::string::npos)
        << missing.err;
    // A directory given as input gets its own message rather than a failed read.
    Outcome folder = run("'" + dir_.string() + "'");
    EXPECT_EQ(folder.status, 1);
    EXPECT_NE(folder.err.find(": is a directory, not a printer file"), std::string::npos)
        << folder.err;
}

// Rows are edited so that neighbours share hits and trials but differ in other figures. Each CSV
// row must print its own values, and numbers must appear in their shortest decimal form.
TEST(Csv, EveryRowShowsItsOwnFiguresInShortestForm) {
    auto r = read(nineOfTwenty());
    ASSERT_EQ(r.printouts.size(), 1u);
    eval::Evaluated x = evaluated(r.printouts[0]);
    ASSERT_FALSE(x.e.rows.empty());
    eval::Row a = x.e.rows[0];  // ESP, 9 hits in 20 trials
    a.runs = 100000;            // shortest as "1e+05", not "100000"
    a.varChi2 = 2.5;
    a.varDf = 12345;
    a.varP = 0.125;
    eval::Row b = a;  // the same hits and trials, other figures
    b.runs = 7;
    b.b.pOne = 0.5;
    // The third row equals the first, so its p must match row 0 again after row b's 0.5, not carry
    // over b's figure.
    x.e.rows = {a, b, a};
    std::ostringstream out;
    eval::writeReport(out, eval::Format::kCsv, {x}, {}, false);

    std::istringstream lines(out.str());
    // A plain comma split with no quote handling; no field of this printout holds a comma.
    auto fields = [](const std::string& l) {
        std::vector<std::string> f;
        std::istringstream in(l);
        for (std::string s; std::getline(in, s, ',');) f.push_back(s);
        return f;
    };
    std::string l;
    std::getline(lines, l);
    const auto head = fields(l);
    // Position of the named column in the header line.
    auto col = [&](const char* name) {
        return static_cast<size_t>(std::find(head.begin(), head.end(), name) - head.begin());
    };
    std::vector<std::vector<std::string>> rows;
    while (std::getline(lines, l)) rows.push_back(fields(l));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][col("runs")], "100000");
    EXPECT_EQ(rows[1][col("runs")], "7");
    EXPECT_EQ(rows[0][col("trials")], "20");
    EXPECT_EQ(rows[0][col("trials_per_run")], "20");
    EXPECT_EQ(rows[0][col("scope")], "one");
    EXPECT_EQ(rows[0][col("date")], "1992-02-03");
    EXPECT_EQ(rows[1][col("p_one_sided")], "0.5");
    EXPECT_EQ(rows[2][col("p_one_sided")], rows[0][col("p_one_sided")]);
    // Exact one-sided p for 9 or more hits in 20 trials at chance 25 %.
    EXPECT_EQ(rows[0][col("p_one_sided")].rfind("0.0409", 0), 0u) << rows[0][col("p_one_sided")];
    EXPECT_EQ(rows[0][col("variance_chi2")], "2.5");
    EXPECT_EQ(rows[0][col("variance_df")], "12345");
    EXPECT_EQ(rows[0][col("variance_p")], "0.125");
}

// JSON is written as it goes, not built as a tree, and must still be what
// nlohmann-json writes: each printout, the errors and the pool read back
// and written again give the same bytes (keys in order, numbers and
// escapes as its serializer writes them, bad UTF-8 replaced).
TEST(Json, WrittenAsGoesTheBytesOfTheTreeDumped) {
    // Two ESP tables, runs of 20 and of 40 trials, so each printout has several rows.
    DatImage d;
    saved(d, 20, 0, {5, 9, 13});
    saved(d, 40, 1, {12, 3});
    // The participant bytes 0x82 and 0x94 and the quoted street test text conversion and escaping.
    // The second printout has a changed frequency line, and the third is nineOfTwenty.
    const std::string text = printout(d, {"ADA \x82T\x94R", "1 \"MAIN\" ST"}) +
                             withLine(printout(d, {"BEN"}), at::kEspFreq20, "5:2  9:1  13:1") +
                             nineOfTwenty();
    // 0xFF is not valid UTF-8 in a file name; the check at the end expects it written as U+FFFD.
    auto r = eval::readPrintouts(std::string_view(text), "mail\xff.prn");
    ASSERT_EQ(r.printouts.size(), 3u);
    // An error whose file name is bad UTF-8 and whose message holds quotes, a tab and a control
    // byte, to test escaping.
    r.errors.push_back({"bad\xc3.prn", 7, "a \"quoted\"\tword \x01"});
    std::vector<eval::Evaluated> all;
    for (const auto& p : r.printouts) all.push_back(evaluated(p));
    std::ostringstream out;
    eval::writeReport(out, eval::Format::kJson, all, r.errors, true);

    int values = 0;
    std::istringstream lines(out.str());
    // Each top-level value sits on its own line. After its trailing comma and key are stripped, it
    // must parse and dump back to the very same bytes.
    for (std::string l; std::getline(lines, l);) {
        if (!l.empty() && l.back() == ',') l.pop_back();
        for (const char* name : {"\"about\": ", "\"errors\": ", "\"pool\": "})
            if (l.rfind(name, 0) == 0) l.erase(0, std::strlen(name));
        // Lines that are not an object or array, such as the outer braces, are skipped.
        if (l.size() < 2 || (l[0] != '{' && l[0] != '[')) continue;
        EXPECT_EQ(
            nlohmann::json::parse(l).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
            l);
        ++values;
    }
    EXPECT_EQ(values, 6);  // about, three printouts, errors, pool
    EXPECT_NE(out.str().find("\"file\":\"mail\xef\xbf\xbd.prn\""), std::string::npos);
}

// Wide counts and long p-values never run one column of a text table into
// the next: at least one blank stands between them.
TEST(Text, ColumnsNeverTouch) {
    eval::Tables t;
    // Each table has one slot per possible hit count, 0 through the trials count.
    for (auto& mode : t)
        for (size_t k = 0; k < 3; ++k) mode[k].assign(eval::kTrialsCounts[k] + 1, 0);
    t[eval::kEsp][2][10] = 8333;  // 25,000 runs of 40 trials, 266,667 hits
    t[eval::kEsp][2][11] = 16667;
    eval::Evaluated x;
    x.p.file = "wide.prn";
    x.p.date = "02-03-1992";
    // evaluateTables is called with true, and family forms the tests from the rows it returns.
    x.e.rows = eval::evaluateTables(t, true);
    x.e.tests = eval::family(x.e.rows);
    for (eval::Row& r : x.e.rows) r.observed.clear();  // no charts: the tables alone
    std::ostringstream out;
    // Report writes as printouts are added and ends with finish().
    eval::Report report(out, eval::Format::kText, false, false);
    // Adding the printout 10000 times makes the running number five digits wide, 10000, beside its
    // blank participant name.
    for (int i = 0; i < 10000; ++i) report.add(x);
    report.finish({});
    const std::string text = out.str();
    // 8333 runs of 10 hits plus 16667 of 11 give 25000 runs and 266667 hits in 1000000 trials
    // (26.7 %). These numbers and the p-values below 1e-300 must each keep a blank on both sides.
    for (const char* want : {" 25000 266667/1000000 ", " 26.7 % < 1e-300 (log10 ", ") < 1e-300 ",
                             "\n  10000 (no name) "})
        EXPECT_NE(text.find(want), std::string::npos) << want;
}

}  // namespace
}  // namespace aumi::testing
