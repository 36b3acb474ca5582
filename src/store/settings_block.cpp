/*
 * Converts between the settings block's stored floats and the typed settings. The stored overloads
 * give each typed value its number, and modeOf, trialsOf and soundOf map numbers back, sending any
 * other number to throwBadValue. readSettings and writePlayerSettings apply these field by field.
 * The run guard reads as set only at exactly -1.
 */
#include "store/settings_block.h"

#include "core/error.h"

namespace aumi::store {

float stored(Mode m) {
    return m == Mode::kEsp ? 0 : 1;
}

float stored(Trials t) {
    return static_cast<float>(count(t));
}

float stored(bool sound) {
    return sound ? 1 : 0;
}

float stored(RunGuard g) {
    return g == RunGuard::kClear ? 0 : -1;
}

Mode modeOf(float v) {
    if (v == 0) return Mode::kEsp;
    if (v == 1) return Mode::kPk;
    // Any number but 0 or 1, such as 2 or 0.5, reaches throwBadValue.
    throwBadValue("the mode", v);
}

Trials trialsOf(double v) {
    // Exact comparison: only 20, 30 and 40 give a trials count, so 25 or 20.5 fail.
    if (v == 20) return Trials::k20;
    if (v == 30) return Trials::k30;
    if (v == 40) return Trials::k40;
    throwBadValue("the trials per run", v);
}

bool soundOf(float v) {
    // 1 gives true and 0 false; any other number fails.
    if (v == 0 || v == 1) return v == 1;
    throwBadValue("the sound flag", v);
}

Settings readSettings(Views& v) {
    return {.outsideColour = OutsideColour::of(v.settingsField(kOutsideColour)),
            .targetColour = TargetColour::of(v.settingsField(kTargetColour)),
            .sound = soundOf(v.settingsField(kSoundFlag)),
            .mode = modeOf(v.settingsField(kMode)),
            .trials = trialsOf(v.settingsField(kTrials)),
            .runGuard = readRunGuard(v)};
}

void writePlayerSettings(Views& v, const Settings& s) {
    v.setSettingsField(kOutsideColour, static_cast<float>(s.outsideColour.value()));
    v.setSettingsField(kTargetColour, static_cast<float>(s.targetColour.value()));
    v.setSettingsField(kSoundFlag, stored(s.sound));
    v.setSettingsField(kMode, stored(s.mode));
    v.setSettingsField(kTrials, stored(s.trials));
}

RunGuard readRunGuard(Views& v) {
    // Only exactly -1 reads as set; 0, 3 or any other number reads as clear.
    return v.settingsField(kRunGuard) == -1 ? RunGuard::kSet : RunGuard::kClear;
}

void writeRunGuard(Views& v, RunGuard g) {
    v.setSettingsField(kRunGuard, stored(g));
}

void countCutOffRun(Views& v, RunGuard g) {
    // For example, a counter of 4 becomes 5, and the setSettingsFields call from the guard's field
    // on writes it together with the guard.
    const float aborts = v.settingsField(kAbortCounter) + 1;
    v.setSettingsFields(kRunGuard, {stored(g), aborts});
}

}  // namespace aumi::store
