#include "run/results.h"

#include <string>

#include "core/numtext.h"
#include "platform/glyphs.h"
#include "platform/key.h"
#include "platform/palette.h"
#include "run/field.h"

namespace aumi::run {

namespace {

constexpr uint8_t kHalfBlock = 223;
constexpr uint8_t kLine = 196;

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

void showResults(App& app, const RunCounters& rc) {
    auto& s = app.scr;

    s.color(pc::kLightCyan, pc::kBlack);
    titledBox(app, 8, 5, 14, 2, "Score", 9);
    s.foreground(pc::kBrightWhite);
    s.locate(9, 8);
    s.print("HITS  :" + numberText(rc.hits));
    s.locate(10, 8);
    s.print("TRIALS:" + numberText(app.settings.trials));

    s.color(pc::kLightCyan, pc::kBlack);
    titledBox(app, 6, 56, 22, 12, "Hit Scale", 62);

    s.color(pc::kCyan, pc::kBlack);
    titledBox(app, 7, 57, 20, 4, "Number", 64);
    int m = rc.targets[0];
    for (int n = 1; n < 4; ++n) {
        if (rc.targets[static_cast<size_t>(n)] > m) m = rc.targets[static_cast<size_t>(n)];
    }
    if (m > 0) {
        s.color(pc::kCyan, pc::kBlack);
        s.locate(12, 58);
        s.print("0");
        std::string label = numStr(m).substr(1);
        s.locate(12, label.size() == 1 ? 77 : 76);
        s.print(label);
        for (int n = 1; n <= 4; ++n) {
            const auto& box = targetBox(n);
            int a = rc.boxHits[static_cast<size_t>(n - 1)] * 20 / m;
            int b = rc.targets[static_cast<size_t>(n - 1)] * 20 / m;
            s.color(box.fillColour, pc::kBlack);
            s.locate(7 + n, 58);
            s.repeat(kHalfBlock, a);
            s.foreground(box.frameColour);
            s.repeat(kLine, b - a);
        }
    }

    s.color(pc::kCyan, pc::kBlack);
    titledBox(app, 13, 57, 20, 4, "Percent", 63);
    s.locate(18, 58);
    s.print("0");
    s.locate(18, 76);
    s.print("100");
    for (int n = 1; n <= 4; ++n) {
        int p = hitPercent(rc.boxHits[static_cast<size_t>(n - 1)],
                           rc.targets[static_cast<size_t>(n - 1)]);
        s.color(targetBox(n).fillColour, 0);
        s.locate(13 + n, 58);
        s.repeat(kHalfBlock, p / 5);
    }
}

bool askRetrySave(App& app, const std::string& reason) {
    constexpr int kTop = 22, kLeft = 6, kInner = 68;
    auto& s = app.scr;
    std::array<platform::Cell, 4 * 80> under{};
    for (int r = kTop; r <= 25; ++r) {
        for (int c = 1; c <= 80; ++c)
            under[static_cast<size_t>((r - kTop) * 80 + c - 1)] = s.at(r, c);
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
        const platform::Key k = app.pf.readKey();
        if (k == platform::keys::kF1 || k == platform::keys::kEnter) {
            again = true;
            break;
        }
        if (k == platform::keys::kEsc) break;
    }
    for (int r = kTop; r <= 25; ++r) {
        for (int c = 1; c <= 80; ++c)
            s.at(r, c) = under[static_cast<size_t>((r - kTop) * 80 + c - 1)];
    }
    return again;
}

void waitForReturn(App& app) {
    auto& s = app.scr;
    setPromptColours(app);
    s.box(23, 21, 36, 1);
    s.locate(24, 22);
    s.print(" Press [Spacebar] to return to menu ");
    while (app.pf.readKey() != platform::keys::kSpace) {
    }
}

}  // namespace aumi::run
