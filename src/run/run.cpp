#include "run/run.h"

#include <cmath>
#include <span>

#include "core/error.h"
#include "core/numtext.h"
#include "platform/clock.h"
#include "platform/glyphs.h"
#include "platform/key.h"
#include "platform/palette.h"
#include "run/field.h"
#include "store/save.h"
#include "store/settings_block.h"

namespace aumi::run {

using platform::Key;
namespace keys = platform::keys;

namespace {

constexpr double kEndPauseSeconds = 0.35;

// The Ctrl-S status box on the left of the field, its prompt below it, and
// the outside area it covers (columns 2 to 23) restored when it closes.
constexpr struct {
    int top = 10, left = 5, width = 15, innerRows = 4;
    int titleColumn = 9, textColumn = 7;
    int promptRow = 17, promptColumn = 2, coveredWidth = 22;
} kStatusBox;

// The peek's one cell in the right-hand panel, in the target's colour.
constexpr int kPeekRow = 13;
constexpr int kPeekColumn = 67;

// The sounds of a guess, tone by tone (frequency in Hz, 0 for a pause;
// duration in clock ticks): two short high beeps for a hit, a low buzz and a
// lower blip for a miss.
struct GuessTone {
    int hz;
    double ticks;
};
constexpr int kPause = 0;
constexpr GuessTone kHitTones[] = {{1800, 1}, {kPause, 1}, {1800, 1}};
constexpr GuessTone kMissTones[] = {{127, 3}, {kPause, 1}, {80, 1}};

void playTones(App& app, std::span<const GuessTone> tones) {
    for (const GuessTone& t : tones) app.pf.sound(t.hz, t.ticks);
}

struct RunState {
    App& app;
    bool saving;
    Mode mode;
    int trials;  // the count of guesses
    RunCounters rc;
    int target = 0;
    bool peek = false;
    Feedback fb;
};

// Counts a guess against the current target, shows the target and sounds the
// result; in ESP mode the next target is drawn at once.
void scoreGuess(RunState& st) {
    App& app = st.app;
    auto& fb = st.fb;
    st.rc.trialsDone += 1;
    fb.frameColour = kFrameFirst - 1;
    fb.target = st.target;
    showTarget(app, st.target);
    auto i = static_cast<size_t>(st.target - 1);
    st.rc.targets[i] += 1;
    const bool sound = app.settings.sound;
    if (fb.chosen == fb.target) {
        st.rc.hits += 1;
        st.rc.boxHits[i] += 1;
        if (sound) playTones(app, kHitTones);
    } else if (sound) {
        playTones(app, kMissTones);
    }
    if (st.mode == Mode::kEsp) st.target = drawTarget(app);
}

void guess(RunState& st, int n) {
    App& app = st.app;
    st.fb.lastBoxRedraw = drawTargetBoxes(app);
    st.fb.chosen = n;
    const int target = st.target;
    const int hitsBefore = st.rc.hits;
    scoreGuess(st);
    if (st.saving) app.record.trial(st.rc.trialsDone, target, n, st.rc.hits > hitsBefore);
    st.fb.active = true;
}

// The modal status box of Ctrl-S: nothing else runs until a Space.
void statusBox(RunState& st) {
    App& app = st.app;
    auto& s = app.scr;
    s.color(pc::kCyan, pc::kBlack);
    s.box(kStatusBox.top, kStatusBox.left, kStatusBox.width, kStatusBox.innerRows);
    s.locate(kStatusBox.top, kStatusBox.titleColumn);
    s.print(glyph::text(glyph::kTitleLeft) + "Status" + glyph::text(glyph::kTitleRight));

    s.color(pc::kLightGrey, pc::kBlack);
    s.locate(kStatusBox.top + 1, kStatusBox.textColumn);
    s.print("TRIALS:" + numberText(st.trials));
    s.locate(kStatusBox.top + 2, kStatusBox.textColumn);
    s.print("REMAINING:" + numberText(st.trials - st.rc.trialsDone));
    s.locate(kStatusBox.top + 3, kStatusBox.textColumn);
    s.print("HITS:" + numberText(st.rc.hits));
    s.locate(kStatusBox.top + 4, kStatusBox.textColumn);
    s.print("MODE: " + std::string(modeName(st.mode)));

    setPromptColours(app);
    s.locate(kStatusBox.promptRow, kStatusBox.promptColumn);
    s.print(" [Spacebar] to return ");

    while (app.pf.waitKey() != keys::kSpace) {
    }
    for (int r = kStatusBox.top; r <= kStatusBox.promptRow; ++r) {
        writeOutsideFill(app, r, kStatusBox.promptColumn, kStatusBox.coveredWidth);
    }
}

// Marks the user run as under way: the guard set on disk, durably, before
// the first guess. A guard found set already (the last run's save was given
// up) counts that run as cut off in the same write.
void setRunGuard(App& app) {
    if (app.settings.runGuard == RunGuard::kSet) {
        store::countCutOffRun(*app.dat, RunGuard::kSet);
    } else {
        store::writeRunGuard(*app.dat, RunGuard::kSet);
    }
    app.settings.runGuard = RunGuard::kSet;
    app.dat->makeDurable();
}

}  // namespace

int drawTarget(App& app) {
    return static_cast<int>(std::floor(app.pf.rnd() * 4)) + 1;
}

int boxForKey(platform::Key k) {
    if (k == keys::kUp || k == Key::character('8')) return 1;
    if (k == keys::kDown || k == Key::character('5') || k == Key::character('2')) return 4;
    if (k == keys::kLeft || k == Key::character('4')) return 2;
    if (k == keys::kRight || k == Key::character('6')) return 3;
    return 0;
}

void run(App& app, RunKind kind) {
    const Settings& set = app.settings;
    RunState st{app, kind == RunKind::kUser, set.mode, count(set.trials), {}, 0, false, {}};
    auto& fb = st.fb;

    if (st.saving) {
        // The guard is written whole, whatever signal comes, and into the
        // file at the name AUMI.DAT; a file put there meanwhile has its own
        // guard.
        platform::EndingSignalsHeld held(app.pf);
        if (app.dat->followName() == platform::File::NameCheck::kMoved) {
            app.settings.runGuard = store::readRunGuard(*app.dat);
        }
        app.record.open(*app.dat, set.mode, set.trials);
        setRunGuard(app);
        app.record.beginRun(set.mode, set.trials);
    }

    fb.lastBoxRedraw = drawTargetBoxes(app);
    fb.active = false;
    if (st.mode == Mode::kEsp) st.target = drawTarget(app);

    // The pass after a key (or the one that starts the run) goes on at once,
    // so that what it draws (the peek's marker, a PK target) shows while the
    // next pass waits. Then a pass comes at every key, and at every tick
    // while the screen changes with the clock: the feedback's frame, and the
    // PK peek, which shows a new draw at every tick (even one of the colour
    // before).
    bool afterKey = true;
    while (st.rc.trialsDone < st.trials) {
        if (fb.active) drawSelectionFrame(app, fb);
        const bool everyTick = fb.active || (st.mode == Mode::kPk && st.peek);
        const platform::Key k = afterKey    ? app.pf.readKey()
                                : everyTick ? app.pf.waitKeyOrTick()
                                            : app.pf.waitKey();
        afterKey = !k.none();
        // In PK mode the target is drawn right after the key read, so the
        // one that counts is drawn in the pass that reads the guess.
        if (st.mode == Mode::kPk) st.target = drawTarget(app);
        if (st.peek) {
            app.scr.color(targetBox(st.target).fillColour, 0);
            app.scr.locate(kPeekRow, kPeekColumn);
            app.scr.repeat(glyph::kFullBlock, 1);
        }
        if (k == keys::kEsc) {
            if (!st.saving) {
                resultPanelRestore(app);
                return;
            }
        } else if (k == keys::kCtrlP) {
            if (!st.saving) {
                if (st.peek) resultPanelRestore(app);
                st.peek = !st.peek;
            }
        } else if (k == keys::kCtrlS) {
            if (!fb.active) statusBox(st);
        } else if (int n = boxForKey(k); n != 0) {
            guess(st, n);
        }
    }

    // End pause: the last guess's feedback goes on for more than 0.35 s.
    const double pauseStart = app.pf.timer();
    for (;;) {
        drawSelectionFrame(app, fb);
        if (platform::elapsedSince(app.pf, pauseStart) > kEndPauseSeconds) break;
        app.pf.waitTick();
    }

    showResults(app, st.rc);

    if (st.saving) {
        // A save that fails does not cost the run: the result stays on the
        // screen and the player may try again, or give up and leave the
        // guard at -1 so the run is counted as cut off.
        store::RunSave save(*app.dat, store::savedRun(app.pf.date(), st.rc.hits, set));
        for (;;) {
            try {
                // A signal that ends the program waits until the save is
                // whole (or written back), then acts.
                platform::EndingSignalsHeld held(app.pf);
                save.attempt();
                app.settings.runGuard = RunGuard::kClear;
                app.record.saved(st.rc.hits, save.runNumber());
                break;
            } catch (const FileError& e) {
                if (!askRetrySave(app, e.what())) {
                    app.record.notSaved(st.rc.hits);
                    break;
                }
            }
        }
    }

    waitForReturn(app);
}

}  // namespace aumi::run
