// The 16 colours of the PC text palette by name, and the offset that makes a
// foreground blink. Screen::color() and friends take them as they are:
//
//     scr.color(pc::kYellow, pc::kBlue);
//     scr.foreground(pc::kLightRed + pc::kBlink);
#pragma once

namespace aumi::pc {

enum Colour : int {
    kBlack = 0,
    kBlue = 1,
    kGreen = 2,
    kCyan = 3,
    kRed = 4,
    kMagenta = 5,
    kBrown = 6,
    kLightGrey = 7,
    kDarkGrey = 8,
    kLightBlue = 9,
    kLightGreen = 10,
    kLightCyan = 11,
    kLightRed = 12,
    kLightMagenta = 13,
    kYellow = 14,
    kBrightWhite = 15,
    // Added to a foreground colour: the same colour, blinking (16 to 31).
    kBlink = 16,
};

}  // namespace aumi::pc
