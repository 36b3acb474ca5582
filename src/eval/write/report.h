// What aumi-eval writes: a readable report, JSON or CSV, and an SVG picture
// of the score charts, for the printouts and trial records that were read,
// checked and evaluated.
#pragma once

#include <memory>
#include <ostream>
#include <vector>

#include "eval/judge/evaluated.h"
#include "eval/judge/pool.h"
#include "eval/judge/record.h"
#include "eval/read/printout.h"

namespace aumi::eval {

enum class Format { kText, kJson, kCsv };

class FormatWriter;
class SvgWriter;

// The output of one run of aumi-eval. Each printout is written as it comes
// (text, JSON or CSV); what needs all printouts (the overview, the pool, the
// SVG picture) is kept small and written at the end.
class Report {
  public:
    Report(std::ostream& out, Format format, bool pool, bool svg);
    ~Report();
    void add(const Evaluated& x);
    // A trial record, as a printout is added; with a pool, every record
    // must be known (addRecordToPool) before the first printout is added.
    void addRecord(const RecordEvaluation& r);
    void addRecordToPool(const RecordEvaluation& r);
    // Whether anything shows the charts' observed and expected runs.
    bool showsCharts() const { return format_ != Format::kCsv || svg_ != nullptr; }
    // The overview of all printouts and the pool; for JSON the read errors too.
    void finish(const std::vector<ReadError>& errors);
    // The charts of every printout (and of the pool) as one SVG picture.
    void writeSvg(std::ostream& out);

  private:
    Format format_;
    bool pool_;
    size_t count_ = 0;
    std::unique_ptr<FormatWriter> writer_;
    std::unique_ptr<SvgWriter> svg_;
    PoolBuilder poolBuilder_;
    Pool pooled_;
};

// The whole output for a list of evaluated printouts.
void writeReport(std::ostream& out, Format format, const std::vector<Evaluated>& all,
                 const std::vector<ReadError>& errors, bool pool, std::ostream* svg = nullptr);

}  // namespace aumi::eval
