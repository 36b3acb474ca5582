// libFuzzer target: arbitrary bytes as a printer file through the printout
// reader, the consistency checks, the exact evaluation, the pool and every
// output format. Whatever the input, each stage must return normally: an
// exception, a crash, a hang or a sanitizer report is a fault. The text read
// from a stream in small blocks must also give exactly what it gives read
// whole.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string_view>
#include <vector>

#include "eval/judge/check.h"
#include "eval/judge/evaluate.h"
#include "eval/read/printout.h"
#include "eval/write/pipeline.h"
#include "eval/write/report.h"

using namespace aumi::eval;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    ReadResult r = readPrintouts(text, "fuzz.prn");
    std::vector<Evaluated> all;
    for (auto& p : r.printouts) {
        Evaluated x;
        x.findings = checkPrintout(p);
        x.e = evaluate(p);
        x.p = std::move(p);
        all.push_back(std::move(x));
    }
    std::ostringstream out;
    for (Format f : {Format::kText, Format::kJson, Format::kCsv}) {
        writeReport(out, f, all, r.errors, true, &out);
    }

    // Read in blocks, wherever they are cut, the text must give what one
    // reading gives: the same rows, check messages and read errors.
    auto inBlocks = [&](size_t block) {
        std::ostringstream rows;
        std::ostringstream diag;
        std::vector<ReadError> errors;
        Report report(rows, Format::kCsv, true, false);
        {
            Pipeline pipeline(report, diag, block);
            std::istringstream in{std::string(text)};
            pipeline.run(in, "fuzz.prn", errors);
        }
        report.finish(errors);
        std::string all = rows.str() + diag.str();
        for (const ReadError& e : errors) all += std::to_string(e.line) + e.message + "\n";
        return all;
    };
    if (inBlocks(1 << 20) != inBlocks(1 + size % 61)) __builtin_trap();
    return 0;
}
