/*
 * Runs one input stream through reading, checking, evaluating and reporting. Each printout that
 * readPrintouts hands over is checked, evaluated, has its findings printed to diag, and goes to
 * the report before the next one is read.
 */
#include "eval/write/pipeline.h"

#include <utility>

#include "eval/judge/check.h"
#include "eval/judge/evaluate.h"
#include "eval/judge/evaluated.h"
#include "eval/read/printable.h"

namespace aumi::eval {

void Pipeline::run(std::istream& in, const std::string& file, std::vector<ReadError>& errors) {
    const bool charts = report_.showsCharts();
    readPrintouts(
        in, file,
        [&](Printout&& p) {
            Evaluated x;
            // Checking and evaluating read p before it is moved into x.p, because after the move p
            // can no longer be relied on.
            x.findings = checkPrintout(p);
            x.e = evaluate(p, charts);
            x.p = std::move(p);
            for (const Finding& f : x.findings) {
                diag_ << "aumi-eval: " << printable(x.p.file) << ":" << f.line
                      << ": check failed: " << printable(f.message) << "\n";
            }
            report_.add(x);
        },
        errors, blockBytes_);
}

}  // namespace aumi::eval
