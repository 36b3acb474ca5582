// Keys as the key reads give them: one character for an ordinary key, NUL
// followed by the scan code for an extended key.
#pragma once

#include <string>

namespace aumi::key {

inline std::string ext(int scan) {
    return std::string(1, '\0') + static_cast<char>(scan);
}

inline const std::string kEsc = "\x1b";
inline const std::string kEnter = "\r";
inline const std::string kBackspace = "\b";
inline const std::string kCtrlP = "\x10";
inline const std::string kCtrlS = "\x13";
inline const std::string kSpace = " ";

inline constexpr int kScanF1 = 59;
inline constexpr int kScanF2 = 60;
inline constexpr int kScanF3 = 61;
inline constexpr int kScanF4 = 62;
inline constexpr int kScanHome = 71;
inline constexpr int kScanUp = 72;
inline constexpr int kScanPgUp = 73;
inline constexpr int kScanLeft = 75;
inline constexpr int kScanRight = 77;
inline constexpr int kScanEnd = 79;
inline constexpr int kScanDown = 80;
inline constexpr int kScanPgDn = 81;
inline constexpr int kScanIns = 82;
inline constexpr int kScanDel = 83;
inline constexpr int kScanShiftTab = 15;
// Keys no screen asks for by name; an any-key wait still takes them.
inline constexpr int kScanF5 = 63;  // F5 to F10 follow on: 63 to 68
inline constexpr int kScanF11 = 133;
inline constexpr int kScanF12 = 134;
// A key the terminal sends that has no PC code of its own (keypad centre,
// Help, Menu, rxvt's shifted function keys).
inline constexpr int kScanOther = 255;

inline const std::string kF1 = ext(kScanF1);
inline const std::string kF2 = ext(kScanF2);
inline const std::string kF3 = ext(kScanF3);
inline const std::string kF4 = ext(kScanF4);
inline const std::string kHome = ext(kScanHome);
inline const std::string kUp = ext(kScanUp);
inline const std::string kPgUp = ext(kScanPgUp);
inline const std::string kLeft = ext(kScanLeft);
inline const std::string kRight = ext(kScanRight);
inline const std::string kEnd = ext(kScanEnd);
inline const std::string kDown = ext(kScanDown);
inline const std::string kPgDn = ext(kScanPgDn);
inline const std::string kIns = ext(kScanIns);
inline const std::string kDel = ext(kScanDel);
inline const std::string kShiftTab = ext(kScanShiftTab);
inline const std::string kF5 = ext(kScanF5);
inline const std::string kF6 = ext(kScanF5 + 1);
inline const std::string kF7 = ext(kScanF5 + 2);
inline const std::string kF8 = ext(kScanF5 + 3);
inline const std::string kF9 = ext(kScanF5 + 4);
inline const std::string kF10 = ext(kScanF5 + 5);
inline const std::string kF11 = ext(kScanF11);
inline const std::string kF12 = ext(kScanF12);
inline const std::string kOther = ext(kScanOther);
// Ctrl-C: in the menus it leaves towards the Exit menu as Esc does.
inline const std::string kCtrlC = "\x03";

// Upper-cases an ordinary key's letter; extended keys are left alone.
inline std::string upper(const std::string& k) {
    if (k.size() == 1 && k[0] >= 'a' && k[0] <= 'z')
        return std::string(1, static_cast<char>(k[0] - 32));
    return k;
}

}  // namespace aumi::key
