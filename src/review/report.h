// The mail-in report: header, details table, coded listing, the ESP and PK
// statistics blocks, the summary with the generator tests, and a form feed.
#pragma once

#include <string>

#include "shell/app.h"
#include "store/datafile.h"

namespace aumi::review {

// Width of one field of the details table.
inline constexpr size_t kDetailsWidth = 24;

// The details text of a saved run ("02/03/92 P 3 1 F"), without padding.
std::string detailsText(const store::ScoreRecord& r);

// Prints the report through app.lprint. The caller has armed the error
// trap, opened the printer job and printed the participant lines; a failure
// of the header ends the report early (the flag is the caller's to report).
void mailInReport(App& app);

}  // namespace aumi::review
