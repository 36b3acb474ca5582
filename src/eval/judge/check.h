// Consistency checks of a printout read back: every printed statistic
// against its frequencies, the summary against the tables, the coded top-ten
// scores against the tables and their order, the run numbers and the
// last-five scores. A printout with any finding is flagged.
#pragma once

#include <string>
#include <vector>

#include "eval/read/printout.h"

namespace aumi::eval {

struct Finding {
    int line = 0;
    std::string message;  // without the line number
};

std::vector<Finding> checkPrintout(const Printout& p);

}  // namespace aumi::eval
