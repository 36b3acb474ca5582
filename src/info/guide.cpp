#include "info/guide.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/numtext.h"
#include "info/guide_format.h"
#include "platform/glyphs.h"
#include "platform/key.h"
#include "platform/palette.h"

namespace aumi::info {

namespace {

using guide_format::Document;
using guide_format::kFirstShown;
using guide_format::kPageLines;
using guide_format::kShownChars;

// Where the viewer draws: a double-line frame whose inside holds one page,
// a file line to a row, with two labels set into the frame's lines.
struct Layout {
    int frameTop;
    int frameLeft;
    int firstTextRow;      // a page's first line
    int textColumn;        // a line's first shown character
    int pageLabelColumn;   // "ViewPage:" on the top line
    int pageNumberColumn;  // the two cells after "ViewPage:"
    int keysRow;           // the key help on the bottom line
    int keysColumn;
};
constexpr Layout kLayout{.frameTop = 3,
                         .frameLeft = 6,
                         .firstTextRow = 4,
                         .textColumn = 7,
                         .pageLabelColumn = 60,
                         .pageNumberColumn = 71,
                         .keysRow = 23,
                         .keysColumn = 52};

void drawFrame(App& app) {
    auto& s = app.scr;
    s.color(pc::kDarkGrey, pc::kLightGrey);
    s.box(kLayout.frameTop, kLayout.frameLeft, kShownChars, kPageLines,
          platform::Screen::Line::kDouble);
    s.locate(kLayout.frameTop, kLayout.pageLabelColumn);
    s.print(glyph::label("ViewPage:   "));
    s.locate(kLayout.keysRow, kLayout.keysColumn);
    s.print(glyph::label("[PgUp] [PgDn] [Esc]"));
}

// The shown characters of line n (1-based). Whatever a shorter or damaged
// file lacks shows as blanks; a file that cannot be read any more shows
// blank lines rather than ending the program.
std::string shownText(platform::File& file, int n) {
    std::string text(kShownChars, ' ');
    try {
        const uint64_t from =
            static_cast<uint64_t>(n - 1) * guide_format::kLineBytes + (kFirstShown - 1);
        const uint64_t size = file.size();
        if (from < size) {
            size_t count = static_cast<size_t>(std::min<uint64_t>(kShownChars, size - from));
            file.read(from, text.data(), count);
        }
    } catch (const FileError&) {
        return std::string(kShownChars, ' ');
    }
    return text;
}

// Draws the page from `top` and returns the number of the last line drawn.
int drawPage(App& app, platform::File& file, const Document& doc, int top) {
    auto& s = app.scr;
    s.color(pc::kBlack, pc::kLightGrey);
    int last = top;
    int k = 0;
    for (int n = top; n <= doc.last && k < kPageLines; ++n, ++k) {
        // Written cell by cell: every byte is a glyph here, including the
        // codes that print() would take as cursor moves.
        const std::string text = shownText(file, n);
        for (int i = 0; i < kShownChars; ++i) {
            s.at(kLayout.firstTextRow + k, kLayout.textColumn + i) =
                platform::Cell{static_cast<uint8_t>(text[static_cast<size_t>(i)]),
                               static_cast<uint8_t>(s.fg()), static_cast<uint8_t>(s.bg())};
        }
        last = n;
    }
    const int page = last / kPageLines - doc.pageOffset;
    std::string number = numStr(page).substr(1) + " ";
    s.foreground(pc::kBlue);
    s.locate(kLayout.frameTop, kLayout.pageNumberColumn);
    s.print(number.substr(0, 2));
    return last;
}

// Text in lines of at most `width` characters, broken between words; a
// word longer than a line (a long folder name) is cut across lines.
std::vector<std::string> wrap(const std::string& text, size_t width) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            lines.push_back(line);
            line.clear();
        }
        while (word.size() > width - line.size()) {
            lines.push_back(line + word.substr(0, width - line.size()));
            word.erase(0, width - line.size());
            line.clear();
        }
        if (!line.empty()) line += ' ';
        line += word;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// Where no guide file opens: what was looked for and where, in the page's
// place, with a margin inside the frame.
void drawNoGuide(App& app) {
    constexpr int kMargin = 2;
    const std::string text = "The guide cannot be shown: the file " + kGuideFileName +
                             " is neither in this folder nor in " + guideDataFolder() +
                             ", or it cannot be read there.";
    const auto lines = wrap(text, kShownChars - 2 * kMargin);
    auto& s = app.scr;
    s.color(pc::kBlack, pc::kLightGrey);
    for (size_t i = 0; i < lines.size() && i + 2 < static_cast<size_t>(kPageLines); ++i) {
        s.locate(kLayout.firstTextRow + 1 + static_cast<int>(i), kLayout.textColumn + kMargin);
        s.print(lines[i]);
    }
}

}  // namespace

void showGuideDocument(App& app, GuideDocument which) {
    std::unique_ptr<platform::File> file;
    for (const std::string& place : guidePlaces()) {
        file = app.pf.openReadOnly(place);
        if (file) break;
    }
    drawFrame(app);
    if (!file) {
        drawNoGuide(app);
        while (app.pf.waitKey() != platform::keys::kEsc) {
        }
        return;
    }
    const Document& doc =
        which == GuideDocument::kUserGuide ? guide_format::kUserGuide : guide_format::kPsiReference;
    int top = doc.first;
    int lastDrawn = drawPage(app, *file, doc, top);
    for (;;) {
        const platform::Key k = app.pf.waitKey();
        if (k == platform::keys::kEsc) return;  // the file closes with its handle
        if (k == platform::keys::kHome) {
            top = doc.first;
        } else if (k == platform::keys::kEnd) {
            top = doc.last - (kPageLines - 1);
        } else if (k == platform::keys::kPgUp && top > doc.first) {
            top -= kPageLines;
        } else if (k == platform::keys::kPgDn && lastDrawn < doc.last) {
            top += kPageLines;
        } else {
            continue;
        }
        lastDrawn = drawPage(app, *file, doc, top);
    }
}

}  // namespace aumi::info
