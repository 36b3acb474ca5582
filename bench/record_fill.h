// Fills a trial record made by aumi's own backend with many runs at once,
// each row with the seal's link as the backend makes it (run, trials,
// outcome), so that a benchmark reads what a player's record holds. One
// transaction for all; the log is merged into the file at the end.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backends/record/seal.h"

namespace bench {

namespace seal = aumi::platform::seal;

class RecordFill {
  public:
    // path: a record the backend has just made (its meta holds the chain's
    // start).
    explicit RecordFill(const std::string& path) {
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) return;
        std::string chainStart;
        sqlite3_stmt* q = nullptr;
        sqlite3_prepare_v2(db_, "SELECT value FROM meta WHERE key = 'chain_start'", -1, &q,
                           nullptr);
        if (sqlite3_step(q) == SQLITE_ROW)
            chainStart = reinterpret_cast<const char*>(sqlite3_column_text(q, 0));
        sqlite3_finalize(q);
        head_ = seal::genesis(chainStart);
        sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db_,
                           "INSERT INTO runs(id, started, ended, mode, trials, hits, outcome,"
                           " run_number, link, outcome_link) VALUES (?1, ?5, ?6, ?2, ?10, ?3,"
                           " ?7, ?4, ?8, ?9)",
                           -1, &run_, nullptr);
        sqlite3_prepare_v2(db_,
                           "INSERT INTO trials(run_id, n, target, guess, hit, ms, link)"
                           " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                           -1, &trial_, nullptr);
    }
    RecordFill(const RecordFill&) = delete;
    RecordFill& operator=(const RecordFill&) = delete;
    ~RecordFill() {
        sqlite3_finalize(run_);
        sqlite3_finalize(trial_);
        sqlite3_close(db_);
    }

    // One run of the given trials (target, guess), played 1.5 s a trial:
    // saved with its run number, or cut off (number 0) after them.
    bool addRun(const std::string& mode, int trials, const std::vector<std::pair<int, int>>& played,
                int number) {
        if (!run_ || !trial_) return false;
        const int64_t id = ++id_;
        const bool saved = number > 0;
        const seal::Link runLink = seal::runLink(head_, id, kStarted, mode, trials);
        head_ = runLink;
        int hits = 0, n = 0;
        for (const auto& [target, guess] : played) {
            ++n;
            hits += target == guess;
            head_ = seal::trialLink(head_, id, n, target, guess, target == guess, 1500 * n);
            sqlite3_reset(trial_);
            sqlite3_bind_int64(trial_, 1, id);
            sqlite3_bind_int(trial_, 2, n);
            sqlite3_bind_int(trial_, 3, target);
            sqlite3_bind_int(trial_, 4, guess);
            sqlite3_bind_int(trial_, 5, target == guess);
            sqlite3_bind_int(trial_, 6, 1500 * n);
            sqlite3_bind_blob(trial_, 7, head_.data(), static_cast<int>(head_.size()),
                              SQLITE_TRANSIENT);
            if (sqlite3_step(trial_) != SQLITE_DONE) return failed();
        }
        const char* outcome = saved ? "saved" : "cut off";
        head_ = seal::outcomeLink(
            head_, id, saved ? std::optional<std::string_view>(kEnded) : std::nullopt, hits,
            outcome, saved ? std::optional<int64_t>(number) : std::nullopt);
        sqlite3_reset(run_);
        sqlite3_clear_bindings(run_);
        sqlite3_bind_int64(run_, 1, id);
        sqlite3_bind_text(run_, 2, mode.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(run_, 3, hits);
        if (saved) sqlite3_bind_int(run_, 4, number);
        sqlite3_bind_text(run_, 5, kStarted, -1, SQLITE_STATIC);
        if (saved) sqlite3_bind_text(run_, 6, kEnded, -1, SQLITE_STATIC);
        sqlite3_bind_text(run_, 7, outcome, -1, SQLITE_STATIC);
        sqlite3_bind_blob(run_, 8, runLink.data(), static_cast<int>(runLink.size()),
                          SQLITE_TRANSIENT);
        sqlite3_bind_blob(run_, 9, head_.data(), static_cast<int>(head_.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(run_, 10, trials);
        return sqlite3_step(run_) == SQLITE_DONE || failed();
    }

    // Commits and merges the log into the file; false on an error.
    bool finish() {
        return db_ && sqlite3_exec(db_, "COMMIT; PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr,
                                   nullptr) == SQLITE_OK;
    }

  private:
    bool failed() const {
        std::fprintf(stderr, "record fill: %s\n", sqlite3_errmsg(db_));
        return false;
    }
    static constexpr const char* kStarted = "2026-01-01T00:00:00.000Z";
    static constexpr const char* kEnded = "2026-01-01T00:02:00.000Z";
    sqlite3* db_ = nullptr;
    sqlite3_stmt* run_ = nullptr;
    sqlite3_stmt* trial_ = nullptr;
    seal::Link head_{};
    int64_t id_ = 0;
};

}  // namespace bench
