// The trial record's names, described once: the table version and the
// outcome texts that the SQLite backend writes and aumi-eval reads back.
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

// The outcome of a run, as its row in runs holds it.
namespace outcome {
inline constexpr std::string_view kInProgress = "in progress";
inline constexpr std::string_view kSaved = "saved";
inline constexpr std::string_view kNotSaved = "not saved";  // the save was given up
inline constexpr std::string_view kCutOff = "cut off";      // found in progress at a start
}  // namespace outcome

}  // namespace aumi::format
