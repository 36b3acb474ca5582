// The printout reader: finds each printout by its header line, takes the
// five lines above it as the participant lines and reads the fifty lines
// from the header on by their fixed layout.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <span>
#include <utility>

#include "eval/pieces.h"
#include "eval/printout.h"
#include "review/coding.h"

namespace aumi::eval {

namespace {

namespace coding = review::coding;

struct Line {
    std::string text;  // without the line end, a leading form feed or trailing blanks
    int no = 0;
    bool tooLong = false;
    bool formFeed = false;  // the line began with a form feed
};

// Cuts a line read whole to kMaxLine and takes off its trailing blanks and
// carriage returns and a leading form feed.
void normalise(Line& l) {
    std::string& s = l.text;
    if (s.size() > kMaxLine) {
        l.tooLong = true;
        s.resize(kMaxLine);
    }
    size_t e = s.size();
    while (e > 0 && (s[e - 1] == ' ' || s[e - 1] == '\r')) --e;
    s.resize(e);
    if (!s.empty() && s[0] == '\f') {
        l.formFeed = true;
        s.erase(0, 1);
    }
}

// A line of a printout that does not have the shape it must have.
struct Damaged {
    int line;
    std::string message;
};

[[noreturn]] void damaged(const Line& l, std::string message) {
    throw Damaged{l.no, std::move(message)};
}

bool isBlank(std::string_view s) {
    return s.find_first_not_of(' ') == std::string_view::npos;
}

// The blank-separated words of s. The words go to one buffer that every
// call reuses, so that reading a line allocates nothing: a result holds only
// until the next call.
std::span<const std::string_view> tokens(std::string_view s) {
    static thread_local std::vector<std::string_view> out;
    out.clear();
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == ' ') ++i;
        size_t j = i;
        while (j < s.size() && s[j] != ' ') ++j;
        if (j > i) out.push_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

// A number as the plain number printer or a mask writes it; a leading "%"
// (a number too wide for its mask) is allowed.
bool parseNumber(std::string_view t, double& v) {
    if (!t.empty() && t[0] == '%') t.remove_prefix(1);
    if (t.empty() || t.size() > 64) return false;
    // Most numbers of a printout are counts: up to 15 digits are a whole
    // number a double holds exactly, which is what from_chars reads too.
    if (t.size() <= 15) {
        uint64_t n = 0;
        size_t i = 0;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9')
            n = n * 10 + static_cast<uint64_t>(t[i++] - '0');
        if (i == t.size()) {
            v = static_cast<double>(n);
            return true;
        }
    }
    // from_chars takes no "+" and reads the mantissa and "E+07" itself.
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    return ec == std::errc() && p == t.data() + t.size() && std::isfinite(v);
}

double number(const Line& l, std::string_view t, const char* what) {
    double v = 0;
    if (!parseNumber(t, v)) {
        damaged(l, std::string("line ") + std::to_string(l.no) + ": " + what + " \"" +
                       std::string(t.substr(0, 20)) + "\" is not a number");
    }
    return v;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isHeader(std::string_view s) {
    if (s.size() < 60) return false;
    for (size_t i = 0; i < 40; ++i)
        if (s[i] != ' ') return false;
    std::string_view d = s.substr(40, 10);
    for (size_t i : {0, 1, 3, 4, 6, 7, 8, 9})
        if (!isDigit(d[i])) return false;
    if (d[2] != '-' || d[5] != '-') return false;
    return s.substr(50, 10) == "       PL:";
}

void expectEmpty(const Line& l, const char* where) {
    if (!l.text.empty()) {
        damaged(l, "line " + std::to_string(l.no) + ": expected the empty line " + where);
    }
}

void expectExactly(const Line& l, std::string_view want, const char* what) {
    if (l.text != want) damaged(l, "line " + std::to_string(l.no) + ": expected " + what);
}

// The details field of one top-ten slot: "MM/DD/YY E|P outside target F|n".
std::optional<SavedRun> readDetails(const Line& l, std::string_view field) {
    while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
    if (field.empty()) return std::nullopt;
    // Only the first two words, date and mode, are read.
    size_t at = 0;
    auto word = [&] {
        while (at < field.size() && field[at] == ' ') ++at;
        size_t end = field.find(' ', at);
        if (end == std::string_view::npos) end = field.size();
        std::string_view w = field.substr(at, end - at);
        at = end;
        return w;
    };
    const std::string_view d = word();
    const std::string_view mode = word();
    auto bad = [&] {
        damaged(l, "line " + std::to_string(l.no) + ": details field \"" + std::string(field) +
                       "\" is not date, mode, colours, sound");
    };
    if (mode.empty()) bad();
    if (d.size() != 8 || d[2] != '/' || d[5] != '/') bad();
    for (size_t i : {0, 1, 3, 4, 6, 7})
        if (!isDigit(d[i])) bad();
    if (mode != "E" && mode != "P") bad();
    SavedRun r;
    r.details = std::string(field);
    r.date = std::string(d);
    r.mode = mode == "E" ? kEsp : kPk;
    r.detailsLine = l.no;
    return r;
}

// One line of the coded listing: twelve groups of two letters and a blank,
// then the run numbers of the slot's saved runs in trials order.
void readCoded(const Line& l, std::array<Slot*, 3> slots) {
    const std::string& s = l.text;
    auto where = [&](size_t col) {
        return "line " + std::to_string(l.no) + ", column " + std::to_string(col + 1) + ": ";
    };
    if (s.size() < 35) damaged(l, where(s.size()) + "the coded line is too short");
    for (size_t g = 0; g < 12; ++g) {
        for (size_t i = 0; i < 2; ++i) {
            size_t col = 3 * g + i;
            char c = s[col];
            bool scorePlace = g >= 9 && i == 0;
            if (scorePlace) {
                if (coding::decodeScore(c) < 0) damaged(l, where(col) + "not a score letter");
                slots[g - 9]->letter = c;
                if (slots[g - 9]->run) {
                    slots[g - 9]->run->letter = c;
                    slots[g - 9]->run->score = coding::decodeScore(c);
                    slots[g - 9]->run->codedLine = l.no;
                }
            } else if (c < coding::kFillerStart ||
                       c >= coding::kFillerStart + coding::kFillerCount) {
                damaged(l, where(col) + "not a filler letter");
            }
        }
        size_t col = 3 * g + 2;
        if (col < s.size() && s[col] != ' ') damaged(l, where(col) + "expected a blank");
    }
    auto runNumbers = tokens(std::string_view(s).substr(std::min<size_t>(36, s.size())));
    size_t want = 0;
    for (Slot* slot : slots)
        if (slot->run) ++want;
    if (runNumbers.size() != want) {
        damaged(l, "line " + std::to_string(l.no) + ": " + std::to_string(runNumbers.size()) +
                       " run numbers for " + std::to_string(want) + " saved runs");
    }
    size_t i = 0;
    for (Slot* slot : slots) {
        if (slot->run) slot->run->runNumber = number(l, runNumbers[i++], "the run number");
    }
}

// A frequency line: "s:f" entries, ascending scores from 0 to t.
std::vector<double> readFrequencies(const Line& l, int trials) {
    std::vector<double> f(static_cast<size_t>(trials) + 1, 0.0);
    int last = -1;
    for (std::string_view e : tokens(l.text)) {
        auto colon = e.find(':');
        auto bad = [&](const std::string& why) {
            damaged(l, "line " + std::to_string(l.no) + ": frequency entry \"" +
                           std::string(e.substr(0, 20)) + "\" " + why);
        };
        if (colon == std::string_view::npos) bad("has no colon");
        double s = 0;
        double n = 0;
        if (!parseNumber(e.substr(0, colon), s) || !parseNumber(e.substr(colon + 1), n))
            bad("is not score:count");
        if (s != std::floor(s) || s < 0 || s > trials) {
            bad("has a score outside 0 to " + std::to_string(trials));
        }
        if (static_cast<int>(s) <= last) bad("is out of ascending order");
        if (n <= 0 || n != std::floor(n)) bad("has a count that is not a whole number above 0");
        // A data file counts in single precision, whole up to 2^24; far
        // beyond that the count cannot come from a printout.
        if (n > 1e12) bad("has a count no data file can hold");
        last = static_cast<int>(s);
        f[static_cast<size_t>(s)] = n;
    }
    return f;
}

void readStatsLine(const Line& l, int trials, StatsBlock& b, size_t k) {
    std::string label = std::to_string(trials) + ":";
    if (l.text.compare(0, 3, label) != 0) {
        damaged(l, "line " + std::to_string(l.no) + ": expected the statistics line " + label);
    }
    auto t = tokens(std::string_view(l.text).substr(3));
    if (t.size() != 5) {
        damaged(l,
                "line " + std::to_string(l.no) + ": expected RT, MX, ZS, V and CS after " + label);
    }
    for (size_t i = 0; i < 5; ++i) b.printed[k][i] = number(l, t[i], "a statistic");
    b.statsText[k] = l.text;
    b.statsLine[k] = l.no;
}

void readBlock(const std::vector<Line>& L, size_t at, StatsBlock& b, const char* name) {
    expectEmpty(L[at], (std::string("before the ") + name + " frequencies").c_str());
    for (size_t k = 0; k < 3; ++k) {
        b.freq[k] = readFrequencies(L[at + 1 + k], kTrialsCounts[k]);
        b.freqLine[k] = L[at + 1 + k].no;
    }
    expectEmpty(L[at + 4], "after the frequencies");
    expectExactly(L[at + 5], "      RT     MX      ZS        V        CS",
                  "the statistics header RT MX ZS V CS");
    for (size_t k = 0; k < 3; ++k) readStatsLine(L[at + 6 + k], kTrialsCounts[k], b, k);
}

Totals readTotals(const Line& l, const char* label) {
    if (l.text.compare(0, 2, label) != 0) {
        damaged(l, "line " + std::to_string(l.no) + ": expected the summary line " + label);
    }
    auto t = tokens(std::string_view(l.text).substr(2));
    if (t.size() != 3) {
        damaged(l, "line " + std::to_string(l.no) + ": expected H, T and ZS after " + label);
    }
    Totals r;
    r.hits = number(l, t[0], "the hits");
    r.trials = number(l, t[1], "the trials");
    r.z = number(l, t[2], "the z-score");
    r.text = l.text;
    r.line = l.no;
    return r;
}

// A last-five line: its label, up to five scores, and for the first two the
// generator test's counts and chi-square (words in the buffer of tokens()).
std::span<const std::string_view> readLastFive(const Line& l, std::string_view label, size_t gen,
                                               std::vector<double>& scores) {
    std::string_view s = l.text;
    std::string_view bare = label.substr(0, label.find_last_not_of(' ') + 1);
    if (s.compare(0, bare.size(), bare) != 0 ||
        (s.size() > bare.size() && s.compare(0, label.size(), label) != 0)) {
        damaged(l, "line " + std::to_string(l.no) + ": expected the last-five line \"" +
                       std::string(bare) + "\"");
    }
    auto t = tokens(s.size() > label.size() ? s.substr(label.size()) : std::string_view());
    if (t.size() < gen || t.size() > gen + 5) {
        damaged(l, "line " + std::to_string(l.no) + ": " + std::to_string(t.size()) +
                       " numbers where up to five scores" + (gen ? " and the generator test" : "") +
                       " belong");
    }
    size_t nScores = t.size() - gen;
    for (size_t i = 0; i < nScores; ++i) scores.push_back(number(l, t[i], "a last-five score"));
    return t.subspan(nScores);
}

void readSummary(const std::vector<Line>& L, Printout& p) {
    const size_t s = kTotalsOffset - 2;
    expectEmpty(L[s], "before the summary");
    expectExactly(L[s + 1], "      H       T      ZS", "the summary header H T ZS");
    p.totals[0] = readTotals(L[s + 2], "E:");
    p.totals[1] = readTotals(L[s + 3], "P:");
    p.totals[2] = readTotals(L[s + 4], "S:");
    expectEmpty(L[s + 5], "before the last-five lines");

    const std::array<std::string_view, 4> labels = {"20 E  ", "20 P  ", "30    ", "40    "};
    for (size_t i = 0; i < 4; ++i) {
        const Line& l = L[kLastFiveOffset + i];
        size_t gen = i == 0 ? 5 : i == 1 ? 11 : 0;
        auto g = readLastFive(l, labels[i], gen, p.lastFive[i]);
        p.lastFiveLine[i] = l.no;
        if (i == 0) {
            for (size_t j = 0; j < 4; ++j) p.gen4[j] = number(l, g[j], "a generator count");
            p.chi4 = number(l, g[4], "the chi-square");
            p.chi4Text = std::string(g[4]);
        } else if (i == 1) {
            for (size_t j = 0; j < 10; ++j) p.gen10[j] = number(l, g[j], "a generator count");
            p.chi10 = number(l, g[10], "the chi-square");
            p.chi10Text = std::string(g[10]);
        }
    }
}

// Reads the lines of one printout: L[0] is the header, L[49] the "40"
// last-five line.
void readBody(const std::vector<Line>& L, Printout& p) {
    for (const Line& l : L) {
        if (l.tooLong) {
            damaged(l, "line " + std::to_string(l.no) + ": longer than " +
                           std::to_string(kMaxLine) + " characters");
        }
    }
    const Line& h = L[0];
    p.date = h.text.substr(40, 10);
    auto ht = tokens(std::string_view(h.text).substr(60));
    if (ht.size() != 2) {
        damaged(h, "line " + std::to_string(h.no) + ": expected run guard and abort counter");
    }
    p.runGuard = number(h, ht[0], "the run guard");
    p.abortCounter = number(h, ht[1], "the abort counter");
    expectEmpty(L[1], "after the header");

    for (size_t j = 0; j < kTopTen; ++j) {
        const Line& l = L[kDetailsOffset + j];
        static thread_local std::string padded;
        padded = l.text;
        if (padded.size() > 76) damaged(l, "line " + std::to_string(l.no) + ": details too long");
        padded.resize(76, ' ');
        if (padded.compare(24, 2, "  ") != 0 || padded.compare(50, 2, "  ") != 0) {
            damaged(l, "line " + std::to_string(l.no) + ": details fields out of their columns");
        }
        for (size_t k = 0; k < 3; ++k) {
            p.top[k][j].run = readDetails(l, std::string_view(padded).substr(26 * k, 24));
        }
    }
    for (size_t j = 0; j < kTopTen; ++j) {
        readCoded(L[kCodedOffset + j], {&p.top[0][j], &p.top[1][j], &p.top[2][j]});
    }
    readBlock(L, kBlockOffset, p.blocks[0], "ESP");
    readBlock(L, kBlockOffset + kBlockLines, p.blocks[1], "PK");
    readSummary(L, p);
}

// Splits text into lines, cutting lines that are too long. The text comes
// in blocks from more(), an empty block ending it.
class LineSplitter {
  public:
    LineSplitter(const std::function<std::string_view()>& more, int firstLine)
        : more_(more), lineNo_(firstLine - 1) {}

    bool next(Line& out) {
        out.text.clear();
        out.tooLong = false;
        out.formFeed = false;
        bool any = false;
        for (;;) {
            if (block_.empty()) {
                if (eof_) break;
                block_ = more_();
                if (block_.empty()) {
                    eof_ = true;
                    break;
                }
            }
            any = true;
            const void* nl = std::memchr(block_.data(), '\n', block_.size());
            size_t len = nl ? static_cast<size_t>(static_cast<const char*>(nl) - block_.data())
                            : block_.size();
            append(out, block_.data(), len);
            block_.remove_prefix(len);
            if (nl) {
                block_.remove_prefix(1);
                finish(out);
                return true;
            }
        }
        if (!any) return false;
        finish(out);
        return true;
    }

  private:
    void append(Line& out, const char* p, size_t n) {
        size_t room = kMaxLine + 1 - std::min(out.text.size(), kMaxLine + 1);
        if (n > room) {
            out.tooLong = true;
            n = room;
        }
        out.text.append(p, n);
    }
    void finish(Line& out) {
        out.no = ++lineNo_;
        normalise(out);
    }

    const std::function<std::string_view()>& more_;
    std::string_view block_;
    bool eof_ = false;
    int lineNo_ = 0;
};

class Reader {
  public:
    Reader(std::string file, const std::function<void(Printout&&)>& sink,
           std::vector<ReadError>& errors)
        : file_(std::move(file)), sink_(sink), errors_(errors) {}

    void line(Line&& l) {
        // A printout is handed on once the line after it shows whether a
        // form feed ends it.
        if (pending_) {
            if (l.formFeed && l.text.empty() && !inBody_) pending_->lastLine = l.no;
            flush();
        }
        if (inBody_) {
            if (isHeader(l.text)) {
                truncated(l.no, true);
                start(std::move(l));
                return;
            }
            if (!l.formFeed) {
                body_.push_back(std::move(l));
                if (body_.size() == kLinesAfterHeader + 1) finishBody();
                return;
            }
            // A form feed ends the page before the printout's last line.
            truncated(l.no, false);
        }
        if (l.formFeed) {
            // A form feed ends the page; the next page begins.
            dropRing();
            if (l.text.empty()) return;
        }
        if (isHeader(l.text)) {
            start(std::move(l));
            return;
        }
        ring_.push_back(std::move(l));
        if (ring_.size() > kParticipantLines) {
            stray(ring_.front());
            recycle(ring_.front());
            ring_.pop_front();
        }
    }

    // After the last line of the file, numbered lastLine.
    void end(int lastLine) {
        flush();
        if (inBody_) {
            truncated(lastLine + 1, false);
        } else {
            dropRing();
        }
    }

    // In place of line() for the form-feed line that begins the next piece:
    // it ends this piece's printout as it would in one reading, and the
    // next piece reads it from the start.
    void close(const Line& l) {
        if (pending_) {
            if (l.formFeed && l.text.empty() && !inBody_) pending_->lastLine = l.no;
            flush();
        }
        if (inBody_) truncated(l.no, false);
        dropRing();
    }

    // What the piece hands on when it is done.
    void result(PieceResult& r) const {
        r.sawHeader = sawHeader_;
        r.lead = lead_;
        r.trail = {strayFirst_, strayLast_};
    }

    // A line's text for the splitter to fill: the buffer of a line the
    // reader is done with, so that reading allocates little per line.
    std::string spareText() {
        if (spare_.empty()) return {};
        std::string s = std::move(spare_.back());
        spare_.pop_back();
        return s;
    }

  private:
    void recycle(Line& l) {
        if (spare_.size() < 2 * (kLinesAfterHeader + kParticipantLines + 2)) {
            spare_.push_back(std::move(l.text));
        }
    }
    template <class Lines>
    void clearLines(Lines& lines) {
        for (Line& l : lines) recycle(l);
        lines.clear();
    }

    void error(int line, std::string message) {
        errors_.push_back({file_, line, std::move(message)});
    }
    void flush() {
        if (!pending_) return;
        sink_(std::move(*pending_));
        pending_.reset();
    }

    void stray(const Line& l) {
        if (l.text.empty() || isBlank(l.text)) return;
        if (strayFirst_ == 0) strayFirst_ = l.no;
        strayLast_ = l.no;
    }
    void reportStray() {
        if (strayFirst_ == 0) return;
        errors_.push_back(strayError(file_, {strayFirst_, strayLast_}));
        strayFirst_ = strayLast_ = 0;
    }
    void dropRing() {
        for (const Line& l : ring_) stray(l);
        clearLines(ring_);
    }

    void start(Line&& header) {
        if (sawHeader_) {
            reportStray();
        } else {
            // Stray lines before the piece's first header may go on from the
            // piece before: they are reported when the pieces are joined.
            lead_ = {strayFirst_, strayLast_};
            strayFirst_ = strayLast_ = 0;
            sawHeader_ = true;
        }
        clearLines(participants_);
        for (Line& l : ring_) participants_.push_back(std::move(l));
        ring_.clear();
        clearLines(body_);
        body_.push_back(std::move(header));
        inBody_ = true;
    }

    // A new header, a form feed or the end of the file came before the
    // printout's last line. Before a header its last five lines are the next
    // printout's participant lines.
    void truncated(int at, bool keepTail) {
        inBody_ = false;
        int header = body_.front().no;
        error(header, "the printout whose header is on line " + std::to_string(header) +
                          " breaks off before line " + std::to_string(at) + " (" +
                          std::to_string(body_.size()) + " of its " +
                          std::to_string(kLinesAfterHeader + 1) + " lines from the header on)");
        // Keep the tail for the next header, as the five lines above it.
        size_t keep = keepTail ? std::min<size_t>(kParticipantLines, body_.size() - 1) : 0;
        clearLines(ring_);
        for (size_t i = body_.size() - keep; i < body_.size(); ++i)
            ring_.push_back(std::move(body_[i]));
        clearLines(body_);
    }

    void finishBody() {
        inBody_ = false;
        Printout p;
        p.file = file_;
        p.headerLine = body_.front().no;
        p.lastLine = body_.back().no;
        try {
            if (participants_.size() < kParticipantLines) {
                throw Damaged{p.headerLine, "line " + std::to_string(p.headerLine) +
                                                ": the five participant lines above the " +
                                                "header are missing"};
            }
            p.firstLine = participants_.front().no;
            for (size_t i = 0; i < kParticipantLines; ++i) {
                const Line& l = participants_[i];
                if (l.tooLong) damaged(l, "line " + std::to_string(l.no) + ": too long");
                // Columns 1-33 and 44-76, each without its trailing blanks.
                auto column = [&](size_t from, size_t to) {
                    std::string_view v(l.text);
                    v = v.substr(std::min(from, v.size()),
                                 std::min(to, v.size()) - std::min(from, v.size()));
                    while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
                    return v;
                };
                std::string_view left = column(0, 33);
                p.participantTwin[i] = left == column(43, 76) && l.text.size() <= 76;
                p.participant[i] = std::string(left);
            }
            readBody(body_, p);
            pending_ = std::move(p);
        } catch (const Damaged& d) {
            error(d.line, "the printout whose header is on line " + std::to_string(p.headerLine) +
                              " cannot be read: " + d.message);
        }
        clearLines(body_);
    }

    std::string file_;
    const std::function<void(Printout&&)>& sink_;
    std::vector<ReadError>& errors_;
    std::optional<Printout> pending_;
    std::deque<Line> ring_;
    std::vector<Line> participants_;
    std::vector<Line> body_;
    std::vector<std::string> spare_;
    bool inBody_ = false;
    bool sawHeader_ = false;
    StrayLines lead_;
    int strayFirst_ = 0;
    int strayLast_ = 0;
};

}  // namespace

std::string Printout::participantKey() const {
    std::string key;
    bool any = false;
    for (const auto& l : participant) {
        if (!isBlank(l)) any = true;
        key += l;
        key += '\n';
    }
    return any ? key : std::string();
}

long Printout::dateKey() const {
    if (date.size() != 10) return 0;
    long mm = std::atol(date.substr(0, 2).c_str());
    long dd = std::atol(date.substr(3, 2).c_str());
    long yy = std::atol(date.substr(6, 4).c_str());
    return yy * 10000 + mm * 100 + dd;
}

ReadError strayError(const std::string& file, StrayLines s) {
    std::string range = s.first == s.last
                            ? "line " + std::to_string(s.first)
                            : "lines " + std::to_string(s.first) + " to " + std::to_string(s.last);
    return {file, s.first,
            range +
                " belong to no printout (a printout whose header line is damaged or "
                "missing?)"};
}

PieceResult readPiece(const std::function<std::string_view()>& more, int firstLine, bool closing,
                      const std::string& file, const std::function<void(Printout&&)>& sink) {
    PieceResult r;
    Reader reader(file, sink, r.errors);
    LineSplitter split(more, firstLine);
    // One line is held back: the last is the next piece's first when closing.
    Line held;
    Line l;
    bool holding = false;
    while (split.next(l)) {
        if (holding) {
            reader.line(std::move(held));
            held.text = reader.spareText();
        }
        std::swap(held, l);
        holding = true;
    }
    if (holding && closing) {
        reader.close(held);
    } else {
        const int last = holding ? held.no : firstLine - 1;
        if (holding) reader.line(std::move(held));
        reader.end(last);
    }
    reader.result(r);
    return r;
}

std::function<std::string_view()> blockOf(std::string_view text) {
    return [text, given = false]() mutable {
        return std::exchange(given, true) ? std::string_view() : text;
    };
}

size_t lastPieceBreak(std::string_view text, size_t from) {
    // The line end before a break at from or later lies at from - 1 or later.
    const size_t lo = from > 0 ? from - 1 : 0;
    if (lo >= text.size()) return std::string_view::npos;
    const std::string_view window = text.substr(lo);
    size_t end = window.size();
    while (end > 1) {
        const size_t ff = window.rfind("\n\f", end - 2);
        if (ff == std::string_view::npos) break;
        end = ff + 1;
        const size_t start = lo + ff + 1;
        const size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos || nl - start > kMaxLine) continue;
        Line l;
        l.text.assign(text.substr(start, nl - start));
        normalise(l);
        if (!isHeader(l.text)) return start;
    }
    return std::string_view::npos;
}

void PieceJoiner::add(PieceResult&& r, std::vector<ReadError>& errors) {
    auto joined = [](StrayLines a, StrayLines b) {
        return StrayLines{a.first ? a.first : b.first, b.last ? b.last : a.last};
    };
    if (r.sawHeader) {
        StrayLines s = joined(carry_, r.lead);
        if (s.first) errors.push_back(strayError(file_, s));
        carry_ = r.trail;
        sawHeader_ = true;
    } else {
        carry_ = joined(carry_, r.trail);
    }
    for (ReadError& e : r.errors) errors.push_back(std::move(e));
}

void PieceJoiner::finish(std::vector<ReadError>& errors) {
    if (!sawHeader_) {
        errors.push_back({file_, 1,
                          "no mail-in printout found (no line holds a printout's date and PL: "
                          "header)"});
    } else if (carry_.first) {
        errors.push_back(strayError(file_, carry_));
    }
    std::stable_sort(errors.begin() + static_cast<long>(first_), errors.end(),
                     [](const ReadError& a, const ReadError& b) { return a.line < b.line; });
}

void readPrintouts(std::istream& in, const std::string& file,
                   const std::function<void(Printout&&)>& sink, std::vector<ReadError>& errors) {
    std::vector<char> buf(1 << 20);
    const std::function<std::string_view()> more = [&] {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        return std::string_view(buf.data(), static_cast<size_t>(in.gcount()));
    };
    PieceJoiner join(file, errors.size());
    join.add(readPiece(more, 1, false, file, sink), errors);
    join.finish(errors);
}

ReadResult readPrintouts(std::istream& in, const std::string& file) {
    ReadResult out;
    readPrintouts(
        in, file, [&](Printout&& p) { out.printouts.push_back(std::move(p)); }, out.errors);
    return out;
}

ReadResult readPrintouts(std::string_view text, const std::string& file) {
    ReadResult out;
    const std::function<std::string_view()> more = blockOf(text);
    PieceJoiner join(file, 0);
    join.add(readPiece(more, 1, false, file,
                       [&](Printout&& p) { out.printouts.push_back(std::move(p)); }),
             out.errors);
    join.finish(out.errors);
    return out;
}

}  // namespace aumi::eval
