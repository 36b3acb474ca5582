// aumi-eval --export DIR: the study as tidy tables, one kind of row each
// (sources, participants, runs, trials, tests), written as CSV files with a
// datapackage.json that describes every column (Frictionless Data), and the
// same tables in one SQLite file, study.sqlite. Rows are written as they
// come, so that memory does not grow with the study.
#pragma once

#include <memory>
#include <string>

#include "eval/judge/evaluated.h"
#include "eval/judge/identity.h"
#include "eval/judge/pool.h"
#include "eval/judge/record.h"

namespace aumi::eval {

// The version of the package's tables; it changes when a column changes.
inline constexpr int kExportVersion = 1;

class Export : public RecordSink {
  public:
    // Makes DIR when it is missing; throws std::runtime_error when it, or
    // a file in it, cannot be made.
    explicit Export(const std::string& dir);
    ~Export() override;
    Export(const Export&) = delete;
    Export& operator=(const Export&) = delete;

    // A record's runs and trials, as it is read.
    void begin(const RecordEvaluation& r) override;
    void run(const RecordRun& run) override;
    void trial(const RecordTrial& t) override;
    // A record once read (its source row and its tests); every record comes
    // before the first printout.
    void addRecord(const RecordEvaluation& r);
    // A record that could not be read.
    void addUnreadable(const std::string& file, const std::string& why);
    void add(const Evaluated& x);
    // The pooled tests, when there is a pool.
    void addPool(const Pool& pool);
    // Writes the participants, datapackage.json and closes every file;
    // throws std::runtime_error when a write failed.
    void finish();

  private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

// A number as the package writes it: a real number always shows a point or
// an exponent ("1.0", "2.5e-07"), so that no reader takes it for an integer.
std::string realText(double v);
// A printed date MM-DD-YYYY as ISO 8601, or "" when it names no day.
std::string isoDateOf(const std::string& printed);

}  // namespace aumi::eval
