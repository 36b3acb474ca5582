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
//        baseline_aborts, created, record_id, and the keys of
//        record_schema.h's meta namespace
// The journal is a write-ahead log: each trial is one transaction, written
// without a sync (a killed program loses none of them; a power failure may
// lose the last few, never the database), and a run's first and last rows
// are synced, as AUMI.DAT's guard and save are. The log is copied into the
// database after each run's outcome, never while trials are being scored,
// and merged and removed when the program closes the record, so that between
// sessions AUMI.DB is one whole file.
#pragma once

#include <memory>
#include <string>

#include "platform/record.h"

namespace aumi::platform {

// AUMI.DB in the folder of the file the path leads to (links followed).
std::string recordPathBeside(const std::string& dataFileName);

// The record at path; dataFileName is the data file it belongs to (its mode
// and owner for a new record, and the set-ups that share a record refused:
// see recordRefusal). Empty: none (tests and tools).
std::unique_ptr<TrialRecord> makeSqliteRecord(std::string path, std::string dataFileName = "");

// Why a record beside this data file is not to be written, "" when it is:
// a data file with more than one hard link, or one reached through a link
// into a folder whose own AUMI.DAT is another file.
std::string recordRefusal(const std::string& dataFileName);

// Closes the record the program holds open, copying its log into it and
// removing the log; for an exit at a signal that came while the program
// waited, when nothing of the record is in use.
void closeOpenRecordAtExit();

// Holds the record at path as a running aumi holds it (an exclusive lock of
// its own, which readers do not take). The descriptor to close when done;
// -1 when there is no record; -2 with the reason in *why when it cannot be
// held (another aumi writes it).
int holdRecord(const std::string& path, std::string* why);

// Copies the record at `from` to `to` through SQLite's backup API: into a new
// file beside `to`, with the mode and owner of the file `like`, made durable
// and then renamed over `to`, after any log beside `to` is removed (SQLite
// would apply it to the copy). The copy has no log of its own. "" when done,
// else the reason.
std::string copyRecord(const std::string& from, const std::string& to, const std::string& like);

enum class RecordState {
    kOk,
    kAbsent,      // no AUMI.DB
    kEmpty,       // an empty file or database: the record's making was cut off
    kUnfinished,  // an unfinished journal lies beside it
    // Not a database, failing its integrity check, not a trial record, or
    // one that defines code of its own or costs far more to read than a
    // record can.
    kDamaged,
    kUnreadable,  // there, but it cannot be read (permissions, locked by another program)
};

// Reads the record at path for a check, through the one reader of records
// (backends/record_read/reader.h): read-only, leaving nothing beside it.
// The reason in *why, a sentence to follow the file's name, when the state
// is not kOk or kAbsent.
RecordState readRecord(const std::string& path, RecordContents& out, std::string* why);

// Moves a damaged record and its journal files aside, beside it, under a name
// no file has (AUMI.DB.damaged, then .damaged.1 ...): nothing is deleted or
// overwritten. The new name, or "" with the reason in *why.
std::string setRecordAside(const std::string& path, std::string* why);

}  // namespace aumi::platform
