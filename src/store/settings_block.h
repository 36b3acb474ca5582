// The settings block between AUMI.DAT's single-precision numbers and the
// typed settings: read once at start-up, after the start-up check, and
// written back at exit; the run guard and the abort counter as runs and
// start-up change them.
#pragma once

#include "core/settings.h"
#include "store/datafile.h"

namespace aumi::store {

// The stored numbers of the typed values, as AUMI.DAT holds them.
float stored(Mode m);
float stored(Trials t);
float stored(bool sound);
float stored(RunGuard g);

// The typed value of a stored number; the run-time error report, naming the
// setting and the value, for a number the type cannot hold (start-up's check
// refuses such a file before it is read).
Mode modeOf(float v);
Trials trialsOf(double v);
bool soundOf(float v);

// The settings block of the file, typed.
Settings readSettings(Views& v);
// The five settings the player chooses, one field after the other; the run
// guard and the abort counter are left as they are.
void writePlayerSettings(Views& v, const Settings& s);

// The run guard as the file holds it now: set at -1 and clear at any other
// number, as a run start and start-up's count of a cut-off run read it.
RunGuard readRunGuard(Views& v);
void writeRunGuard(Views& v, RunGuard g);
// Counts a cut-off run: the abort counter one up and the guard set to g, in
// one write, so a stop in between cannot lose the count.
void countCutOffRun(Views& v, RunGuard g);

}  // namespace aumi::store
