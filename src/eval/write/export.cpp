/*
 * Writes the evaluated study as five tidy tables, each to its own CSV file and to the same-named
 * table in one SQLite file, then describes them in datapackage.json. The static table list fixes
 * every column's name, type and meaning; the constructor builds the SQLite schema from it and
 * opens one Writer per table. Each Writer emits every row twice, as a CSV line and as a prepared
 * INSERT, all inside one transaction. Records come first, through begin, run, trial and addRecord,
 * with addUnreadable for files that fail; printouts follow through add, then addPool. finish
 * derives the participants table in SQL, commits and writes datapackage.json.
 */
#include "eval/write/export.h"

#include <sqlite3.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <vector>

#include "eval/read/csv.h"
#include "eval/read/printable.h"

namespace aumi::eval {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A column of the package: its name, Frictionless type, unit and meaning.
struct Column {
    const char* name;
    const char* type;  // string, integer, number, boolean, date, datetime
    const char* unit;  // "" when it has none
    const char* meaning;
};

// A package table: the columns in file order and the names forming its primary key (empty for
// none).
struct Table {
    const char* name;
    const char* meaning;
    std::vector<Column> columns;
    std::vector<const char*> key;  // primary key
};

// The five tables are built once and kept in this order, because Impl reaches each Writer by its
// position (w[0] sources up to w[4] tests). Every row handed to a Writer must list its cells in
// the order of these columns.
const std::vector<Table>& tables() {
    static const std::vector<Table> t = {
        {"sources",
         "One row per printout or trial record read, flagged or not.",
         {
             {"source", "integer", "", "The source's number in this package, from 1."},
             {"participant", "string", "",
              "The participant's stable key: R- and a record's identifier, or P- and a hash of "
              "a printout's participant lines; a printout matched to a record has the "
              "record's."},
             {"kind", "string", "", "printout or record."},
             {"file", "string", "", "The file it was read from, as named on the command line."},
             {"line", "integer", "", "The line of a printout's header; empty for a record."},
             {"participant_line1", "string", "", "A printout's first participant line."},
             {"printed_date", "string", "", "A printout's date as printed (MM-DD-YYYY)."},
             {"date", "date", "",
              "A printout's date, or the day a record was made; empty when the printed date "
              "names no day."},
             {"record_id", "string", "", "A record's identifier as its meta keeps it."},
             {"readable", "boolean", "", "False when the record could not be read."},
             {"flagged", "boolean", "", "True when it fails its consistency checks."},
             {"findings", "string", "", "What its checks found, or why it could not be read."},
             {"saved_runs", "integer", "runs", "Saved runs in its frequency tables."},
             {"saved_trials", "integer", "trials", "Trials of those runs."},
             {"saved_hits", "integer", "hits", "Hits of those runs."},
             {"runs_broken_off", "integer", "runs",
              "A record's runs that ended without a completed save."},
             {"trials_recorded", "integer", "trials",
              "A record's trials, broken-off runs included."},
             {"generator4_chi2", "number", "", "A printout's generator test over 4 boxes."},
             {"generator4_p", "number", "probability", "Its p (3 degrees of freedom)."},
             {"generator10_chi2", "number", "", "A printout's generator test over 10 cells."},
             {"generator10_p", "number", "probability", "Its p (9 degrees of freedom)."},
             {"matched_source", "integer", "",
              "The record a printout was found to be the same participant's."},
             {"alike_source", "integer", "",
              "A record that looked alike but is not enough to be the same participant's: "
              "both count in full."},
             {"alike_why", "string", "", "What told them apart."},
         },
         {"source"}},
        {"participants",
         "One row per participant key.",
         {
             {"participant", "string", "", "The participant's stable key."},
             {"printouts", "integer", "", "Printouts of the participant."},
             {"records", "integer", "", "Trial records of the participant."},
             {"flagged", "integer", "", "Of those, flagged or unreadable."},
         },
         {"participant"}},
        {"runs",
         "One row per run: every run of a record, with its outcome, and every run a "
         "printout lists in its top ten.",
         {
             {"source", "integer", "", "The source it belongs to."},
             {"participant", "string", "", "The participant's stable key."},
             {"run", "integer", "",
              "A record's run id, or the listed run's place on the printout from 1."},
             {"mode", "string", "", "ESP or PK."},
             {"trials_per_run", "integer", "trials", "20, 30 or 40."},
             {"run_number", "integer", "",
              "The run's number among saved runs of its mode and trials count."},
             {"outcome", "string", "", "saved, cut off, not saved or in progress."},
             {"trials_done", "integer", "trials", "Trials recorded (a record's runs)."},
             {"hits", "integer", "hits", "Hits of those trials, or the listed score."},
             {"started", "datetime", "", "When a record's run began (UTC)."},
             {"printed_date", "string", "", "A listed run's date as printed (MM/DD/YY)."},
         },
         {}},
        {"trials",
         "One row per recorded trial of every record.",
         {
             {"source", "integer", "", "The record it belongs to."},
             {"participant", "string", "", "The participant's stable key."},
             {"run", "integer", "", "The record's run id."},
             {"n", "integer", "", "The trial's number in its run, from 1."},
             {"target", "integer", "", "The target box: 1 top, 2 left, 3 right, 4 bottom."},
             {"guess", "integer", "", "The box guessed, numbered as target."},
             {"hit", "boolean", "", "Whether the guess was the target."},
             {"ms", "integer", "milliseconds", "Time from the run's start."},
         },
         {}},
        {"tests",
         "One row per test against chance, for each source and for the pool, with its raw "
         "p and Holm's adjusted p over the family of the source's claims.",
         {
             {"source", "integer", "", "The source tested; empty for the pool."},
             {"participant", "string", "", "The participant's stable key; empty for the pool."},
             {"scope", "string", "", "printout, record or pool."},
             {"test", "string", "",
              "hits, scatter, generator4, generator10, targets, decline or all_trials."},
             {"mode", "string", "", "ESP, PK or both; empty for tests of no mode."},
             {"trials_per_run", "integer", "trials", "20, 30 or 40; empty for all together."},
             {"trials", "integer", "trials", "Trials the test counts, where it counts trials."},
             {"hits", "integer", "hits", "Hits among them."},
             {"p", "number", "probability", "The test's p (two-sided where it has sides)."},
             {"log10_p", "number", "", "Its base-10 logarithm, finite below 1e-300."},
             {"p_adjusted", "number", "probability", "Holm's adjusted p within the family."},
             {"claim", "boolean", "", "Whether the adjusted p is below 0.05."},
         },
         {}},
    };
    return t;
}

// One cell: absent, text, an integer or a real number.
struct Cell {
    // kind picks which of text, i or r holds the value; kNull becomes an empty CSV field and an
    // SQL NULL.
    enum Kind { kNull, kText, kInt, kReal } kind = kNull;
    std::string text;
    int64_t i = 0;
    double r = 0;
    Cell() = default;
    Cell(std::string s) : kind(kText), text(std::move(s)) {}
    Cell(const char* s) : kind(kText), text(s) {}
    Cell(int64_t v) : kind(kInt), i(v) {}
    Cell(int v) : kind(kInt), i(v) {}
    Cell(size_t v) : kind(kInt), i(static_cast<int64_t>(v)) {}
    // A boolean is stored as an integer 1 or 0; only the negative r tells the CSV writer to print
    // true or false instead of the number.
    Cell(bool b) : kind(kInt), i(b ? 1 : 0), r(-1) {}  // r < 0 marks a boolean
    Cell(double v) : kind(kReal), r(v) {}
    // Maps an empty string to an absent cell, so an empty CSV field and NULL mean the same thing
    // in both outputs.
    static Cell text0(std::string s) { return s.empty() ? Cell() : Cell(std::move(s)); }
};

// Owns one table's CSV stream and its prepared INSERT statement; every row goes through the same
// statement, reset and rebound each time.
class Writer {
  public:
    // The table's SQL table must already exist, because preparing the INSERT against a missing
    // table fails and throws here.
    Writer(sqlite3* db, const fs::path& dir, const Table& t) : db_(db), t_(t) {
        out_.open(dir / (std::string(t.name) + ".csv"), std::ios::binary | std::ios::trunc);
        if (!out_) throw std::runtime_error(std::string(t.name) + ".csv cannot be made");
        std::string head;
        // One placeholder per column, e.g. the four participants columns give "INSERT INTO
        // participants VALUES (?,?,?,?)".
        std::string sql = std::string("INSERT INTO ") + t.name + " VALUES (";
        for (size_t i = 0; i < t.columns.size(); ++i) {
            head += (i ? "," : "") + std::string(t.columns[i].name);
            sql += (i ? ",?" : "?");
        }
        // The header line uses the column names in the same order as the placeholders, so CSV
        // columns and SQL columns line up.
        out_ << head << "\n";
        sql += ")";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &insert_, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("study.sqlite: ") + sqlite3_errmsg(db));
    }
    // The statement must be finalized before the database closes, which is why Export's destructor
    // clears its writers first.
    ~Writer() { sqlite3_finalize(insert_); }

    // One row to the CSV file and, unless csvOnly, to the database.
    void row(const std::vector<Cell>& cells, bool csvOnly = false) {
        // line_ is reused between rows so its buffer is not allocated again for each row.
        line_.clear();
        // Clears the previous row's step so the statement can run again; old bindings are
        // overwritten because every column is bound below.
        sqlite3_reset(insert_);
        for (size_t i = 0; i < cells.size(); ++i) {
            const Cell& c = cells[i];
            if (i) line_ += ',';
            // SQLite numbers parameters from 1, so cell i binds to parameter i+1.
            const int at = static_cast<int>(i) + 1;
            switch (c.kind) {
                // Nothing is appended, leaving an empty field between commas, which
                // datapackage.json declares as the missing value.
                case Cell::kNull:
                    sqlite3_bind_null(insert_, at);
                    break;
                case Cell::kText:
                    line_ += csvField(c.text);
                    sqlite3_bind_text(insert_, at, c.text.data(), static_cast<int>(c.text.size()),
                                      SQLITE_TRANSIENT);
                    break;
                case Cell::kInt:
                    // Booleans print as true and false, matching the trueValues and falseValues
                    // the package declares, but still go to SQLite as 1 and 0.
                    if (c.r < 0) {
                        line_ += c.i ? "true" : "false";
                    } else {
                        char buf[24];
                        auto res = std::to_chars(buf, buf + sizeof buf, c.i);
                        line_.append(buf, res.ptr);
                    }
                    sqlite3_bind_int64(insert_, at, c.i);
                    break;
                case Cell::kReal:
                    // An infinite or NaN real has no CSV form here; it leaves an empty field and
                    // binds NULL, exactly like an absent cell.
                    if (std::isfinite(c.r)) {
                        line_ += realText(c.r);
                        sqlite3_bind_double(insert_, at, c.r);
                    } else {
                        sqlite3_bind_null(insert_, at);
                    }
                    break;
            }
        }
        line_ += '\n';
        out_ << line_;
        // The CSV line is written before this check, so a csvOnly row appears only in the file;
        // finish uses it for rows the database already holds.
        if (csvOnly) return;
        if (sqlite3_step(insert_) != SQLITE_DONE)
            throw std::runtime_error(std::string("study.sqlite: ") + sqlite3_errmsg(db_));
    }

    // The trials table's row, without building cells.
    void trial(int64_t source, const std::string& participant, const RecordTrial& t) {
        // A fast path for the trials table, which gets one row per recorded trial, so no vector of
        // cells is built for each.
        line_.clear();
        char buf[24];
        // Each number is written followed by a comma; the last trailing comma is turned into the
        // line's end.
        auto num = [&](int64_t v) {
            auto res = std::to_chars(buf, buf + sizeof buf, v);
            line_.append(buf, res.ptr);
            line_ += ',';
        };
        num(source);
        line_ += participant;  // a key: no comma, no quote
        line_ += ',';
        num(t.run);
        num(t.n);
        num(t.target);
        num(t.guess);
        line_ += t.hit ? "true," : "false,";
        num(t.ms);
        // Replaces the comma left after ms with the newline, e.g. "3,R-x,1,1,2,2,true,840\n".
        line_.back() = '\n';
        out_ << line_;
        sqlite3_reset(insert_);
        sqlite3_bind_int64(insert_, 1, source);
        // SQLITE_STATIC does not copy the text; participant stays alive until sqlite3_step below
        // has run.
        sqlite3_bind_text(insert_, 2, participant.data(), static_cast<int>(participant.size()),
                          SQLITE_STATIC);
        sqlite3_bind_int64(insert_, 3, t.run);
        sqlite3_bind_int64(insert_, 4, t.n);
        sqlite3_bind_int(insert_, 5, t.target);
        sqlite3_bind_int(insert_, 6, t.guess);
        sqlite3_bind_int(insert_, 7, t.hit);
        sqlite3_bind_int64(insert_, 8, t.ms);
        if (sqlite3_step(insert_) != SQLITE_DONE)
            throw std::runtime_error(std::string("study.sqlite: ") + sqlite3_errmsg(db_));
    }

    // Closing flushes the stream; a failed flush or any earlier failed write leaves the stream
    // bad, and that is reported here.
    void close() {
        out_.close();
        if (!out_) throw std::runtime_error(std::string(t_.name) + ".csv cannot be written");
    }

  private:
    sqlite3* db_;
    const Table& t_;
    std::ofstream out_;
    sqlite3_stmt* insert_ = nullptr;
    std::string line_;
};

// SQLite column types: boolean is kept as INTEGER 0 or 1, date and datetime as TEXT.
const char* sqlType(const char* type) {
    const std::string t = type;
    if (t == "integer" || t == "boolean") return "INTEGER";
    if (t == "number") return "REAL";
    return "TEXT";
}

}  // namespace

// to_chars writes the shortest text that reads back to the same double, so 1 becomes "1" and needs
// the ".0" added, while 2.5e-07 already has an exponent.
std::string realText(double v) {
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, res.ptr);
    // The 'n' catches "inf" and "nan", which must not get ".0" appended.
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}

// Example: "12-31-1999" gives "1999-12-31"; "02-29-2023" gives "" because 2023 is not a leap year;
// "13-01-2000" gives "" for its month.
std::string isoDateOf(const std::string& printed) {
    // MM-DD-YYYY, each part digits, a day the month has.
    if (printed.size() != 10 || printed[2] != '-' || printed[5] != '-') return "";
    for (size_t i : {0, 1, 3, 4, 6, 7, 8, 9})
        if (printed[i] < '0' || printed[i] > '9') return "";
    const int mm = std::stoi(printed.substr(0, 2));
    const int dd = std::stoi(printed.substr(3, 2));
    const int yy = std::stoi(printed.substr(6, 4));
    // February is allowed 29 days here; the leap-year test below rejects the 29th in other years.
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (mm < 1 || mm > 12 || dd < 1 || dd > kDays[mm - 1]) return "";
    const bool leap = (yy % 4 == 0 && yy % 100 != 0) || yy % 400 == 0;
    if (mm == 2 && dd == 29 && !leap) return "";
    return printed.substr(6, 4) + "-" + printed.substr(0, 2) + "-" + printed.substr(3, 2);
}

// State shared across the calls: the writers, the matcher of records to printouts and the running
// source number.
struct Export::Impl {
    fs::path dir;
    sqlite3* db = nullptr;
    std::vector<std::unique_ptr<Writer>> w;  // in the order of tables()
    Matcher matcher;
    // Set once the matcher has settled its copies, which happens at the first printout, after
    // every record has been added.
    bool settled = false;
    // One counter numbers every source in arrival order: records, unreadable files and printouts
    // alike, from 1.
    int64_t source = 0;
    // Set by begin and used by run and trial, so a record's runs and trials carry its key before
    // its source row exists.
    std::string participant;  // of the record being read
    std::vector<std::string> recordKeys;

    Writer& sources() { return *w[0]; }
    Writer& runs() { return *w[2]; }
    Writer& trials() { return *w[3]; }
    Writer& tests() { return *w[4]; }

    void exec(const std::string& sql) {
        char* err = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            std::string why = err ? err : "unknown";
            sqlite3_free(err);
            throw std::runtime_error("study.sqlite: " + why);
        }
    }

    // Writes one tests row per test; src and who are empty for the pool, which text0 and a null
    // Cell turn into empty fields.
    void testRows(const std::vector<Test>& ts, const std::vector<Row>& rows, Cell src,
                  const std::string& who, const char* scope) {
        for (const Test& t : ts) {
            Cell mode, per, n, h;
            // A test with no valid row index (negative or past the end) gets no mode, per-run
            // count, trials or hits.
            if (t.row >= 0 && static_cast<size_t>(t.row) < rows.size()) {
                const Row& r = rows[static_cast<size_t>(t.row)];
                mode = modeName(r.mode);
                // Rows with trials 0 cover all trial counts together, so trials_per_run stays
                // empty for them.
                if (r.trials) per = r.trials;
                // Only the hits test counts trials and hits; for the others these columns are left
                // empty.
                if (t.kind == Test::kHits) {
                    n = static_cast<int64_t>(r.b.trials);
                    h = static_cast<int64_t>(r.b.hits);
                }
            }
            tests().row({src, Cell::text0(who), scope, testName(t.kind), mode, per, n, h, t.p.p,
                         t.p.lg, t.adjusted.p, t.claim()});
        }
    }
};

Export::Export(const std::string& dir) : d_(std::make_unique<Impl>()) {
    d_->dir = dir;
    std::error_code ec;
    // Errors are collected in ec rather than thrown; whether a folder now stands there is what
    // decides success.
    fs::create_directories(d_->dir, ec);
    if (!fs::is_directory(d_->dir, ec))
        throw std::runtime_error(dir + ": cannot be made a folder" +
                                 (ec ? ": " + ec.message() : std::string()));
    const fs::path file = d_->dir / "study.sqlite";
    // The old database is removed, ignoring any error, so the file is made anew rather than
    // appended to.
    fs::remove(file, ec);
    if (sqlite3_open_v2(file.c_str(), &d_->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK)
        throw std::runtime_error("study.sqlite cannot be made: " +
                                 std::string(sqlite3_errmsg(d_->db)));
    // A file made anew and whole or not at all: no journal is needed.
    d_->exec("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF");
    // The package table keeps format_version, so a reader of the database alone can tell which
    // layout it holds.
    std::string schema =
        "CREATE TABLE package(key TEXT PRIMARY KEY, value);"
        "INSERT INTO package VALUES ('format_version', " +
        std::to_string(kExportVersion) + ");";
    for (const Table& t : tables()) {
        schema += std::string("CREATE TABLE ") + t.name + "(";
        for (size_t i = 0; i < t.columns.size(); ++i)
            schema +=
                (i ? ", " : "") + std::string(t.columns[i].name) + " " + sqlType(t.columns[i].type);
        // Only the first key column is used, e.g. "PRIMARY KEY (source)" for sources.
        if (!t.key.empty()) schema += std::string(", PRIMARY KEY (") + t.key[0] + ")";
        schema += ");";
    }
    // The schema and the opening of the single transaction go in one call; finish commits it, so
    // every insert shares one transaction.
    d_->exec(schema + "BEGIN");
    // Writers are made only after the tables exist, since each prepares its INSERT in its
    // constructor.
    for (const Table& t : tables()) d_->w.push_back(std::make_unique<Writer>(d_->db, d_->dir, t));
}

// Writers go first so their statements are finalized and their files closed before the connection
// is closed.
Export::~Export() {
    d_->w.clear();
    sqlite3_close_v2(d_->db);
}

// Numbers the record before its runs and trials arrive; addRecord later writes its source row
// under the same number.
void Export::begin(const RecordEvaluation& r) {
    ++d_->source;
    d_->participant = recordKey(r);
}

// A run number of zero or less is stored as absent, and printed_date is left empty for a record's
// runs.
void Export::run(const RecordRun& r) {
    d_->runs().row({d_->source, d_->participant, r.id, modeName(r.mode), r.trials,
                    r.runNumber > 0 ? Cell(r.runNumber) : Cell(), r.outcome, r.done, r.hits,
                    Cell::text0(r.started), Cell()});
}

void Export::trial(const RecordTrial& t) {
    d_->trials().trial(d_->source, d_->participant, t);
}

void Export::addRecord(const RecordEvaluation& r) {
    // The source row of the record read last (begin() numbered it).
    const std::string key = recordKey(r);
    std::string findings;
    for (const std::string& f : r.findings) findings += (findings.empty() ? "" : "; ") + f;
    int64_t savedTrials = 0, savedHits = 0;
    // The row of both modes over all trial counts holds the saved totals; when no such row exists
    // both stay 0.
    for (const Row& row : r.rows)
        if (row.trials == 0 && row.mode == kBoth) {
            savedTrials = static_cast<int64_t>(row.b.trials);
            savedHits = static_cast<int64_t>(row.b.hits);
        }
    // Keeps the leading ten characters of the creation time, its date part when it is ISO 8601; a
    // shorter value gives an empty date.
    const std::string made = r.created.size() >= 10 ? r.created.substr(0, 10) : "";
    d_->sources().row({d_->source,
                       key,
                       "record",
                       r.file,
                       Cell(),
                       Cell(),
                       Cell(),
                       Cell::text0(made),
                       Cell::text0(r.recordId),
                       true,
                       r.flagged(),
                       Cell::text0(findings),
                       r.saved,
                       savedTrials,
                       savedHits,
                       r.cutOff + r.notSaved + r.inProgress,
                       r.trials,
                       Cell(),
                       Cell(),
                       Cell(),
                       Cell(),
                       Cell(),
                       Cell(),
                       Cell()});
    d_->testRows(r.tests, r.rows, d_->source, key, "record");
    // Only unflagged records can later be matched to a printout; flagged ones still get their rows
    // and key.
    if (!r.flagged()) d_->matcher.add(r);
    d_->recordKeys.push_back(key);
}

// Takes a source number of its own, with key "U-" and that number, e.g. "U-3" for the third
// source; readable is false and flagged true.
void Export::addUnreadable(const std::string& file, const std::string& why) {
    ++d_->source;
    d_->sources().row({d_->source, "U-" + std::to_string(d_->source),
                       "record",   file,
                       Cell(),     Cell(),
                       Cell(),     Cell(),
                       Cell(),     false,
                       true,       why,
                       Cell(),     Cell(),
                       Cell(),     Cell(),
                       Cell(),     Cell(),
                       Cell(),     Cell(),
                       Cell(),     Cell(),
                       Cell(),     Cell()});
}

// Printouts must come after every record: the first call settles the matcher, and records added
// after that point take no part in earlier settling.
void Export::add(const Evaluated& x) {
    if (!d_->settled) {
        d_->matcher.settleCopies();
        d_->settled = true;
    }
    const int64_t src = ++d_->source;
    std::string key = printoutKey(x.p);
    Cell matched, alike, why;
    // A flagged printout is never matched and keeps its own printout key.
    if (!x.flagged()) {
        const Match m = d_->matcher.match(x.p);
        if (m.kind == Match::kSame) {
            key = d_->matcher.keyOf(m.record);
            // The matched record is stored one-based, as the matcher's index plus one; a
            // same-participant match also replaces the key with the record's.
            matched = static_cast<int64_t>(m.record) + 1;
        } else if (m.kind == Match::kAlike) {
            alike = static_cast<int64_t>(m.record) + 1;
            why = m.why;
        }
    }
    std::string findings;
    for (const Finding& f : x.findings) findings += (findings.empty() ? "" : "; ") + f.message;
    // saved_runs is the sum of every count in the printout's frequency tables across both modes
    // and every trials count.
    double runs = 0;
    for (const auto& mode : tablesOf(x.p))
        for (const auto& t : mode)
            for (double c : t) runs += c;
    // The last row of both modes over all trial counts supplies saved trials and hits; without it
    // both are written as 0, not left empty.
    const Row* all = nullptr;
    for (const Row& r : x.e.rows)
        if (r.mode == kBoth && r.trials == 0) all = &r;
    d_->sources().row({src,
                       key,
                       "printout",
                       utf8(x.p.file),
                       x.p.headerLine,
                       Cell::text0(utf8(x.p.participant[0])),
                       Cell::text0(utf8(x.p.date)),
                       Cell::text0(isoDateOf(x.p.date)),
                       Cell(),
                       true,
                       x.flagged(),
                       Cell::text0(utf8(findings)),
                       static_cast<int64_t>(runs),
                       all ? Cell(static_cast<int64_t>(all->b.trials)) : Cell(int64_t{0}),
                       all ? Cell(static_cast<int64_t>(all->b.hits)) : Cell(int64_t{0}),
                       Cell(),
                       Cell(),
                       x.e.gen4Chi,
                       x.e.gen4P,
                       x.e.gen10Chi,
                       x.e.gen10P,
                       matched,
                       alike,
                       why});
    int64_t place = 0;
    // The three top-ten lists follow kTrialsCounts, so list k gives each run its trials per run.
    for (size_t k = 0; k < 3; ++k)
        for (const Slot& slot : x.p.top[k]) {
            // Empty slots are skipped without taking a place, so places run 1, 2, 3 across all
            // three lists with no gaps.
            if (!slot.run) continue;
            const SavedRun& r = *slot.run;
            d_->runs().row({src, key, ++place, modeName(r.mode), kTrialsCounts[k],
                            r.runNumber ? Cell(static_cast<int64_t>(*r.runNumber)) : Cell(),
                            "saved", Cell(), r.score >= 0 ? Cell(r.score) : Cell(), Cell(),
                            Cell::text0(utf8(r.date))});
        }
    // The printout's tests go under its final key, the matched record's when it was matched.
    d_->testRows(x.e.tests, x.e.rows, src, key, "printout");
}

// Pool tests have no source and an empty participant, so both columns are empty in their rows.
void Export::addPool(const Pool& pool) {
    d_->testRows(pool.tests, pool.rows, Cell(), "", "pool");
}

void Export::finish() {
    // One participants row per key, counting its printouts, records and flagged sources; an
    // unreadable source counts as flagged through its stored 1. Rows keep the order in which each
    // key first appeared.
    d_->exec(
        "INSERT INTO participants SELECT participant, sum(kind = 'printout'),"
        " sum(kind = 'record'), sum(flagged) FROM sources GROUP BY participant"
        " ORDER BY min(source)");
    {
        sqlite3_stmt* q = nullptr;
        sqlite3_prepare_v2(d_->db, "SELECT * FROM participants", -1, &q, nullptr);
        while (sqlite3_step(q) == SQLITE_ROW) {
            // The rows were inserted by the SQL above, so they are written to the CSV only;
            // inserting again would break the participant primary key.
            d_->w[1]->row({std::string(reinterpret_cast<const char*>(sqlite3_column_text(q, 0))),
                           int64_t{sqlite3_column_int64(q, 1)}, int64_t{sqlite3_column_int64(q, 2)},
                           int64_t{sqlite3_column_int64(q, 3)}},
                          true);
        }
        sqlite3_finalize(q);
    }
    // Everything inserted since the constructor's BEGIN is written to the database here, as one
    // transaction.
    d_->exec("COMMIT");
    // Closing each CSV here turns any failed write into an exception before datapackage.json is
    // written.
    for (auto& w : d_->w) w->close();

    json resources = json::array();
    for (const Table& t : tables()) {
        json fields = json::array();
        for (const Column& c : t.columns) {
            json f = {{"name", c.name}, {"type", c.type}, {"description", c.meaning}};
            // Declares the same words the Writer prints for booleans, so readers parse true and
            // false correctly.
            if (std::string(c.type) == "boolean") {
                f["trueValues"] = {"true"};
                f["falseValues"] = {"false"};
            }
            // The unit is added only for columns that have one, the unit string being empty
            // otherwise.
            if (*c.unit) f["unit"] = c.unit;
            fields.push_back(f);
        }
        // An empty field means a missing value, matching what the Writer prints for absent cells
        // and non-finite reals.
        json schema = {{"fields", fields}, {"missingValues", {""}}};
        if (!t.key.empty()) schema["primaryKey"] = t.key;
        resources.push_back({{"name", t.name},
                             {"path", std::string(t.name) + ".csv"},
                             {"profile", "tabular-data-resource"},
                             {"format", "csv"},
                             {"mediatype", "text/csv"},
                             {"encoding", "utf-8"},
                             {"description", t.meaning},
                             {"schema", schema}});
    }
    // The package version derives from kExportVersion, e.g. 1 becomes "1.0.0".
    json package = {
        {"profile", "tabular-data-package"},
        {"name", "aumi-eval-study"},
        {"title", "A study evaluated by aumi-eval"},
        {"version", std::to_string(kExportVersion) + ".0.0"},
        {"aumi_export_version", kExportVersion},
        {"created_by", std::string("aumi-eval ") + AUMI_VERSION},
        {"description",
         "The same tables are in study.sqlite, with a table package holding format_version."},
        {"resources", resources}};
    std::ofstream out(d_->dir / "datapackage.json", std::ios::binary | std::ios::trunc);
    out << package.dump(2) << "\n";
    out.close();
    if (!out) throw std::runtime_error("datapackage.json cannot be written");
}

}  // namespace aumi::eval
