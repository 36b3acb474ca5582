// The trial record's names, described once: the table version, the tables'
// and meta's keys, and the outcome texts that the SQLite backend writes and
// the readers (aumi-init --check, aumi-eval) read back.
// Pure constants: no file, no database, so that the evaluator's library may
// include it.
#pragma once

#include <string>
#include <string_view>

namespace aumi::format {

inline const std::string kRecordFileName = "AUMI.DB";
// The version of the tables, kept in meta as schema_version: 2 adds the
// seal's links. A record of the first version is read as it is and
// upgraded at its next user run.
inline constexpr int kRecordSchemaVersion = 2;
inline constexpr int kRecordSchemaFirst = 1;
inline constexpr int kRecordSchemaSealed = 2;
// The versions read, in words for messages.
inline const std::string kRecordSchemaNames = "1 or 2";
// The seal's keys in meta: when its chain began, and the first run that
// carries links of its own.
inline constexpr std::string_view kMetaChainStart = "chain_start";
inline constexpr std::string_view kMetaChainFromRun = "chain_from_run";

// The tables.
namespace table {
inline constexpr char kRuns[] = "runs";
inline constexpr char kTrials[] = "trials";
inline constexpr char kMeta[] = "meta";
}  // namespace table

// The tables as the SQLite backend makes them, word for word (SQLite keeps
// each statement as written, and an added column in its place among the
// columns), in this version and in the first. A record whose tables read
// so has its runs' ids as their row ids and one index on trials, its
// primary key.
namespace tabledef {
inline constexpr char kRuns[] =
    "CREATE TABLE runs(id INTEGER PRIMARY KEY, started TEXT, ended TEXT, mode TEXT,"
    " trials INTEGER, hits INTEGER, outcome TEXT, run_number INTEGER,"
    " link BLOB, outcome_link BLOB)";
inline constexpr char kTrials[] =
    "CREATE TABLE trials(run_id INTEGER, n INTEGER, target INTEGER, guess INTEGER,"
    " hit INTEGER, ms INTEGER, link BLOB, PRIMARY KEY(run_id, n))";
inline constexpr char kMeta[] = "CREATE TABLE meta(key TEXT PRIMARY KEY, value)";
inline constexpr char kRunsFirst[] =
    "CREATE TABLE runs(id INTEGER PRIMARY KEY, started TEXT, ended TEXT, mode TEXT,"
    " trials INTEGER, hits INTEGER, outcome TEXT, run_number INTEGER)";
inline constexpr char kTrialsFirst[] =
    "CREATE TABLE trials(run_id INTEGER, n INTEGER, target INTEGER, guess INTEGER,"
    " hit INTEGER, ms INTEGER, PRIMARY KEY(run_id, n))";
}  // namespace tabledef

// The outcome of a run, as its row in runs holds it.
namespace outcome {
inline constexpr std::string_view kInProgress = "in progress";
inline constexpr std::string_view kSaved = "saved";
inline constexpr std::string_view kNotSaved = "not saved";  // the save was given up
inline constexpr std::string_view kCutOff = "cut off";      // found in progress at a start
}  // namespace outcome

// The keys of meta.
namespace metakey {
inline constexpr std::string_view kSchemaVersion = "schema_version";
// Runs AUMI.DAT held when the record was made, and its abort counter then.
inline constexpr std::string_view kBaselineRuns = "baseline_runs";
inline constexpr std::string_view kBaselineAborts = "baseline_aborts";
// When the record was made.
inline constexpr std::string_view kCreated = "created";
// A random identifier (32 hex digits) made with the record.
inline constexpr std::string_view kRecordId = "record_id";
// The participant lines of AUMI.DAT, each time they change: participant_1,
// participant_2, ... in order; the value is the five lines (code page 437
// bytes as UTF-8, trailing blanks and NULs removed), one per line.
inline constexpr std::string_view kParticipantPrefix = "participant_";
// Runs the record does not hold because another program held it locked
// while they were played: saved ones, and ones cut off or not saved.
inline constexpr std::string_view kUnrecordedSaved = "unrecorded_saved";
inline constexpr std::string_view kUnrecordedAborted = "unrecorded_aborted";
// The mode and trials ("ESP 20") of the user run about to begin, written
// before its guard: what a run cut off before its row was.
inline constexpr std::string_view kNextRun = "next_run";
// What start-up settled after a stop between two writes, a line each.
inline constexpr std::string_view kReconciled = "reconciled";
}  // namespace metakey

}  // namespace aumi::format
