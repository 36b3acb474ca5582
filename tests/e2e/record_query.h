// Reading and changing a trial record from a test, beside the program.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

namespace e2e {

using Rows = std::vector<std::vector<std::string>>;

// The rows of a query on a record, read-only; empty when it cannot be read.
inline Rows query(const std::string& db, const std::string& sql) {
    Rows rows;
    sqlite3* h = nullptr;
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(h);
        return rows;
    }
    sqlite3_busy_timeout(h, 1000);
    sqlite3_stmt* q = nullptr;
    if (sqlite3_prepare_v2(h, sql.c_str(), -1, &q, nullptr) == SQLITE_OK) {
        while (sqlite3_step(q) == SQLITE_ROW) {
            rows.emplace_back();
            for (int c = 0; c < sqlite3_column_count(q); ++c) {
                auto* t = sqlite3_column_text(q, c);
                rows.back().push_back(t ? reinterpret_cast<const char*>(t) : "NULL");
            }
        }
    }
    sqlite3_finalize(q);
    sqlite3_close(h);
    return rows;
}

// Runs statements on a record as another program would (a hand edit).
inline void exec(const std::string& db, const std::string& sql) {
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(h);
    sqlite3_close(h);
}

}  // namespace e2e
