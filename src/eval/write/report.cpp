/*
 * Routes each evaluated printout or record to the chosen format writer, the pool builder and the
 * optional SVG writer. Items are numbered from 1, with one count across both kinds. finish
 * computes the pool once and hands it, or null without a pool, first to the SVG writer and then to
 * the format writer.
 */
#include "eval/write/report.h"

#include "eval/write/writer.h"

namespace aumi::eval {

std::unique_ptr<FormatWriter> makeWriter(Format format, std::ostream& out) {
    // Text, and any value outside the three formats, falls through to the text writer.
    switch (format) {
        case Format::kJson:
            return jsonWriter(out);
        case Format::kCsv:
            return csvWriter(out);
        case Format::kText:
            break;
    }
    return textWriter(out);
}

Report::Report(std::ostream& out, Format format, bool pool, bool svg)
    : format_(format),
      pool_(pool),
      writer_(makeWriter(format, out)),
      svg_(svg ? std::make_unique<SvgWriter>() : nullptr) {}

Report::~Report() = default;

void Report::add(const Evaluated& x) {
    // The count is raised before the writers see it, so the first item gets index 1.
    ++count_;
    writer_->printout(x, count_);
    if (pool_) poolBuilder_.add(x);
    if (svg_) svg_->printout(x, count_);
}

void Report::addRecordToPool(const RecordEvaluation& r) {
    // A record added here goes only into the pool and is not written.
    if (pool_) poolBuilder_.addRecord(r);
}

void Report::addRecord(const RecordEvaluation& r) {
    ++count_;
    writer_->record(r, count_);
    if (svg_) svg_->record(r, count_);
}

void Report::finish(const std::vector<ReadError>& errors) {
    if (pool_) pooled_ = poolBuilder_.result();
    const Pool* pool = pool_ ? &pooled_ : nullptr;
    if (svg_) svg_->finish(errors, pool);
    writer_->finish(errors, pool);
}

void Report::writeSvg(std::ostream& out) {
    // Without an SVG writer, one is made here, so an empty picture is still written.
    if (!svg_) svg_ = std::make_unique<SvgWriter>();
    svg_->write(out);
}

void writeReport(std::ostream& out, Format format, const std::vector<Evaluated>& all,
                 const std::vector<ReadError>& errors, bool pool, std::ostream* svg) {
    Report r(out, format, pool, svg != nullptr);
    for (const Evaluated& x : all) r.add(x);
    r.finish(errors);
    if (svg) r.writeSvg(*svg);
}

}  // namespace aumi::eval
