// Shared test helpers: a headless platform with a fresh AUMI.DAT, a loaded
// App, and a readable dump of the screen for failure messages.
#pragma once

#include <string>

#include "backends/headless/headless.h"
#include "format/cp437.h"
#include "shell/startup.h"
#include "store/app.h"
#include "store/datafile.h"

namespace aumi::testing {

// A headless platform whose AUMI.DAT is fresh (or the given bytes), loaded by
// shell::loadDataFile as at start-up: AUMI.DAT found, opened and locked, its
// settings read and checked, a cut-off run's guard repaired.
struct AppFixture {
    platform::HeadlessPlatform pf;
    App app{pf};

    AppFixture() : AppFixture(store::freshFile()) {}
    explicit AppFixture(std::vector<uint8_t> dat) {
        pf.files[store::kDataFileName] = std::move(dat);
        shell::loadDataFile(app);
        pf.beginFullScreen();
    }
    // The data file put in place without the start-up check, as if it had
    // changed since: what a screen's own checks meet.
    struct Unchecked {};
    AppFixture(std::vector<uint8_t> dat, Unchecked) {
        pf.files[store::kDataFileName] = std::move(dat);
        app.dat = std::make_unique<store::DataFile>(pf.openLocked(store::kDataFileName));
        pf.beginFullScreen();
    }
    // Whether start-up takes the data file.
    static bool startupTakes(std::vector<uint8_t> dat) {
        AppFixture f(std::move(dat));
        return f.app.dat != nullptr;
    }
    platform::Screen& scr() { return pf.screen(); }
    store::Views& dat() { return *app.dat; }
};

// The screen as 25 lines of UTF-8, for failure messages.
inline std::string dump(const platform::Screen& s) {
    std::string out;
    for (int r = 1; r <= platform::kRows; ++r) {
        char num[8];
        std::snprintf(num, sizeof num, "%2d|", r);
        out += num;
        for (int c = 1; c <= platform::kCols; ++c) out += format::cp437ToUtf8(s.at(r, c).ch);
        out += "|\n";
    }
    return out;
}

// The text of a row's columns as code page 437 bytes.
inline std::string text(const platform::Screen& s, int row, int from, int to) {
    return s.text(row, from, to);
}

// A string of n copies of a code page 437 character.
inline std::string rep(int ch, int n) {
    return std::string(static_cast<size_t>(n), static_cast<char>(ch));
}

}  // namespace aumi::testing
