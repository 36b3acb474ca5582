// Number text: how numbers are written on the screen and the printer.
#pragma once

#include <string>
#include <string_view>

namespace aumi {

// The plain number printer: a blank (or "-") for the sign, the digits, one
// trailing blank. Whole values print without a decimal point, others with up
// to seven significant digits and no trailing zeros: " 20 ", "-1.5 ".
std::string numberText(double v);
// A number converted to text: the sign blank but no trailing blank (" 20").
std::string numStr(double v);
// Two-digit date part: the number converted to text without its blank, a
// "0" put in front, the last two characters kept ("3" -> "03", "1992" -> "92").
std::string twoDigits(double v);
// Formatted printing with a "#" mask such as "##.###" or "#####  ": digits
// right-aligned in the mask's width, decimals rounded to the mask, literal
// characters after the field copied; a number too wide for the field is
// printed in full after a "%".
std::string formatUsing(double v, std::string_view mask);

}  // namespace aumi
