#include "run/results.h"

#include <string>

#include "core/numtext.h"
#include "platform/glyphs.h"
#include "platform/key.h"
#include "platform/palette.h"
#include "run/field.h"

namespace aumi::run {

namespace {

constexpr uint8_t kHalfBlock = glyph::kUpperHalfBlock;
constexpr uint8_t kLine = glyph::kHorizontal;

// A single-line box of inner width w and `inner` inner rows, with its title
// between 180 and 195 at column titleCol of the top row; colours as set.
void titledBox(App& app, int r, int c, int w, int inner, const std::string& title, int titleCol) {
    auto& s = app.scr;
    s.box(r, c, w, inner);
    s.locate(r, titleCol);
    s.print(glyph::text(glyph::kTitleLeft) + title + glyph::text(glyph::kTitleRight));
}

}  // namespace

int hitPercent(int hits, int targets) {
    if (targets <= 0) return 0;
    // Whole numbers: 100h/t is halfway exactly when 200h is an odd multiple of t.
    int num = 100 * hits;
    int whole = num / targets;
    int twiceRest = 2 * (num % targets);
    if (twiceRest > targets || (twiceRest == targets && whole % 2 == 1)) ++whole;
    return whole;
}

// The score box left of the field, and right of it the hit-scale panel with
// its two charts, one bar a box: Number (targets shown, hits in the box's
// fill colour) and Percent (hits per target, 100 % at 20 half blocks).
constexpr struct {
    int scoreTop = 8, scoreLeft = 5, scoreWidth = 14, scoreTitleColumn = 9, scoreTextColumn = 8;
    int scaleTop = 6, scaleLeft = 56, scaleWidth = 22, scaleInnerRows = 12, scaleTitleColumn = 62;
    int chartLeft = 57, chartWidth = 20, chartInnerRows = 4, barColumn = 58;
    int numberTop = 7, numberTitleColumn = 64;
    int percentTop = 13, percentTitleColumn = 63;
    int rightLabelEnd = 78;  // the last column of the right-hand scale labels
} kPanels;
// A full bar: the most targets of a box in Number, 100 % in Percent.
constexpr int kBarCells = 20;

void showResults(App& app, const RunCounters& rc) {
    auto& s = app.scr;

    s.color(pc::kLightCyan, pc::kBlack);
    titledBox(app, kPanels.scoreTop, kPanels.scoreLeft, kPanels.scoreWidth, 2, "Score",
              kPanels.scoreTitleColumn);
    s.foreground(pc::kBrightWhite);
    s.locate(kPanels.scoreTop + 1, kPanels.scoreTextColumn);
    s.print("HITS  :" + numberText(rc.hits));
    s.locate(kPanels.scoreTop + 2, kPanels.scoreTextColumn);
    s.print("TRIALS:" + numberText(count(app.settings.trials)));

    s.color(pc::kLightCyan, pc::kBlack);
    titledBox(app, kPanels.scaleTop, kPanels.scaleLeft, kPanels.scaleWidth, kPanels.scaleInnerRows,
              "Hit Scale", kPanels.scaleTitleColumn);

    s.color(pc::kCyan, pc::kBlack);
    titledBox(app, kPanels.numberTop, kPanels.chartLeft, kPanels.chartWidth, kPanels.chartInnerRows,
              "Number", kPanels.numberTitleColumn);
    int m = rc.targets[0];
    for (int n = 1; n < 4; ++n) {
        if (rc.targets[static_cast<size_t>(n)] > m) m = rc.targets[static_cast<size_t>(n)];
    }
    if (m > 0) {
        s.color(pc::kCyan, pc::kBlack);
        const int labelRow = kPanels.numberTop + kPanels.chartInnerRows + 1;
        s.locate(labelRow, kPanels.barColumn);
        s.print("0");
        std::string label = numStr(m).substr(1);
        s.locate(labelRow, kPanels.rightLabelEnd - (label.size() == 1 ? 1 : 2));
        s.print(label);
        for (int n = 1; n <= 4; ++n) {
            const auto& box = targetBox(n);
            int a = rc.boxHits[static_cast<size_t>(n - 1)] * kBarCells / m;
            int b = rc.targets[static_cast<size_t>(n - 1)] * kBarCells / m;
            s.color(box.fillColour, pc::kBlack);
            s.locate(kPanels.numberTop + n, kPanels.barColumn);
            s.repeat(kHalfBlock, a);
            s.foreground(box.frameColour);
            s.repeat(kLine, b - a);
        }
    }

    s.color(pc::kCyan, pc::kBlack);
    titledBox(app, kPanels.percentTop, kPanels.chartLeft, kPanels.chartWidth,
              kPanels.chartInnerRows, "Percent", kPanels.percentTitleColumn);
    const int percentLabelRow = kPanels.percentTop + kPanels.chartInnerRows + 1;
    s.locate(percentLabelRow, kPanels.barColumn);
    s.print("0");
    s.locate(percentLabelRow, kPanels.rightLabelEnd - 2);
    s.print("100");
    for (int n = 1; n <= 4; ++n) {
        int p = hitPercent(rc.boxHits[static_cast<size_t>(n - 1)],
                           rc.targets[static_cast<size_t>(n - 1)]);
        s.color(targetBox(n).fillColour, pc::kBlack);
        s.locate(kPanels.percentTop + n, kPanels.barColumn);
        s.repeat(kHalfBlock, p * kBarCells / 100);
    }
}

bool askRetrySave(App& app, const std::string& reason) {
    constexpr int kTop = 22, kLeft = 6, kInner = 68;
    auto& s = app.scr;
    using platform::kCols;
    using platform::kRows;
    std::array<platform::Cell, (kRows - kTop + 1) * kCols> under{};
    for (int r = kTop; r <= kRows; ++r) {
        for (int c = 1; c <= kCols; ++c)
            under[static_cast<size_t>((r - kTop) * kCols + c - 1)] = s.at(r, c);
    }

    std::string why = " " + reason;
    for (char& ch : why) {
        if (static_cast<unsigned char>(ch) < 32 || ch == 127) ch = ' ';
    }
    if (why.size() > static_cast<size_t>(kInner)) why.resize(static_cast<size_t>(kInner));

    s.color(pc::kBrightWhite, pc::kRed);
    titledBox(app, kTop, kLeft, kInner, 2, "Run not saved", kLeft + 4);
    s.locate(kTop + 1, kLeft + 1);
    s.print(why);
    s.color(pc::kYellow, pc::kRed);
    s.locate(kTop + 2, kLeft + 1);
    s.print(" [F1/Enter] Try again    [Esc] Give up: counted as a cut-off run");

    bool again = false;
    for (;;) {
        const platform::Key k = app.pf.waitKey();
        if (k == platform::keys::kF1 || k == platform::keys::kEnter) {
            again = true;
            break;
        }
        if (k == platform::keys::kEsc) break;
    }
    for (int r = kTop; r <= kRows; ++r) {
        for (int c = 1; c <= kCols; ++c)
            s.at(r, c) = under[static_cast<size_t>((r - kTop) * kCols + c - 1)];
    }
    return again;
}

// The "Press [Spacebar]" box over the bottom rows, centred under the field.
constexpr struct { int top = 23, left = 21, width = 36; } kReturnPrompt;

void waitForReturn(App& app) {
    auto& s = app.scr;
    setPromptColours(app);
    s.box(kReturnPrompt.top, kReturnPrompt.left, kReturnPrompt.width, 1);
    s.locate(kReturnPrompt.top + 1, kReturnPrompt.left + 1);
    s.print(" Press [Spacebar] to return to menu ");
    while (app.pf.waitKey() != platform::keys::kSpace) {
    }
}

}  // namespace aumi::run
