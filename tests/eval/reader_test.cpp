// Reading printer files: the layouts a printout may arrive in, many
// printouts in one file, and input that is not a whole printout.
#include <gtest/gtest.h>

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

TEST(Reader, EveryLayoutOfThePrinterFileReadsTheSame) {
    const std::string one = sample();
    const auto base = read(one);
    ASSERT_EQ(base.printouts.size(), 1u);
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
        {"truncated, then a whole one", good.substr(0, good.find("RT")) + second, at::kHeader,
         "breaks off before line", 1},
        {"truncated by a form feed", good.substr(0, good.find("      RT")) + "\f\n" + second,
         at::kHeader, "breaks off before line 33", 1},
        {"truncated at the end", good + good.substr(0, good.find("H       T")), 56 + at::kHeader,
         "breaks off", 1},
        {"damaged frequency line", withLine(good, at::kEspFreq20, "5:2  8:x") + second,
         at::kEspFreq20, "line 29: frequency entry \"8:x\" is not score:count", 1},
        {"damaged coded line", withLine(good, at::kCoded + 3, "KK KK") + second, at::kCoded + 3,
         "the coded line is too short", 1},
        {"enormous line", withLine(good, 10, std::string(3 << 20, 'x')) + second, 10,
         "longer than 4096 characters", 1},
        {"header only", std::string(40, ' ') + "02-03-1992       PL: 0  0 \n", 1, "breaks off", 0},
        {"participant lines missing", good.substr(good.find(std::string(40, ' ') + "02-")), 1,
         "five participant lines above the header are missing", 0},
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
