#include "review/viewer.h"

#include <string>

#include "platform/numtext.h"
#include "review/values.h"
#include "store/datafile.h"

namespace aumi::review {

namespace {

struct Section {
    int trials;
    int rowColumn;
    int headerColumn;
    int titleColumn;
};

constexpr Section kSections[] = {
    {20, 10, 9, 14},
    {30, 33, 32, 37},
    {40, 56, 55, 60},
};

constexpr int kLeft = 8;
constexpr int kInner = 64;
constexpr int kMaxEntries = 9;

// A row of the frame: left character, 64 fill characters, right character.
void frameRow(App& app, int row, uint8_t left, uint8_t fill, uint8_t right) {
    app.scr.locate(row, kLeft);
    app.scr.repeat(left, 1);
    app.scr.repeat(fill, kInner);
    app.scr.repeat(right, 1);
}

void drawFrame(App& app) {
    auto& s = app.scr;
    s.color(0, 3);
    frameRow(app, 4, 201, 205, 187);
    for (int col : {12, 35, 58}) {
        s.locate(4, col);
        s.repeat(181, 1);
        s.repeat(' ', 11);
        s.repeat(198, 1);
    }
    frameRow(app, 5, 199, 196, 182);
    for (int row = 6; row <= 21; ++row) frameRow(app, row, 186, ' ', 186);
    frameRow(app, 22, 200, 205, 188);
    frameRow(app, 16, 199, 196, 182);
}

void drawScoreRows(App& app, const Section& sec, bool active) {
    auto& s = app.scr;
    auto& dat = *app.dat;
    int first = store::listBase(sec.trials);
    for (int j = 0; j < store::kTopTen; ++j) {
        store::ScoreRecord r = dat.record(first + j);
        if (checkedScore(r.score, "a saved score") == -1) continue;
        s.locate(6 + j, sec.rowColumn);
        s.foreground(active ? 15 : 8);
        s.print(formatUsing(r.score, "##  "));
        s.foreground(active ? 0 : 8);
        s.print(twoDigits(r.month) + "/" + twoDigits(r.day) + "/" + twoDigits(r.year));
        s.print("  ");
        s.print(r.mode == 0 ? "ESP" : "PK ");
    }
}

void drawFrequencies(App& app, const Section& sec, bool active, float mode) {
    auto& s = app.scr;
    auto& dat = *app.dat;
    int base = store::frequencyBase(sec.trials, mode);
    int count = 0;
    for (int score = sec.trials; score >= 0 && count < kMaxEntries; --score) {
        float f = checkedCount(dat.cell(base + score), "a score frequency");
        if (f == 0) continue;
        ++count;
        if (count <= 5) {
            s.locate(16 + count, sec.rowColumn);
        } else {
            s.locate(11 + count, sec.rowColumn + 9);
        }
        s.foreground(active ? 11 : 8);
        std::string num = " " + numStr(score);
        s.print(num.substr(num.size() - 2) + ":");
        s.foreground(active ? 0 : 8);
        s.print(numStr(f));
    }

    // The total counts every run of the table, shown entries or not.
    if (count < 5) {
        s.locate(count + 17, sec.rowColumn);
    } else {
        s.locate(count + 12, sec.rowColumn + 9);
    }
    s.foreground(active ? 0 : 8);
    float total = 0;
    for (int score = 0; score <= sec.trials; ++score) {
        total += checkedCount(dat.cell(base + score), "a score frequency");
    }
    if (count > 0) s.print(" T:" + numberText(total));
}

}  // namespace

void scoreViewer(App& app, float trials, float mode) {
    checkedTrials(trials);
    auto& s = app.scr;
    drawFrame(app);

    for (const Section& sec : kSections) {
        s.locate(4, sec.titleColumn);
        s.foreground(sec.trials == trials ? 15 : 8);
        s.print(std::to_string(sec.trials) + " TRIALS");
    }

    for (const Section& sec : kSections) {
        if (sec.trials != trials) continue;
        s.locate(5, sec.headerColumn);
        s.foreground(15);
        s.print("Score");
        s.foreground(0);
        s.repeat(196, 2);
        s.print("Date");
        s.repeat(196, 3);
        s.print("Mode");
        s.locate(16, sec.headerColumn + 2);
        s.foreground(11);
        s.print(mode == 0 ? "ESP " : "PK ");
        s.print("Score: ");
        s.foreground(0);
        s.print("Freq");
    }

    for (const Section& sec : kSections) {
        bool active = sec.trials == trials;
        drawScoreRows(app, sec, active);
        drawFrequencies(app, sec, active, mode);
    }

    s.foreground(0);
    s.locate(22, 28);
    s.repeat(181, 1);
    s.repeat(' ', 25);
    s.repeat(198, 1);
    s.foreground(1);
    s.locate(22, 29);
    s.print("Press any key to continue");

    // Any key; an extended key arrives whole (NUL and its scan code), so
    // nothing of it is left for the menu.
    while (app.pf.inkey().empty()) {
    }
}

}  // namespace aumi::review
