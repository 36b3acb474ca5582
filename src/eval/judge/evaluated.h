// A printout read back, with the findings of its checks and its evaluation.
#pragma once

#include <vector>

#include "eval/judge/check.h"
#include "eval/judge/evaluate.h"
#include "eval/read/printout.h"

namespace aumi::eval {

struct Evaluated {
    Printout p;
    std::vector<Finding> findings;
    Evaluation e;
    bool flagged() const { return !findings.empty(); }
};

}  // namespace aumi::eval
