// How each screen waits when nothing happens: screens that nothing but a key
// can change wait for the key alone; screens the clock drives keep the tick.
// Counted on the headless backend, whose waits are the terminal's.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "info/guide.h"
#include "info/title.h"
#include "platform/key.h"
#include "review/form.h"
#include "review/viewer.h"
#include "run/run.h"
#include "shell/colour.h"
#include "shell_support.h"

namespace key = aumi::platform::keys;

namespace aumi::testing {
namespace {

struct Screen {
    const char* name;
    std::function<void(ShellFixture&)> open;
    bool pureKeyWait;  // nothing on it can change until a key comes
};

void openMenus(ShellFixture& f) {
    run::drawPlayingField(f.app);
    shell::mainFrame(f.app);
    run::drawTargetBoxes(f.app);
    shell::menuLoop(f.app, f.menu);
}

// Opens the screen and leaves it alone for 60 idle ticks.
void idleOn(ShellFixture& f, const Screen& s) {
    f.pf.idleLimit = 60;
    try {
        s.open(f);
    } catch (const platform::ScriptEnd&) {
    }
}

TEST(IdleWaits, KeyOnlyScreensWaitForTheKeyClockScreensKeepTheTick) {
    const Screen screens[] = {
        {"menus", [](ShellFixture& f) { openMenus(f); }, true},
        {"colour chooser",
         [](ShellFixture& f) {
             auto& s = f.app.settings;
             shell::chooseColour(f.app, shell::ColourTarget::kTargetArea, s.outsideColour,
                                 s.targetColour);
         },
         true},
        {"score viewer",
         [](ShellFixture& f) { review::scoreViewer(f.app, Trials::k20, Mode::kEsp); }, true},
        {"participant form", [](ShellFixture& f) { review::participantForm(f.app); }, true},
        {"guide viewer",
         [](ShellFixture& f) {
             f.pf.files["AUMI.TXT"] = std::vector<uint8_t>(76 * 1100, ' ');
             info::showGuideDocument(f.app, info::GuideDocument::kUserGuide);
         },
         true},
        {"run waiting for a guess", [](ShellFixture& f) { run::run(f.app, run::RunKind::kDemo); },
         true},
        {"title screen", [](ShellFixture& f) { info::titleScreen(f.app); }, false},
        {"run feedback",
         [](ShellFixture& f) {
             f.pf.type(key::kUp);
             f.pf.idleLimit = 15;  // within the feedback's 1.5 s
             run::run(f.app, run::RunKind::kDemo);
         },
         false},
    };
    for (const auto& s : screens) {
        SCOPED_TRACE(s.name);
        ShellFixture f;
        idleOn(f, s);
        ASSERT_GE(f.pf.emptyPolls, 10);
        EXPECT_EQ(f.pf.spinTicks, 0) << "a loop that never waits";
        if (s.pureKeyWait) {
            // At most one idle tick in a wait that the clock may end.
            EXPECT_LE(f.pf.tickWaits, 1);
            EXPECT_GE(f.pf.keyWaits, f.pf.emptyPolls - 2);
        } else {
            EXPECT_EQ(f.pf.keyWaits, 0);
        }
    }
}

TEST(IdleWaits, AKeyShowsAtOnceAndAChangingScreenKeepsTheTick) {
    ShellFixture f;
    // Moving through the menus: after each key the menus redraw and sleep
    // until the next key.
    for (int i = 1; i <= 3; ++i) f.pf.typeAfter(i * 0.5, i == 2 ? key::kRight : key::kDown);
    f.pf.idleLimit = 30;
    EXPECT_THROW(openMenus(f), platform::ScriptEnd);
    // One sleep for each key and one after the last, each for a key alone.
    EXPECT_LE(f.pf.tickWaits, 2);
    EXPECT_EQ(f.pf.keyWaits, f.pf.emptyPolls);
    EXPECT_EQ(f.pf.sleeps, 4);
    EXPECT_EQ(menuNumber(f.menu), 2);

    // A PK demo run with the peek on changes the marker on every pass.
    ShellFixture pk;
    pk.app.settings.mode = Mode::kPk;
    pk.pf.type(key::kCtrlP);
    pk.pf.idleLimit = 40;
    EXPECT_THROW(run::run(pk.app, run::RunKind::kDemo), platform::ScriptEnd);
    EXPECT_GE(pk.pf.tickWaits, 30);
    EXPECT_EQ(pk.pf.keyWaits, 0);
}

}  // namespace
}  // namespace aumi::testing
