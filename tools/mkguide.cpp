// aumi-mkguide USER_GUIDE PSI_REFERENCE OUTPUT: builds AUMI.TXT from the two
// guide documents.
//
// The file's layout (fixed-length lines, the hidden line number at the start
// of each, 19-line pages, where each document starts and how many pages it
// has) is info/guide_format.h, which the guide viewer reads it with. Each
// document is padded with blank lines to its exact page count; a document
// that needs more pages than it has fails the build.
//
// Source format (plain ASCII text, one document per file):
//
//   * Plain paragraphs, separated by blank lines, are re-wrapped to 68
//     columns. Lines of one paragraph are joined with single blanks. A run
//     of blank lines gives one blank line.
//   * "# Heading": a heading, printed as its text in capitals. It gets one
//     blank line before it unless it stands at the top of a page, and it is
//     kept together with the next paragraph: a heading is never the last
//     line of a page (it moves to the next page instead). Blank lines right
//     after a heading are ignored, so the heading is directly followed by
//     its text.
//   * "- item": a list item, wrapped with a hanging indent of 2. The item
//     continues on the following source lines until a blank line or another
//     marked line; write those continuation lines without indentation
//     (an indented line would be preformatted).
//   * A line starting with two blanks is preformatted: kept as it is,
//     leading blanks included. It must be at most 68 characters long.
//   * "@page" alone on a line starts a new page (blank lines up to the next
//     19-line boundary; nothing when already at the top of a page).
//   * A line starting with "%" is a comment and is ignored.
//
// Blank lines at the top of a page are dropped. Tabs are expanded to the
// next multiple of 8 columns; trailing blanks and a trailing CR are
// removed. Any other control character, and any byte outside printable
// ASCII, is an error naming the file and line. Words longer than 68
// characters are broken at column 68. On any error the tool writes nothing
// and exits with status 1.
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/exit_status.h"
#include "info/guide_format.h"

namespace {

namespace fmt = aumi::guide_format;

constexpr size_t kWidth = fmt::kShownChars;  // the text of a line, as the viewer shows it
constexpr size_t kPageLines = fmt::kPageLines;
static_assert(fmt::kTotalLines < 100000, "line numbers fit the hidden columns");

struct BuildError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string where(const std::string& file, int line) {
    return file + ":" + std::to_string(line);
}

// Splits words over lines of at most kWidth characters; continuation lines
// start with `indent` blanks, the first with `first` (e.g. "- ").
void wrap(const std::string& text, const std::string& first, size_t indent,
          std::vector<std::string>& out) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;) words.push_back(w);
    std::string line = first;
    size_t lead = first.size();  // length of the line's prefix
    bool empty = true;
    auto flush = [&] {
        out.push_back(line);
        line = std::string(indent, ' ');
        lead = indent;
        empty = true;
    };
    for (std::string w : words) {
        for (;;) {
            size_t need = (empty ? 0 : 1) + w.size();
            if (line.size() + need <= kWidth) {
                if (!empty) line += ' ';
                line += w;
                empty = false;
                break;
            }
            if (!empty) {
                flush();
                continue;
            }
            // A word wider than the line: break it.
            size_t room = kWidth - lead;
            line += w.substr(0, room);
            w.erase(0, room);
            empty = false;
            flush();
        }
    }
    if (!empty) out.push_back(line);
}

bool isBlank(const std::string& s) {
    return s.find_first_not_of(' ') == std::string::npos;
}

class Layout {
  public:
    std::vector<std::string> lines;

    size_t row() const { return lines.size() % kPageLines; }  // 0 = top of page

    void blank() {
        if (row() == 0 || lines.empty() || isBlank(lines.back())) return;
        lines.emplace_back();
    }
    void text(const std::string& s) {
        if (isBlank(s) && row() == 0) return;  // no blank lines at the top of a page
        lines.push_back(s);
    }
    void newPage() {
        while (row() != 0) lines.emplace_back();
    }
    void heading(const std::vector<std::string>& h) {
        size_t start = row();
        if (start != 0 && !isBlank(lines.back())) ++start;  // the blank before it
        if (start >= kPageLines) start = 0;
        // The heading's last line must not be the page's last line.
        if (start != 0 && start + h.size() > kPageLines - 1) {
            newPage();
        } else {
            blank();
        }
        for (const auto& l : h) lines.push_back(l);
    }
};

// Reads one source line: tabs expanded, trailing CR and blanks removed,
// everything but printable ASCII rejected.
std::string clean(const std::string& raw, const std::string& file, int n) {
    std::string s;
    size_t end = raw.size();
    if (end > 0 && raw[end - 1] == '\r') --end;
    for (size_t i = 0; i < end; ++i) {
        unsigned char c = static_cast<unsigned char>(raw[i]);
        if (c == '\t') {
            do s += ' ';
            while (s.size() % 8 != 0);
        } else if (c < 32 || c == 127) {
            char code[8];
            std::snprintf(code, sizeof code, "%d", c);
            throw BuildError(where(file, n) + ": control character (code " + code +
                             ") in the text");
        } else if (c > 127) {
            throw BuildError(where(file, n) + ": character outside plain ASCII in the text");
        } else {
            s += static_cast<char>(c);
        }
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::vector<std::string> layoutDocument(const std::string& file, int pages) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw BuildError(file + ": cannot open the document");
    Layout out;
    enum class Open { none, paragraph, item } open = Open::none;
    std::string pending;  // text of the open paragraph or list item
    std::vector<std::string> pendingHeading;
    bool afterHeading = false;

    auto flush = [&] {
        if (open == Open::none) return;
        std::vector<std::string> wrapped;
        wrap(pending, open == Open::item ? "- " : "", open == Open::item ? 2 : 0, wrapped);
        for (const auto& l : wrapped) out.text(l);
        open = Open::none;
        pending.clear();
    };

    std::string raw;
    int n = 0;
    while (std::getline(in, raw)) {
        ++n;
        if (!raw.empty() && raw[0] == '%') continue;
        std::string s = clean(raw, file, n);
        if (s.empty()) {
            flush();
            if (!afterHeading) out.blank();
            continue;
        }
        if (s == "@page") {
            flush();
            out.newPage();
            afterHeading = false;
            continue;
        }
        if (s.rfind("# ", 0) == 0) {
            flush();
            std::string title = s.substr(2);
            for (char& c : title)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            std::vector<std::string> h;
            wrap(title, "", 0, h);
            if (h.empty()) throw BuildError(where(file, n) + ": empty heading");
            out.heading(h);
            afterHeading = true;
            continue;
        }
        afterHeading = false;
        if (s.rfind("  ", 0) == 0) {
            flush();
            if (s.size() > kWidth) {
                throw BuildError(where(file, n) + ": preformatted line is " +
                                 std::to_string(s.size()) + " characters long, at most " +
                                 std::to_string(kWidth) + " fit");
            }
            out.text(s);
            continue;
        }
        if (s.rfind("- ", 0) == 0) {
            flush();
            open = Open::item;
            pending = s.substr(2);
            continue;
        }
        if (open == Open::none) open = Open::paragraph;
        pending += ' ';
        pending += s;
    }
    flush();
    if (in.bad()) throw BuildError(file + ": cannot read the document");

    // Trailing blank lines do not count against the page budget.
    while (!out.lines.empty() && isBlank(out.lines.back())) out.lines.pop_back();
    size_t capacity = static_cast<size_t>(pages) * kPageLines;
    if (out.lines.size() > capacity) {
        size_t needed = (out.lines.size() + kPageLines - 1) / kPageLines;
        throw BuildError(file + ": the document needs " + std::to_string(needed) + " pages (" +
                         std::to_string(out.lines.size()) + " lines), but only " +
                         std::to_string(pages) + " pages (" + std::to_string(capacity) +
                         " lines) fit");
    }
    out.lines.resize(capacity);
    return out.lines;
}

}  // namespace

int main(int argc, char** argv) {
    using aumi::code;
    using aumi::ExitStatus;
    if (argc != 4) {
        std::fprintf(stderr, "Usage: aumi-mkguide USER_GUIDE PSI_REFERENCE OUTPUT\n");
        return code(ExitStatus::kUsage);
    }
    const std::string output = argv[3];
    try {
        std::vector<std::string> all = layoutDocument(argv[1], fmt::kUserGuide.pages());
        std::vector<std::string> ref = layoutDocument(argv[2], fmt::kPsiReference.pages());
        all.insert(all.end(), ref.begin(), ref.end());

        std::string bytes;
        bytes.reserve(all.size() * fmt::kLineBytes);
        for (size_t i = 0; i < all.size(); ++i) {
            // The hidden characters: the line number, then a blank.
            char number[24];
            std::snprintf(number, sizeof number, "%*zu ", fmt::kNumberWidth, i + 1);
            std::string text = all[i];
            text.resize(kWidth, ' ');
            bytes += number;
            bytes += text;
            bytes += "\r\n";
        }

        // Write beside the target and rename, so a failed build never leaves
        // a half-written AUMI.TXT that looks up to date.
        const std::string temp = output + ".tmp";
        FILE* out = std::fopen(temp.c_str(), "wb");
        if (!out) throw BuildError(temp + ": cannot create the file");
        bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
        ok = (std::fclose(out) == 0) && ok;
        if (!ok || std::rename(temp.c_str(), output.c_str()) != 0) {
            std::remove(temp.c_str());
            throw BuildError(output + ": cannot write the file");
        }
    } catch (const BuildError& e) {
        std::fprintf(stderr, "aumi-mkguide: %s\n", e.what());
        return code(ExitStatus::kFailed);
    }
    return code(ExitStatus::kOk);
}
