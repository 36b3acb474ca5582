// Saving a finished user run into AUMI.DAT: frequency table, run number,
// last-five list, hit totals, top-ten and bottom-five lists.
#pragma once

#include <string>

#include "store/datafile.h"

namespace aumi::store {

// Applies one save to the given views, step by step: frequency, run number,
// last-five shift, hit totals, top-ten list, bottom-five list. date is
// "MM-DD-YYYY". mode 0 is ESP, any other value PK. The settings block is
// not touched.
void saveRun(Views& v, const std::string& date, float hits, float outsideColour, float targetColour,
             float soundFlag, float mode, float trials);

// Saves a finished user run and puts the run guard back to 0 in one step:
// the whole file is read into memory, the save and the guard are applied to
// that image, and the image replaces the file atomically. Whenever the
// program is stopped, the file holds either everything as it was before
// (guard still -1, so the next start counts the run as aborted) or the
// complete save with the guard at 0. Settings changed only in memory are not
// written.
void saveRunAndReleaseGuard(DataFile& dat, const std::string& date, float hits, float outsideColour,
                            float targetColour, float soundFlag, float mode, float trials);

}  // namespace aumi::store
