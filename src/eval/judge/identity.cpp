/*
 * Gives trial records and printouts the keys that tell one participant's material apart, and
 * matches each printout to the trial record it was printed from. Participant lines are folded into
 * one key text, record metadata fills a record's identifier and those keys, and a Matcher indexes
 * every added record by its participant-line keys and by a hash of each saved run. settleCopies
 * works over the records added so far: a shorter record sharing an identifier with a longer one
 * that holds all its saved runs becomes a copy, which match skips and keyOf passes over. match
 * tries records with the printout's participant lines first, then records sharing a listed run.
 */
#include "eval/judge/identity.h"

#include <algorithm>
#include <cstdio>
#include <tuple>

#include "format/record_schema.h"

namespace aumi::eval {

namespace {

// The splitmix64 finishing step: each xor-shift and multiply spreads every input bit over the
// whole word, so run numbers one apart give unrelated hashes.
uint64_t mix(uint64_t x) {
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9u;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebu;
    return x ^ (x >> 31);
}

// 64 bits of FNV-1a finished by splitmix64, as 16 hex digits.
std::string hashHex(std::string_view s) {
    uint64_t a = 0xcbf29ce484222325u;
    for (char c : s) a = (a ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
    char buf[17];
    // The length is mixed in as well, so texts of different lengths hash from different states.
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(mix(a ^ s.size())));
    return buf;
}

// Packs a run's fields into one word before mixing: number from bit 16, hits from bit 8, trials
// from bit 2, mode in the low bits. A shared hash only makes a record a candidate; against then
// compares the runs themselves.
uint64_t runHash(int mode, int trials, int64_t number, int64_t hits) {
    return mix((static_cast<uint64_t>(number) << 16) ^ (static_cast<uint64_t>(hits) << 8) ^
               (static_cast<uint64_t>(trials) << 2) ^ static_cast<uint64_t>(mode));
}

// The order findRun and every sorted run list rely on: mode, then trials, then run number; hits
// play no part.
bool byNumber(const SavedRunKey& a, const SavedRunKey& b) {
    return std::tie(a.mode, a.trials, a.runNumber) < std::tie(b.mode, b.trials, b.runNumber);
}

}  // namespace

// Reads exactly kParticipantLines lines, empty ones past the end, drops leading and trailing
// blanks and folds inner runs of spaces, tabs and carriage returns to one space, ending each line
// in '\n'. With two lines, " Ann \t Lee \r\nX" gives "Ann Lee\nX\n". All-blank input gives the
// empty string, which takeIdentityMeta skips.
std::string participantLinesKey(std::string_view lines) {
    std::string key;
    size_t count = 0;
    bool any = false;
    size_t at = 0;
    while (count < kParticipantLines) {
        const size_t end = std::min(lines.find('\n', at), lines.size());
        std::string_view line = at < lines.size() ? lines.substr(at, end - at) : "";
        std::string words;
        bool gap = false;
        for (char c : line) {
            if (c == ' ' || c == '\t' || c == '\r') {
                // gap is set only once a word has begun, so leading blanks add nothing and a
                // trailing gap is never written.
                gap = !words.empty();
                continue;
            }
            if (gap) words += ' ';
            gap = false;
            words += c;
        }
        any = any || !words.empty();
        key += words;
        key += '\n';
        ++count;
        // Past the end at exceeds the size, so the remaining lines read as empty.
        at = end + 1;
    }
    return any ? key : std::string();
}

void takeIdentityMeta(const std::string& key, const std::string& value, RecordEvaluation& r) {
    const std::string_view prefix = format::metakey::kParticipantPrefix;
    if (key == format::metakey::kRecordId) {
        r.recordId = value;
    } else if (key.size() > prefix.size() && key.compare(0, prefix.size(), prefix) == 0 &&
               key.find_first_not_of("0123456789", prefix.size()) == std::string::npos) {
        std::string lines = participantLinesKey(value);
        // The same lines under several participant keys are kept once.
        if (!lines.empty() && std::find(r.participantLines.begin(), r.participantLines.end(),
                                        lines) == r.participantLines.end())
            r.participantLines.push_back(std::move(lines));
    }
}

std::string recordKey(const RecordEvaluation& r) {
    if (!r.recordId.empty()) return "R-" + r.recordId;
    // A record made before records had identifiers: what its copies share.
    return "R-" + hashHex(r.identity.empty() ? r.file : r.identity);
}

std::string printoutKey(const Printout& p) {
    const std::string lines = p.participantKey();
    // Blank participant lines name nobody: each such printout stands alone.
    if (lines.empty()) return "P-" + hashHex(p.file + ':' + std::to_string(p.headerLine));
    return "P-" + hashHex(lines);
}

// runs must be sorted by byNumber; the pointer points into runs and holds while that vector is
// unchanged.
const SavedRunKey* findRun(const std::vector<SavedRunKey>& runs, int mode, int trials,
                           int64_t number) {
    SavedRunKey key{mode, trials, number, 0};
    auto it = std::lower_bound(runs.begin(), runs.end(), key, byNumber);
    if (it == runs.end() || it->mode != mode || it->trials != trials || it->runNumber != number)
        return nullptr;
    return &*it;
}

// The record's index i in recs_ is what both indexes store; sorting its runs here lets findRun and
// against search them.
void Matcher::add(const RecordEvaluation& r) {
    Rec rec;
    rec.file = r.file;
    rec.key = recordKey(r);
    rec.trials = r.trials;
    rec.lines = r.participantLines;
    rec.runs = r.savedRuns;
    std::sort(rec.runs.begin(), rec.runs.end(), byNumber);
    const size_t i = recs_.size();
    for (const std::string& l : rec.lines) byLines_.emplace(l, i);
    for (const SavedRunKey& k : rec.runs)
        byRun_.emplace(runHash(k.mode, k.trials, k.runNumber, k.hits), i);
    recs_.push_back(std::move(rec));
}

const std::string& Matcher::keyOf(size_t i) const {
    while (recs_[i].copy) i = recs_[i].heldBy;
    return recs_[i].key;
}

std::vector<std::string> Matcher::settleCopies() {
    std::vector<std::string> notes;
    std::vector<size_t> order(recs_.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // One identifier together, the longest first.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        // Key ascending, then trials descending (a and b swapped on trials), so each identifier's
        // group starts with its longest record; the stable sort keeps the order of adding among
        // equal lengths.
        return std::tie(recs_[a].key, recs_[b].trials) < std::tie(recs_[b].key, recs_[a].trials);
    });
    for (size_t j = 0; j < order.size();) {
        size_t end = j + 1;
        while (end < order.size() && recs_[order[end]].key == recs_[order[j]].key) ++end;
        const Rec& longest = recs_[order[j]];
        // Each shorter record is compared with the longest only, never with one another; a shorter
        // record without saved runs counts as held, since all_of over none is true.
        for (size_t i = j + 1; i < end; ++i) {
            Rec& shorter = recs_[order[i]];
            const bool held =
                std::all_of(shorter.runs.begin(), shorter.runs.end(), [&](const SavedRunKey& k) {
                    const SavedRunKey* o = findRun(longest.runs, k.mode, k.trials, k.runNumber);
                    return o && o->hits == k.hits;
                });
            // Records A (40 trials) and B (30) with one identifier: if every run of B is in A with
            // equal hits, B becomes a copy held by A and only A is pooled.
            if (held) {
                shorter.copy = true;
                shorter.heldBy = order[j];
                notes.push_back("The trial records " + longest.file + " and " + shorter.file +
                                " are copies of one record, the longer holding every saved run "
                                "of the shorter: only " +
                                longest.file + " is pooled.");
            } else {
                notes.push_back("The trial records " + longest.file + " and " + shorter.file +
                                " carry one identifier, but the longer does not hold every "
                                "saved run of the shorter: both are pooled in full.");
            }
        }
        j = end;
    }
    return notes;
}

Match Matcher::against(const Printout& p, const std::string& lines, size_t i) const {
    const Rec& rec = recs_[i];
    Match m;
    m.record = i;
    int differ = 0;
    int missing = 0;
    // Walks the printout's three trials tables, counting listed runs that agree, differ in hits,
    // or are missing from the record's range.
    for (size_t k = 0; k < 3; ++k) {
        for (const Slot& slot : p.top[k]) {
            if (!slot.run || !slot.run->runNumber) continue;
            const int trials = kTrialsCounts[k];
            const auto number = static_cast<int64_t>(*slot.run->runNumber);
            if (const SavedRunKey* run = findRun(rec.runs, slot.run->mode, trials, number)) {
                (run->hits == slot.run->score ? m.agree : differ) += 1;
                continue;
            }
            // Not in the record: saved before it only when the record's
            // first run of this table comes later.
            const SavedRunKey first{slot.run->mode, trials, 0, 0};
            auto it = std::lower_bound(rec.runs.begin(), rec.runs.end(), first, byNumber);
            if (it != rec.runs.end() && it->mode == slot.run->mode && it->trials == trials &&
                it->runNumber < number)
                ++missing;
        }
    }
    const bool sameLines =
        !lines.empty() && std::find(rec.lines.begin(), rec.lines.end(), lines) != rec.lines.end();
    // Same lines and no disagreeing or missing run: this is the record the printout came from.
    if (sameLines && differ == 0 && missing == 0) {
        m.kind = Match::kSame;
        return m;
    }
    // Runs alone make a note only when every listed run in the record's
    // range agrees.
    if (!sameLines && (m.agree == 0 || differ > 0 || missing > 0)) return m;
    m.kind = Match::kAlike;
    if (sameLines) {
        // With one differing and two missing runs the reason reads "…but 3 listed runs are not in
        // the record as printed".
        m.why = "the same participant lines, but " + std::to_string(differ + missing) +
                " listed run" + (differ + missing == 1 ? " is" : "s are") +
                " not in the record as printed";
    } else {
        m.why = std::to_string(m.agree) + " listed run" + (m.agree == 1 ? "" : "s") +
                " agree by run number and score, but " +
                (rec.lines.empty() ? std::string("the record keeps no participant lines")
                                   : std::string("the participant lines differ"));
    }
    return m;
}

// Records sharing the printout's participant lines are tried in the order added; the first kSame
// wins, otherwise the first kAlike among them.
Match Matcher::match(const Printout& p) const {
    const std::string lines = p.participantKey();
    Match alike;
    if (!lines.empty()) {
        auto [from, to] = byLines_.equal_range(lines);
        std::vector<size_t> cand;
        for (auto it = from; it != to; ++it) cand.push_back(it->second);
        std::sort(cand.begin(), cand.end());
        for (size_t i : cand) {
            if (recs_[i].copy) continue;
            Match m = against(p, lines, i);
            if (m.kind == Match::kSame) return m;
            // With matching lines against never returns kNone, so this keeps the first kAlike.
            if (alike.kind == Match::kNone) alike = m;
        }
    }
    if (alike.kind != Match::kNone) return alike;
    // Records that share a listed run by number and score might look
    // alike by runs alone.
    std::vector<size_t> seen;
    for (size_t k = 0; k < 3; ++k) {
        for (const Slot& slot : p.top[k]) {
            // Runs without a number or with a negative score are not looked up by hash.
            if (!slot.run || !slot.run->runNumber || slot.run->score < 0) continue;
            auto [from, to] = byRun_.equal_range(runHash(slot.run->mode, kTrialsCounts[k],
                                                         static_cast<int64_t>(*slot.run->runNumber),
                                                         slot.run->score));
            std::vector<size_t> cand;
            for (auto it = from; it != to; ++it)
                if (!recs_[it->second].copy &&
                    std::find(seen.begin(), seen.end(), it->second) == seen.end())
                    cand.push_back(it->second);
            std::sort(cand.begin(), cand.end());
            for (size_t i : cand) {
                seen.push_back(i);
                Match m = against(p, lines, i);
                if (m.kind != Match::kNone) return m;
            }
        }
    }
    // Nothing matched by lines or by runs: alike is still kNone here.
    return alike;
}

}  // namespace aumi::eval
