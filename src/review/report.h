// The mail-in report: header, details table, coded listing, the ESP and PK
// statistics blocks, the summary with the generator tests, and a form feed.
#pragma once

#include <string>

#include "format/layout.h"
#include "review/printout.h"
#include "store/app.h"
#include "store/datafile.h"

namespace aumi::review {

// Width of one field of the details table.
inline constexpr size_t kDetailsWidth = format::layout::kDetailsWidth;

// The details text of a saved run ("02/03/92 P 3 1 F"), without padding.
std::string detailsText(const store::ScoreRecord& r);

// Prints the report into out. The caller has opened the job and printed the
// participant lines; a failure up to the header ends the report early (out
// keeps the failure for the caller to report).
void mailInReport(App& app, Printout& out);

}  // namespace aumi::review
