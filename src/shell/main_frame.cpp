#include "shell/main_frame.h"

#include "core/numtext.h"
#include "platform/glyphs.h"
#include "platform/palette.h"
#include "shell/menus.h"

namespace aumi::shell {

namespace {

constexpr char kMenuBar[] = "  AUMI  Mode  Trials  Options  Scores  Info  Exit";
constexpr char kStatusLabels[] = "Mode:          Trials:          Sound:";

// The frame's rows and columns: the menu bar on row 2 between two edge
// blocks, half-block rows above and below it and above the help line, the
// help line on row 24 (columns 2 to 79) and the status line on row 25.
constexpr struct {
    int topRow = 1, barRow = 2, shadowRow = 3, bottomRow = 23, helpRow = 24, statusRow = 25;
    int leftColumn = 1, rightColumn = 80, width = 80;
    int barColumn = 2, barPadding = 29;
    int helpColumn = 2, helpWidth = 78;
    int labelsColumn = 19, modeColumn = 25, trialsColumn = 41, soundColumn = 58;
} kFrame;

std::string spaces(int n) {
    return std::string(static_cast<size_t>(n > 0 ? n : 0), ' ');
}

}  // namespace

void menuTitles(App& app, const MenuState& ms) {
    for (const auto& m : menuTable()) {
        if (m.id == ms.currentMenu) {
            app.scr.color(pc::kBrightWhite, pc::kRed);
        } else {
            app.scr.color(pc::kBlack, pc::kCyan);
        }
        app.scr.locate(kFrame.barRow, m.titleColumn);
        app.scr.print(m.title);
    }
}

void statusValues(App& app) {
    const Settings& s = app.settings;
    app.scr.color(pc::kYellow, pc::kBlue);
    app.scr.locate(kFrame.statusRow, kFrame.modeColumn);
    app.scr.print(s.mode == Mode::kEsp ? "ESP" : "PK ");
    app.scr.locate(kFrame.statusRow, kFrame.trialsColumn);
    app.scr.print(numberText(count(s.trials)));
    app.scr.locate(kFrame.statusRow, kFrame.soundColumn);
    app.scr.print(s.sound ? "ON " : "OFF");
}

void mainFrame(App& app) {
    auto& scr = app.scr;
    scr.color(pc::kBlack, pc::kCyan);
    scr.locate(kFrame.barRow, kFrame.barColumn);
    scr.print(kMenuBar);
    scr.print(spaces(kFrame.barPadding));
    scr.color(pc::kBlue, pc::kBlack);
    scr.locate(kFrame.barRow, kFrame.leftColumn);
    scr.print(glyph::text(glyph::kFullBlock));
    scr.locate(kFrame.barRow, kFrame.rightColumn);
    scr.print(glyph::text(glyph::kFullBlock));
    scr.locate(kFrame.topRow, kFrame.leftColumn);
    scr.repeat(glyph::kLowerHalfBlock, kFrame.width);
    scr.locate(kFrame.shadowRow, kFrame.leftColumn);
    scr.repeat(glyph::kUpperHalfBlock, kFrame.width);
    scr.locate(kFrame.bottomRow, kFrame.leftColumn);
    scr.repeat(glyph::kLowerHalfBlock, kFrame.width);
    scr.locate(kFrame.statusRow, kFrame.leftColumn);
    scr.repeat(glyph::kFullBlock, kFrame.width);
    scr.locate(kFrame.helpRow, kFrame.leftColumn);
    scr.print(glyph::text(glyph::kFullBlock));
    scr.locate(kFrame.helpRow, kFrame.rightColumn);
    scr.print(glyph::text(glyph::kFullBlock));
    scr.color(pc::kCyan, pc::kBlack);
    scr.locate(kFrame.helpRow, kFrame.helpColumn);
    scr.repeat(glyph::kFullBlock, kFrame.helpWidth);
    scr.color(pc::kLightGrey, pc::kBlue);
    scr.locate(kFrame.statusRow, kFrame.labelsColumn);
    scr.print(kStatusLabels);
}

void drawRow3(App& app) {
    app.scr.color(pc::kBlue, pc::kBlack);
    app.scr.locate(kFrame.shadowRow, kFrame.leftColumn);
    app.scr.repeat(glyph::kUpperHalfBlock, kFrame.width);
}

void writeHelpLine(App& app, const std::string& text) {
    app.scr.color(pc::kBlack, pc::kCyan);
    app.scr.locate(kFrame.helpRow, kFrame.helpColumn);
    app.scr.print(text);
    app.scr.print(spaces(kFrame.helpWidth - static_cast<int>(text.size())));
}

}  // namespace aumi::shell
