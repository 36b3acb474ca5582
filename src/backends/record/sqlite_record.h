// The trial record as an SQLite database, AUMI.DB, in the folder of the real
// AUMI.DAT: the terminal backend's TrialRecord, and the reading and setting
// aside that aumi-init's --check and --repair do.
//
// Tables (kept stable; aumi(6) documents them):
//   runs(id INTEGER PRIMARY KEY, started TEXT, ended TEXT, mode TEXT,
//        trials INTEGER, hits INTEGER, outcome TEXT, run_number INTEGER)
//   trials(run_id INTEGER, n INTEGER, target INTEGER, guess INTEGER,
//          hit INTEGER, ms INTEGER, PRIMARY KEY(run_id, n))
//   meta(key TEXT PRIMARY KEY, value): schema_version, baseline_runs,
//        baseline_aborts, created
// The journal is a write-ahead log: each trial is one transaction, written
// without a sync (a killed program loses none of them; a power failure may
// lose the last few, never the database), and a run's first and last rows
// are synced, as AUMI.DAT's guard and save are. The log is copied into the
// database after each run's outcome, never while trials are being scored.
#pragma once

#include <memory>
#include <string>

#include "platform/record.h"

namespace aumi::platform {

// AUMI.DB in the folder of the file the path leads to (links followed).
std::string recordPathBeside(const std::string& dataFileName);

std::unique_ptr<TrialRecord> makeSqliteRecord(std::string path);

enum class RecordState {
    kOk,
    kAbsent,      // no AUMI.DB
    kDamaged,     // not a database, failing its integrity check, or not a trial record
    kUnreadable,  // there, but it cannot be read (permissions, locked by another program)
};

// Reads the record at path for a check, read-only; the reason in *why when
// the state is not kOk or kAbsent.
RecordState readRecord(const std::string& path, RecordContents& out, std::string* why);

// Moves a damaged record and its journal files aside, beside it, under a name
// no file has (AUMI.DB.damaged, then .damaged.1 ...): nothing is deleted or
// overwritten. The new name, or "" with the reason in *why.
std::string setRecordAside(const std::string& path, std::string* why);

}  // namespace aumi::platform
