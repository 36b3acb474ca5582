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
// The version of the tables, kept in meta as schema_version.
inline constexpr int kRecordSchemaVersion = 1;

// The tables.
namespace table {
inline constexpr char kRuns[] = "runs";
inline constexpr char kTrials[] = "trials";
inline constexpr char kMeta[] = "meta";
}  // namespace table

// The keys of meta.
namespace meta_key {
inline constexpr char kSchemaVersion[] = "schema_version";
inline constexpr char kBaselineRuns[] = "baseline_runs";      // runs AUMI.DAT held at the start
inline constexpr char kBaselineAborts[] = "baseline_aborts";  // its abort counter then
inline constexpr char kCreated[] = "created";                 // when the record was made
}  // namespace meta_key

// The outcome of a run, as its row in runs holds it.
namespace outcome {
inline constexpr std::string_view kInProgress = "in progress";
inline constexpr std::string_view kSaved = "saved";
inline constexpr std::string_view kNotSaved = "not saved";  // the save was given up
inline constexpr std::string_view kCutOff = "cut off";      // found in progress at a start
}  // namespace outcome

}  // namespace aumi::format
