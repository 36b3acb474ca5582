// What aumi-eval writes: a readable report, JSON, CSV and an SVG picture of
// the score charts, for printouts that were read, checked and evaluated.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "eval/check.h"
#include "eval/evaluate.h"
#include "eval/identity.h"
#include "eval/printout.h"
#include "eval/record.h"
#include "eval/spill.h"

namespace aumi::eval {

struct Evaluated {
    Printout p;
    std::vector<Finding> findings;
    Evaluation e;
    bool flagged() const { return !findings.empty(); }
};

// The pooled exact tests over several printouts and trial records: flagged
// ones are left out, of printouts with the same participant lines only the
// latest (by printed date, then by order) counts, and of copies of one
// record (one identifier, the longer holding every saved run of the
// shorter) only the longest. A printout is the same participant's as a
// record only as Matcher finds it (the same participant lines, every listed
// run in the record or saved before it): the runs the record holds are
// taken from the record, and the printout adds only the runs saved before
// the record began. Anything less counts both in full, with a note.
struct Pool {
    std::vector<Row> rows;
    std::vector<Test> tests;  // the claims' family, as for one printout
    std::vector<std::string> notes;
    size_t used = 0;     // printouts
    size_t records = 0;  // trial records
};

// Builds the pool one printout at a time. Each printout's frequency tables
// go to a temporary file with a key of its participant lines; result()
// sorts the keys in pieces of fixed size and merges them, so that the
// memory it takes does not grow with the number of printouts.
class PoolBuilder {
  public:
    PoolBuilder();
    // Records are added before the printouts, so that each printout can be
    // matched against them.
    void addRecord(const RecordEvaluation& r);
    void add(const Evaluated& x);
    Pool result();

  private:
    struct Key {
        uint64_t h1 = 0;
        uint64_t h2 = 0;
        int64_t date = 0;
        uint64_t order = 0;
        uint64_t at = 0;  // the record in data_
    };
    Spill keys_;
    Spill data_;
    Tables anonymous_;  // printouts with blank participant lines, summed
    size_t anonymousCount_ = 0;
    uint64_t order_ = 0;
    std::vector<std::string> notes_;
    void settleRecords();
    Matcher matcher_;
    std::vector<Tables> recordTables_;  // as matcher_.records()
    std::vector<std::string> copyNotes_;
    bool settled_ = false;
};
Pool poolPrintouts(const std::vector<Evaluated>& all);

// A p-value as the reports write it: "< 1e-300" below that.
std::string formatP(double p);
std::string formatP(const PValue& p);

enum class Format { kText, kJson, kCsv };

class Export;

// The output of one run of aumi-eval. Each printout is written as it comes
// (text or CSV) or kept as its JSON text; what needs all printouts (the
// overview, the pool, the SVG picture) is kept small and written at the end.
class Report {
  public:
    Report(std::ostream& out, Format format, bool pool, bool svg);
    void add(const Evaluated& x);
    // A trial record, as a printout is added; with a pool, every record
    // must be known (addRecordToPool) before the first printout is added.
    void addRecord(const RecordEvaluation& r);
    void addRecordToPool(const RecordEvaluation& r);
    // Whether anything shows the charts' observed and expected runs.
    bool showsCharts() const { return format_ != Format::kCsv || svg_; }
    // The overview of all printouts and the pool; for JSON the read errors too.
    void finish(const std::vector<ReadError>& errors);
    // The charts of every printout (and of the pool) as one SVG picture.
    void writeSvg(std::ostream& out);
    // Every printout added is also handed to the export.
    void exportTo(Export* e) { export_ = e; }
    // The pool, once finish() has made it.
    const Pool& pooled() const { return pooled_; }

  private:
    void poolText();
    void flushCsv();
    void keep(const Evaluated& x);
    void panel(const std::string& title, const Row& r);
    std::ostream& out_;
    Format format_;
    bool pool_;
    bool svg_;
    size_t count_ = 0;
    std::string buf_;
    Spill overview_;  // one line per printout, for the table at the end
    PoolBuilder poolBuilder_;
    Pool pooled_;
    Spill panels_;  // the picture's panels as SVG, for writeSvg()
    size_t panelCount_ = 0;
    Export* export_ = nullptr;
};

// The CSV rows of one printout, as a CSV report writes them.
void appendCsvRows(std::string& out, const Evaluated& x);

// The whole output for a list of evaluated printouts.
void writeReport(std::ostream& out, Format format, const std::vector<Evaluated>& all,
                 const std::vector<ReadError>& errors, bool pool, std::ostream* svg = nullptr);

// Participant text (code page 437 bytes) as UTF-8.
std::string utf8(const std::string& cp437);
// A message that may quote bytes of the input, made safe for a terminal:
// control characters become "?", other bytes are read as code page 437.
std::string printable(const std::string& message);

}  // namespace aumi::eval
