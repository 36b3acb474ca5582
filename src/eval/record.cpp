/*
 * Reads a trial record, an SQLite database opened read-only, checks that its tables and rows are
 * consistent, and fills a RecordEvaluation with counts, findings and statistical tests.
 * evaluateRecord runs a series of guard queries: object types, the meta schema version, the joined
 * trial count and an identity string. It then streams one joined query, ordered by run id and
 * trial number, through an Evaluator. The Evaluator calls beginRun on each new run id and trial on
 * each non-null trial row, and finish, which closes the last run, computes the tests and must come
 * last. Rows that do not fit become findings, and an optional CSV stream gets one row per accepted
 * trial.
 */
#include "eval/record.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <limits>
#include <memory>

#include "eval/csv.h"
#include "format/record_schema.h"

namespace aumi::eval {

namespace {

// Natural logarithm of 10, used to turn a natural-log p-value into the base-10 form fromLog10
// takes.
constexpr double kLn10 = 2.302585092994046;
// Findings listed one by one; the rest are counted.
constexpr size_t kFindingsListed = 20;

// Owns the connection so every early return in evaluateRecord closes it; sqlite3_close_v2 accepts
// a null handle.
class Db {
  public:
    ~Db() { sqlite3_close_v2(db_); }
    sqlite3* db_ = nullptr;
};

// Wraps one prepared statement; rc_ holds the result of the last prepare or step, so ok() is
// checked before stepping and rc() after a loop tells SQLITE_DONE from an error. Copying is
// deleted because both copies would finalize the same statement.
class Query {
  public:
    Query(sqlite3* db, const char* sql) : db_(db) {
        rc_ = sqlite3_prepare_v2(db, sql, -1, &st_, nullptr);
    }
    ~Query() { sqlite3_finalize(st_); }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;
    bool ok() const { return rc_ == SQLITE_OK; }
    int step() { return rc_ = sqlite3_step(st_); }
    int rc() const { return rc_; }
    std::string error() const { return sqlite3_errmsg(db_); }
    int64_t integer(int c) { return sqlite3_column_int64(st_, c); }
    bool isNull(int c) { return sqlite3_column_type(st_, c) == SQLITE_NULL; }
    bool isInteger(int c) { return sqlite3_column_type(st_, c) == SQLITE_INTEGER; }
    // A NULL column yields a null pointer from SQLite; it is returned as an empty string.
    std::string text(int c) {
        auto* p = sqlite3_column_text(st_, c);
        return p ? reinterpret_cast<const char*>(p) : "";
    }

  private:
    sqlite3* db_;
    sqlite3_stmt* st_ = nullptr;
    int rc_;
};

// Milliseconds since 1970 in the same form; "" before 1970.
std::string isoTime(int64_t ms) {
    if (ms < 0) return "";
    // Example: ms = 1500 gives secs = 1 and "1970-01-01T00:00:01.500Z" once the millisecond
    // remainder is appended.
    const auto secs = static_cast<time_t>(ms / 1000);
    std::tm out{};
    if (!gmtime_r(&secs, &out)) return "";
    char buf[48];
    size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &out);
    // Writes the millisecond part right after the n characters strftime produced.
    std::snprintf(buf + n, sizeof buf - n, ".%03dZ", static_cast<int>(ms % 1000));
    return buf;
}

// What is known of the run being read while its trials stream past.
struct RunState {
    int64_t id = 0;
    bool valid = false;
    std::string started;
    // Holds what epochMs returned, and the CSV time column is left empty when this is -1.
    int64_t startedMs = -1;  // -1: the start cannot be read
    std::string outcome;
    int mode = kEsp;
    int trials = 0;
    // -1 when the run's hits column is NULL, so it never matches a computed count.
    int64_t storedHits = -1;
    int64_t runNumber = 0;
    int64_t rows = 0;
    int64_t hits = 0;
    // Highest trial number accepted so far; a row at or below it is rejected as a repeat or out of
    // order.
    int64_t lastN = 0;
    // Twenty entries suffice because trials is at most 40, so half is at most 20.
    std::array<bool, 20> firstHalf{};  // hit of trial k (from 0) of the first half
    // firstOnly counts pairs where trial k of the first half hit and trial k of the second half
    // missed; secondOnly counts the reverse.
    int64_t firstHits = 0, secondHits = 0, firstOnly = 0, secondOnly = 0;
};

class Evaluator {
  public:
    // Each table row is indexed by hit count 0..trials, hence one entry more than the trial count.
    Evaluator(RecordEvaluation& out, int64_t total) : out_(out), total_(total) {
        for (size_t m = 0; m < 2; ++m)
            for (size_t k = 0; k < 3; ++k)
                out_.tables[m][k].assign(static_cast<size_t>(kTrialsCounts[k]) + 1, 0);
        next_ = sampleAt(1);
    }

    // At most kFindingsListed messages are kept; later ones only raise a count that finish turns
    // into one closing line.
    void finding(std::string s) {
        if (out_.findings.size() < kFindingsListed) {
            out_.findings.push_back(std::move(s));
        } else {
            ++moreFindings_;
        }
    }

    void beginRun(Query& q) {
        // Closes the previous run first, so its totals are settled before its state is replaced.
        endRun();
        RunState r;
        r.id = q.integer(0);
        r.started = q.text(1);
        r.startedMs = epochMs(r.started);
        const std::string mode = q.text(2);
        // Clamped so the cast to int cannot overflow; a non-integer column becomes -1 and then
        // fails the 20/30/40 check.
        r.trials =
            q.isInteger(3) ? static_cast<int>(std::clamp<int64_t>(q.integer(3), -1, 99)) : -1;
        r.storedHits = q.isNull(4) ? -1 : q.integer(4);
        r.outcome = q.text(5);
        r.runNumber = q.isNull(6) ? 0 : q.integer(6);
        ++out_.runs;
        const std::string where = "run " + std::to_string(r.id);
        // Stays true until a check fails. An invalid run is still counted in runs, but all its
        // trial rows are ignored and endRun skips it.
        r.valid = true;
        if (mode == "ESP" || mode == "PK") {
            r.mode = mode == "ESP" ? kEsp : kPk;
        } else {
            finding(where + ": mode '" + mode + "' is neither ESP nor PK");
            r.valid = false;
        }
        if (r.trials != 20 && r.trials != 30 && r.trials != 40) {
            finding(where + ": trials " + q.text(3) + " is not 20, 30 or 40");
            r.valid = false;
        }
        using namespace format::outcome;
        if (r.outcome == kSaved) {
            ++out_.saved;
        } else if (r.outcome == kCutOff) {
            ++out_.cutOff;
        } else if (r.outcome == kNotSaved) {
            ++out_.notSaved;
        } else if (r.outcome == kInProgress) {
            ++out_.inProgress;
        } else {
            finding(where + ": outcome '" + r.outcome + "' is none of the four");
            r.valid = false;
        }
        run_ = std::move(r);
        open_ = true;
    }

    void trial(Query& q, std::ostream* csv, const std::string& participant) {
        RunState& r = run_;
        const int64_t n = q.integer(7);
        const int64_t target = q.integer(8);
        const int64_t guess = q.integer(9);
        const int64_t hit = q.integer(10);
        const int64_t ms = q.integer(11);
        // The columns are read before this return, but nothing is counted for a run that failed
        // its checks.
        if (!r.valid) return;
        auto where = [&] { return "run " + std::to_string(r.id) + ", trial " + q.text(7); };
        // n <= trials also keeps the firstHalf index below 20, and hit must equal whether target
        // matches guess.
        if (n < 1 || n > r.trials || n <= r.lastN || target < 1 || target > 4 || guess < 1 ||
            guess > 4 || hit != (target == guess ? 1 : 0)) {
            finding(where() + ": n, target, guess and hit do not add up");
            return;
        }
        // A gap is reported but the row is still counted, e.g. trials 1, 2, 4 give "follows trial
        // 2".
        if (n != r.lastN + 1) finding(where() + ": follows trial " + std::to_string(r.lastN));
        r.lastN = n;
        ++r.rows;
        r.hits += hit;
        const int half = r.trials / 2;
        // With 20 trials, half is 10: trial 3 stores its hit in firstHalf[2], and trial 13 is
        // paired with it.
        if (n <= half) {
            r.firstHalf[static_cast<size_t>(n - 1)] = hit != 0;
            r.firstHits += hit;
        } else {
            const bool first = r.firstHalf[static_cast<size_t>(n - 1 - half)];
            r.secondHits += hit;
            if (first && !hit) ++r.firstOnly;
            if (!first && hit) ++r.secondOnly;
        }
        const auto b = static_cast<size_t>(target - 1);
        ++out_.targets[b];
        ++out_.guesses[static_cast<size_t>(guess - 1)];
        out_.boxHits[b] += hit;
        ++out_.trials;
        out_.hits += hit;
        modeHits_[static_cast<size_t>(r.mode)] += static_cast<double>(hit);
        modeTrials_[static_cast<size_t>(r.mode)] += 1;
        // m counts accepted trials across all runs. The deviation is hits minus m times kChance,
        // measured against the 95% envelope at m.
        const auto m = out_.trials;
        const double dev = static_cast<double>(out_.hits) - static_cast<double>(m) * kChance;
        const double env = envelope95(static_cast<double>(m));
        // The largest ratio of deviation to envelope is kept, and farthestRatio_ starts at -1 so
        // the first trial always sets it.
        if (std::abs(dev) / env > farthestRatio_) {
            farthestRatio_ = std::abs(dev) / env;
            out_.farthest = {m, dev, env};
        }
        // Samples at the planned trial numbers, and always at the total.
        if (m == next_ || m == total_) {
            out_.deviation.push_back({m, dev, env});
            while (next_ <= m) next_ = sampleAt(++sample_);
        }
        if (csv) {
            // The run number is left empty when it is 0 or less. The time column is the run start
            // plus the trial's ms, in isoTime form.
            std::string row = csvField(participant) + ',' + std::to_string(r.id) + ',' +
                              modeName(r.mode) + ',' + std::to_string(r.trials) + ',' + r.outcome +
                              ',' + (r.runNumber > 0 ? std::to_string(r.runNumber) : "") + ',' +
                              std::to_string(n) + ',' + std::to_string(target) + ',' +
                              std::to_string(guess) + ',' + std::to_string(hit) + ',' +
                              std::to_string(ms) + ',' +
                              (r.startedMs < 0 ? std::string() : isoTime(r.startedMs + ms)) + '\n';
            *csv << row;
        }
    }

    void endRun() {
        // The flag makes a second call harmless, and the first beginRun and finish both call this.
        if (!open_) return;
        open_ = false;
        RunState& r = run_;
        if (!r.valid) return;
        const std::string where = "run " + std::to_string(r.id);
        if (r.outcome == format::outcome::kSaved) {
            // A saved run with missing rows is reported and dropped: it enters neither the tables
            // nor the broken list.
            if (r.rows != r.trials) {
                finding(where + ": saved, but " + std::to_string(r.rows) + " of its " +
                        std::to_string(r.trials) + " trials are recorded");
                return;
            }
            // A mismatch is reported, but the hits counted from the trial rows are what enter the
            // tables.
            if (r.storedHits != r.hits) {
                finding(where + ": its hits read " + std::to_string(r.storedHits) +
                        ", its trials add up to " + std::to_string(r.hits));
            }
            // Maps 20, 30 and 40 trials to table 0, 1 and 2; hits is at most trials because rows
            // equals trials here.
            const size_t k = static_cast<size_t>(r.trials / 10 - 2);
            out_.tables[static_cast<size_t>(r.mode)][k][static_cast<size_t>(r.hits)] += 1;
            out_.savedRuns.push_back({r.mode, r.trials, r.runNumber, r.hits});
            ++out_.declineRuns;
            out_.halfTrials += r.trials / 2;
            out_.firstHits += r.firstHits;
            out_.secondHits += r.secondHits;
            out_.firstOnly += r.firstOnly;
            out_.secondOnly += r.secondOnly;
        } else {
            out_.broken.push_back({r.id, r.started, r.outcome, r.mode, r.trials, r.rows, r.hits});
        }
    }

    void finish() {
        endRun();
        // Rows left out make fewer trials than counted: the last one still
        // ends the samples.
        if (out_.trials > 0 && (out_.deviation.empty() || out_.deviation.back().n != out_.trials)) {
            const double m = static_cast<double>(out_.trials);
            out_.deviation.push_back(
                {out_.trials, static_cast<double>(out_.hits) - m * kChance, envelope95(m)});
        }
        if (moreFindings_ > 0)
            out_.findings.push_back("and " + std::to_string(moreFindings_) + " more such rows");
        out_.rows = evaluateTables(out_.tables, true);
        // Index 2 combines both modes' hits and trials.
        for (size_t m = 0; m < 3; ++m) {
            const double h = m < 2 ? modeHits_[m] : modeHits_[0] + modeHits_[1];
            const double t = m < 2 ? modeTrials_[m] : modeTrials_[0] + modeTrials_[1];
            out_.allTrials[m] = binomialTest(h, t);
        }
        // Chi-square of the target counts against equal quarters. Counts 30, 20, 25, 25 give n =
        // 100, e = 25 and chi = 1 + 1 + 0 + 0 = 2.
        const int64_t n = out_.targets[0] + out_.targets[1] + out_.targets[2] + out_.targets[3];
        if (n > 0) {
            double chi = 0;
            const double e = static_cast<double>(n) / 4;
            for (int64_t c : out_.targets)
                chi += (static_cast<double>(c) - e) * (static_cast<double>(c) - e) / e;
            out_.targetsChi2 = chi;
            // Up to kExactTargetsMax the exact multinomial tail is used, otherwise the chi-square
            // tail with 3 degrees of freedom.
            out_.targetsExact = n <= kExactTargetsMax;
            out_.targetsP =
                out_.targetsExact ? uniformFourExact(out_.targets) : chiSquareUpper(chi, 3);
        }
        // A sign test on the discordant half-pairs: firstOnly out of firstOnly plus secondOnly,
        // against one half.
        out_.declineP = binomialHalfTwoSided(static_cast<double>(out_.firstOnly),
                                             static_cast<double>(out_.firstOnly + out_.secondOnly));
        std::vector<Test> extra;
        // Extra tests join the family only when they have data to test.
        if (n > 0) extra.push_back({Test::kTargets, -1, out_.targetsP, {}});
        if (out_.firstOnly + out_.secondOnly > 0)
            extra.push_back({Test::kDecline, -1, out_.declineP, {}});
        // The hits with broken-off runs are a test of their own only where
        // broken-off runs add trials.
        const Binomial& all = out_.allTrials[2];
        double savedTrials = 0;
        for (const Row& row : out_.rows)
            if (row.trials == 0 && row.mode != kBoth) savedTrials += row.b.trials;
        if (all.trials > savedTrials)
            extra.push_back({Test::kAllTrials, -1, {all.pTwo, all.lgTwo}, {}});
        // Combines the table rows with the extra tests into out_.tests.
        out_.tests = family(out_.rows, nullptr, nullptr, extra);
    }

  private:
    // The trial number of the i-th sample (from 1).
    int64_t sampleAt(int64_t i) const {
        // With few trials every trial is a sample; otherwise sample i lies at ceil(i * total /
        // kDeviationPoints), so the last one falls on total.
        if (total_ <= kDeviationPoints) return i;
        return (i * total_ + kDeviationPoints - 1) / kDeviationPoints;
    }

    RecordEvaluation& out_;
    int64_t total_;
    RunState run_;
    bool open_ = false;
    size_t moreFindings_ = 0;
    std::array<double, 2> modeHits_{}, modeTrials_{};
    double farthestRatio_ = -1;
    int64_t sample_ = 1;
    int64_t next_ = 1;
};

}  // namespace

// Accepts only the isoTime layout with all seven fields present, else -1. The year and month are
// shifted to the tm convention, and timegm reads the fields as UTC.
int64_t epochMs(const std::string& iso) {
    std::tm tm{};
    int milli = 0;
    if (std::sscanf(iso.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3dZ", &tm.tm_year, &tm.tm_mon,
                    &tm.tm_mday, &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &milli) != 7) {
        return -1;
    }
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    return static_cast<int64_t>(timegm(&tm)) * 1000 + milli;
}

bool isSqliteHeader(std::string_view first16) {
    // Input shorter than kSqliteHeader is rejected before the prefix comparison.
    return first16.size() >= kSqliteHeader.size() &&
           first16.substr(0, kSqliteHeader.size()) == kSqliteHeader;
}

double envelope95(double n) {
    // 1.96 times the binomial standard deviation with p = 1/4, n·p·(1−p) = 3n/16; n = 1600 gives
    // 1.96 · sqrt(300), about 33.9.
    return 1.96 * std::sqrt(3 * n / 16);
}

// Exact multinomial tail against equal quarters. Outcomes are ranked by their sum of squared
// counts, which for fixed n orders them like chi-square, and the probability of every outcome at
// least as uneven as the one seen is summed.
PValue uniformFourExact(const std::array<int64_t, 4>& counts) {
    const int64_t n = counts[0] + counts[1] + counts[2] + counts[3];
    // No counts means no evidence, so p is 1.
    if (n <= 0) return {1, 0};
    int64_t seen = 0;
    for (int64_t c : counts) seen += c * c;
    std::vector<double> lf(static_cast<size_t>(n) + 1);
    // lf[i] is ln(i!), so each multinomial term is a sum of table lookups.
    for (size_t i = 0; i < lf.size(); ++i) lf[i] = std::lgamma(static_cast<double>(i) + 1);
    // ln(n!) − n·ln 4, the part shared by every outcome's log probability.
    const double base = lf[static_cast<size_t>(n)] - static_cast<double>(n) * std::log(4.0);
    // Every composition a >= b >= c >= d of n once, times the number of its
    // orderings; the tail is summed by logarithms against its largest term.
    double top = -std::numeric_limits<double>::infinity();
    double acc = 0;
    // The lower bounds are ceilings that keep a ≥ b ≥ c ≥ d; for n = 4, a runs from 1 to 4.
    for (int64_t a = (n + 3) / 4; a <= n; ++a) {
        for (int64_t b = (n - a + 2) / 3; b <= std::min(a, n - a); ++b) {
            for (int64_t c = (n - a - b + 1) / 2; c <= std::min(b, n - a - b); ++c) {
                const int64_t d = n - a - b - c;
                if (a * a + b * b + c * c + d * d < seen) continue;
                // 4! over the factorials of the runs of equal parts.
                double ways = 24;
                if (a == b && b == c && c == d) {
                    ways = 1;
                } else if ((a == b && b == c) || (b == c && c == d)) {
                    ways = 4;
                } else if (a == b && c == d) {
                    ways = 6;
                } else if (a == b || b == c || c == d) {
                    ways = 12;
                }
                const double l = base - lf[static_cast<size_t>(a)] - lf[static_cast<size_t>(b)] -
                                 lf[static_cast<size_t>(c)] - lf[static_cast<size_t>(d)] +
                                 std::log(ways);
                // A new largest term rescales the running sum to it, so no exp overflows or
                // underflows the total.
                if (l > top) {
                    acc = acc * std::exp(top - l) + 1;
                    top = l;
                } else {
                    acc += std::exp(l - top);
                }
            }
        }
    }
    // Clamped at 0 so rounding cannot yield a p above 1, and converted to log base 10.
    return fromLog10(std::min(0.0, (top + std::log(acc)) / kLn10));
}

void writeTrialsCsvHeader(std::ostream& out) {
    // Columns in the order trial() writes each row.
    out << "participant,run,mode,trials_per_run,outcome,run_number,n,target,guess,hit,ms,time\n";
}

bool evaluateRecord(const std::string& path, RecordEvaluation& out, std::string* why,
                    std::ostream* trialsCsv, const std::string& participant) {
    // Resets out so nothing from an earlier call carries over.
    out = {};
    out.file = path;
    Db db;
    int rc =
        sqlite3_open_v2(path.c_str(), &db.db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    // The handle's message is used when SQLite allocated one, else the text for the return code.
    if (rc != SQLITE_OK) {
        *why = std::string("cannot be opened as a trial record: ") +
               (db.db_ ? sqlite3_errmsg(db.db_) : sqlite3_errstr(rc));
        return false;
    }
    // Waits up to 2000 ms on a locked file before a query fails.
    sqlite3_busy_timeout(db.db_, 2000);
    // A record comes from elsewhere: its schema may run nothing of its own
    // (no functions from views or triggers), and the tables read must be
    // tables, not views that could compute without end.
    sqlite3_db_config(db.db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db.db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    {
        // Counts meta, runs or trials entries that are views or other non-tables; any such entry
        // ends the read.
        Query q(db.db_,
                "SELECT count(*) FROM sqlite_master WHERE type != 'table'"
                " AND name IN ('meta', 'runs', 'trials')");
        if (!q.ok() || q.step() != SQLITE_ROW) {
            *why = "is damaged or cannot be read as a database: " + q.error();
            return false;
        }
        if (q.integer(0) != 0) {
            *why = "is not a trial record of schema " + format::kRecordSchemaNames +
                   ": its meta, runs or trials is not a table";
            return false;
        }
    }
    auto damaged = [&](Query& q) {
        *why = "is damaged or cannot be read as a database: " + q.error();
        return false;
    };
    {
        Query q(db.db_, "SELECT key, value FROM meta");
        if (!q.ok()) {
            // A missing meta table is told apart from other failures to prepare.
            if (q.rc() == SQLITE_ERROR && q.error().find("no such table") != std::string::npos) {
                *why = "is an SQLite database but not a trial record (it has no meta table)";
                return false;
            }
            return damaged(q);
        }
        bool version = false;
        while (q.step() == SQLITE_ROW) {
            const std::string key = q.text(0);
            if (key == "schema_version") {
                // The version counts only if stored as an integer.
                version = q.isInteger(1);
                out.schemaVersion = q.integer(1);
            }
            if (key == "baseline_runs") out.baselineRuns = q.integer(1);
            if (key == "baseline_aborts") out.baselineAborts = q.integer(1);
            if (key == "created") out.created = q.text(1);
        }
        // A loop that stopped on anything but SQLITE_DONE was a read error, not the end of the
        // rows.
        if (q.rc() != SQLITE_DONE) return damaged(q);
        // The version must lie in kRecordSchemaFirst..kRecordSchemaVersion.
        if (!version || out.schemaVersion < format::kRecordSchemaFirst ||
            out.schemaVersion > format::kRecordSchemaVersion) {
            *why = "is not a trial record of schema " + format::kRecordSchemaNames +
                   (version ? " (its meta says schema " + std::to_string(out.schemaVersion) + ")"
                            : " (its meta holds no schema version)");
            return false;
        }
    }
    int64_t total = 0;
    {
        Query q(db.db_, "SELECT count(*) FROM runs r JOIN trials t ON t.run_id = r.id");
        if (!q.ok() || q.step() != SQLITE_ROW) {
            if (q.error().find("no such") != std::string::npos) {
                *why = "is not a trial record of schema " + format::kRecordSchemaNames + ": " +
                       q.error();
                return false;
            }
            return damaged(q);
        }
        // Counts joined rows, including ones trial() may later reject; this only sets the sampling
        // plan.
        total = q.integer(0);
    }
    {
        // Copies of one record share the moment it was made, its first run's
        // start and that run's targets and guesses.
        Query q(db.db_,
                "SELECT r.started, group_concat(t.target || t.guess, '') FROM runs r"
                " LEFT JOIN trials t ON t.run_id = r.id"
                " WHERE r.id = (SELECT min(id) FROM runs) GROUP BY r.id");
        // If this query fails, identity is simply left empty.
        if (q.ok() && q.step() == SQLITE_ROW)
            out.identity = out.created + "|" + q.text(0) + "|" + q.text(1);
    }
    Evaluator e(out, total);
    // Runs by id (the order they began in), each run's trials by n: the
    // time order of every trial, read one row at a time.
    Query q(db.db_,
            "SELECT r.id, r.started, r.mode, r.trials, r.hits, r.outcome, r.run_number,"
            " t.n, t.target, t.guess, t.hit, t.ms"
            " FROM runs r LEFT JOIN trials t ON t.run_id = r.id ORDER BY r.id, t.n");
    if (!q.ok()) {
        *why = "is not a trial record of schema " + format::kRecordSchemaNames + ": " + q.error();
        return false;
    }
    // any makes the first row begin a run whatever its id.
    int64_t current = 0;
    bool any = false;
    while (q.step() == SQLITE_ROW) {
        const int64_t id = q.integer(0);
        if (!any || id != current) {
            e.beginRun(q);
            current = id;
            any = true;
        }
        // The LEFT JOIN gives a run without trials one row with NULL trial columns; it still
        // begins the run but adds no trial.
        if (!q.isNull(7)) e.trial(q, trialsCsv, participant);
    }
    // A read error mid-stream fails the whole evaluation, even though out is already partly
    // filled.
    if (q.rc() != SQLITE_DONE) return damaged(q);
    // Closes the last run and computes every test.
    e.finish();
    return true;
}

}  // namespace aumi::eval
