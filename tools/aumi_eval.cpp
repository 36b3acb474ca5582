// aumi-eval: reads mail-in printouts back, checks each for consistency and
// evaluates its saved runs exactly against chance.
//
//   aumi-eval [--json | --csv] [--svg FILE] [--pool] FILE...   ("-": standard input)
//
// Exit status: 0 when every printout was read, 1 when any file or printout
// could not be read, 2 for a usage error.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "eval/check.h"
#include "eval/evaluate.h"
#include "eval/output.h"
#include "eval/printout.h"

using namespace aumi::eval;

int main(int argc, char** argv) {
    CLI::App cli{
        "Reads mail-in printouts of AUMI (as printed to AUMI.PRN or a printer file), checks "
        "each for consistency and tests its saved runs exactly against chance (p = 1/4).",
        "aumi-eval"};
    std::vector<std::string> files;
    bool json = false;
    bool csv = false;
    bool pool = false;
    std::string svg;
    auto* jsonOpt = cli.add_flag("--json", json, "Write the results as JSON");
    auto* csvOpt = cli.add_flag("--csv", csv, "Write one CSV row per evaluated table");
    jsonOpt->excludes(csvOpt);
    cli.add_option("--svg", svg, "Also write the score charts as one SVG picture to FILE")
        ->option_text("FILE");
    cli.add_flag("--pool", pool,
                 "Add the pooled exact tests over all printouts (one per participant)");
    cli.set_version_flag("--version", std::string("aumi-eval ") + AUMI_VERSION);
    cli.add_option("FILE", files, "Printer files holding printouts; - for standard input")
        ->required();
    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        int rc = cli.exit(e);
        return rc == 0 ? 0 : 2;
    }

    std::ios::sync_with_stdio(false);
    std::vector<Evaluated> all;
    std::vector<ReadError> errors;
    for (const std::string& name : files) {
        ReadResult r;
        if (name == "-") {
            r = readPrintouts(std::cin, "(standard input)");
        } else {
            std::ifstream in(name, std::ios::binary);
            if (!in) {
                errors.push_back({name, 0, "cannot be opened"});
                continue;
            }
            r = readPrintouts(in, name);
            if (in.bad()) errors.push_back({name, 0, "a read failed"});
        }
        std::stable_sort(r.errors.begin(), r.errors.end(),
                         [](const ReadError& a, const ReadError& b) { return a.line < b.line; });
        for (auto& e : r.errors) errors.push_back(std::move(e));
        all.reserve(all.size() + r.printouts.size());
        for (auto& p : r.printouts) {
            Evaluated x;
            x.findings = checkPrintout(p);
            x.e = evaluate(p);
            x.p = std::move(p);
            all.push_back(std::move(x));
        }
    }
    for (const ReadError& e : errors) {
        std::cerr << "aumi-eval: " << printable(e.file);
        if (e.line > 0) std::cerr << ":" << e.line;
        std::cerr << ": " << printable(e.message) << "\n";
    }
    for (const Evaluated& x : all) {
        for (const Finding& f : x.findings) {
            std::cerr << "aumi-eval: " << printable(x.p.file) << ":" << f.line
                      << ": check failed: " << printable(f.message) << "\n";
        }
    }

    Pool pooled;
    if (pool) pooled = poolPrintouts(all);
    const Pool* poolPtr = pool ? &pooled : nullptr;
    if (json) {
        writeJson(std::cout, all, errors, poolPtr);
    } else if (csv) {
        writeCsv(std::cout, all, poolPtr);
    } else {
        writeText(std::cout, all, poolPtr);
    }
    std::cout.flush();
    int rc = errors.empty() ? 0 : 1;
    if (!svg.empty()) {
        std::ofstream out(svg, std::ios::binary);
        writeSvg(out, all, poolPtr);
        out.close();
        if (!out) {
            std::cerr << "aumi-eval: " << svg << ": cannot be written\n";
            rc = 1;
        }
    }
    if (!std::cout) rc = 1;
    return rc;
}
