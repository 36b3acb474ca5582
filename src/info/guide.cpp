#include "info/guide.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "platform/error.h"
#include "platform/keys.h"
#include "platform/numtext.h"

namespace aumi::info {

namespace {

constexpr int kRecordBytes = 76;  // 74 characters, CR, LF
constexpr int kFirstShown = 7;    // characters 7 to 74 of a line are shown
constexpr int kShownChars = 68;
constexpr int kPageLines = 19;

struct Document {
    int first;
    int last;
    int pageOffset;
};

constexpr Document kUserGuide{1, 513, 0};
constexpr Document kPsiReference{514, 1064, 27};

void drawFrame(App& app) {
    auto& s = app.scr;
    s.color(8, 7);
    s.box(3, 6, 68, 19, platform::Screen::Line::kDouble);
    s.locate(3, 60);
    s.print("\xB5ViewPage:   \xC6");
    s.locate(23, 52);
    s.print("\xB5[PgUp] [PgDn] [Esc]\xC6");
}

// The shown characters of line n (1-based). Whatever a shorter or damaged
// file lacks shows as blanks; a file that cannot be read any more shows
// blank lines rather than ending the program.
std::string shownText(platform::File& file, int n) {
    std::string text(kShownChars, ' ');
    try {
        const uint64_t from = static_cast<uint64_t>(n - 1) * kRecordBytes + (kFirstShown - 1);
        const uint64_t size = file.size();
        if (from < size) {
            size_t count = static_cast<size_t>(std::min<uint64_t>(kShownChars, size - from));
            file.read(from, text.data(), count);
        }
    } catch (const FatalError&) {
        return std::string(kShownChars, ' ');
    }
    return text;
}

// Draws the page from `top` and returns the number of the last line drawn.
int drawPage(App& app, platform::File& file, const Document& doc, int top) {
    auto& s = app.scr;
    s.color(0, 7);
    int last = top;
    int k = 0;
    for (int n = top; n <= doc.last && k < kPageLines; ++n, ++k) {
        // Written cell by cell: every byte is a glyph here, including the
        // codes that print() would take as cursor moves.
        const std::string text = shownText(file, n);
        for (int i = 0; i < kShownChars; ++i) {
            s.at(4 + k, kFirstShown + i) =
                platform::Cell{static_cast<uint8_t>(text[static_cast<size_t>(i)]),
                               static_cast<uint8_t>(s.fg()), static_cast<uint8_t>(s.bg())};
        }
        last = n;
    }
    const int page = last / kPageLines - doc.pageOffset;
    std::string number = numStr(page).substr(1) + " ";
    s.foreground(1);
    s.locate(3, 71);
    s.print(number.substr(0, 2));
    return last;
}

}  // namespace

void showGuideDocument(App& app, float item) {
    std::unique_ptr<platform::File> file = app.pf.openReadOnly(kGuideFileName);
    if (!file) return;  // vanished since the Info menu found it
    drawFrame(app);
    const Document& doc = item == 1 ? kUserGuide : kPsiReference;
    int top = doc.first;
    int lastDrawn = drawPage(app, *file, doc, top);
    for (;;) {
        const std::string k = app.pf.inkey();
        if (k == key::kEsc) return;  // the file closes with its handle
        if (k == key::kHome) {
            top = doc.first;
        } else if (k == key::kEnd) {
            top = doc.last - (kPageLines - 1);
        } else if (k == key::kPgUp && top > doc.first) {
            top -= kPageLines;
        } else if (k == key::kPgDn && lastDrawn < doc.last) {
            top += kPageLines;
        } else {
            continue;
        }
        lastDrawn = drawPage(app, *file, doc, top);
    }
}

}  // namespace aumi::info
