#include "eval/output.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>

#include "eval/memo.h"
#include "platform/cp437.h"

namespace aumi::eval {

namespace {

using nlohmann::json;

std::string fmt(const char* f, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}

std::string count(double v) {
    return fmt("%.0f", v);
}

std::string tableName(const Row& r) {
    std::string s = modeName(r.mode);
    s += r.trials ? " " + std::to_string(r.trials) + " trials" : " all trials";
    return s;
}

std::string padRight(std::string s, size_t w) {
    if (s.size() < w) s.resize(w, ' ');
    return s;
}

std::string padLeft(const std::string& s, size_t w) {
    return s.size() < w ? std::string(w - s.size(), ' ') + s : s;
}

std::string participantLine1(const Printout& p) {
    std::string s = utf8(p.participant[0]);
    return s.empty() ? "(no name)" : s;
}

std::string modesOf(const Evaluation& e) {
    bool esp = false;
    bool pk = false;
    for (const Row& r : e.rows) {
        esp = esp || r.mode == kEsp;
        pk = pk || r.mode == kPk;
    }
    return esp && pk ? "ESP+PK" : esp ? "ESP" : pk ? "PK" : "-";
}

const Row* overall(const Evaluation& e, int mode) {
    for (const Row& r : e.rows)
        if (r.mode == mode && r.trials == 0) return &r;
    return nullptr;
}

// --- Text -----------------------------------------------------------------

void rowsTable(std::ostream& out, const std::vector<Row>& rows) {
    out << "  Table              Runs   Hits/Trials    Rate   p one-sided  p two-sided"
           "  95 % interval     Effect  Cohen h  Variance chi2 (df)  p\n";
    for (const Row& r : rows) {
        std::string line = "  " + padRight(tableName(r), 17) + padLeft(count(r.runs), 6) +
                           padLeft(count(r.b.hits) + "/" + count(r.b.trials), 14) +
                           padLeft(fmt("%.1f %%", 100 * r.b.rate), 9) +
                           padLeft(formatP(r.b.pOne), 13) + padLeft(formatP(r.b.pTwo), 13) + "  " +
                           padRight(fmt("%.3f", r.b.ciLow) + " to " + fmt("%.3f", r.b.ciHigh), 16) +
                           padLeft(fmt("%+.3f", r.b.effect), 7) +
                           padLeft(fmt("%+.3f", r.b.cohenH), 9);
        if (r.varChi2) {
            line += padLeft(fmt("%.3f", *r.varChi2) + " (" + count(r.varDf) + ")", 20) +
                    padLeft(formatP(r.varP), 10);
        }
        out << line << "\n";
    }
}

// A chart of observed runs per score (#) against the binomial expectation
// (|), over the scores that were seen or that chance makes likely.
void textChart(std::ostream& out, const Row& r) {
    if (r.observed.empty()) return;
    size_t lo = r.observed.size();
    size_t hi = 0;
    double top = 0;
    for (size_t s = 0; s < r.observed.size(); ++s) {
        if (r.observed[s] > 0 || r.expected[s] >= 0.005 * r.runs) {
            lo = std::min(lo, s);
            hi = std::max(hi, s);
        }
        top = std::max({top, r.observed[s], r.expected[s]});
    }
    if (lo > hi || top <= 0) return;
    constexpr double kWidth = 40;
    out << "  " << tableName(r) << ": runs per score, # seen, | expected by chance\n";
    for (size_t s = lo; s <= hi; ++s) {
        std::string cells(static_cast<size_t>(kWidth) + 1, ' ');
        auto bar = static_cast<size_t>(std::lround(r.observed[s] / top * kWidth));
        for (size_t i = 0; i < bar && i < cells.size(); ++i) cells[i] = '#';
        auto mark = static_cast<size_t>(std::lround(r.expected[s] / top * kWidth));
        cells[std::min(mark, cells.size() - 1)] = '|';
        out << padLeft(std::to_string(s), 6) << " " << cells << padLeft(count(r.observed[s]), 7)
            << "  (" << fmt("%.2f", r.expected[s]) << ")\n";
    }
}

bool beyond(const Binomial& b) {
    return b.pOne < 0.05;
}

void meaning(std::ostream& out, const Evaluated& x) {
    const Printout& p = x.p;
    out << "  What it means:\n";
    auto say = [&](const std::string& s) { out << "  - " << s << "\n"; };
    if (x.flagged()) {
        say("This printout fails its consistency checks (above): its numbers do not agree with "
            "one another, so none of them can be trusted as printed. It is left out of any pool.");
    }
    bool any = false;
    for (int mode : {kEsp, kPk, kBoth}) {
        const Row* r = overall(x.e, mode);
        if (!r) continue;
        if (mode == kBoth && (!overall(x.e, kEsp) || !overall(x.e, kPk))) continue;
        any = true;
        std::string s = std::string(modeName(mode)) + ", all saved runs: " + count(r->b.hits) +
                        " hits in " + count(r->b.trials) + " trials (" +
                        fmt("%.1f", 100 * r->b.rate) + " %, chance 25 %). ";
        if (beyond(r->b)) {
            s += "Beyond chance at the 5 % level: exact one-sided p = " + formatP(r->b.pOne) + ".";
        } else if (r->b.rate < kChance && r->b.pTwo < 0.05) {
            s += "Not beyond chance; the hits are below chance at the 5 % level (two-sided p = " +
                 formatP(r->b.pTwo) + ").";
        } else {
            s += "Not beyond chance at the 5 % level: exact one-sided p = " + formatP(r->b.pOne) +
                 ".";
        }
        say(s);
    }
    if (!any) say("No saved runs: there is nothing to test.");
    int counts[3] = {0, 0, 0};
    for (const Row& r : x.e.rows)
        if (r.trials != 0) ++counts[r.mode];
    for (const Row& r : x.e.rows) {
        if (r.mode == kBoth || !r.printedZ) continue;
        // With one trials count the mode's "all" row repeats it.
        if (r.trials == 0 && counts[r.mode] == 1) continue;
        double z = *r.printedZ;
        double normal = 0.5 * std::erfc(z / std::sqrt(2.0));
        bool verdictDiffers = (normal < 0.05) != (r.b.pOne < 0.05);
        bool far = std::abs(normal - r.b.pOne) > 0.2 * r.b.pOne && r.b.pOne < 0.2;
        if (verdictDiffers || far) {
            say("The printout's z of " + fmt("%.3f", z) + " for " + tableName(r) +
                " is a normal approximation (one-sided p " + formatP(normal) +
                "); the exact p is " + formatP(r.b.pOne) + ".");
        }
    }
    for (const Row& r : x.e.rows) {
        if (r.varChi2 && r.varP < 0.05) {
            say("The scores of " + tableName(r) + " scatter more than chance allows (variance " +
                "chi-square " + fmt("%.3f", *r.varChi2) + ", p = " + formatP(r.varP) + ").");
        }
    }
    say("The top-ten lists show only the best runs, a selection: they prove nothing on their "
        "own. The tests above count every saved run of the frequency tables.");
    if (p.abortCounter > 0) {
        say("The abort counter is " + count(p.abortCounter) + ": " + count(p.abortCounter) +
            " user run" + (p.abortCounter == 1 ? " was" : "s were") +
            " started and never reached the save, so no table holds " +
            (p.abortCounter == 1 ? "its score" : "their scores") +
            ". Runs broken off can hide bad scores; the higher this count, the weaker any "
            "result above.");
    } else {
        say("The abort counter is 0: no user run was broken off before its save.");
    }
    if (x.e.gen4P < 0.05 || x.e.gen10P < 0.05) {
        say("A generator test deviates at the 5 % level (p " + formatP(x.e.gen4P) + " and " +
            formatP(x.e.gen10P) + "): the computer's random targets may not be uniform.");
    } else {
        say("The generator tests show nothing unusual about the random targets.");
    }
}

void printoutText(std::ostream& out, const Evaluated& x, size_t index) {
    const Printout& p = x.p;
    out << "Printout " << index << ": " << p.file << ", lines " << p.firstLine << " to "
        << p.lastLine << "\n";
    for (size_t i = 0; i < kParticipantLines; ++i) {
        if (p.participant[i].empty()) continue;
        out << (i == 0 ? "  Participant: " : "               ") << utf8(p.participant[i]) << "\n";
    }
    out << "  Printed " << p.date << ", run guard " << count(p.runGuard) << ", abort counter "
        << count(p.abortCounter) << "\n";
    if (x.flagged()) {
        out << "  FLAGGED: " << x.findings.size() << " failed check"
            << (x.findings.size() == 1 ? "" : "s") << "\n";
        for (const Finding& f : x.findings) {
            out << "    line " << f.line << ": " << printable(f.message) << "\n";
        }
    } else {
        out << "  Checks: every printed figure agrees with the frequencies\n";
    }
    out << "  Top ten (decoded):";
    for (size_t k = 0; k < 3; ++k) {
        out << "  " << kTrialsCounts[k] << ":";
        bool none = true;
        for (const Slot& s : p.top[k]) {
            if (!s.run) continue;
            none = false;
            out << " " << s.run->score << (s.run->mode == kEsp ? "E" : "P");
        }
        if (none) out << " -";
    }
    out << "\n\n";
    if (!x.e.rows.empty()) {
        rowsTable(out, x.e.rows);
        out << "\n";
    }
    out << "  Generator tests: 4 values chi-square " << fmt("%.2f", x.e.gen4Chi) << " (3 df), p "
        << formatP(x.e.gen4P) << "; 10 values chi-square " << fmt("%.2f", x.e.gen10Chi)
        << " (9 df), p " << formatP(x.e.gen10P) << "\n\n";
    for (const Row& r : x.e.rows) {
        if (r.mode == kBoth) continue;
        textChart(out, r);
    }
    out << "\n";
    meaning(out, x);
    out << "\n";
}

// --- JSON -----------------------------------------------------------------

json rowJson(const Row& r) {
    json j = {{"mode", modeName(r.mode)},
              {"trials_per_run", r.trials == 0 ? json(nullptr) : json(r.trials)},
              {"runs", r.runs},
              {"hits", r.b.hits},
              {"trials", r.b.trials},
              {"hit_rate", r.b.rate},
              {"p_one_sided", r.b.pOne},
              {"p_two_sided", r.b.pTwo},
              {"ci95", {r.b.ciLow, r.b.ciHigh}},
              {"effect", r.b.effect},
              {"cohen_h", r.b.cohenH}};
    if (r.varChi2) {
        j["variance_test"] = {{"chi2", *r.varChi2}, {"df", r.varDf}, {"p", r.varP}};
    }
    if (r.printedZ) j["printed_z"] = *r.printedZ;
    if (!r.observed.empty()) {
        j["observed"] = r.observed;
        j["expected"] = r.expected;
    }
    return j;
}

json printoutJson(const Evaluated& x) {
    const Printout& p = x.p;
    json participant = json::array();
    for (const auto& l : p.participant) participant.push_back(utf8(l));
    json findings = json::array();
    for (const Finding& f : x.findings)
        findings.push_back({{"line", f.line}, {"message", f.message}});
    json top = json::object();
    for (size_t k = 0; k < 3; ++k) {
        json list = json::array();
        for (size_t j = 0; j < kTopTen; ++j) {
            const Slot& s = p.top[k][j];
            if (!s.run) continue;
            list.push_back(
                {{"slot", j + 1},
                 {"score", s.run->score},
                 {"letter", std::string(1, s.run->letter)},
                 {"mode", modeName(s.run->mode)},
                 {"details", s.run->details},
                 {"run_number", s.run->runNumber ? json(*s.run->runNumber) : json(nullptr)}});
        }
        top[std::to_string(kTrialsCounts[k])] = list;
    }
    json freq = json::object();
    for (size_t m = 0; m < 2; ++m) {
        json t = json::object();
        for (size_t k = 0; k < 3; ++k) t[std::to_string(kTrialsCounts[k])] = p.blocks[m].freq[k];
        freq[modeName(static_cast<int>(m))] = t;
    }
    json rows = json::array();
    for (const Row& r : x.e.rows) rows.push_back(rowJson(r));
    return {
        {"file", p.file},
        {"first_line", p.firstLine},
        {"header_line", p.headerLine},
        {"last_line", p.lastLine},
        {"participant", participant},
        {"date", p.date},
        {"run_guard", p.runGuard},
        {"abort_counter", p.abortCounter},
        {"flagged", x.flagged()},
        {"findings", findings},
        {"top_ten", top},
        {"frequencies", freq},
        {"totals",
         {{"E", {{"hits", p.totals[0].hits}, {"trials", p.totals[0].trials}, {"z", p.totals[0].z}}},
          {"P", {{"hits", p.totals[1].hits}, {"trials", p.totals[1].trials}, {"z", p.totals[1].z}}},
          {"S",
           {{"hits", p.totals[2].hits}, {"trials", p.totals[2].trials}, {"z", p.totals[2].z}}}}},
        {"last_five",
         {{"20 E", p.lastFive[0]},
          {"20 P", p.lastFive[1]},
          {"30", p.lastFive[2]},
          {"40", p.lastFive[3]}}},
        {"generator",
         {{"counts4", p.gen4},
          {"chi2_4", x.e.gen4Chi},
          {"p4", x.e.gen4P},
          {"counts10", p.gen10},
          {"chi2_10", x.e.gen10Chi},
          {"p10", x.e.gen10P}}},
        {"evaluation", rows}};
}

// --- CSV ------------------------------------------------------------------

std::string csvField(const std::string& s) {
    if (s.find_first_of(",\"\n\r") == std::string::npos) return s;
    std::string q = "\"";
    for (char c : s) {
        if (c == '"') q += '"';
        q += c;
    }
    return q + "\"";
}

// The shortest text that reads back as the same double: exact for tools,
// and to_chars finds it fast (the CSV of thousands of printouts is mostly
// numbers).
std::string g(double v) {
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, end) : std::string("nan");
}

void appendG(std::string& out, double v) {
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    if (ec == std::errc()) {
        out.append(buf, end);
    } else {
        out += "nan";
    }
}

// g() of a count: whole numbers below 10^15 without trailing zeros, or of
// up to four digits, print the same in fixed notation, which is what the
// shortest form of such a double is; others go through g().
void appendCount(std::string& out, double v) {
    if (v >= 0 && v < 1e15 && v == std::floor(v)) {
        auto n = static_cast<uint64_t>(v);
        if (n < 10000 || n % 10 != 0) {
            char buf[24];
            auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
            out.append(buf, end);
            return;
        }
    }
    appendG(out, v);
}

// The binomial figures of a row as CSV fields. Printouts share their hits
// and trials counts, and so their figures, over and over: the text is kept
// by hits and trials, with the figures it was made from.
void appendBinomialFields(std::string& out, const Binomial& b) {
    // The text sits in the table beside its figures: one place in memory
    // per look-up. Nine fields of at most 24 characters and a comma each.
    struct Kept {
        std::array<double, 9> figures{};
        uint16_t size = 0;
        std::array<char, 9 * 25> text{};
    };
    static thread_local FlatMemo<Kept> kept;
    const std::array<double, 9> figures = {b.hits,  b.trials, b.rate,   b.pOne,  b.pTwo,
                                           b.ciLow, b.ciHigh, b.effect, b.cohenH};
    auto make = [&] {
        Kept k;
        k.figures = figures;
        char* p = k.text.data();
        char* const end = p + k.text.size();
        for (double v : figures) {
            *p++ = ',';
            auto [next, ec] = std::to_chars(p, end, v);
            if (ec == std::errc()) {
                p = next;
            } else {
                p = std::copy_n("nan", 3, p);
            }
        }
        k.size = static_cast<uint16_t>(p - k.text.data());
        return k;
    };
    Kept& k = kept.get(b.hits, b.trials, make);
    if (std::memcmp(k.figures.data(), figures.data(), sizeof figures) != 0) k = make();
    out.append(k.text.data(), k.size);
}

void csvRow(std::string& out, const std::string& prefix, const Row& r, const std::string& tail) {
    out += prefix;
    out += modeName(r.mode);
    out += ',';
    if (r.trials) {
        appendCount(out, r.trials);
    } else {
        out += "all";
    }
    out += ',';
    appendCount(out, r.runs);
    appendBinomialFields(out, r.b);
    out += ',';
    if (r.varChi2) {
        appendG(out, *r.varChi2);
        out += ',';
        appendCount(out, r.varDf);
        out += ',';
        appendG(out, r.varP);
    } else {
        out += ",,";
    }
    out += ',';
    if (r.printedZ) appendG(out, *r.printedZ);
    out += tail;
    out += '\n';
}

// --- SVG ------------------------------------------------------------------

std::string xmlText(const std::string& s) {
    std::string o;
    for (char c : s) {
        switch (c) {
            case '<':
                o += "&lt;";
                break;
            case '>':
                o += "&gt;";
                break;
            case '&':
                o += "&amp;";
                break;
            case '"':
                o += "&quot;";
                break;
            default:
                o += c;
        }
    }
    return o;
}

}  // namespace

void appendCsvRows(std::string& out, const Evaluated& x) {
    const std::string prefix = csvField(x.p.file) + "," + std::to_string(x.p.headerLine) + "," +
                               csvField(utf8(x.p.participant[0])) + "," + x.p.date + "," +
                               (x.flagged() ? "1" : "0") + "," + std::to_string(x.findings.size()) +
                               ",";
    const std::string tail = "," + g(x.e.gen4P) + "," + g(x.e.gen10P);
    for (const Row& r : x.e.rows) csvRow(out, prefix, r, tail);
}

std::string utf8(const std::string& cp437) {
    std::string out;
    out.reserve(cp437.size());
    for (char c : cp437) {
        auto u = static_cast<unsigned char>(c);
        if (u >= 32 && u < 127) {
            out += c;
        } else {
            out += platform::cp437ToUtf8(u);
        }
    }
    return out;
}

std::string printable(const std::string& message) {
    std::string out;
    out.reserve(message.size());
    for (char c : message) {
        auto u = static_cast<unsigned char>(c);
        if (u < 32 || u == 127) {
            out += '?';
        } else if (u < 127) {
            out += c;
        } else {
            out += platform::cp437ToUtf8(u);
        }
    }
    return out;
}

std::string formatP(double p) {
    if (std::isnan(p)) return "n/a";
    if (p >= 0.001) return fmt("%.4f", p);
    return fmt("%.2e", p);
}

void PoolBuilder::add(const Evaluated& x) {
    if (x.flagged()) {
        notes_.push_back("Left out, it fails its checks: " + x.p.file + ", printout on line " +
                         std::to_string(x.p.headerLine) + " (" + participantLine1(x.p) + ").");
        return;
    }
    Entry e{tablesOf(x.p),  x.p.dateKey(), x.p.file,
            x.p.headerLine, x.p.date,      participantLine1(x.p)};
    std::string key = x.p.participantKey();
    if (key.empty()) {
        anonymous_.push_back(std::move(e));
        return;
    }
    auto [it, fresh] = latest_.try_emplace(key, e);
    if (fresh) return;
    // Later by date, or by order for the same date, replaces the earlier.
    const bool later = e.date >= it->second.date;
    const Entry& keep = later ? e : it->second;
    const Entry& drop = later ? it->second : e;
    notes_.push_back("The same participant lines (" + keep.name + ") are on " + drop.file +
                     " line " + std::to_string(drop.headerLine) + " (" + drop.dateText + ") and " +
                     keep.file + " line " + std::to_string(keep.headerLine) + " (" + keep.dateText +
                     "): a player who mailed in twice counts once, so only the later printout (" +
                     keep.dateText + ", line " + std::to_string(keep.headerLine) + ") is pooled.");
    if (later) it->second = std::move(e);
}

Pool PoolBuilder::result() const {
    Pool pool;
    pool.notes = notes_;
    if (anonymous_.size() > 1) {
        pool.notes.push_back(std::to_string(anonymous_.size()) +
                             " printouts have blank participant lines; they are pooled as "
                             "different players, which cannot be checked.");
    }
    Tables sum;
    for (size_t m = 0; m < 2; ++m)
        for (size_t k = 0; k < 3; ++k)
            sum[m][k].assign(static_cast<size_t>(kTrialsCounts[k]) + 1, 0);
    auto addTables = [&](const Tables& t) {
        ++pool.used;
        for (size_t m = 0; m < 2; ++m)
            for (size_t k = 0; k < 3; ++k)
                for (size_t s = 0; s < sum[m][k].size() && s < t[m][k].size(); ++s)
                    sum[m][k][s] += t[m][k][s];
    };
    for (const auto& [key, e] : latest_) addTables(e.tables);
    for (const Entry& e : anonymous_) addTables(e.tables);
    pool.rows = evaluateTables(sum, true);
    return pool;
}

Pool poolPrintouts(const std::vector<Evaluated>& all) {
    PoolBuilder b;
    for (const Evaluated& x : all) b.add(x);
    return b.result();
}

Report::Report(std::ostream& out, Format format, bool pool, bool svg)
    : out_(out), format_(format), pool_(pool), svg_(svg) {
    if (format_ == Format::kCsv) {
        buf_ =
            "file,header_line,participant,date,flagged,findings,mode,trials_per_run,runs,hits,"
            "trials,hit_rate,p_one_sided,p_two_sided,ci95_low,ci95_high,effect,cohen_h,"
            "variance_chi2,variance_df,variance_p,printed_z,generator4_p,generator10_p\n";
    } else if (format_ == Format::kJson) {
        out_ << "{\n\"printouts\": [";
    }
}

void Report::add(const Evaluated& x) {
    ++count_;
    switch (format_) {
        case Format::kText: {
            printoutText(out_, x, count_);
            const Row* r = overall(x.e, kBoth);
            if (!r) r = overall(x.e, kEsp);
            if (!r) r = overall(x.e, kPk);
            std::string ht = r ? count(r->b.hits) + "/" + count(r->b.trials) : "0/0";
            std::string p = r ? formatP(r->b.pOne) : "-";
            overview_.push_back("  " + padRight(std::to_string(count_), 5) +
                                padRight(participantLine1(x.p), 35) + padRight(x.p.date, 12) +
                                padRight(modesOf(x.e), 9) + padRight(ht, 15) + padRight(p, 9) +
                                (x.flagged() ? "FLAGGED" : "ok"));
            break;
        }
        case Format::kJson:
            out_ << (count_ > 1 ? ",\n" : "\n")
                 << printoutJson(x).dump(2, ' ', false, json::error_handler_t::replace);
            break;
        case Format::kCsv:
            appendCsvRows(buf_, x);
            flushCsv();
            break;
    }
    keep(x);
}

void Report::addCsv(std::string_view rows, size_t printouts, const std::vector<Evaluated>& kept) {
    if (buf_.size() + rows.size() > (1u << 20)) {
        out_ << buf_ << rows;
        buf_.clear();
    } else {
        buf_ += rows;
    }
    if (kept.size() == printouts) {
        for (const Evaluated& x : kept) {
            ++count_;
            keep(x);
        }
    } else {
        count_ += printouts;
    }
}

void Report::flushCsv() {
    if (buf_.size() > (1u << 20)) {
        out_ << buf_;
        buf_.clear();
    }
}

void Report::keep(const Evaluated& x) {
    if (pool_) poolBuilder_.add(x);
    if (svg_) {
        for (const Row& r : x.e.rows) {
            if (r.mode == kBoth || r.observed.empty()) continue;
            panels_.push_back({"Printout " + std::to_string(count_) + " (" + participantLine1(x.p) +
                                   ", " + x.p.date + "): " + tableName(r) +
                                   (x.flagged() ? " - FLAGGED" : ""),
                               r.observed, r.expected});
        }
    }
}

void Report::finish(const std::vector<ReadError>& errors) {
    if (pool_) {
        pooled_ = poolBuilder_.result();
        if (svg_) {
            for (const Row& r : pooled_.rows) {
                if (r.mode == kBoth || r.observed.empty()) continue;
                panels_.push_back({"Pooled: " + tableName(r), r.observed, r.expected});
            }
        }
    }
    switch (format_) {
        case Format::kText:
            if (count_ > 1) {
                out_ << "All printouts\n"
                     << "  #    Participant                        Date        Modes    "
                        "Hits/Trials    Exact p  Flags\n";
                for (const std::string& l : overview_) out_ << l << "\n";
                out_ << "\n";
            }
            if (pool_) poolText();
            break;
        case Format::kJson: {
            json errs = json::array();
            for (const ReadError& e : errors)
                errs.push_back({{"file", e.file}, {"line", e.line}, {"message", e.message}});
            out_ << (count_ ? "\n],\n" : "],\n")
                 << "\"errors\": " << errs.dump(2, ' ', false, json::error_handler_t::replace);
            if (pool_) {
                json rows = json::array();
                for (const Row& r : pooled_.rows) rows.push_back(rowJson(r));
                json pj = {
                    {"printouts", pooled_.used}, {"notes", pooled_.notes}, {"evaluation", rows}};
                out_ << ",\n\"pool\": " << pj.dump(2, ' ', false, json::error_handler_t::replace);
            }
            out_ << "\n}\n";
            break;
        }
        case Format::kCsv:
            if (pool_) {
                std::string prefix = "pool,," + std::to_string(pooled_.used) + " printouts,,0,0,";
                for (const Row& r : pooled_.rows) csvRow(buf_, prefix, r, ",,");
            }
            out_ << buf_;
            buf_.clear();
            break;
    }
}

void Report::poolText() {
    const Pool& pool = pooled_;
    out_ << "Pooled exact tests over " << pool.used << " printout" << (pool.used == 1 ? "" : "s")
         << "\n";
    for (const std::string& n : pool.notes) out_ << "  Note: " << printable(n) << "\n";
    if (pool.rows.empty()) {
        out_ << "  No saved runs to pool.\n\n";
        return;
    }
    rowsTable(out_, pool.rows);
    const Row* r = nullptr;
    for (const Row& x : pool.rows)
        if (x.trials == 0 && (!r || x.mode == kBoth)) r = &x;
    if (r) {
        out_ << "  - Pooled, " << count(r->b.hits) << " hits in " << count(r->b.trials)
             << " trials: " << (beyond(r->b) ? "beyond" : "not beyond")
             << " chance at the 5 % level (exact one-sided p = " << formatP(r->b.pOne) << ").\n";
    }
    out_ << "\n";
}

void Report::writeSvg(std::ostream& out) const {
    constexpr int kW = 640;
    constexpr int kH = 200;
    const int height = std::max<int>(60, static_cast<int>(panels_.size()) * kH + 40);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kW << "\" height=\"" << height
        << "\" viewBox=\"0 0 " << kW << " " << height << "\" font-family=\"sans-serif\" "
        << "font-size=\"11\">\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
        << "<text x=\"10\" y=\"20\" font-size=\"13\">Runs per score: bars seen, line "
           "expected by chance (p = 1/4)</text>\n";
    if (panels_.empty()) out << "<text x=\"10\" y=\"45\">No saved runs.</text>\n";
    for (size_t i = 0; i < panels_.size(); ++i) {
        const Panel& pn = panels_[i];
        const int top = 40 + static_cast<int>(i) * kH;
        const int left = 40;
        const int plotW = kW - left - 20;
        const int plotH = kH - 60;
        const int base = top + 20 + plotH;
        double maxV = 0;
        for (size_t s = 0; s < pn.observed.size(); ++s)
            maxV = std::max({maxV, pn.observed[s], pn.expected[s]});
        if (!(maxV > 0) || !std::isfinite(maxV)) maxV = 1;
        const double slot = static_cast<double>(plotW) / static_cast<double>(pn.observed.size());
        out << "<g>\n<text x=\"" << left << "\" y=\"" << top + 12 << "\">"
            << xmlText(utf8(pn.title)) << "</text>\n";
        out << "<line x1=\"" << left << "\" y1=\"" << base << "\" x2=\"" << left + plotW
            << "\" y2=\"" << base << "\" stroke=\"black\"/>\n";
        out << "<text x=\"" << left - 4 << "\" y=\"" << top + 24 << "\" text-anchor=\"end\">"
            << count(maxV) << "</text>\n";
        std::string points;
        for (size_t s = 0; s < pn.observed.size(); ++s) {
            double x = left + slot * static_cast<double>(s);
            double h = std::min(1.0, pn.observed[s] / maxV) * plotH;
            if (h > 0) {
                out << "<rect x=\"" << fmt("%.1f", x + 1) << "\" y=\"" << fmt("%.1f", base - h)
                    << "\" width=\"" << fmt("%.1f", slot - 2) << "\" height=\"" << fmt("%.1f", h)
                    << "\" fill=\"#4a7bd0\"/>\n";
            }
            double ey = base - std::min(1.0, pn.expected[s] / maxV) * plotH;
            points += fmt("%.1f", x + slot / 2) + "," + fmt("%.1f", ey) + " ";
            if (s % 5 == 0) {
                out << "<text x=\"" << fmt("%.1f", x + slot / 2) << "\" y=\"" << base + 13
                    << "\" text-anchor=\"middle\">" << s << "</text>\n";
            }
        }
        out << "<polyline points=\"" << points
            << "\" fill=\"none\" stroke=\"#d04a4a\" stroke-width=\"1.5\"/>\n</g>\n";
    }
    out << "</svg>\n";
}

void writeReport(std::ostream& out, Format format, const std::vector<Evaluated>& all,
                 const std::vector<ReadError>& errors, bool pool, std::ostream* svg) {
    Report r(out, format, pool, svg != nullptr);
    for (const Evaluated& x : all) r.add(x);
    r.finish(errors);
    if (svg) r.writeSvg(*svg);
}

}  // namespace aumi::eval
