// The lines of a printer file as the printout reader takes them: split into
// lines (too long ones cut), each taken apart into words and told by its
// words what part of a printout it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "eval/read/printout.h"
#include "format/layout.h"

namespace aumi::eval::lines {

using format::layout::Part;
using Words = std::vector<std::string_view>;

struct Line {
    std::string text;  // without the line end, a leading form feed or trailing blanks
    int no = 0;
    size_t length = 0;  // of the whole line as read, even past kMaxLine
    bool formFeed = false;
};

bool isSeparator(char c);
// Takes off trailing blanks, tabs and carriage returns and a leading form
// feed.
void normalise(Line& l);
// The words of s, into out (cleared first).
void split(std::string_view s, Words& out);
std::string joined(const Words& w, size_t from = 0, size_t to = SIZE_MAX);
// A quotation of a line's text for a message.
std::string quote(std::string_view s);
bool isDigit(char c);
bool isLetter(char c);
// A number as the plain number printer or a mask writes it; a leading "%"
// (a number too wide for its mask) is allowed.
bool parseNumber(std::string_view t, double& v);
bool isNumber(std::string_view t);
// "MM-DD-YYYY" (the header) and "MM/DD/YY" (a details field).
bool isDate(std::string_view d, char sep, size_t yearDigits);
bool startsWith(std::string_view s, std::string_view p);

// What a line is, by its words; label tells the line of a part apart (the
// trials count of a statistics line, E:, P: or S:, which last-five list).
struct Kind {
    Part part = Part::kEmpty;
    bool other = false;  // text that is no line of a printout
    int label = 0;
};
bool allNumbers(const Words& w, size_t from);
bool isHeaderWords(const Words& w);
Kind classify(const Words& w);
bool isBodyPart(const Kind& k);

// What one printout expects next: the parts of the printout's layout after
// the header, one entry for each line, except that the details lines and
// the frequency lines of a block are one entry each (their lines may be
// absent).
struct Expect {
    Part part;
    int label = 0;  // slot, trials index, totals line or last-five list
    int block = 0;  // ESP 0, PK 1
};
extern const std::vector<Expect> kExpect;
const char* blockName(int b);
// The name of an expected line, for messages.
std::string describe(const Expect& e);
// The name of what a line is, for messages.
std::string describe(const Kind& k);

// A printout that cannot be read: the line where it goes wrong and why.
struct Damaged {
    int line;
    std::string message;
};
[[noreturn]] void damaged(int line, std::string message);
[[noreturn]] void damaged(const Line& l, const std::string& message);
double number(const Line& l, std::string_view t, const char* what);
// A frequency line: "s:f" entries, ascending scores from 0 to t.
std::vector<double> readFrequencies(const Line& l, const Words& w, int trials);
// The values of a labelled line (a statistics or summary line): the words
// after the label, the first word's rest when the label and a number too
// wide for its mask ran together.
Words valuesAfter(const Words& w, std::string_view label);

// Splits text into lines, cutting lines that are too long. The text comes
// in blocks from more(), an empty block ending it.
class LineSplitter {
  public:
    LineSplitter(const std::function<std::string_view()>& more, int firstLine)
        : more_(more), lineNo_(firstLine - 1) {}

    bool next(Line& out) {
        out.text.clear();
        out.length = 0;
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
            out.length += len;
            const size_t room = kMaxLine + 1 - std::min(out.text.size(), kMaxLine + 1);
            out.text.append(block_.data(), std::min(len, room));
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
    void finish(Line& out) {
        out.no = ++lineNo_;
        normalise(out);
    }

    const std::function<std::string_view()>& more_;
    std::string_view block_;
    bool eof_ = false;
    int lineNo_ = 0;
};

}  // namespace aumi::eval::lines
