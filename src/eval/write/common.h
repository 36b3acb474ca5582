// What the writers of several formats share: how a record's date and its
// figures over every recorded trial are shown, and the boxes' names.
#pragma once

#include <string>
#include <vector>

#include "eval/judge/evaluate.h"
#include "eval/judge/record.h"

namespace aumi::eval {

inline constexpr const char* kBoxNames[4] = {"top", "left", "right", "bottom"};

// The day the record was made, "YYYY-MM-DD"; empty when unknown.
inline std::string recordDate(const RecordEvaluation& r) {
    return r.created.size() >= 10 ? r.created.substr(0, 10) : "";
}

// Whether the figures over every recorded trial of this mode are shown:
// "both" only when both modes have trials, else it repeats the one.
inline bool showsAllTrials(const RecordEvaluation& r, size_t m) {
    if (!(r.allTrials[m].trials > 0)) return false;
    return m < 2 || (r.allTrials[0].trials > 0 && r.allTrials[1].trials > 0);
}

// The row of a mode over all its trials counts, or null.
inline const Row* overall(const std::vector<Row>& rows, int mode) {
    for (const Row& r : rows)
        if (r.mode == mode && r.trials == 0) return &r;
    return nullptr;
}

}  // namespace aumi::eval
