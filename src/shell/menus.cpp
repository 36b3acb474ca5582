#include "shell/menus.h"

#include "info/guide.h"
#include "platform/glyphs.h"
#include "platform/key.h"
#include "platform/palette.h"
#include "review/form.h"
#include "review/viewer.h"
#include "run/field.h"
#include "run/run.h"
#include "shell/colour.h"
#include "shell/main_frame.h"

namespace aumi::shell {

namespace {

// The User Start confirmation box; true when the user pressed the space bar,
// false on Esc (or Ctrl-C, as in the menus). Every other key is ignored.
bool confirmUserStart(App& app) {
    // A box over the help and status rows, under the field.
    constexpr int kTop = 22, kLeft = 20, kWidth = 39;
    app.scr.color(pc::kLightGreen, pc::kBlack);
    app.scr.box(kTop, kLeft, kWidth, 2);
    app.scr.locate(kTop + 1, kLeft + 1);
    app.scr.print(" [Spacebar] to begin / [Esc] to return ");
    app.scr.foreground(pc::kBrightWhite);
    app.scr.locate(kTop + 2, kLeft + 1);
    app.scr.print("Note: Run cannot be canceled once begun");
    for (;;) {
        const platform::Key k = app.pf.waitKey();
        if (k == platform::keys::kSpace) return true;
        if (k == platform::keys::kEsc || k == platform::keys::kCtrlC) return false;
    }
}

// The field without the open menu, the result panels and the frame rows,
// as a run starts on it.
void clearForRun(App& app) {
    run::pulldownAreaRepaint(app);
    run::resultPanelRestore(app);
    run::frameRowCovering(app);
}

// The main screen again after a run.
AfterItem afterRun(App& app) {
    mainFrame(app);
    run::drawTargetBoxes(app);
    return AfterItem::kTitles;
}

AfterItem demoStart(App& app) {
    clearForRun(app);
    run::setPromptColours(app);
    app.scr.locate(24, 29);
    app.scr.print(" DEMO - Esc to cancel ");
    run::run(app, run::RunKind::kDemo);
    return afterRun(app);
}

AfterItem userStart(App& app) {
    clearForRun(app);
    const bool begin = confirmUserStart(app);
    run::frameRowCovering(app);
    if (begin) run::run(app, run::RunKind::kUser);
    return afterRun(app);
}

// A setting of the Mode or Trials menu, or the sound switch.
template <auto field, auto value>
AfterItem setSetting(App& app) {
    app.settings.*field = value;
    return AfterItem::kStatus;
}

// Sound on, with a short tone that says so.
constexpr double kSoundOnHz = 900;
constexpr double kSoundOnTicks = 0.4;

AfterItem soundOn(App& app) {
    app.settings.sound = true;
    app.pf.sound(kSoundOnHz, kSoundOnTicks);
    return AfterItem::kStatus;
}

// A colour chooser; the field is repainted only when the colour changed.
template <ColourTarget which>
AfterItem chooseColourItem(App& app) {
    Settings& s = app.settings;
    const Settings before = s;
    chooseColour(app, which, s.outsideColour, s.targetColour);
    run::pulldownAreaRepaint(app);
    if (s.outsideColour != before.outsideColour || s.targetColour != before.targetColour) {
        run::drawPlayingField(app);
        run::drawTargetBoxes(app);
    }
    return AfterItem::kTitles;
}

// The field again after a screen that covered it.
AfterItem fieldAgain(App& app) {
    run::drawPlayingField(app);
    run::drawTargetBoxes(app);
    return AfterItem::kTitles;
}

AfterItem viewScores(App& app) {
    drawRow3(app);
    review::scoreViewer(app, app.settings.trials, app.settings.mode);
    return fieldAgain(app);
}

AfterItem mailScores(App& app) {
    drawRow3(app);
    review::participantForm(app);
    return fieldAgain(app);
}

// One of the two guide documents, or the viewer's word that no guide file
// can be read.
template <info::GuideDocument doc>
AfterItem showGuide(App& app) {
    info::showGuideDocument(app, doc);
    drawRow3(app);
    app.scr.color(pc::kBlue, pc::kBlack);
    app.scr.locate(23, 1);
    app.scr.repeat(glyph::kLowerHalfBlock, 80);
    return fieldAgain(app);
}

}  // namespace

const std::vector<MenuDef>& menuTable() {
    static const std::vector<MenuDef> table = {
        {MenuId::kAumi,
         " AUMI ",
         'A',
         3,
         2,
         {{" F1  Demo Start ", " Executes a run without saving the score when finished", demoStart},
          {" F2  User Start ", " Executes a run, automatically saving the score when finished",
           userStart}}},
        {MenuId::kMode,
         " Mode ",
         'M',
         9,
         8,
         {{" F1  ESP ",
           " Permits the use of clairvoyance to determine randomly pre-selected colors",
           setSetting<&Settings::mode, Mode::kEsp>},
          {" F2  PK  ",
           " Permits the use of psychokinesis to influence simultaneous color selection",
           setSetting<&Settings::mode, Mode::kPk>}}},
        {MenuId::kTrials,
         " Trials ",
         'T',
         15,
         14,
         {{" F1  20 Per Run ", " Sets the number of attempts in one run (round)",
           setSetting<&Settings::trials, Trials::k20>},
          {" F2  30 Per Run ", " Sets the number of attempts in one run (round)",
           setSetting<&Settings::trials, Trials::k30>},
          {" F3  40 Per Run ", " Sets the number of attempts in one run (round)",
           setSetting<&Settings::trials, Trials::k40>}}},
        {MenuId::kOptions,
         " Options ",
         'O',
         23,
         22,
         {{" F1  Color 1   ", " Sets the color in the target area",
           chooseColourItem<ColourTarget::kTargetArea>},
          {" F2  Color 2   ", " Sets the color outside the target area",
           chooseColourItem<ColourTarget::kOutside>},
          {" F3  Sound On  ", " Turns sound feedback on  ", soundOn},
          {" F4  Sound Off ", " Turns sound feedback off ", setSetting<&Settings::sound, false>}}},
        {MenuId::kScores,
         " Scores ",
         'S',
         32,
         31,
         {{" F1  View  ", " Displays saved record of high scores and high score frequencies",
           viewScores},
          {" F2  Mail  ", " Prints scores in coded format for mail-in evaluation", mailScores}}},
        {MenuId::kInfo,
         " Info ",
         'I',
         40,
         39,
         {{" F1  User Guide    ", " Displays operating instructions and AUMI objectives",
           showGuide<info::GuideDocument::kUserGuide>},
          {" F2  Psi Reference ",
           " Displays text information regarding the field of parapsychology",
           showGuide<info::GuideDocument::kPsiReference>}}},
        {MenuId::kExit, " Exit ", '\0', 46, 0, {}},
    };
    return table;
}

const MenuDef& menuDef(MenuId id) {
    return menuTable()[static_cast<size_t>(static_cast<int>(id) - 1)];
}

}  // namespace aumi::shell
