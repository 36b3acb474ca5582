#include "shell/colour.h"

#include <string>
#include <type_traits>

#include "platform/glyphs.h"
#include "platform/key.h"
#include "platform/palette.h"
#include "run/field.h"

namespace aumi::shell {

namespace {

constexpr int kPreviewWidth = 16;

// The chooser's box over the outside area left of the pull-down menus: a
// preview strip and, right of it, a marker for the end of the range reached.
constexpr struct { int top = 6, left = 3, row = 7, previewColumn = 4, markerColumn = 20; } kChooser;

void showWorkingColour(App& app, bool outside, int c, int limit) {
    app.scr.locate(kChooser.row, kChooser.previewColumn);
    if (outside) {
        const auto fill = run::outsideFill(OutsideColour::of(c));
        app.scr.color(fill.colour, pc::kBlack);
        app.scr.repeat(fill.ch, kPreviewWidth);
    } else {
        app.scr.color(c, pc::kBlack);
        app.scr.repeat(glyph::kFullBlock, kPreviewWidth);
    }
    const uint8_t marker = c == limit ? glyph::kUpArrow
                           : c == 0   ? glyph::kDownArrow
                                      : glyph::kUpDownArrow;
    app.scr.color(pc::kCyan, pc::kBlack);
    app.scr.locate(kChooser.row, kChooser.markerColumn);
    app.scr.repeat(marker, 1);
}

// The chooser on one colour: the working colour starts at the colour's
// value and replaces it on Enter.
template <typename Colour>
void choose(App& app, Colour& edited) {
    const bool outside = std::is_same_v<Colour, OutsideColour>;
    const int limit = Colour::kLast;
    int c = edited.value();

    app.scr.color(pc::kCyan, pc::kBlack);
    app.scr.box(kChooser.top, kChooser.left, kPreviewWidth, 1);
    showWorkingColour(app, outside, c, limit);

    for (;;) {
        const platform::Key k = app.pf.waitKey();
        if (k == platform::keys::kEsc) return;
        if (k == platform::keys::kEnter) {
            edited = Colour::of(c);
            return;
        }
        if (k == platform::keys::kUp && c > 0) {
            --c;
            showWorkingColour(app, outside, c, limit);
        } else if (k == platform::keys::kDown && c < limit) {
            ++c;
            showWorkingColour(app, outside, c, limit);
        }
    }
}

}  // namespace

void chooseColour(App& app, ColourTarget which, OutsideColour& outsideColour,
                  TargetColour& targetColour) {
    if (which == ColourTarget::kOutside) {
        choose(app, outsideColour);
    } else {
        choose(app, targetColour);
    }
}

}  // namespace aumi::shell
