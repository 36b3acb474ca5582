// libFuzzer target: arbitrary bytes as a printer file through the printout
// reader, the consistency checks, the exact evaluation, the pool and every
// output format. Whatever the input, each stage must return normally: an
// exception, a crash, a hang or a sanitizer report is a fault.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string_view>
#include <vector>

#include "eval/check.h"
#include "eval/evaluate.h"
#include "eval/output.h"
#include "eval/printout.h"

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
    return 0;
}
