// The printout reader. A printout is read by its content, not its spacing:
// every line is taken apart into words (any run of blanks or tabs is one
// separator) and told by its words what part of a printout it is. The parts
// come in the order review/layout.h gives; a part that can hold no words
// (an empty frequency line, a details line of empty slots) may be missing
// altogether, and the frequency and details lines that are there are given
// their trials counts by what the rest of the printout says. A printout
// that goes wrong is named by the line where it does, and the reader starts
// again at the next header line.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <utility>

#include "eval/read/lines.h"
#include "eval/read/printout.h"
#include "format/coding.h"
#include "format/layout.h"

namespace aumi::eval {

namespace {

using namespace lines;

// The lines of one printout from its header on, fed one at a time; the
// printout is put together when its last line has come.
class Body {
  public:
    explicit Body(Printout& p) : p_(p) {}

    // Reads the header line.
    void header(const Line& h, const Words& w) {
        p_.headerLine = h.no;
        p_.date = std::string(w[0]);
        Words v = valuesAfter({w.begin() + 1, w.end()}, format::layout::kPlLabel);
        if (v.size() != 2) {
            damaged(h, "after " + std::string(format::layout::kPlLabel) +
                           " the run guard and the abort counter belong, found " +
                           std::to_string(v.size()) + " words");
        }
        p_.runGuard = number(h, v[0], "the run guard");
        p_.abortCounter = number(h, v[1], "the abort counter");
    }

    // An empty line: only the shape of the details table and of the
    // frequency lines needs them.
    void empty(const Line& l) {
        const Expect& e = kExpect[step_];
        if (e.part == Part::kDetails) keep(detailsRaw_, l);
        if (e.part == Part::kFrequencies) keep(blockRaw_[e.block], l);
    }

    // A line with words; true when it was the printout's last.
    bool line(const Line& l, const Words& w, const Kind& kind) {
        if (l.length > kMaxLine) {
            damaged(l, "the line is " + std::to_string(l.length) +
                           " characters long; no line of a printout is longer than " +
                           std::to_string(kMaxLine));
        }
        for (;;) {
            const Expect& e = kExpect[step_];
            if (e.part == Part::kDetails) {
                if ((kind.part == Part::kDetails && !kind.other) ||
                    (kind.other && w[0].find('/') != std::string_view::npos)) {
                    if (details_.size() == format::layout::kTopTen) {
                        damaged(l, "an eleventh details line; the top ten have ten slots");
                    }
                    details_.push_back(l);
                    keep(detailsRaw_, l);
                    return false;
                }
                ++step_;
                continue;
            }
            if (e.part == Part::kFrequencies) {
                if ((kind.part == Part::kFrequencies && !kind.other) ||
                    (kind.other && w[0].find(':') != std::string_view::npos &&
                     !startsWith(w[0], format::layout::kStatsLabels[0]))) {
                    keep(blockRaw_[e.block], l);
                    freqLines_[e.block].push_back(l);
                    return false;
                }
                ++step_;
                continue;
            }
            if (!kind.other && kind.part == e.part &&
                (e.part == Part::kCoded || kind.label == e.label)) {
                read(l, w, e);
                return ++step_ == kExpect.size() && (finish(), true);
            }
            // A line of a later part: the lines between are missing.
            for (size_t i = step_ + 1; i < kExpect.size(); ++i) {
                const Expect& x = kExpect[i];
                if (kind.other || x.part != kind.part || x.label != kind.label) continue;
                std::string what = describe(e);
                if (i > step_ + 1) what += " to " + describe(kExpect[i - 1]);
                damaged(l.no, what + (i > step_ + 1 ? " are" : " is") + " missing before line " +
                                  std::to_string(l.no) + ", which holds " + describe(kind));
            }
            if (!kind.other) {
                damaged(l, "holds " + describe(kind) + " where " + describe(e) + " belongs");
            }
            if (!labelled(e, w)) {
                damaged(l, "should hold " + describe(e) + " but holds " + quote(joined(w)));
            }
            read(l, w, e);  // throws, saying what is wrong with the line
            return ++step_ == kExpect.size() && (finish(), true);
        }
    }

    // What the printout expects next, for a printout that breaks off: past
    // the details or frequency lines that came, what follows them.
    std::string expected() const {
        const Expect& e = kExpect[step_];
        const bool some = e.part == Part::kDetails ? !details_.empty()
                          : e.part == Part::kFrequencies
                              ? !freqLines_[static_cast<size_t>(e.block)].empty()
                              : false;
        return describe(some ? kExpect[step_ + 1] : e);
    }

  private:
    static void keep(std::vector<Line>& raw, const Line& l) {
        // Only a shape of the printer's own (a few lines) is ever used.
        if (raw.size() < 16) raw.push_back(l);
    }

    // Whether a line begins as the expected line does, whatever follows.
    static bool labelled(const Expect& e, const Words& w) {
        const auto i = static_cast<size_t>(e.label);
        switch (e.part) {
            case Part::kCoded:
                return w[0].size() == 2 && isLetter(w[0][0]) && isLetter(w[0][1]);
            case Part::kStats:
                return startsWith(w[0], format::layout::kStatsLabels[i]);
            case Part::kTotals:
                return startsWith(w[0], format::layout::kTotalsLabels[i]);
            case Part::kLastFive:
                return i < 2 ? w[0] == "20" && w.size() > 1 && w[1] == (i == 0 ? "E" : "P")
                             : w[0] == (i == 2 ? "30" : "40");
            default:
                return false;
        }
    }

    void read(const Line& l, const Words& w, const Expect& e) {
        switch (e.part) {
            case Part::kCoded:
                readCoded(l, w, e.label);
                break;
            case Part::kStatsHeader:
                if (joined(w) != joined(kStatsHeaderWords)) {
                    damaged(l, "should hold " + describe(e) + " but holds " + quote(l.text));
                }
                statsHeaderLine_[e.block] = l.no;
                break;
            case Part::kStats:
                readStats(l, w, e);
                break;
            case Part::kSummaryHeader:
                if (joined(w) != "H T ZS") {
                    damaged(l, "should hold " + describe(e) + " but holds " + quote(l.text));
                }
                break;
            case Part::kTotals:
                readTotals(l, w, e);
                break;
            case Part::kLastFive:
                readLastFive(l, w, e);
                break;
            default:
                damaged(l, "should hold " + describe(e) + " but holds " + quote(l.text));
        }
    }

    // Twelve groups of two letters, then the run numbers of the slot's saved
    // runs; which trials counts they belong to is settled at the end.
    void readCoded(const Line& l, const Words& w, int slot) {
        const auto groups = static_cast<size_t>(format::layout::kCodedGroups);
        size_t n = 0;
        while (n < w.size() && n < groups && w[n].size() == 2 && isLetter(w[n][0]) &&
               isLetter(w[n][1]))
            ++n;
        if (n < groups) {
            if (n < w.size() && !isNumber(w[n])) {
                damaged(l, "the coded line of slot " + std::to_string(slot + 1) + ": group " +
                               std::to_string(n + 1) + ", " + quote(w[n]) + ", is not two letters");
            }
            damaged(l, "the coded line of slot " + std::to_string(slot + 1) + " holds " +
                           std::to_string(n) + " letter groups, not " + std::to_string(groups));
        }
        for (size_t g = 0; g < groups; ++g) {
            for (size_t i = 0; i < 2; ++i) {
                const char c = w[g][i];
                const bool scorePlace =
                    g >= static_cast<size_t>(format::layout::kFillerGroups) && i == 0;
                if (scorePlace
                        ? format::coding::decodeScore(c) < 0
                        : c < format::coding::kFillerStart ||
                              c >= format::coding::kFillerStart + format::coding::kFillerCount) {
                    damaged(l, "group " + std::to_string(g + 1) + ": " + quote(std::string(1, c)) +
                                   (scorePlace ? " is no score letter" : " is no filler letter"));
                }
            }
        }
        const auto j = static_cast<size_t>(slot);
        coded_[j] = l;
        p_.codedLine[j] = l.no;
        for (size_t k = 0; k < 3; ++k)
            p_.top[k][j].letter = w[static_cast<size_t>(format::layout::kFillerGroups) + k][0];
        // The run numbers as words of the line kept here.
        Words kept;
        split(coded_[j].text, kept);
        runNumbers_[j].assign(kept.begin() + static_cast<long>(groups), kept.end());
    }

    void readStats(const Line& l, const Words& w, const Expect& e) {
        const auto k = static_cast<size_t>(e.label);
        Words v = valuesAfter(w, format::layout::kStatsLabels[k]);
        if (v.size() != 5) {
            damaged(l, describe(e) + " holds " + std::to_string(v.size()) +
                           " numbers where RT, MX, ZS, V and CS belong");
        }
        StatsBlock& b = p_.blocks[static_cast<size_t>(e.block)];
        for (size_t i = 0; i < 5; ++i) {
            b.printed[k][i] = number(l, v[i], "a statistic");
            b.fields[k][i] = std::string(v[i]);
        }
        b.statsLine[k] = l.no;
    }

    void readTotals(const Line& l, const Words& w, const Expect& e) {
        const auto i = static_cast<size_t>(e.label);
        Words v = valuesAfter(w, format::layout::kTotalsLabels[i]);
        if (v.size() != 3) {
            damaged(l, describe(e) + " holds " + std::to_string(v.size()) +
                           " numbers where H, T and ZS belong");
        }
        Totals& t = p_.totals[i];
        t.hits = number(l, v[0], "the hits");
        t.trials = number(l, v[1], "the trials");
        t.z = number(l, v[2], "the z-score");
        for (size_t f = 0; f < 3; ++f) t.fields[f] = std::string(v[f]);
        t.line = l.no;
    }

    // A last-five line: its label, up to five scores, and for the first two
    // the generator test's counts and chi-square.
    void readLastFive(const Line& l, const Words& w, const Expect& e) {
        const auto i = static_cast<size_t>(e.label);
        const size_t labelWords = i < 2 ? 2 : 1;
        const size_t gen = i == 0 ? 5 : i == 1 ? 11 : 0;
        const size_t values = w.size() - labelWords;
        if (values < gen || values > gen + format::layout::kLastFiveLength) {
            damaged(l, describe(e) + " holds " + std::to_string(values) + " numbers where up to " +
                           "five scores" + (gen ? " and the generator test" : "") + " belong");
        }
        const size_t nScores = values - gen;
        for (size_t s = 0; s < nScores; ++s)
            p_.lastFive[i].push_back(number(l, w[labelWords + s], "a last-five score"));
        p_.lastFiveLine[i] = l.no;
        const size_t g = labelWords + nScores;
        if (i == 0) {
            for (size_t j = 0; j < 4; ++j) p_.gen4[j] = number(l, w[g + j], "a generator count");
            p_.chi4 = number(l, w[g + 4], "the chi-square");
            p_.chi4Text = std::string(w[g + 4]);
        } else if (i == 1) {
            for (size_t j = 0; j < 10; ++j) p_.gen10[j] = number(l, w[g + j], "a generator count");
            p_.chi10 = number(l, w[g + 10], "the chi-square");
            p_.chi10Text = std::string(w[g + 10]);
        }
    }

    // The frequency lines of a block, each given its trials count: in the
    // printer's own shape (an empty line, three lines, an empty line) by
    // place; otherwise the lines there go, in order, to the trials counts
    // whose printed RT is above 0.
    void settleBlock(size_t b) {
        StatsBlock& blk = p_.blocks[b];
        const std::vector<Line>& raw = blockRaw_[b];
        const std::vector<Line>& lines = freqLines_[b];
        std::array<const Line*, 3> at{};
        if (raw.size() == 5 && raw[0].text.empty() && raw[4].text.empty()) {
            for (size_t k = 0; k < 3; ++k) at[k] = &raw[k + 1];
        } else {
            std::vector<size_t> withRuns;
            for (size_t k = 0; k < 3; ++k)
                if (blk.printed[k][0] > 0) withRuns.push_back(k);
            if (lines.size() == withRuns.size()) {
                for (size_t i = 0; i < lines.size(); ++i) at[withRuns[i]] = &lines[i];
            } else if (lines.size() == 3) {
                for (size_t k = 0; k < 3; ++k) at[k] = &lines[k];
            } else {
                damaged(statsHeaderLine_[b],
                        std::string("the ") + blockName(static_cast<int>(b)) + " block holds " +
                            std::to_string(lines.size()) + " frequency line" +
                            (lines.size() == 1 ? "" : "s") + " above line " +
                            std::to_string(statsHeaderLine_[b]) + ", but its RT figures show " +
                            std::to_string(withRuns.size()) + " trials count" +
                            (withRuns.size() == 1 ? "" : "s") +
                            " with runs: a frequency line is missing or one too many");
            }
        }
        Words w;
        for (size_t k = 0; k < 3; ++k) {
            blk.freqLine[k] = at[k] ? at[k]->no : statsHeaderLine_[b];
            if (at[k]) split(at[k]->text, w);
            blk.freq[k] =
                readFrequencies(at[k] ? *at[k] : Line{}, at[k] ? w : Words{}, kTrialsCounts[k]);
        }
    }

    // The details fields of a line: each begins with its date.
    static std::vector<std::string> detailsFields(const Words& w) {
        std::vector<std::string> f;
        for (size_t i = 0; i < w.size(); ++i) {
            if (isDate(w[i], '/', 2) || f.empty()) {
                f.emplace_back(w[i]);
            } else {
                f.back() += ' ';
                f.back() += w[i];
            }
        }
        return f;
    }

    // The details fields of a line in the printer's own columns, by place;
    // false when the line is not in them.
    static bool detailsByColumn(const std::string& s, std::array<std::string, 3>& out) {
        if (s.find('\t') != std::string::npos || s.size() > format::layout::kDetailsColumn(3))
            return false;
        std::string padded = s;
        padded.resize(format::layout::kDetailsColumn(3), ' ');
        for (size_t k = 0; k < 3; ++k) {
            const size_t at = format::layout::kDetailsColumn(k);
            if (k > 0 && padded.compare(at - 2, 2, format::layout::kDetailsGap) != 0) return false;
            std::string f = padded.substr(at, format::layout::kDetailsWidth);
            while (!f.empty() && f.back() == ' ') f.pop_back();
            if (!f.empty() && f[0] == ' ') return false;
            Words w;
            split(f, w);
            out[k] = joined(w);
        }
        return true;
    }

    SavedRun savedRun(const Line& l, const std::string& field) {
        Words w;
        split(field, w);
        if (w.size() < 2 || !isDate(w[0], '/', 2) || (w[1] != "E" && w[1] != "P")) {
            damaged(l, "details field " + quote(field) + " is not date, mode, colours, sound");
        }
        SavedRun r;
        r.details = field;
        r.date = std::string(w[0]);
        r.mode = w[1] == "E" ? kEsp : kPk;
        r.detailsLine = l.no;
        return r;
    }

    // Which slots hold a saved run: the top ten of a trials count hold its
    // best runs of both modes, as many as the frequency tables count (at
    // most ten), from slot 1 on. The details lines that are there are read
    // so; where they do not fit, a details table in the printer's own
    // columns is read by place, which lets the checks name what is wrong.
    void settleDetails() {
        std::array<size_t, 3> listed{};
        for (size_t k = 0; k < 3; ++k) {
            double n = 0;
            for (const StatsBlock& b : p_.blocks)
                for (double f : b.freq[k]) n += f;
            listed[k] = static_cast<size_t>(std::min<double>(format::layout::kTopTen, n));
        }
        const size_t slots = *std::max_element(listed.begin(), listed.end());
        std::vector<std::vector<std::string>> fields;
        bool fits = details_.size() == slots;
        Words w;
        for (size_t j = 0; j < details_.size() && fits; ++j) {
            split(details_[j].text, w);
            fields.push_back(detailsFields(w));
            size_t want = 0;
            for (size_t k = 0; k < 3; ++k) want += j < listed[k] ? 1 : 0;
            fits = fields.back().size() == want;
        }
        if (fits) {
            for (size_t j = 0; j < slots; ++j) {
                size_t f = 0;
                for (size_t k = 0; k < 3; ++k)
                    if (j < listed[k]) p_.top[k][j].run = savedRun(details_[j], fields[j][f++]);
            }
            return;
        }
        // The printer's shape: an empty line and ten details lines.
        const std::vector<Line>& raw = detailsRaw_;
        bool byColumn = raw.size() == 1 + format::layout::kTopTen && raw[0].text.empty();
        std::array<std::array<std::string, 3>, format::layout::kTopTen> cols;
        for (size_t j = 0; j < format::layout::kTopTen && byColumn; ++j)
            byColumn = detailsByColumn(raw[j + 1].text, cols[j]);
        if (byColumn) {
            for (size_t j = 0; j < format::layout::kTopTen; ++j)
                for (size_t k = 0; k < 3; ++k)
                    if (!cols[j][k].empty()) p_.top[k][j].run = savedRun(raw[j + 1], cols[j][k]);
            return;
        }
        // Name the first slot whose line does not fit.
        size_t j = 0;
        for (; j < details_.size() && j < slots; ++j) {
            size_t want = 0;
            for (size_t k = 0; k < 3; ++k) want += j < listed[k] ? 1 : 0;
            split(details_[j].text, w);
            if (detailsFields(w).size() != want) break;
        }
        const int at = j < details_.size() ? details_[j].no : p_.codedLine[0];
        const std::string table = "the details table holds " + std::to_string(details_.size()) +
                                  " lines where the frequency tables fill " +
                                  std::to_string(slots) + " slots of the top ten";
        if (details_.size() < slots) {
            damaged(at, "the details line of slot " + std::to_string(j + 1) +
                            " is missing before line " + std::to_string(at) + " (" + table + ")");
        }
        if (details_.size() > slots) {
            damaged(at, "line " + std::to_string(at) + ": a details line too many (" + table + ")");
        }
        damaged(at, "line " + std::to_string(at) + ": the details line of slot " +
                        std::to_string(j + 1) +
                        " does not hold a field for each top-ten list the frequency tables fill "
                        "in that slot");
    }

    void settleRunNumbers() {
        for (size_t j = 0; j < format::layout::kTopTen; ++j) {
            size_t want = 0;
            for (size_t k = 0; k < 3; ++k) want += p_.top[k][j].run ? 1 : 0;
            const Words& numbers = runNumbers_[j];
            if (numbers.size() != want) {
                damaged(coded_[j], std::to_string(numbers.size()) + " run number" +
                                       (numbers.size() == 1 ? "" : "s") + " for " +
                                       std::to_string(want) + " saved run" +
                                       (want == 1 ? "" : "s") + " in slot " +
                                       std::to_string(j + 1));
            }
            size_t i = 0;
            for (size_t k = 0; k < 3; ++k) {
                Slot& slot = p_.top[k][j];
                if (!slot.run) continue;
                slot.run->letter = slot.letter;
                slot.run->score = format::coding::decodeScore(slot.letter);
                slot.run->codedLine = coded_[j].no;
                slot.run->runNumber = number(coded_[j], numbers[i++], "the run number");
            }
        }
    }

    void finish() {
        p_.lastLine = p_.lastFiveLine[3];
        settleBlock(0);
        settleBlock(1);
        settleDetails();
        settleRunNumbers();
    }

    static inline const Words kStatsHeaderWords = {"RT", "MX", "ZS", "V", "CS"};

    Printout& p_;
    size_t step_ = 0;
    std::vector<Line> details_;
    std::vector<Line> detailsRaw_;
    std::array<Line, format::layout::kTopTen> coded_;
    std::array<Words, format::layout::kTopTen> runNumbers_;  // views into coded_
    std::array<std::vector<Line>, 2> freqLines_;
    std::array<std::vector<Line>, 2> blockRaw_;
    std::array<int, 2> statsHeaderLine_{};
};

// A participant line: two equal copies side by side; its words are joined
// by single blanks.
void readParticipant(const Line& l, std::string& text, bool& twin) {
    Words w;
    split(l.text, w);
    const size_t half = w.size() / 2;
    twin = w.size() % 2 == 0 && std::equal(w.begin(), w.begin() + static_cast<long>(half),
                                           w.begin() + static_cast<long>(half));
    text = joined(w, 0, twin ? half : w.size());
    if (twin || l.text.find('\t') != std::string::npos) return;
    // Copies that differ: the left one, when the line is in the printer's
    // columns.
    const size_t right = format::layout::kParticipantWidth + format::layout::kParticipantGap;
    if (l.text.size() > right &&
        l.text.compare(format::layout::kParticipantWidth, format::layout::kParticipantGap,
                       std::string(format::layout::kParticipantGap, ' ')) == 0) {
        split(std::string_view(l.text).substr(0, format::layout::kParticipantWidth), w);
        text = joined(w);
    }
}

// Lines that belong to no printout, as one message.
ReadError strayError(const std::string& file, int first, int last) {
    std::string range = first == last
                            ? "line " + std::to_string(first)
                            : "lines " + std::to_string(first) + " to " + std::to_string(last);
    return {file, first,
            range +
                " belong to no printout (a printout whose header line is damaged or "
                "missing?)"};
}

class Reader {
  public:
    Reader(std::string file, const std::function<void(Printout&&)>& sink,
           std::vector<ReadError>& errors)
        : file_(std::move(file)), sink_(sink), errors_(errors) {}

    void line(Line&& l) {
        split(l.text, words_);
        const Kind kind = classify(words_);
        if (pending_) {
            if (l.formFeed && words_.empty()) pending_->lastLine = l.no;
            flush();
        }
        if (l.formFeed) {
            // A form feed ends the page.
            pageEnd(l.no);
            if (words_.empty()) return;
        }
        if (kind.part == Part::kHeader && !kind.other) {
            if (state_ == State::kBody) {
                breakOff(l.no, "before line " + std::to_string(l.no) +
                                   ", where the next printout's header is");
            }
            start(l);
            return;
        }
        switch (state_) {
            case State::kBody:
                try {
                    if (words_.empty()) {
                        body_->empty(l);
                    } else if (body_->line(l, words_, kind)) {
                        state_ = State::kBetween;
                        pending_ = std::move(*printout_);
                    }
                } catch (const Damaged& d) {
                    error(d.line, "the printout whose header is on line " +
                                      std::to_string(printout_->headerLine) +
                                      " cannot be read: " + d.message);
                    state_ = State::kSkip;
                    // The line may be the first participant line of the next
                    // printout.
                    if (kind.other && l.length <= kMaxLine) ring_.push_back(std::move(l));
                }
                return;
            case State::kSkip:
                // The rest of a printout that could not be read, up to the
                // next header: the text after its last line of a printout's
                // shape may be the next printout's participant lines.
                if (isBodyPart(kind)) {
                    ring_.clear();
                } else if (kind.other && l.length <= kMaxLine) {
                    ring_.push_back(std::move(l));
                    if (ring_.size() > kParticipantLines) ring_.pop_front();
                }
                return;
            case State::kBetween:
                if (words_.empty()) return;
                if (l.length > kMaxLine) {
                    error(l.no, "line " + std::to_string(l.no) + " is " + std::to_string(l.length) +
                                    " characters long; no line of a printout is longer than " +
                                    std::to_string(kMaxLine));
                    dropRing();
                    return;
                }
                if (isBodyPart(kind)) {
                    dropRing();
                    stray(l);
                    return;
                }
                ring_.push_back(std::move(l));
                if (ring_.size() > kParticipantLines) {
                    stray(ring_.front());
                    ring_.pop_front();
                }
                return;
        }
    }

    // After the last line of the file, numbered lastLine.
    void end(int lastLine) {
        flush();
        if (state_ == State::kBody) {
            breakOff(lastLine, "at the end of the file, after line " + std::to_string(lastLine));
        }
        pageEnd(lastLine + 1);
        // Without any header the whole text is no printout: one message.
        if (sawHeader_) reportStray();
        if (!sawHeader_) {
            error(1,
                  "no mail-in printout found: no line holds a printout's header (a date "
                  "MM-DD-YYYY, then PL: with the run guard and the abort counter)");
        }
    }

  private:
    enum class State { kBetween, kBody, kSkip };

    void error(int line, std::string message) {
        errors_.push_back({file_, line, std::move(message)});
    }
    void flush() {
        if (!pending_) return;
        sink_(std::move(*pending_));
        pending_.reset();
    }

    void stray(const Line& l) {
        if (strayFirst_ == 0) strayFirst_ = l.no;
        strayLast_ = l.no;
    }
    void reportStray() {
        if (strayFirst_ == 0) return;
        errors_.push_back(strayError(file_, strayFirst_, strayLast_));
        strayFirst_ = strayLast_ = 0;
    }
    void dropRing() {
        for (const Line& l : ring_) stray(l);
        ring_.clear();
    }

    // A form feed or the end of the text at line at: a printout still open
    // breaks off, and lines not yet given to a printout are stray.
    void pageEnd(int at) {
        if (state_ == State::kBody) {
            breakOff(at, "before line " + std::to_string(at) + ", at a form feed");
        }
        if (state_ == State::kSkip) ring_.clear();
        dropRing();
        state_ = State::kBetween;
    }

    void start(const Line& header) {
        reportStray();
        sawHeader_ = true;
        printout_.emplace();
        Printout& p = *printout_;
        p.file = file_;
        p.headerLine = header.no;
        p.firstLine = ring_.empty() ? header.no : ring_.front().no;
        p.participantTwin.fill(true);
        for (size_t i = 0; i < ring_.size(); ++i)
            readParticipant(ring_[i], p.participant[i], p.participantTwin[i]);
        ring_.clear();
        body_.emplace(p);
        state_ = State::kBody;
        try {
            if (header.length > kMaxLine) damaged(header, "the header line is too long");
            body_->header(header, words_);
        } catch (const Damaged& d) {
            error(d.line, "the printout whose header is on line " + std::to_string(header.no) +
                              " cannot be read: " + d.message);
            state_ = State::kSkip;
        }
    }

    // A header, a form feed or the end of the text came before the
    // printout's last line.
    void breakOff(int at, const std::string& where) {
        state_ = State::kBetween;
        error(at, "the printout whose header is on line " + std::to_string(printout_->headerLine) +
                      " breaks off " + where + ": " + body_->expected() +
                      " and what follows it are missing");
    }

    std::string file_;
    const std::function<void(Printout&&)>& sink_;
    std::vector<ReadError>& errors_;
    State state_ = State::kBetween;
    std::optional<Printout> printout_;
    std::optional<Body> body_;
    std::optional<Printout> pending_;
    std::deque<Line> ring_;  // the non-empty lines since the last part of a printout
    Words words_;
    bool sawHeader_ = false;
    int strayFirst_ = 0;
    int strayLast_ = 0;
};

}  // namespace

std::string Printout::participantKey() const {
    std::string key;
    for (const auto& l : participant) {
        key += l;
        key += '\n';
    }
    return key.size() > participant.size() ? key : std::string();
}

long Printout::dateKey() const {
    if (!isDate(date, '-', 4)) return 0;
    long mm = std::atol(date.substr(0, 2).c_str());
    long dd = std::atol(date.substr(3, 2).c_str());
    long yy = std::atol(date.substr(6, 4).c_str());
    return yy * 10000 + mm * 100 + dd;
}

std::string Printout::isoDate() const {
    if (!isDate(date, '-', 4)) return date;
    return date.substr(6, 4) + "-" + date.substr(0, 2) + "-" + date.substr(3, 2);
}

namespace {

// Reads every printout of the text that more() gives in blocks.
void readAll(const std::function<std::string_view()>& more, const std::string& file,
             const std::function<void(Printout&&)>& sink, std::vector<ReadError>& errors) {
    const size_t first = errors.size();
    Reader reader(file, sink, errors);
    LineSplitter split(more, 1);
    Line l;
    int last = 0;
    while (split.next(l)) {
        last = l.no;
        reader.line(std::move(l));
        l = Line{};
    }
    reader.end(last);
    std::stable_sort(errors.begin() + static_cast<long>(first), errors.end(),
                     [](const ReadError& a, const ReadError& b) { return a.line < b.line; });
}

}  // namespace

void readPrintouts(std::istream& in, const std::string& file,
                   const std::function<void(Printout&&)>& sink, std::vector<ReadError>& errors,
                   size_t blockBytes) {
    std::vector<char> buf(std::max<size_t>(1, blockBytes));
    readAll(
        [&] {
            in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
            return std::string_view(buf.data(), static_cast<size_t>(in.gcount()));
        },
        file, sink, errors);
}

ReadResult readPrintouts(std::istream& in, const std::string& file) {
    ReadResult out;
    readPrintouts(
        in, file, [&](Printout&& p) { out.printouts.push_back(std::move(p)); }, out.errors);
    return out;
}

ReadResult readPrintouts(std::string_view text, const std::string& file) {
    ReadResult out;
    bool given = false;
    readAll([&] { return std::exchange(given, true) ? std::string_view() : text; }, file,
            [&](Printout&& p) { out.printouts.push_back(std::move(p)); }, out.errors);
    return out;
}

}  // namespace aumi::eval
