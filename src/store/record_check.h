// The trial record (AUMI.DB) against AUMI.DAT, for aumi-init --check: the
// runs saved in the record against the frequency tables (from the runs
// AUMI.DAT held when the record was made), the runs cut off or given up
// against the abort counter's growth. The record's own rows (each run's
// hits against its trials, values of the wrong type) are checked as it is
// read (RecordContents::findings), in the words aumi-eval uses too.
#pragma once

#include <string>
#include <vector>

#include "platform/record.h"
#include "store/datafile.h"

namespace aumi::store {

struct RecordSummary {
    int64_t runs = 0, saved = 0, cutOff = 0, notSaved = 0, inProgress = 0, trials = 0;
};

RecordSummary summarise(const platform::RecordContents& rec);

// Each disagreement in words; empty when the two agree.
std::vector<std::string> recordDisagreements(const platform::RecordContents& rec, Views& dat);

}  // namespace aumi::store
