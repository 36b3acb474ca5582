// What aumi-init reads back from a record to check it against AUMI.DAT,
// and the setting aside of a damaged one.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "backends/record/lines.h"
#include "backends/record/sqlite_record.h"
#include "backends/record_read/reader.h"
#include "format/record_schema.h"

namespace aumi::platform {

namespace metakey = format::metakey;

// Uses lstat, so a symlink counts as not a regular file and is reported damaged. Precondition: why
// must be non-null, because it is written on every path except ENOENT.
RecordState readRecord(const std::string& path, RecordContents& out, std::string* why) {
    // Resetting out first keeps data from an earlier call from surviving into this result.
    out = {};
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return RecordState::kAbsent;
        *why = std::string("cannot be read: ") + std::strerror(errno);
        return RecordState::kUnreadable;
    }
    if (!S_ISREG(st.st_mode)) {
        *why = "damaged: it is not a regular file";
        return RecordState::kDamaged;
    }
    // Each run with what its trials add up to.
    struct Collect : recordread::Visitor {
        RecordContents& c;
        explicit Collect(RecordContents& into) : c(into) {}
        void beginRun(const recordread::Run& r) override {
            RecordContents::Run run;
            run.id = r.id;
            run.started = r.started;
            run.ended = r.ended;
            run.mode = r.mode;
            run.outcome = r.outcome;
            run.trials = r.trials;
            // -1 marks a run whose hits were not stored.
            run.hits = r.hits.value_or(-1);
            run.runNumber = r.runNumber;
            run.valid = r.valid;
            c.runs.push_back(std::move(run));
        }
        void endRun(const recordread::Run&, const recordread::RunTally& t) override {
            // Relies on the reader calling endRun after the beginRun of the same run, so back() is
            // that run.
            RecordContents::Run& run = c.runs.back();
            // Bad rows count as rows too, and are also kept apart in badTrials.
            run.trialRows = t.rows + t.badRows;
            run.trialHits = t.hits;
            run.lastN = t.lastN;
            run.badTrials = t.badRows;
        }
    } collect(out);
    recordread::Result r = recordread::read(path, collect);
    *why = r.why;
    out.schemaVersion = r.meta.schemaVersion;
    out.baseline = {r.meta.baselineRuns, r.meta.baselineAborts};
    out.strayTrials = r.strayTrials;
    out.findings = std::move(r.findings);
    out.recordId = r.meta.recordId;
    out.unrecordedSaved = r.meta.unrecordedSaved;
    out.unrecordedAborted = r.meta.unrecordedAborted;
    // The lists the program adds to meta as it goes.
    const std::string_view prefix = metakey::kParticipantPrefix;
    for (const auto& [key, value] : r.meta.values) {
        if (key == metakey::kReconciled) out.reconciled = splitLines(value);
        if (key.size() > prefix.size() && key.compare(0, prefix.size(), prefix) == 0) {
            // For example, a key of the prefix followed by 7 gives n = 7 and fills index 6; any
            // lower slots that do not exist yet are added as empty lists. A non-numeric suffix
            // parses as 0, and it is ignored, as is any n above 100000.
            const long n = std::strtol(key.c_str() + prefix.size(), nullptr, 10);
            if (n >= 1 && n <= 100000) {
                if (out.participants.size() < static_cast<size_t>(n))
                    out.participants.resize(static_cast<size_t>(n));
                out.participants[static_cast<size_t>(n - 1)] = splitLines(value);
            }
        }
    }
    // Damaged, not-a-record and refused all fall through to kDamaged below, as does any status
    // this switch does not name.
    switch (r.status) {
        case recordread::Status::kOk:
            return RecordState::kOk;
        case recordread::Status::kAbsent:
            return RecordState::kAbsent;
        case recordread::Status::kEmpty:
            return RecordState::kEmpty;
        case recordread::Status::kUnfinished:
            return RecordState::kUnfinished;
        case recordread::Status::kUnreadable:
            return RecordState::kUnreadable;
        case recordread::Status::kDamaged:
        case recordread::Status::kNotRecord:
        case recordread::Status::kRefused:
            break;
    }
    return RecordState::kDamaged;
}

std::string setRecordAside(const std::string& path, std::string* why) {
    // Tries path.damaged, then path.damaged.1 up to path.damaged.999.
    for (int n = 0; n < 1000; ++n) {
        const std::string to = path + ".damaged" + (n == 0 ? "" : "." + std::to_string(n));
        struct stat st {};
        bool taken = false;
        for (const char* suffix : {"", "-wal", "-shm"})
            taken = taken || ::lstat((to + suffix).c_str(), &st) == 0;
        // A name is skipped if the database or either journal file already exists under it.
        if (taken) continue;
        // The database with its journal files, which belong to it; the
        // caller holds AUMI.DAT's lock, so no aumi opens them meanwhile.
        for (const char* suffix : {"", "-wal", "-shm"}) {
            const std::string from = path + suffix;
            // A missing journal file is simply not moved.
            if (::lstat(from.c_str(), &st) != 0) continue;
            // RENAME_NOREPLACE makes the rename fail rather than overwrite a file that appeared
            // after the check.
            if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, (to + suffix).c_str(),
                            RENAME_NOREPLACE) != 0) {
                *why = "cannot move " + from + " to " + to + suffix + ": " + std::strerror(errno);
                // An empty string means failure. Any files already moved keep their new names.
                return "";
            }
        }
        return to;
    }
    *why = "every name " + path + ".damaged[.N] is taken";
    return "";
}

}  // namespace aumi::platform
