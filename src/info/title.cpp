#include "info/title.h"

#include <array>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/glyphs.h"
#include "platform/palette.h"

namespace aumi::info {

namespace {

using Rows = std::array<const char*, 5>;

// The logo: AUMI in double-line characters, one letter per cell on rows 7
// to 11. Each letter is given as rows of symbols mapped to code page 437 by
// logoChar(); every cell of a letter, blanks included, is drawn.
struct Letter {
    int col;
    Rows rows;
};

const std::array<Letter, 4> kLogo = {{
    {19, {"F-------7", "|       |", ">-------<", "|       |", "|       |"}},
    {31, {"|      |", "|      |", "|      |", "|      |", "L------J"}},
    {42, {"F---T---7", "|   |   |", "|   |   |", "|   |   |", "|   |   |"}},
    {54, {"---T--- ", "   |    ", "   |    ", "   |    ", "---^--- "}},
}};

char logoChar(char sym) {
    switch (sym) {
        case 'F':
            return static_cast<char>(201);
        case '7':
            return static_cast<char>(187);
        case '-':
            return static_cast<char>(205);
        case '|':
            return static_cast<char>(186);
        case '>':
            return static_cast<char>(204);
        case '<':
            return static_cast<char>(185);
        case 'T':
            return static_cast<char>(203);
        case '^':
            return static_cast<char>(202);
        case 'L':
            return static_cast<char>(200);
        case 'J':
            return static_cast<char>(188);
        default:
            return ' ';
    }
}

// The logo's row r (0-based) of a letter as code page 437 bytes.
std::string logoRow(const Letter& l, int r) {
    std::string s;
    const std::string_view src = l.rows[static_cast<size_t>(r)];
    for (char sym : src) s += logoChar(sym);
    return s;
}

void drawLogo(App& app) {
    for (const auto& l : kLogo) {
        for (int r = 0; r < 5; ++r) {
            app.scr.locate(7 + r, l.col);
            app.scr.print(logoRow(l, r));
        }
    }
}

// The full name "Aumiran", letter-spaced as written (capital A, the rest in
// lower case), divided over rows 16, 18 and 20 and each part centred in the
// box's 27 columns.
const std::array<const char*, 5> kName = {
    "           A u m           ",  //
    "                           ",  //
    "            i r            ",  //
    "                           ",  //
    "            a n            ",  //
};

const std::array<const char*, 11> kIntroduction = {
    "   Most parapsychologists hold that psychic, or psi, abilities exist",
    "in everyone. Whoever learns to recognise these innate talents can",
    "develop them further and put them to use in the situations of",
    "everyday life.",
    "   AUMI is one approach to finding and developing your psi abilities:",
    "an easy exercise in which you try, again and again, to use presumed",
    "psychic skills to guess the target colour that the computer selects",
    "at random.",
    "   AUMI keeps your scores and saves them automatically, so you can",
    "put all of your mental effort into the exercise, free of the",
    "distraction of keeping track of scores.",
};

// Where the opening picture's pillars and name box and the introduction
// page's text and prompt stand.
constexpr struct {
    int pillarTop = 6, pillarBottom = 12;
    int leftPillarColumn = 15, rightPillarColumn = 63, pillarWidth = 3;
    int nameBoxRow = 15, nameBoxColumn = 25, nameBoxWidth = 29, nameColumn = 27;
    int introColumn = 7;
    int promptRow = 23, promptColumn = 6, promptPadding = 25;
} kLayout;

void drawOpeningPicture(App& app) {
    auto& s = app.scr;
    s.color(pc::kBlue, pc::kBlack);
    struct ArchRow {
        int row, col, n;
        uint8_t ch;
    };
    constexpr uint8_t kArch = glyph::kUpperHalfBlock;
    constexpr uint8_t kLintel = glyph::kMediumShade;
    for (ArchRow a :
         {ArchRow{1, 34, 13, kArch}, ArchRow{2, 27, 27, kArch}, ArchRow{3, 22, 37, kArch},
          ArchRow{4, 18, 45, kArch}, ArchRow{5, 15, 51, kLintel}, ArchRow{13, 15, 51, kLintel}}) {
        s.locate(a.row, a.col);
        s.repeat(a.ch, a.n);
    }
    for (int row = kLayout.pillarTop; row <= kLayout.pillarBottom; ++row) {
        for (int col : {kLayout.leftPillarColumn, kLayout.rightPillarColumn}) {
            s.locate(row, col);
            s.repeat(glyph::kLeftHalfBlock, kLayout.pillarWidth);
        }
    }

    s.color(pc::kCyan, pc::kBlack);
    s.box(kLayout.nameBoxRow, kLayout.nameBoxColumn, kLayout.nameBoxWidth,
          static_cast<int>(kName.size()));

    s.foreground(pc::kLightRed);
    for (int i = 0; i < static_cast<int>(kName.size()); ++i) {
        s.locate(kLayout.nameBoxRow + 1 + i, kLayout.nameColumn);
        s.print(kName[static_cast<size_t>(i)]);
    }
}

// The flickering logo: a random colour per clock tick until a key is read
// or more than 9 seconds have passed. The key is discarded.
void animateLogo(App& app) {
    const double start = app.pf.timer();
    double lastDraw = start;
    for (;;) {
        int c = static_cast<int>(app.pf.rnd() * 15 + 1);
        bool key = !app.pf.readKey().none();
        if (c != 8) {
            // At most one colour change per clock tick: wait until the clock
            // has moved on from the reading of the previous drawing.
            app.pf.waitClock(lastDraw, 0);
            lastDraw = app.pf.timer();
            app.scr.color(c, pc::kBlack);
            drawLogo(app);
        }
        if (key || platform::elapsedSince(app.pf, start) > 9) return;
    }
}

void introductionPage(App& app) {
    auto& s = app.scr;
    s.color(pc::kCyan, pc::kBlack);
    s.clear();
    for (size_t i = 0; i < kIntroduction.size(); ++i) {
        s.locate(static_cast<int>(i) + 1, kLayout.introColumn);
        s.print(kIntroduction[i]);
    }
    // Any key ends the page; after more than 45 s without one the prompt
    // comes, and the page waits on for the key.
    if (!app.pf.waitKey(app.pf.timer(), 45).none()) return;
    s.color(pc::kLightCyan, pc::kBlue);
    s.locate(kLayout.promptRow, kLayout.promptColumn);
    s.repeat(' ', kLayout.promptPadding);
    s.print("PRESS ANY KEY TO BEGIN");
    s.repeat(' ', kLayout.promptPadding);
    (void)app.pf.waitKey();
}

}  // namespace

void titleScreen(App& app) {
    drawOpeningPicture(app);
    animateLogo(app);
    introductionPage(app);
}

}  // namespace aumi::info
