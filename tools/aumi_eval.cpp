// aumi-eval: reads mail-in printouts and trial records (AUMI.DB) back,
// checks each for consistency and evaluates its runs exactly against chance.
//
//   aumi-eval [--json | --csv] [--svg FILE] [--pool] [--trials-csv FILE]
//             [--export DIR] FILE...                        ("-": standard input)
//   aumi-eval --protocol PROTOCOL [RECORD...]   a declared study (eval/study)
//   aumi-eval --seal CODE [--seal CODE]... RECORD
//
// Exit status: 0 when every printout was read, 1 when any file or printout
// could not be read, 2 for a usage error.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "core/exit_status.h"
#include "eval/judge/record.h"
#include "eval/read/printable.h"
#include "eval/read/printout.h"
#include "eval/study/study_run.h"
#include "eval/write/export.h"
#include "eval/write/pipeline.h"
#include "eval/write/progress.h"
#include "eval/write/report.h"
#include "format/record_schema.h"

using namespace aumi::eval;
using aumi::code;
using aumi::ExitStatus;

namespace {
// Returns the exit status: 0 when every file and printout was read, 1 when any was not or an
// output could not be written.
int evaluateFiles(const std::vector<std::string>& files, bool json, bool csv, bool pool,
                  const std::string& svg, const std::string& trialsCsv,
                  const std::string& exportDir);
}  // namespace

// Parses the options, then takes one of three paths: --seal checks one record's chain, --protocol
// alone checks a protocol, and otherwise the files are evaluated, after the declared test when
// --protocol names records.
int main(int argc, char** argv) {
    CLI::App cli{
        "Reads mail-in printouts of AUMI (as printed to AUMI.PRN or a printer file) and trial "
        "records (AUMI.DB), checks each for consistency and tests its runs exactly against "
        "chance (p = 1/4).",
        "aumi-eval"};
    std::vector<std::string> files;
    bool json = false;
    bool csv = false;
    bool pool = false;
    std::string svg;
    std::string trialsCsv;
    std::string exportDir;
    auto* jsonOpt = cli.add_flag("--json", json, "Write the results as JSON");
    auto* csvOpt = cli.add_flag("--csv", csv, "Write one CSV row per evaluated table");
    jsonOpt->excludes(csvOpt);
    cli.add_option("--svg", svg, "Also write the score charts as one SVG picture to FILE")
        ->option_text("FILE");
    cli.add_flag("--pool", pool,
                 "Add the pooled exact tests over all printouts and records (one per "
                 "participant; a printout's runs held by a record count once)");
    cli.add_option("--trials-csv", trialsCsv,
                   "Write every trial of the trial records as one CSV row to FILE")
        ->option_text("FILE");
    cli.add_option("--export", exportDir,
                   "Also write the study as tables (sources, participants, runs, trials, tests) "
                   "to DIR: CSV files, datapackage.json and study.sqlite")
        ->option_text("DIR");
    std::string protocol;
    std::vector<std::string> seals;
    auto* protocolOpt =
        cli.add_option("--protocol", protocol,
                       "Check a study's protocol (no FILE), or make its confirmatory test on the "
                       "trial records given")
            ->option_text("PROTOCOL");
    auto* sealOpt = cli.add_option("--seal", seals,
                                   "Check that the trial record's chain passes through the seal "
                                   "code CODE (once for each code)")
                        ->option_text("CODE")
                        ->allow_extra_args(false);
    // --svg is refused with --protocol by hand below, since CLI11's excludes cannot say so with a
    // useful message here.
    protocolOpt->excludes(jsonOpt)->excludes(csvOpt)->excludes(sealOpt);
    cli.set_version_flag("--version", std::string("aumi-eval ") + AUMI_VERSION);
    cli.add_option("FILE", files,
                   "Printer files holding printouts, or trial records; - for standard input "
                   "(printouts only)");
    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // cli.exit prints the help, the version or the parse error; it returns 0 only for --help
        // and --version, so any other code becomes the usage status.
        int rc = cli.exit(e);
        return code(rc == 0 ? ExitStatus::kOk : ExitStatus::kUsage);
    }

    if (!protocol.empty() && !svg.empty()) {
        std::cerr << "aumi-eval: --svg is not for a declared study\n";
        return code(ExitStatus::kUsage);
    }
    // Without --protocol, plain evaluation needs at least one file and --seal needs exactly one:
    // --seal A --seal B with two files is a usage error.
    if (protocol.empty() && (seals.empty() ? files.empty() : files.size() != 1)) {
        std::cerr << (seals.empty() ? "aumi-eval: no FILE given\n"
                                    : "aumi-eval: --seal checks one trial record\n")
                  << "Run with --help for more information.\n";
        return code(ExitStatus::kUsage);
    }

    std::ios::sync_with_stdio(false);
    try {
        // Seals are tested before the protocol, but both cannot reach here together because
        // --protocol excludes --seal.
        if (!seals.empty())
            return aumi::eval::study::checkSeals(seals, files, std::cout, std::cerr);
        if (!protocol.empty()) {
            if (files.empty())
                return aumi::eval::study::checkProtocol(protocol, std::cout, std::cerr);
            // The declared test first, then the usual report under a heading
            // that calls all of it exploratory.
            const int rc = aumi::eval::study::confirm(protocol, files, std::cout, std::cerr);
            // A failed confirmatory test stops here, with no exploratory report after it.
            if (rc != 0) return rc;
        }
        return evaluateFiles(files, json, csv, pool, svg, trialsCsv, exportDir);
    } catch (const std::exception& e) {
        std::cerr << "aumi-eval: " << e.what() << "\n";
        return code(ExitStatus::kFailed);
    }
}

namespace {

// Whether the file begins as an SQLite database does, or is an empty file
// of a record's name (a record whose making was cut off).
bool isRecordFile(const std::string& name) {
    // Reads at most 16 bytes; nothing read means an empty or unreadable file.
    std::ifstream in(name, std::ios::binary);
    char head[16] = {};
    in.read(head, sizeof head);
    if (in.gcount() == 0)
        return std::filesystem::path(name).filename() == aumi::format::kRecordFileName;
    // A file shorter than 16 bytes is never a record, since the whole header must match.
    return in.gcount() == sizeof head && isSqliteHeader(std::string_view(head, sizeof head));
}

// What a record hands on while it is read: its runs and trials to the
// export, its progress to the progress line.
class Sinks : public RecordSink {
  public:
    // ex may be null when no --export was given; progress must outlive the sinks.
    Sinks(Export* ex, Progress& progress) : ex_(ex), progress_(progress) {}
    void begin(const RecordEvaluation& r) override {
        // The counts restart with each record, so the progress line shows one record's trials at a
        // time.
        read_ = 0;
        total_ = r.trialRows;
        if (ex_) ex_->begin(r);
    }
    void run(const RecordRun& run) override {
        // Each run adds its done trials: runs of 20 and 5 trials give 25 read of the record's
        // trialRows.
        read_ += run.done;
        progress_.trials(read_, total_);
        if (ex_) ex_->run(run);
    }
    void trial(const RecordTrial& t) override {
        if (ex_) ex_->trial(t);
    }

  private:
    Export* ex_;
    Progress& progress_;
    int64_t read_ = 0, total_ = 0;
};

int evaluateFiles(const std::vector<std::string>& files, bool json, bool csv, bool pool,
                  const std::string& svg, const std::string& trialsCsv,
                  const std::string& exportDir) {
    // JSON wins over CSV here, though the options already exclude each other.
    const Format format = json ? Format::kJson : csv ? Format::kCsv : Format::kText;
    Report report(std::cout, format, pool, !svg.empty());
    std::unique_ptr<Export> ex;
    if (!exportDir.empty()) {
        try {
            ex = std::make_unique<Export>(exportDir);
        } catch (const std::exception& e) {
            std::cerr << "aumi-eval: " << printable(exportDir) << ": " << printable(e.what())
                      << "\n";
            return code(ExitStatus::kFailed);
        }
        // The report holds only the pointer; ex keeps ownership and must outlive the report's use
        // of it.
        report.exportTo(ex.get());
    }
    // The sizes of the files, for the progress line's time left.
    std::vector<uintmax_t> sizes(files.size(), 0);
    uintmax_t totalBytes = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        std::error_code ec;
        // Standard input, non-regular files and sizes that fail to read count as 0 bytes, so they
        // add nothing to the time left.
        if (files[i] != "-" && std::filesystem::is_regular_file(files[i], ec)) {
            sizes[i] = std::filesystem::file_size(files[i], ec);
            if (ec) sizes[i] = 0;
            totalBytes += sizes[i];
        }
    }
    // The progress line learns whether standard error is a terminal.
    Progress progress(std::cerr, ::isatty(STDERR_FILENO) == 1, files.size(), totalBytes);
    Sinks sinks(ex.get(), progress);
    std::vector<ReadError> errors;
    Pipeline pipeline(report, std::cerr);

    // The trial records first: each is read once, its trials streamed to
    // the trials CSV, and its figures kept (a few hundred numbers and its
    // saved runs' keys) so that the pool knows every record before the
    // first printout comes and the report takes the files in their order.
    std::ofstream trials;
    if (!trialsCsv.empty()) {
        // Opened and truncated before any file is read, so an unwritable trials file ends the run
        // before any work.
        trials.open(trialsCsv, std::ios::binary | std::ios::trunc);
        if (!trials) {
            std::cerr << "aumi-eval: " << printable(trialsCsv)
                      << ": cannot be written: " << std::strerror(errno) << "\n";
            return code(ExitStatus::kFailed);
        }
        writeTrialsCsvHeader(trials);
    }
    struct RecordFile {
        bool ok = false;
        std::string why;
        RecordEvaluation r;
    };
    // Indexed as files; only entries whose isRecord is true are filled.
    std::vector<RecordFile> records(files.size());
    std::vector<bool> isRecord(files.size(), false);
    for (size_t i = 0; i < files.size(); ++i) {
        std::error_code ec;
        // Only a regular file is looked into first: the first bytes of a
        // pipe would be gone for the printout reader.
        if (files[i] == "-" || !std::filesystem::is_regular_file(files[i], ec) ||
            !isRecordFile(files[i]))
            continue;
        isRecord[i] = true;
        progress.file(sizes[i]);
        records[i].ok = evaluateRecord(files[i], records[i].r, &records[i].why,
                                       trials.is_open() ? &trials : nullptr, files[i], &sinks);
        // The pool gets every readable record here, before any printout reaches the pipeline.
        if (records[i].ok) report.addRecordToPool(records[i].r);
        if (ex) {
            if (records[i].ok) {
                ex->addRecord(records[i].r);
            } else {
                // An unreadable record still appears in the export, with its reason.
                ex->addUnreadable(files[i], records[i].why);
            }
        }
        progress.fileDone();
    }

    // The second pass takes every file in command-line order, so records and printouts are
    // reported in the order given.
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string& name = files[i];
        const size_t before = errors.size();
        // Records already had their progress counted in the first pass.
        if (!isRecord[i]) progress.file(sizes[i]);
        if (isRecord[i]) {
            if (records[i].ok) {
                report.addRecord(records[i].r);
                // Frees the record's figures once the report has them.
                records[i].r = {};
            } else {
                errors.push_back({name, 0, records[i].why});
            }
        } else if (name == "-") {
            pipeline.run(std::cin, "(standard input)", errors);
        } else {
            std::error_code ec;
            // Cleared so that a failed open with no errno reads as reason unknown instead of an
            // older error.
            errno = 0;
            std::ifstream in(name, std::ios::binary);
            // A directory is reported by kind before the open check.
            if (std::filesystem::is_directory(name, ec)) {
                errors.push_back({name, 0, "is a directory, not a printer file"});
            } else if (!in) {
                const int why = errno;
                errors.push_back({name, 0,
                                  std::string("cannot be opened: ") +
                                      (why ? std::strerror(why) : "reason unknown")});
            } else {
                pipeline.run(in, name, errors);
                // A failed read during the pipeline is reported on top of any errors it gave.
                if (in.bad()) {
                    errors.push_back({name, 0,
                                      std::string("a read failed: ") +
                                          (errno ? std::strerror(errno) : "reason unknown")});
                }
            }
        }
        if (!isRecord[i]) progress.fileDone();
        // The progress line is cleared before this file's messages so the two do not share a line.
        if (errors.size() > before) progress.clear();
        // Prints only the errors this file added, counting from before.
        for (size_t i = before; i < errors.size(); ++i) {
            const ReadError& e = errors[i];
            std::cerr << "aumi-eval: " << printable(e.file);
            if (e.line > 0) std::cerr << ":" << e.line;
            std::cerr << ": " << printable(e.message) << "\n";
        }
    }
    // The report ends with all errors, after every file has been taken.
    report.finish(errors);
    std::cout.flush();
    progress.clear();
    // Starts at 1 on any read error; each later output failure below also makes it 1.
    int rc = errors.empty() ? 0 : 1;
    if (ex) {
        try {
            // The pooled tests reach the export only with --pool.
            if (pool) ex->addPool(report.pooled());
            ex->finish();
        } catch (const std::exception& e) {
            std::cerr << "aumi-eval: " << printable(exportDir) << ": " << printable(e.what())
                      << "\n";
            rc = 1;
        }
    }
    if (!svg.empty()) {
        std::ofstream out(svg, std::ios::binary);
        report.writeSvg(out);
        // Closing first makes a failed final flush show on the stream's state.
        out.close();
        if (!out) {
            std::cerr << "aumi-eval: " << printable(svg) << ": cannot be written\n";
            rc = 1;
        }
    }
    if (trials.is_open()) {
        trials.close();
        if (!trials) {
            std::cerr << "aumi-eval: " << printable(trialsCsv) << ": cannot be written\n";
            rc = 1;
        }
    }
    // A failed write to standard output anywhere in the report makes the status 1.
    if (!std::cout) rc = 1;
    return rc;
}

}  // namespace
