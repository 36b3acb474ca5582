// The CSV report: one row per evaluated table.
#pragma once

#include <string>

#include "eval/judge/evaluated.h"

namespace aumi::eval {

// The CSV rows of one printout, as a CSV report writes them.
void appendCsvRows(std::string& out, const Evaluated& x);

}  // namespace aumi::eval
