#include "review/viewer.h"

#include <string>

#include "core/numtext.h"
#include "platform/glyphs.h"
#include "platform/palette.h"
#include "review/values.h"
#include "store/datafile.h"

namespace aumi::review {

namespace {

// One list of the viewer, by its trials count, and its columns.
struct Section {
    Trials trials;
    int labelColumn;   // the title's label, set into the frame's top line
    int titleColumn;   // "20 TRIALS"
    int headerColumn;  // the column headings and the frequency heading
    int rowColumn;     // the score rows and the first column of frequencies
};

constexpr Section kSections[] = {
    {.trials = Trials::k20,
     .labelColumn = 12,
     .titleColumn = 14,
     .headerColumn = 9,
     .rowColumn = 10},
    {.trials = Trials::k30,
     .labelColumn = 35,
     .titleColumn = 37,
     .headerColumn = 32,
     .rowColumn = 33},
    {.trials = Trials::k40,
     .labelColumn = 58,
     .titleColumn = 60,
     .headerColumn = 55,
     .rowColumn = 56},
};

// The frame and its rows: titles on the top line, column headings on the
// rule below it, ten score rows, a rule with the frequency heading, five
// rows of frequencies, and the prompt on the bottom line.
struct Layout {
    int frameLeft;
    int frameInner;  // columns between the two sides
    int topRow;
    int headerRow;
    int firstScoreRow;
    int dividerRow;
    int bottomRow;
    int titleLabelWidth;    // blanks inside a title's label
    int secondFrequencies;  // offset of the second column of frequencies
    int promptColumn;
    int promptLabelWidth;
};
constexpr Layout kLayout{.frameLeft = 8,
                         .frameInner = 64,
                         .topRow = 4,
                         .headerRow = 5,
                         .firstScoreRow = 6,
                         .dividerRow = 16,
                         .bottomRow = 22,
                         .titleLabelWidth = 11,
                         .secondFrequencies = 9,
                         .promptColumn = 28,
                         .promptLabelWidth = 25};

constexpr int kMaxEntries = 9;
constexpr int kEntriesPerColumn = 5;

// A row of the frame: left character, the fill across the inside, right
// character.
void frameRow(App& app, int row, uint8_t left, uint8_t fill, uint8_t right) {
    app.scr.locate(row, kLayout.frameLeft);
    app.scr.repeat(left, 1);
    app.scr.repeat(fill, kLayout.frameInner);
    app.scr.repeat(right, 1);
}

void drawFrame(App& app) {
    using namespace glyph;
    auto& s = app.scr;
    s.color(pc::kBlack, pc::kCyan);
    frameRow(app, kLayout.topRow, kDoubleTopLeft, kDoubleHorizontal, kDoubleTopRight);
    for (const Section& sec : kSections) {
        s.locate(kLayout.topRow, sec.labelColumn);
        s.print(label(std::string(kLayout.titleLabelWidth, ' ')));
    }
    frameRow(app, kLayout.headerRow, kJunctionLeft, kHorizontal, kJunctionRight);
    for (int row = kLayout.firstScoreRow; row < kLayout.bottomRow; ++row)
        frameRow(app, row, kDoubleVertical, ' ', kDoubleVertical);
    frameRow(app, kLayout.bottomRow, kDoubleBottomLeft, kDoubleHorizontal, kDoubleBottomRight);
    frameRow(app, kLayout.dividerRow, kJunctionLeft, kHorizontal, kJunctionRight);
}

// The cursor to the n-th place (1-based) of a section's frequencies: five
// down the first column under the divider, then down the second.
void locateFrequency(platform::Screen& s, const Section& sec, int n) {
    if (n <= kEntriesPerColumn) {
        s.locate(kLayout.dividerRow + n, sec.rowColumn);
    } else {
        s.locate(kLayout.dividerRow + n - kEntriesPerColumn,
                 sec.rowColumn + kLayout.secondFrequencies);
    }
}

void drawScoreRows(App& app, const Section& sec, bool active) {
    auto& s = app.scr;
    auto& dat = *app.dat;
    int first = store::listBase(sec.trials);
    for (int j = 0; j < store::kTopTen; ++j) {
        store::ScoreRecord r = dat.record(first + j);
        if (checkedScore(r.score, "a saved score") == -1) continue;
        s.locate(kLayout.firstScoreRow + j, sec.rowColumn);
        s.foreground(active ? pc::kBrightWhite : pc::kDarkGrey);
        s.print(formatUsing(r.score, "##  "));
        s.foreground(active ? pc::kBlack : pc::kDarkGrey);
        s.print(twoDigits(r.month) + "/" + twoDigits(r.day) + "/" + twoDigits(r.year));
        s.print("  ");
        s.print(r.mode == 0 ? "ESP" : "PK ");
    }
}

void drawFrequencies(App& app, const Section& sec, bool active, Mode mode) {
    auto& s = app.scr;
    auto& dat = *app.dat;
    const int base = store::frequencyBase(sec.trials, mode);
    const int trials = count(sec.trials);
    int shown = 0;
    for (int score = trials; score >= 0 && shown < kMaxEntries; --score) {
        float f = checkedCount(dat.cell(base + score), "a score frequency");
        if (f == 0) continue;
        ++shown;
        locateFrequency(s, sec, shown);
        s.foreground(active ? pc::kLightCyan : pc::kDarkGrey);
        std::string num = " " + numStr(score);
        s.print(num.substr(num.size() - 2) + ":");
        s.foreground(active ? pc::kBlack : pc::kDarkGrey);
        s.print(numStr(f));
    }

    // The total, in the place after the last entry, counts every run of the
    // table, shown entries or not.
    locateFrequency(s, sec, shown + 1);
    s.foreground(active ? pc::kBlack : pc::kDarkGrey);
    float total = 0;
    for (int score = 0; score <= trials; ++score) {
        total += checkedCount(dat.cell(base + score), "a score frequency");
    }
    if (shown > 0) s.print(" T:" + numberText(total));
}

}  // namespace

void scoreViewer(App& app, Trials trials, Mode mode) {
    auto& s = app.scr;
    drawFrame(app);

    for (const Section& sec : kSections) {
        s.locate(kLayout.topRow, sec.titleColumn);
        s.foreground(sec.trials == trials ? pc::kBrightWhite : pc::kDarkGrey);
        s.print(std::to_string(count(sec.trials)) + " TRIALS");
    }

    for (const Section& sec : kSections) {
        if (sec.trials != trials) continue;
        s.locate(kLayout.headerRow, sec.headerColumn);
        s.foreground(pc::kBrightWhite);
        s.print("Score");
        s.foreground(pc::kBlack);
        s.repeat(glyph::kHorizontal, 2);
        s.print("Date");
        s.repeat(glyph::kHorizontal, 3);
        s.print("Mode");
        s.locate(kLayout.dividerRow, sec.headerColumn + 2);
        s.foreground(pc::kLightCyan);
        s.print(mode == Mode::kEsp ? "ESP " : "PK ");
        s.print("Score: ");
        s.foreground(pc::kBlack);
        s.print("Freq");
    }

    for (const Section& sec : kSections) {
        bool active = sec.trials == trials;
        drawScoreRows(app, sec, active);
        drawFrequencies(app, sec, active, mode);
    }

    s.foreground(pc::kBlack);
    s.locate(kLayout.bottomRow, kLayout.promptColumn);
    s.print(glyph::label(std::string(kLayout.promptLabelWidth, ' ')));
    s.foreground(pc::kBlue);
    s.locate(kLayout.bottomRow, kLayout.promptColumn + 1);
    s.print("Press any key to continue");

    // Any key; an extended key comes whole, so nothing of it is left for
    // the menu.
    (void)app.pf.waitKey();
}

}  // namespace aumi::review
