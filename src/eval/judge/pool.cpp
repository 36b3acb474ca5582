/*
 * Pools printouts and trial records into one set of frequency tables for the exact tests. Records
 * come in through addRecord and are kept whole in memory. Each printout passed to add is first
 * matched against those records by its listed runs. What is left is either summed into the
 * blank-lines total or written to two spills: a fixed-size key with its hash, date and order, and
 * an encoded Record. result() sorts and merges those keys so that equal hashes sit together, keeps
 * the last printout of each group, and then adds one copy of each record.
 */
#include "eval/judge/pool.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <queue>
#include <tuple>

#include "eval/judge/words.h"

namespace aumi::eval {

namespace {

// Two independent 64-bit hashes of the participant lines (FNV-1a from two
// starting points, each finished by splitmix64): printouts with the same
// lines are found by them.
uint64_t mix(uint64_t x) {
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9u;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebu;
    return x ^ (x >> 31);
}
std::pair<uint64_t, uint64_t> keyHash(const std::string& s) {
    uint64_t a = 0xcbf29ce484222325u;
    uint64_t b = 0x84222325cbf29ce4u;
    for (char c : s) {
        a = (a ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
        b = (b ^ static_cast<unsigned char>(c)) * 0x100000001b3u + 0x9e3779b97f4a7c15u;
    }
    // Folding the length into the second hash makes two strings that leave b in the same state,
    // but differ in length, still land on different pairs.
    return {mix(a), mix(b ^ s.size())};
}

// A pooled printout's record in the temporary file: its tables and what a
// note about it says.
constexpr size_t kTableCells = 2 * (21 + 31 + 41);
struct Record {
    // The tables flattened in cellsOf's order: mode, then trials-count table, then score from 0.
    // Every index means the same cell in cellsOf and addCells.
    std::array<double, kTableCells> cells{};
    std::string file;
    std::string name;
    std::string date;
    int headerLine = 0;
};

// Layout: a uint32 total length, then the raw bytes of cells, then each string as a uint32 length
// and its bytes, with headerLine as decimal text. For example, the file "a.txt" is stored as 4
// length bytes holding 5, then "a.txt". The bytes use native order, which holds because the same
// process reads them back.
std::string encode(const Record& r) {
    std::string s(reinterpret_cast<const char*>(r.cells.data()), sizeof r.cells);
    auto put = [&](const std::string& t) {
        const auto n = static_cast<uint32_t>(t.size());
        s.append(reinterpret_cast<const char*>(&n), sizeof n);
        s += t;
    };
    put(r.file);
    put(r.name);
    put(r.date);
    put(std::to_string(r.headerLine));
    const auto total = static_cast<uint32_t>(s.size());
    return std::string(reinterpret_cast<const char*>(&total), sizeof total) + s;
}

// Reads the length prefix first, then the whole body in one read. It takes the fields in the same
// order encode wrote them, so the two must change together.
Record decode(Spill& spill, uint64_t at) {
    uint32_t total = 0;
    spill.read(at, &total, sizeof total);
    std::string s(total, '\0');
    spill.read(at + sizeof total, s.data(), total);
    Record r;
    std::memcpy(r.cells.data(), s.data(), sizeof r.cells);
    size_t i = sizeof r.cells;
    auto get = [&] {
        uint32_t n = 0;
        std::memcpy(&n, s.data() + i, sizeof n);
        i += sizeof n;
        std::string t = s.substr(i, n);
        i += n;
        return t;
    };
    r.file = get();
    r.name = get();
    r.date = get();
    r.headerLine = std::atoi(get().c_str());
    return r;
}

// Table rows shorter than their full size leave the missing scores at 0, so every record fills all
// kTableCells cells.
void cellsOf(const Tables& t, std::array<double, kTableCells>& cells) {
    size_t i = 0;
    for (size_t m = 0; m < 2; ++m)
        for (size_t k = 0; k < 3; ++k)
            for (int s = 0; s <= kTrialsCounts[k]; ++s, ++i)
                cells[i] =
                    static_cast<size_t>(s) < t[m][k].size() ? t[m][k][static_cast<size_t>(s)] : 0;
}

// sum must have every table at full size, as emptyTables and a record's tables make it; otherwise
// sum[m][k][s] runs past the end.
void addCells(Tables& sum, const std::array<double, kTableCells>& cells) {
    size_t i = 0;
    for (size_t m = 0; m < 2; ++m)
        for (size_t k = 0; k < 3; ++k)
            for (size_t s = 0; s <= static_cast<size_t>(kTrialsCounts[k]); ++s, ++i)
                sum[m][k][s] += cells[i];
}

Tables emptyTables() {
    Tables t;
    for (size_t m = 0; m < 2; ++m)
        for (size_t k = 0; k < 3; ++k) t[m][k].assign(static_cast<size_t>(kTrialsCounts[k]) + 1, 0);
    return t;
}

}  // namespace

// Starting from zeroed, full-size tables lets the blank-lines sum and the final sum add cell by
// cell.
PoolBuilder::PoolBuilder() : anonymous_(emptyTables()) {}

void PoolBuilder::addRecord(const RecordEvaluation& r) {
    // A flagged record is only noted. It is neither pooled nor offered for matching printouts.
    if (r.flagged()) {
        notes_.push_back("Left out, it fails its checks: the trial record " + r.file + ".");
        return;
    }
    RecordPart part;
    part.file = r.file;
    part.identity = r.identity;
    part.trials = r.trials;
    part.tables = r.tables;
    part.runs = r.savedRuns;
    // Sorted so that findRun's lower_bound can search the runs.
    std::sort(part.runs.begin(), part.runs.end(), [](const SavedRunKey& a, const SavedRunKey& b) {
        return std::tie(a.mode, a.trials, a.runNumber) < std::tie(b.mode, b.trials, b.runNumber);
    });
    records_.push_back(std::move(part));
}

namespace {

// The saved run of a record with this mode, trials count and run number.
const SavedRunKey* findRun(const std::vector<SavedRunKey>& runs, int mode, int trials,
                           int64_t number) {
    // hits is left at 0 because the comparator ignores it.
    SavedRunKey key{mode, trials, number, 0};
    auto it = std::lower_bound(runs.begin(), runs.end(), key,
                               [](const SavedRunKey& a, const SavedRunKey& b) {
                                   return std::tie(a.mode, a.trials, a.runNumber) <
                                          std::tie(b.mode, b.trials, b.runNumber);
                               });
    // lower_bound gives the first run not before the key, which may belong to another run, so all
    // three fields are checked.
    if (it == runs.end() || it->mode != mode || it->trials != trials || it->runNumber != number)
        return nullptr;
    return &*it;
}

}  // namespace

void PoolBuilder::add(const Evaluated& x) {
    // Counted before the flagged check, so order reflects every printout seen, including those
    // left out.
    ++order_;
    if (x.flagged()) {
        notes_.push_back("Left out, it fails its checks: " + x.p.file + ", printout on line " +
                         std::to_string(x.p.headerLine) + " (" + participantLine1(x.p) + ").");
        return;
    }
    Tables tables = tablesOf(x.p);
    // The same player's record: the printout's listed runs (top ten, with
    // run numbers) are found in it with their scores, and none differs.
    for (const RecordPart& rec : records_) {
        int same = 0;
        int differ = 0;
        for (size_t k = 0; k < 3; ++k) {
            for (const Slot& slot : x.p.top[k]) {
                // A slot with no run, or no run number, cannot be looked up and counts neither
                // way.
                if (!slot.run || !slot.run->runNumber) continue;
                const SavedRunKey* run = findRun(rec.runs, slot.run->mode, kTrialsCounts[k],
                                                 static_cast<int64_t>(*slot.run->runNumber));
                if (!run) continue;
                (run->hits == slot.run->score ? same : differ) += 1;
            }
        }
        // At least one listed run must agree and none may differ. For example, 3 agree and 0
        // differ matches; 2 agree and 1 differs skips this record.
        if (same == 0 || differ > 0) continue;
        // The record's saved runs that the printout's tables hold (run
        // numbers up to the runs of their table as printed, before any is
        // taken out) are taken from the record.
        const Tables printed = tables;
        double shared = 0;
        bool fits = true;
        for (const SavedRunKey& run : rec.runs) {
            const auto m = static_cast<size_t>(run.mode);
            const auto k = static_cast<size_t>(run.trials / 10 - 2);
            double held = 0;
            for (double c : printed[m][k]) held += c;
            // A run number above the runs printed in its table was saved after the printout. If
            // the table holds 12 runs, run 15 is skipped, while run 7 scoring 9 takes one from
            // tables[m][k][9].
            if (static_cast<double>(run.runNumber) > held) continue;
            const auto score = static_cast<size_t>(run.hits);
            // A record run whose score cell is already empty means the printout cannot contain the
            // record up to it.
            if (score >= tables[m][k].size() || tables[m][k][score] < 1) {
                fits = false;
                break;
            }
            tables[m][k][score] -= 1;
            shared += 1;
        }
        const std::string where = x.p.file + ", printout on line " +
                                  std::to_string(x.p.headerLine) + " (" + participantLine1(x.p) +
                                  ")";
        if (!fits) {
            notes_.push_back(where + " lists saved runs of the trial record " + rec.file +
                             ", but its tables do not hold all the record's runs up to it: "
                             "only the record is pooled.");
            // The printout is then dropped entirely, and the record alone stands for the player.
            return;
        }
        // What is left after the record's runs are taken out: the runs saved before the record
        // began.
        double rest = 0;
        for (const auto& mode : tables)
            for (const auto& t : mode)
                for (double c : t) rest += c;
        notes_.push_back(where + " is the same player's as the trial record " + rec.file + " (" +
                         std::to_string(same) + " listed runs agree by run number and score): " +
                         plural(shared, "run is", "runs are") + " taken from the record, the " +
                         count(rest) + " saved before the record began from the printout.");
        // Only the first matching record is used. The printout goes on to pooling with the reduced
        // tables.
        break;
    }
    const std::string key = x.p.participantKey();
    // Blank participant lines cannot be told apart, so each such printout is summed directly and
    // never deduplicated.
    if (key.empty()) {
        ++anonymousCount_;
        for (size_t m = 0; m < 2; ++m)
            for (size_t k = 0; k < 3; ++k)
                for (size_t s = 0; s < anonymous_[m][k].size() && s < tables[m][k].size(); ++s)
                    anonymous_[m][k][s] += tables[m][k][s];
        return;
    }
    Record r;
    cellsOf(tables, r.cells);
    r.file = x.p.file;
    r.name = participantLine1(x.p);
    r.date = x.p.date;
    r.headerLine = x.p.headerLine;
    const auto [h1, h2] = keyHash(key);
    // at is where data_ placed the encoded record, and decode later reads it from there.
    Key k{h1, h2, x.p.dateKey(), order_, data_.write(encode(r))};
    keys_.write(&k, sizeof k);
}

Pool PoolBuilder::result() {
    Pool pool;
    Tables sum = anonymous_;
    pool.used = anonymousCount_;
    // Sort the keys in pieces of fixed size, each written back as a run,
    // then merge the runs: printouts of the same participant lines come
    // together, the latest last.
    auto before = [](const Key& a, const Key& b) {
        // Equal hash pairs sort together, with the later date after and then the later order, so a
        // group's last key is the printout to keep.
        return std::tie(a.h1, a.h2, a.date, a.order) < std::tie(b.h1, b.h2, b.date, b.order);
    };
    // Memory stays at one piece. For example, 40000 keys become runs of 16384, 16384 and 7232.
    constexpr size_t kPiece = 16384;
    const size_t n = keys_.size() / sizeof(Key);
    Spill runs;
    std::vector<std::pair<uint64_t, uint64_t>> bounds;  // [first, end) of each run, in keys
    {
        std::vector<Key> piece;
        for (size_t at = 0; at < n; at += kPiece) {
            piece.resize(std::min(kPiece, n - at));
            keys_.read(at * sizeof(Key), piece.data(), piece.size() * sizeof(Key));
            std::sort(piece.begin(), piece.end(), before);
            runs.write(piece.data(), piece.size() * sizeof(Key));
            bounds.emplace_back(at, at + piece.size());
        }
    }
    struct Head {
        Key key;
        size_t run;
    };
    // priority_queue puts its greatest element on top, so the reversed comparison makes the
    // earliest key come out first.
    auto later = [&](const Head& a, const Head& b) { return before(b.key, a.key); };
    std::priority_queue<Head, std::vector<Head>, decltype(later)> heads(later);
    // Pushes the run's next key and advances its cursor. An exhausted run pushes nothing.
    auto next = [&](size_t run) {
        auto& [first, end] = bounds[run];
        if (first == end) return;
        Key k;
        runs.read(first * sizeof(Key), &k, sizeof k);
        ++first;
        heads.push({k, run});
    };
    for (size_t i = 0; i < bounds.size(); ++i) next(i);

    std::vector<std::pair<uint64_t, std::string>> notes;  // by the kept printout's order
    std::vector<Key> group;
    auto settle = [&] {
        if (group.empty()) return;
        // The last key of a group is the latest printout. Each earlier one only adds a note.
        const Key& keep = group.back();
        const Record kept = decode(data_, keep.at);
        addCells(sum, kept.cells);
        ++pool.used;
        for (size_t i = 0; i + 1 < group.size(); ++i) {
            const Record drop = decode(data_, group[i].at);
            notes.emplace_back(
                keep.order,
                "The same participant lines (" + kept.name + ") are on " + drop.file + " line " +
                    std::to_string(drop.headerLine) + " (" + drop.date + ") and " + kept.file +
                    " line " + std::to_string(kept.headerLine) + " (" + kept.date +
                    "): a player who mailed in twice counts once, so only the later printout (" +
                    kept.date + ", line " + std::to_string(kept.headerLine) + ") is pooled.");
        }
        group.clear();
    };
    while (!heads.empty()) {
        const Head h = heads.top();
        heads.pop();
        next(h.run);
        // Only the hash pair decides a group. The merge keeps equal pairs adjacent, so a change of
        // pair closes the group.
        if (!group.empty() && (group.back().h1 != h.key.h1 || group.back().h2 != h.key.h2)) {
            settle();
        }
        group.push_back(h.key);
    }
    // The last group has no following key to close it.
    settle();
    // Duplicate notes are ordered by the kept printout's arrival. The stable sort keeps the notes
    // of one group in date order.
    std::stable_sort(notes.begin(), notes.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [order, text] : notes) pool.notes.push_back(std::move(text));
    // Notes from add and addRecord follow the duplicate notes.
    for (const std::string& s : notes_) pool.notes.push_back(s);
    // A single blank printout has nothing to be confused with, so a note is made only for two or
    // more.
    if (anonymousCount_ > 1) {
        pool.notes.push_back(std::to_string(anonymousCount_) +
                             " printouts have blank participant lines; they are pooled as "
                             "different players, which cannot be checked.");
    }
    // Records: one copy of each (the one with the most trials).
    std::vector<const RecordPart*> recs;
    for (const RecordPart& rec : records_) recs.push_back(&rec);
    std::stable_sort(recs.begin(), recs.end(), [](const RecordPart* a, const RecordPart* b) {
        // Identities ascend, and within one identity trials descend (a and b are swapped in the
        // second field). So the longest copy comes first and each later copy compares equal to its
        // predecessor.
        return std::tie(a->identity, b->trials) < std::tie(b->identity, a->trials);
    });
    for (size_t i = 0; i < recs.size(); ++i) {
        // Records with an empty identity are never treated as copies.
        if (i > 0 && !recs[i]->identity.empty() && recs[i]->identity == recs[i - 1]->identity) {
            pool.notes.push_back("The trial records " + recs[i - 1]->file + " and " +
                                 recs[i]->file +
                                 " are copies of one record (made at the same "
                                 "moment, the same first run): only " +
                                 recs[i - 1]->file + ", the longer, is pooled.");
            continue;
        }
        for (size_t m = 0; m < 2; ++m)
            for (size_t k = 0; k < 3; ++k)
                for (size_t s = 0; s < sum[m][k].size() && s < recs[i]->tables[m][k].size(); ++s)
                    sum[m][k][s] += recs[i]->tables[m][k][s];
        ++pool.records;
    }
    // Each table has gone through the same dedup: one printout per participant lines and one copy
    // per record identity.
    pool.rows = evaluateTables(sum, true);
    pool.tests = family(pool.rows);
    return pool;
}

// No records are added here, so no printout is matched against a record.
Pool poolPrintouts(const std::vector<Evaluated>& all) {
    PoolBuilder b;
    for (const Evaluated& x : all) b.add(x);
    return b.result();
}

}  // namespace aumi::eval
