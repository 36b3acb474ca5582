// Reading printer files: the layouts a printout may arrive in, many
// printouts in one file, and input that is not a whole printout.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "eval/eval_support.h"

namespace aumi::testing {
namespace {

std::string sample(const Participant& who = {"ADA TESTER", "1 MAIN ST"}) {
    DatImage d;
    saved(d, 20, 0, {5, 5, 8});
    saved(d, 40, 1, {12});
    return printout(d, who);
}

std::string crlf(const std::string& s) {
    std::string o;
    for (char c : s) {
        if (c == '\n') o += '\r';
        o += c;
    }
    return o;
}

std::string stripTrailingBlanks(const std::string& s) {
    std::string o;
    size_t i = 0;
    while (i < s.size()) {
        size_t j = s.find('\n', i);
        std::string l = s.substr(i, j - i);
        while (!l.empty() && l.back() == ' ') l.pop_back();
        o += l + "\n";
        i = j + 1;
    }
    return o;
}

std::string withoutFinalFormFeed(const std::string& s) {
    return s.substr(0, s.rfind("\f\n"));
}

// Each line of s through f (the line without its line end).
std::string perLine(const std::string& s, const std::function<std::string(std::string)>& f) {
    std::string o;
    size_t i = 0;
    while (i < s.size()) {
        size_t j = s.find('\n', i);
        if (j == std::string::npos) j = s.size();
        o += f(s.substr(i, j - i)) + "\n";
        i = j + 1;
    }
    return o;
}

// Every run of blanks as one replacement.
std::string blanksAs(const std::string& s, const std::string& with) {
    return perLine(s, [&](std::string l) {
        std::string o;
        for (size_t i = 0; i < l.size(); ++i) {
            if (l[i] == ' ') {
                if (i == 0 || l[i - 1] != ' ') o += with;
            } else {
                o += l[i];
            }
        }
        return o;
    });
}

std::string leadingBlanksRemoved(const std::string& s) {
    return perLine(s, [](std::string l) {
        const size_t ff = !l.empty() && l[0] == '\f' ? 1 : 0;
        const size_t a = l.find_first_not_of(' ', ff);
        return l.substr(0, ff) + (a == std::string::npos ? "" : l.substr(a));
    });
}

std::string emptyLinesDropped(const std::string& s) {
    std::string o;
    for (const std::string& l : {perLine(s, [](std::string x) {
             return x.find_first_not_of(" \t\r") == std::string::npos ? std::string("\x01") : x;
         })}) {
        size_t i = 0;
        while (i < l.size()) {
            size_t j = l.find('\n', i);
            if (l.compare(i, j - i, "\x01") != 0) o += l.substr(i, j - i + 1);
            i = j + 1;
        }
    }
    return o;
}

// The CSV rows of a file's printouts without the header line's column.
std::string csvWithoutLines(const eval::ReadResult& r) {
    std::string csv;
    for (const auto& p : r.printouts) eval::appendCsvRows(csv, evaluated(p));
    return perLine(csv, [](std::string l) {
        const size_t a = l.find(',');
        return l.substr(0, a) + l.substr(l.find(',', a + 1));
    });
}

// Two printouts with saved runs in several tables: top-ten lists of
// different lengths (the 20-trial list shorter than the 30-trial one, so
// that a details line begins with its 30-trial field), a participant with
// an empty line, one PK block with runs of one trials count only.
std::string richFile() {
    DatImage a;
    saved(a, 20, 0, {5, 9});
    saved(a, 30, 0, {7, 8, 12});
    saved(a, 30, 1, {6});
    saved(a, 40, 1, {10, 14, 9, 11, 12});
    DatImage b;
    saved(b, 30, 1, {9, 9});
    b.v.setSettingsField(store::kAbortCounter, 2);
    return printout(a, {"ADA  TESTER", "", "3 HIGH ST"}) + printout(b, {"BEN SECOND", "2 LOW RD"});
}

TEST(Reader, ReflowedPrintoutsReadAsTheOriginal) {
    const std::string one = richFile();
    const auto base = read(one);
    ASSERT_TRUE(base.errors.empty()) << base.errors[0].message;
    ASSERT_EQ(base.printouts.size(), 2u);
    const std::string want = csvWithoutLines(base);
    const std::pair<const char*, std::string> layouts[] = {
        {"CR LF", crlf(one)},
        {"trailing blanks stripped", stripTrailingBlanks(one)},
        {"no form feed after the last", withoutFinalFormFeed(one)},
        {"no form feeds at all",
         withoutFinalFormFeed(withoutFinalFormFeed(one).replace(one.find("\f\n"), 2, ""))},
        {"leading blanks removed", leadingBlanksRemoved(one)},
        {"blanks collapsed", blanksAs(one, " ")},
        {"tabs for blanks", blanksAs(one, "\t")},
        {"empty lines dropped", emptyLinesDropped(one)},
        {"all of them",
         crlf(emptyLinesDropped(blanksAs(leadingBlanksRemoved(withoutFinalFormFeed(one)), "\t")))},
    };
    for (const auto& [name, text] : layouts) {
        SCOPED_TRACE(name);
        auto r = read(text);
        ASSERT_TRUE(r.errors.empty()) << r.errors[0].line << ": " << r.errors[0].message;
        ASSERT_EQ(r.printouts.size(), 2u);
        EXPECT_EQ(csvWithoutLines(r), want);
        for (size_t i = 0; i < 2; ++i) {
            const auto& p = r.printouts[i];
            const auto& q = base.printouts[i];
            EXPECT_TRUE(eval::checkPrintout(p).empty()) << eval::checkPrintout(p)[0].message;
            EXPECT_EQ(p.participant, q.participant);
            EXPECT_EQ(p.runGuard, q.runGuard);
            EXPECT_EQ(p.abortCounter, q.abortCounter);
            EXPECT_EQ(p.gen10, q.gen10);
            for (size_t k = 0; k < 3; ++k) {
                EXPECT_EQ(p.blocks[1].freq[k], q.blocks[1].freq[k]);
                for (size_t j = 0; j < eval::kTopTen; ++j) {
                    ASSERT_EQ(p.top[k][j].run.has_value(), q.top[k][j].run.has_value());
                    if (!p.top[k][j].run) continue;
                    EXPECT_EQ(p.top[k][j].run->score, q.top[k][j].run->score);
                    EXPECT_EQ(p.top[k][j].run->mode, q.top[k][j].run->mode);
                    EXPECT_EQ(p.top[k][j].run->details, q.top[k][j].run->details);
                    EXPECT_EQ(p.top[k][j].run->runNumber, q.top[k][j].run->runNumber);
                }
            }
        }
    }
    // The participant lines are the non-empty lines above the header, their
    // words joined by single blanks.
    EXPECT_EQ(base.printouts[0].participant[0], "ADA TESTER");
    EXPECT_EQ(base.printouts[0].participant[1], "3 HIGH ST");
    EXPECT_EQ(base.printouts[0].participant[2], "");
    EXPECT_EQ(base.printouts[0].top[1][3].run->score, 6);  // slot 4 holds a 30-trial run only
}

TEST(Reader, EveryLayoutOfThePrinterFileReadsTheSame) {
    const std::string one = sample();
    const auto base = read(one);
    ASSERT_EQ(base.printouts.size(), 1u) << (base.errors.empty() ? "" : base.errors[0].message);
    const std::pair<const char*, std::string> layouts[] = {
        {"CR LF", crlf(one)},
        {"trailing blanks stripped", stripTrailingBlanks(one)},
        {"no form feed after the last", withoutFinalFormFeed(one)},
        {"no line end after the last",
         withoutFinalFormFeed(one).substr(0, withoutFinalFormFeed(one).size() - 1)},
        {"all of them", crlf(stripTrailingBlanks(withoutFinalFormFeed(one)))},
    };
    for (const auto& [name, text] : layouts) {
        SCOPED_TRACE(name);
        auto r = read(text);
        ASSERT_TRUE(r.errors.empty()) << r.errors[0].message;
        ASSERT_EQ(r.printouts.size(), 1u);
        const auto& p = r.printouts[0];
        EXPECT_TRUE(eval::checkPrintout(p).empty());
        EXPECT_EQ(p.participant, base.printouts[0].participant);
        EXPECT_EQ(p.blocks[0].freq, base.printouts[0].blocks[0].freq);
        EXPECT_EQ(p.top[2][0].run->score, 12);
        EXPECT_EQ(p.gen10, base.printouts[0].gen10);
    }
}

TEST(Reader, ManyPrintoutsInOneFileEachWithItsOwnLines) {
    const std::string a = sample({"ADA TESTER"});
    const std::string b = sample({"BEN SECOND", "2 HIGH ST"});
    auto r = read(a + b + stripTrailingBlanks(a));
    ASSERT_TRUE(r.errors.empty());
    ASSERT_EQ(r.printouts.size(), 3u);
    EXPECT_EQ(r.printouts[1].participant[0], "BEN SECOND");
    EXPECT_EQ(r.printouts[1].participant[1], "2 HIGH ST");
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(r.printouts[i].firstLine, 1 + at::kLines * static_cast<int>(i));
        EXPECT_EQ(r.printouts[i].headerLine, at::kHeader + at::kLines * static_cast<int>(i));
    }
}

// Each case: the text, the line the (first) message must name, a piece of
// that message, and how many printouts must still be read.
TEST(Reader, BadInputIsNamedByLineAndTheOtherPrintoutsStillRead) {
    const std::string good = sample();
    const std::string second = sample({"BEN SECOND"});
    std::string binary;
    std::mt19937 gen(7);
    for (int i = 0; i < 200000; ++i) binary += static_cast<char>(gen());
    struct Case {
        const char* name;
        std::string text;
        int line;
        const char* message;
        size_t printouts;
    };
    const Case cases[] = {
        {"empty file", "", 1, "no mail-in printout found", 0},
        {"text that is no printout", "Dear evaluator,\nplease find my scores.\n", 1,
         "no mail-in printout found", 0},
        {"a damaged header", withLine(good, at::kHeader, "damaged") + second, 1,
         "lines 1 to 55 belong to no printout", 1},
        {"binary junk", binary, 0, "", 0},
        {"truncated, then a whole one", good.substr(0, good.find("RT")) + second, 33,
         "line 33: should hold the ESP statistics header (RT MX ZS V CS)", 1},
        {"truncated by a form feed", good.substr(0, good.find("      RT")) + "\f\n" + second, 33,
         "breaks off before line 33, at a form feed: the ESP statistics header (RT MX ZS V CS) "
         "and what follows it are missing",
         1},
        {"truncated at the end", good + good.substr(0, good.find("H       T")), 56 + 47,
         "breaks off at the end of the file, after line 103: the summary header", 1},
        {"damaged frequency line", withLine(good, at::kEspFreq20, "5:2  8:x") + second,
         at::kEspFreq20, "line 29: frequency entry \"8:x\" is not score:count", 1},
        {"damaged coded line", withLine(good, at::kCoded + 3, "KK KK") + second, at::kCoded + 3,
         "the coded line of slot 4 holds 2 letter groups, not 12", 1},
        {"a filler that is no filler",
         withLine(good, at::kCoded, "z" + lineOf(good, at::kCoded).substr(1)) + second, at::kCoded,
         "group 1: \"z\" is no filler letter", 1},
        {"enormous line", withLine(good, 10, std::string(3 << 20, 'x')) + second, 10,
         "the line is 3145728 characters long", 1},
        {"header only", std::string(40, ' ') + "02-03-1992       PL: 0  0 \n", 1, "breaks off", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = read(c.text, "mail.prn");
        ASSERT_FALSE(r.errors.empty());
        EXPECT_EQ(r.errors[0].file, "mail.prn");
        if (c.line > 0) {
            EXPECT_EQ(r.errors[0].line, c.line) << r.errors[0].message;
        }
        EXPECT_NE(r.errors[0].message.find(c.message), std::string::npos) << r.errors[0].message;
        EXPECT_EQ(r.printouts.size(), c.printouts);
        for (const auto& p : r.printouts) EXPECT_TRUE(eval::checkPrintout(p).empty());
    }
}

}  // namespace
}  // namespace aumi::testing

namespace aumi::testing {
namespace {

std::string withoutLine(const std::string& text, int line) {
    size_t i = 0;
    for (int n = 1; n < line; ++n) i = text.find('\n', i) + 1;
    return text.substr(0, i) + text.substr(text.find('\n', i) + 1);
}

// Three printouts with no form feed between them, a line of the first
// removed: the other two are read, and the message names where the line is
// missing (the lines after it have moved up by one).
TEST(Reader, ALineMissingCostsOnlyItsOwnPrintoutAndIsNamed) {
    auto bare = [](const std::string& s) { return s.substr(0, s.rfind("\f\n")); };
    const std::string first = bare(sample({"ADA TESTER"}));
    const std::string rest = bare(sample({"BEN SECOND", "2 HIGH ST"})) + bare(sample({"CY THIRD"}));
    struct Case {
        int removed;
        int line;
        const char* message;
    };
    const Case cases[] = {
        {8, 8, "the details line of slot 1 is missing before line 8"},
        {at::kCoded + 9, 28,
         "the coded line of slot 10 is missing before line 28, which holds a frequency line"},
        {33, 33,
         "the ESP statistics header (RT MX ZS V CS) is missing before line 33, which holds a "
         "statistics line 20:"},
        {35, 35, "the ESP statistics line 30: is missing before line 35"},
        {40, 41, "the PK block holds 0 frequency lines above line 41, but its RT figures show 1"},
        {47, 47, "the summary header (H T ZS) is missing before line 47"},
        {49, 49, "the summary line P: is missing before line 49, which holds a summary line S:"},
        {55, 55, "line 55: should hold the last-five line \"40\" but holds \"BEN SECOND"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.removed);
        auto r = read(withoutLine(first, c.removed) + rest);
        ASSERT_EQ(r.errors.size(), 1u) << r.errors[1].message;
        EXPECT_EQ(r.errors[0].line, c.line) << r.errors[0].message;
        EXPECT_NE(r.errors[0].message.find(c.message), std::string::npos) << r.errors[0].message;
        ASSERT_EQ(r.printouts.size(), 2u);
        EXPECT_EQ(r.printouts[0].participant[0], "BEN SECOND");
        EXPECT_EQ(r.printouts[0].participant[1], "2 HIGH ST");
        EXPECT_EQ(r.printouts[1].participant[0], "CY THIRD");
        for (const auto& p : r.printouts) EXPECT_TRUE(eval::checkPrintout(p).empty());
    }
}

}  // namespace
}  // namespace aumi::testing
