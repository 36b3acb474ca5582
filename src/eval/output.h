// What aumi-eval writes: a readable report, JSON, CSV and an SVG picture of
// the score charts, for printouts that were read, checked and evaluated.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "eval/check.h"
#include "eval/evaluate.h"
#include "eval/printout.h"

namespace aumi::eval {

struct Evaluated {
    Printout p;
    std::vector<Finding> findings;
    Evaluation e;
    bool flagged() const { return !findings.empty(); }
};

// The pooled exact tests over several printouts: flagged printouts are left
// out, and of printouts with the same participant lines only the latest
// (by printed date, then by order) counts.
struct Pool {
    std::vector<Row> rows;
    std::vector<std::string> notes;
    size_t used = 0;
};

// Builds the pool one printout at a time, keeping only the frequency tables
// of one printout per participant.
class PoolBuilder {
  public:
    void add(const Evaluated& x);
    Pool result() const;

  private:
    struct Entry {
        Tables tables;
        long date = 0;
        std::string file;
        int headerLine = 0;
        std::string dateText;
        std::string name;
    };
    std::map<std::string, Entry> latest_;  // by participant lines
    std::vector<Entry> anonymous_;         // blank participant lines
    std::vector<std::string> notes_;
};
Pool poolPrintouts(const std::vector<Evaluated>& all);

// A p-value as the reports write it.
std::string formatP(double p);

enum class Format { kText, kJson, kCsv };

// The output of one run of aumi-eval. Each printout is written as it comes
// (text or CSV) or kept as its JSON text; what needs all printouts (the
// overview, the pool, the SVG picture) is kept small and written at the end.
class Report {
  public:
    Report(std::ostream& out, Format format, bool pool, bool svg);
    void add(const Evaluated& x);
    // Printouts whose CSV rows appendCsvRows() made (on another thread): the
    // rows are written as they stand, and kept, the printouts themselves
    // when usesPrintouts(), feeds the pool and the picture.
    void addCsv(std::string_view rows, size_t printouts, const std::vector<Evaluated>& kept);
    Format format() const { return format_; }
    // Whether the report needs each printout itself, not only its CSV rows.
    bool usesPrintouts() const { return format_ != Format::kCsv || pool_ || svg_; }
    // Whether anything shows the charts' observed and expected runs.
    bool showsCharts() const { return format_ != Format::kCsv || svg_; }
    // The overview of all printouts and the pool; for JSON the read errors too.
    void finish(const std::vector<ReadError>& errors);
    // The charts of every printout (and of the pool) as one SVG picture.
    void writeSvg(std::ostream& out) const;

  private:
    void poolText();
    void flushCsv();
    void keep(const Evaluated& x);
    struct Panel {
        std::string title;
        std::vector<double> observed;
        std::vector<double> expected;
    };
    std::ostream& out_;
    Format format_;
    bool pool_;
    bool svg_;
    size_t count_ = 0;
    std::string buf_;
    std::vector<std::string> overview_;
    PoolBuilder poolBuilder_;
    Pool pooled_;
    std::vector<Panel> panels_;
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
