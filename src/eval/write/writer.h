// One output format of the report: what it writes of each printout and
// trial record as they come, and what it writes at the end.
#pragma once

#include <cstddef>
#include <memory>
#include <ostream>
#include <vector>

#include "eval/judge/evaluated.h"
#include "eval/judge/pool.h"
#include "eval/judge/record.h"
#include "eval/read/printout.h"
#include "eval/read/spill.h"
#include "eval/write/report.h"

namespace aumi::eval {

class FormatWriter {
  public:
    virtual ~FormatWriter() = default;
    // The index-th printout or record of the report (from 1).
    virtual void printout(const Evaluated& x, size_t index) = 0;
    virtual void record(const RecordEvaluation& r, size_t index) = 0;
    // The end: pool is null when none was asked for.
    virtual void finish(const std::vector<ReadError>& errors, const Pool* pool) = 0;
};

// The format's writer: the one place that tells the formats apart.
std::unique_ptr<FormatWriter> makeWriter(Format format, std::ostream& out);

std::unique_ptr<FormatWriter> textWriter(std::ostream& out);
std::unique_ptr<FormatWriter> csvWriter(std::ostream& out);
std::unique_ptr<FormatWriter> jsonWriter(std::ostream& out);

// The picture's panels, one a chart, kept in a temporary file until the
// picture is written.
class SvgWriter : public FormatWriter {
  public:
    void printout(const Evaluated& x, size_t index) override;
    void record(const RecordEvaluation& r, size_t index) override;
    void finish(const std::vector<ReadError>& errors, const Pool* pool) override;
    void write(std::ostream& out);

  private:
    void panel(const std::string& title, const Row& r);
    Spill panels_;
    size_t count_ = 0;
};

}  // namespace aumi::eval
