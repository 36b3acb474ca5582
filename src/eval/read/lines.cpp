/*
 * Sorts the lines of a printer file into the parts of a printout and reads their values. A line's
 * text is first normalised, then split into words, and classify() maps those words to a Kind by
 * testing the parts in a fixed order. kExpect lists, from the layout table, the body lines in the
 * order a printout holds them; the two describe() overloads name an expected line and a found one
 * for messages. The readers of values report bad input only by throwing Damaged through damaged(),
 * never by returning a flag.
 */
#include "eval/read/lines.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace aumi::eval::lines {

// Newline is not in this set, so it never splits a word; form feed and vertical tab do.
bool isSeparator(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Takes off trailing blanks, tabs and carriage returns and a leading form
// feed.
void normalise(Line& l) {
    std::string& s = l.text;
    // Only a first character is tested, and the flag keeps the form feed's presence after it is
    // erased.
    if (!s.empty() && s[0] == '\f') {
        l.formFeed = true;
        s.erase(0, 1);
    }
    size_t e = s.size();
    while (e > 0 && isSeparator(s[e - 1])) --e;
    s.resize(e);
}

// The words of s, into out (cleared first).
void split(std::string_view s, Words& out) {
    out.clear();
    size_t i = 0;
    // The words are views into s, so they are valid only while the text they view is alive and
    // unchanged.
    while (i < s.size()) {
        while (i < s.size() && isSeparator(s[i])) ++i;
        size_t j = i;
        while (j < s.size() && !isSeparator(s[j])) ++j;
        if (j > i) out.push_back(s.substr(i, j - i));
        i = j;
    }
}

std::string joined(const Words& w, size_t from, size_t to) {
    std::string s;
    // A to past the end is clamped to w.size(), and from at or beyond to gives an empty string.
    for (size_t i = from; i < w.size() && i < to; ++i) {
        if (i > from) s += ' ';
        s += w[i];
    }
    return s;
}

// A quotation of a line's text for a message.
std::string quote(std::string_view s) {
    // For example, a 50-character text gives its first 40 characters followed by "...", all in
    // double quotes.
    std::string q(s.substr(0, 40));
    if (s.size() > 40) q += "...";
    return "\"" + q + "\"";
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A number as the plain number printer or a mask writes it; a leading "%"
// (a number too wide for its mask) is allowed.
bool parseNumber(std::string_view t, double& v) {
    // Only one leading "%" is dropped; "%%5" fails below.
    if (!t.empty() && t[0] == '%') t.remove_prefix(1);
    if (t.empty() || t.size() > 64) return false;
    // Up to 15 digits always fits in uint64_t and is exact in a double (10^15 < 2^53); a sign,
    // point or exponent falls through to from_chars.
    if (t.size() <= 15) {
        uint64_t n = 0;
        size_t i = 0;
        while (i < t.size() && isDigit(t[i])) n = n * 10 + static_cast<uint64_t>(t[i++] - '0');
        if (i == t.size()) {
            v = static_cast<double>(n);
            return true;
        }
    }
    // from_chars takes no "+" and reads the mantissa and "E+07" itself.
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // The whole token must be consumed, and "inf" or "nan", which from_chars accepts, are refused
    // by isfinite.
    return ec == std::errc() && p == t.data() + t.size() && std::isfinite(v);
}

bool isNumber(std::string_view t) {
    double v = 0;
    return parseNumber(t, v);
}

// "MM-DD-YYYY" (the header) and "MM/DD/YY" (a details field).
bool isDate(std::string_view d, char sep, size_t yearDigits) {
    // For example, "12-31-1999" has size 10 = 6 + 4 with separators at offsets 2 and 5.
    if (d.size() != 6 + yearDigits || d[2] != sep || d[5] != sep) return false;
    for (size_t i = 0; i < d.size(); ++i)
        if (i != 2 && i != 5 && !isDigit(d[i])) return false;
    return true;
}

bool startsWith(std::string_view s, std::string_view p) {
    return s.substr(0, p.size()) == p;
}

bool allNumbers(const Words& w, size_t from) {
    for (size_t i = from; i < w.size(); ++i)
        if (!isNumber(w[i])) return false;
    return true;
}

bool isHeaderWords(const Words& w) {
    return w.size() >= 2 && isDate(w[0], '-', 4) && startsWith(w[1], format::layout::kPlLabel);
}

Kind classify(const Words& w) {
    Kind k;
    if (w.empty()) return k;
    // The header is tested first, so a header line is never taken for any other part.
    if (isHeaderWords(w)) return {Part::kHeader, false, 0};
    if (w.size() >= 2 && isDate(w[0], '/', 2) && (w[1] == "E" || w[1] == "P")) {
        return {Part::kDetails, false, 0};
    }
    // A coded line needs at least kCodedGroups words, of which the first kCodedGroups are each
    // exactly two letters.
    if (w.size() >= static_cast<size_t>(format::layout::kCodedGroups)) {
        bool coded = true;
        for (size_t i = 0; i < format::layout::kCodedGroups && coded; ++i)
            coded = w[i].size() == 2 && isLetter(w[i][0]) && isLetter(w[i][1]);
        if (coded) return {Part::kCoded, false, 0};
    }
    // w[0] is never empty because split() keeps no empty words; every word, not just the first,
    // must hold the colon.
    if (isDigit(w[0][0]) && std::all_of(w.begin(), w.end(), [](std::string_view t) {
            return t.find(format::layout::kFrequencyColon) != std::string_view::npos;
        })) {
        return {Part::kFrequencies, false, 0};
    }
    static const Words statsHeader = {"RT", "MX", "ZS", "V", "CS"};
    static const Words summaryHeader = {"H", "T", "ZS"};
    // These match only when the whole word list equals the header, with no extra words.
    if (w == statsHeader) return {Part::kStatsHeader, false, 0};
    if (w == summaryHeader) return {Part::kSummaryHeader, false, 0};
    for (int i = 0; i < format::layout::kSections; ++i) {
        // Refusing colons in the later words keeps a frequency-like line from being taken as a
        // statistics line.
        if (w.size() >= 2 &&
            startsWith(w[0], format::layout::kStatsLabels[static_cast<size_t>(i)]) &&
            std::none_of(w.begin() + 1, w.end(), [](std::string_view t) {
                return t.find(':') != std::string_view::npos;
            })) {
            return {Part::kStats, false, i};
        }
    }
    for (int i = 0; i < 3; ++i) {
        std::string_view label = format::layout::kTotalsLabels[static_cast<size_t>(i)];
        if (!startsWith(w[0], label)) continue;
        // With {label, a, b, c} the count is 4 - 1 = 3; with the label glued to a number,
        // {label+"12", b, c} also gives 3, and "12" must then parse.
        const size_t values = w.size() - (w[0].size() == label.size() ? 1 : 0);
        if (values == 3 && (w[0].size() == label.size() || isNumber(w[0].substr(label.size()))) &&
            allNumbers(w, 1)) {
            return {Part::kTotals, false, i};
        }
    }
    // "20 E" gives label 0, "20 P" label 1, "30" label 2 and "40" label 3.
    if (w[0] == "20" && w.size() >= 2 && (w[1] == "E" || w[1] == "P") && allNumbers(w, 2)) {
        return {Part::kLastFive, false, w[1] == "E" ? 0 : 1};
    }
    if ((w[0] == "30" || w[0] == "40") && allNumbers(w, 1)) {
        return {Part::kLastFive, false, w[0] == "30" ? 2 : 3};
    }
    // Only a non-empty line that no test matched gets here; an empty word list returned the
    // default Kind before other could be set.
    k.other = true;
    return k;
}

bool isBodyPart(const Kind& k) {
    return !k.other && k.part != Part::kEmpty && k.part != Part::kHeader;
}

std::vector<Expect> expectations() {
    std::vector<Expect> e;
    // Starting at -1, the first frequency section makes block 0, and max() gives lines before any
    // frequency section block 0 too.
    int block = -1;
    for (const format::layout::Section& s : format::layout::kPrintout) {
        switch (s.part) {
            case Part::kParticipant:
            case Part::kHeader:
            case Part::kEmpty:
            case Part::kEnd:
                break;
            case Part::kDetails:
                e.push_back({s.part, 0, 0});
                break;
            case Part::kFrequencies:
                ++block;
                e.push_back({s.part, 0, block});
                break;
            default:
                // One expectation per line the section spans, labelled by its index within the
                // section.
                for (int i = 0; i < s.lines; ++i) e.push_back({s.part, i, std::max(block, 0)});
        }
    }
    return e;
}

// Built once, when the program's statics are set up.
const std::vector<Expect> kExpect = expectations();

const char* blockName(int b) {
    // Any block but 0 is named PK.
    return b == 0 ? "ESP" : "PK";
}

// The name of an expected line, for messages.
std::string describe(const Expect& e) {
    switch (e.part) {
        case Part::kDetails:
            return "the details table";
        case Part::kCoded:
            // Slots are counted from 1 in messages.
            return "the coded line of slot " + std::to_string(e.label + 1);
        case Part::kFrequencies:
            return std::string("the ") + blockName(e.block) + " frequency lines";
        case Part::kStatsHeader:
            return std::string("the ") + blockName(e.block) + " statistics header (RT MX ZS V CS)";
        case Part::kStats:
            return std::string("the ") + blockName(e.block) + " statistics line " +
                   std::string(format::layout::kStatsLabels[static_cast<size_t>(e.label)]);
        case Part::kSummaryHeader:
            return "the summary header (H T ZS)";
        case Part::kTotals:
            return "the summary line " +
                   std::string(format::layout::kTotalsLabels[static_cast<size_t>(e.label)]);
        case Part::kLastFive: {
            std::string_view l = format::layout::kLastFiveLabels[static_cast<size_t>(e.label)];
            // Trailing spaces are cut; a label of spaces only gives npos + 1, which wraps to 0, so
            // an empty name.
            return "the last-five line \"" + std::string(l.substr(0, l.find_last_not_of(' ') + 1)) +
                   "\"";
        }
        default:
            return "a line";
    }
}

// The name of what a line is, for messages.
std::string describe(const Kind& k) {
    if (k.other) return "text that is no line of a printout";
    switch (k.part) {
        case Part::kHeader:
            return "a printout's header";
        case Part::kDetails:
            return "a details line";
        case Part::kCoded:
            return "a coded line";
        case Part::kFrequencies:
            return "a frequency line";
        case Part::kStatsHeader:
            return "a statistics header";
        case Part::kStats:
            return std::string("a statistics line ") +
                   std::string(format::layout::kStatsLabels[static_cast<size_t>(k.label)]);
        case Part::kSummaryHeader:
            return "the summary header";
        case Part::kTotals:
            return "a summary line " +
                   std::string(format::layout::kTotalsLabels[static_cast<size_t>(k.label)]);
        case Part::kLastFive:
            return "a last-five line";
        default:
            return "an empty line";
    }
}

[[noreturn]] void damaged(int line, std::string message) {
    throw Damaged{line, std::move(message)};
}

[[noreturn]] void damaged(const Line& l, const std::string& message) {
    // The message starts with the line number, which Damaged also holds on its own.
    damaged(l.no, "line " + std::to_string(l.no) + ": " + message);
}

double number(const Line& l, std::string_view t, const char* what) {
    double v = 0;
    if (!parseNumber(t, v)) damaged(l, std::string(what) + " " + quote(t) + " is not a number");
    return v;
}

// A frequency line: "s:f" entries, ascending scores from 0 to t.
std::vector<double> readFrequencies(const Line& l, const Words& w, int trials) {
    // One slot per score from 0 to trials; scores without an entry stay 0.
    std::vector<double> f(static_cast<size_t>(trials) + 1, 0.0);
    int last = -1;
    for (std::string_view e : w) {
        auto colon = e.find(format::layout::kFrequencyColon);
        auto bad = [&](const std::string& why) {
            damaged(l, "frequency entry " + quote(e) + " " + why);
        };
        if (colon == std::string_view::npos) bad("has no colon");
        double s = 0;
        double n = 0;
        if (!parseNumber(e.substr(0, colon), s) || !parseNumber(e.substr(colon + 1), n))
            bad("is not score:count");
        // The range test comes before the casts to int, so they see only whole scores from 0 to
        // trials.
        if (s != std::floor(s) || s < 0 || s > trials) {
            bad("has a score outside 0 to " + std::to_string(trials) + ", the " +
                std::to_string(trials) + "-trial line's range");
        }
        // last starts at -1 so score 0 may come first; a repeated score fails as well as a falling
        // one.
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

// The values of a labelled line (a statistics or summary line): the words
// after the label, the first word's rest when the label and a number too
// wide for its mask ran together.
Words valuesAfter(const Words& w, std::string_view label) {
    Words v;
    // The caller must pass a non-empty w whose first word begins with label; a glued word such as
    // label+"123" yields "123" as the first value.
    if (w[0].size() > label.size()) v.push_back(w[0].substr(label.size()));
    v.insert(v.end(), w.begin() + 1, w.end());
    return v;
}

}  // namespace aumi::eval::lines
