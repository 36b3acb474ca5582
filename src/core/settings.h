// The settings as the program holds them between start-up and exit. AUMI.DAT
// stores each as a single-precision number; start-up converts the block into
// these types once, after its checks, and exit converts it back
// (store/settings_block.h). None of them can hold a value a screen, a table
// or the save cannot take.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "core/whole.h"

namespace aumi {

// ESP: the target is drawn before the guess. PK: it is drawn in the loop
// pass that reads the guess.
enum class Mode { kEsp, kPk };

// The mode's name as the screens, the printout and the trial record write it.
constexpr std::string_view modeName(Mode m) {
    return m == Mode::kEsp ? "ESP" : "PK";
}

// The mode a name stands for; none for any other text.
constexpr std::optional<Mode> modeNamed(std::string_view name) {
    if (name == modeName(Mode::kEsp)) return Mode::kEsp;
    if (name == modeName(Mode::kPk)) return Mode::kPk;
    return std::nullopt;
}

// The guesses of one run.
enum class Trials { k20 = 20, k30 = 30, k40 = 40 };

constexpr int count(Trials t) {
    return static_cast<int>(t);
}

// The three trials counts in the order of the file's lists and of a
// printout's sections, as Trials and as numbers.
inline constexpr std::array<Trials, 3> kAllTrials = {Trials::k20, Trials::k30, Trials::k40};
inline constexpr std::array<int, kAllTrials.size()> kTrialsCounts = {
    count(kAllTrials[0]), count(kAllTrials[1]), count(kAllTrials[2])};

// A colour number of the Options menu's chooser, from 0 to Kind::kLast. A
// literal out of range does not compile; a number from elsewhere goes
// through of(), which refuses what the colour cannot be.
template <typename Kind>
class ColourSetting {
  public:
    static constexpr int kLast = Kind::kLast;

    consteval ColourSetting(int v) : value_(v) {
        if (v < 0 || v > kLast) throw "a colour number out of range";
    }
    // The colour for v; the run-time error report, naming the colour, when v
    // is not a whole number from 0 to kLast.
    static ColourSetting of(double v) {
        return ColourSetting(Checked{}, wholeInRange(v, 0, kLast, Kind::kWhat));
    }

    constexpr int value() const { return value_; }
    bool operator==(const ColourSetting&) const = default;

  private:
    struct Checked {};
    constexpr ColourSetting(Checked, int v) : value_(v) {}
    int value_;
};

struct OutsideColourKind {
    static constexpr int kLast = 23;
    static constexpr const char* kWhat = "the outside colour";
};
struct TargetColourKind {
    static constexpr int kLast = 8;
    static constexpr const char* kWhat = "the target-area colour";
};

// The outside area's colour: 0 to 15 a shaded fill in that colour, 16 to 23
// a solid fill in colour 1 to 8.
using OutsideColour = ColourSetting<OutsideColourKind>;
// The target area's colour, 0 to 8.
using TargetColour = ColourSetting<TargetColourKind>;

// The run guard: set while a user run is under way or its save was given up,
// so that a start that finds it set counts the run as cut off.
enum class RunGuard { kClear, kSet };

struct Settings {
    OutsideColour outsideColour = 15;
    TargetColour targetColour = 7;
    bool sound = true;
    Mode mode = Mode::kEsp;
    Trials trials = Trials::k20;
    RunGuard runGuard = RunGuard::kClear;
};

}  // namespace aumi
