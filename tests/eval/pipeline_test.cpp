// Reading a stream in blocks of any size must give what one reading gives:
// the same output in every format, the same check messages and the same
// read errors, wherever the blocks end.
#include "eval/write/pipeline.h"

#include <gtest/gtest.h>

#include <sstream>

#include "eval/eval_support.h"

namespace aumi::testing {
namespace {

struct Outcome {
    std::string out;
    std::string diag;
    std::vector<eval::ReadError> errors;
};

Outcome evaluateText(const std::string& text, eval::Format format, size_t block) {
    Outcome r;
    std::ostringstream out;
    std::ostringstream diag;
    std::ostringstream svg;
    eval::Report report(out, format, true, true);
    {
        eval::Pipeline pipeline(report, diag, block);
        std::istringstream in(text);
        pipeline.run(in, "mail.prn", r.errors);
        std::istringstream again(text);
        pipeline.run(again, "again.prn", r.errors);
    }
    report.finish(r.errors);
    report.writeSvg(svg);
    r.out = out.str() + svg.str();
    r.diag = diag.str();
    return r;
}

std::string errorsText(const std::vector<eval::ReadError>& errors) {
    std::string s;
    for (const auto& e : errors)
        s += e.file + ":" + std::to_string(e.line) + ": " + e.message + "\n";
    return s;
}

TEST(Pipeline, BlocksOfAnySizeGiveWhatOneReadingGives) {
    DatImage d;
    saved(d, 20, 0, {5, 5, 8});
    saved(d, 40, 1, {12, 9});
    const std::string a = printout(d, {"ADA TESTER"});
    const std::string b = printout(d, {"BEN SECOND", "2 HIGH ST"});
    const std::string tampered = withLine(a, at::kEspFreq20, "5:2  8:2");
    const std::string header = std::string(40, ' ') + "02-03-1992       PL: 0  0 \n";
    auto crlf = [](const std::string& s) {
        std::string o;
        for (char c : s) {
            if (c == '\n') o += '\r';
            o += c;
        }
        return o;
    };
    const std::pair<const char*, std::string> inputs[] = {
        {"printouts one after another", a + b + tampered + a},
        {"stray lines on both sides of form feeds",
         "junk 1\n" + a + "junk 2\n\f\njunk 3\n\f\n" + b + "\f\njunk 4\n"},
        {"stray lines before the first header, across pieces",
         "junk 1\n\f\njunk 2\n\f\njunk 3\n" + b},
        {"a form feed that begins a participant line",
         a + "\fBEN SECOND\n" + b.substr(b.find('\n') + 1)},
        {"a form feed before a header",
         a.substr(0, a.find(header)) + "\f" + a.substr(a.find(header)) + b},
        {"broken off by a form feed, then more",
         a.substr(0, a.find("      RT")) + "\f\n" + b + a.substr(0, a.find("H       T"))},
        {"a damaged line", withLine(a, at::kCoded + 3, "KK KK") + b},
        {"form feeds and junk but no printout", "junk\n\f\nmore junk\n\f\n\f\n"},
        {"CR LF", crlf(a + b)},
        {"no form feed anywhere",
         "junk\n" + a.substr(0, a.rfind('\f')) + b.substr(0, b.rfind('\f'))},
        {"empty", ""},
    };
    for (const auto& [name, text] : inputs) {
        for (eval::Format f : {eval::Format::kCsv, eval::Format::kText, eval::Format::kJson}) {
            SCOPED_TRACE(std::string(name) + ", format " + std::to_string(static_cast<int>(f)));
            const Outcome want = evaluateText(text, f, 1 << 20);
            for (size_t block : {1, 7, 700}) {
                SCOPED_TRACE("blocks of " + std::to_string(block));
                const Outcome got = evaluateText(text, f, block);
                EXPECT_EQ(got.out, want.out);
                EXPECT_EQ(got.diag, want.diag);
                EXPECT_EQ(errorsText(got.errors), errorsText(want.errors));
            }
        }
    }
}

}  // namespace
}  // namespace aumi::testing
