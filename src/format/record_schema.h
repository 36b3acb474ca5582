// The trial record's names, described once: the table version and the
// outcome texts that the SQLite backend writes and aumi-eval reads back.
// Pure constants: no file, no database, so that the evaluator's library may
// include it.
#pragma once

#include <string>
#include <string_view>

namespace aumi::format {

inline const std::string kRecordFileName = "AUMI.DB";
// The version of the tables, kept in meta as schema_version.
inline constexpr int kRecordSchemaVersion = 1;

// The outcome of a run, as its row in runs holds it.
namespace outcome {
inline constexpr std::string_view kInProgress = "in progress";
inline constexpr std::string_view kSaved = "saved";
inline constexpr std::string_view kNotSaved = "not saved";  // the save was given up
inline constexpr std::string_view kCutOff = "cut off";      // found in progress at a start
}  // namespace outcome

}  // namespace aumi::format
