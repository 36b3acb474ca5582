// The coded format of the mail-in report: how a saved score becomes one
// letter of the coded listing, and how an evaluator turns it back.
//
// Scores 0 to 20 (the lower band) print as the capitals 'A' to 'U', scores
// 21 to 40 (the upper band) as the small letters 'a' to 't'. Filler letters
// are drawn from the same capitals 'A' to 'U' as the lower band, so that the
// common scores (chance is 5, 7.5 and 10 hits) look like any filler.
//
// Decoding a report: in each coded line, groups 10, 11 and 12 (the 10th to
// 12th pair of letters) carry the slot's score for 20, 30 and 40 trials in
// their first letter; decodeScore() gives the score of such a letter. A
// group of a slot without a saved run (no run number printed for it) holds
// fillers only.
#pragma once

namespace aumi::format::coding {

// Lower band: scores kLowerFirst to kLowerLast print as kLowerOffset + s.
inline constexpr int kLowerFirst = 0;
inline constexpr int kLowerLast = 20;
inline constexpr int kLowerOffset = 'A';  // 0 -> 'A', 20 -> 'U'

// Upper band: scores kUpperFirst to kUpperLast print as kUpperOffset + s.
inline constexpr int kUpperFirst = 21;
inline constexpr int kUpperLast = 40;
inline constexpr int kUpperOffset = 'a' - kUpperFirst;  // 21 -> 'a', 40 -> 't'

// Filler letters: kFillerStart + whole part of (r * kFillerCount), r in [0, 1).
inline constexpr int kFillerStart = 'A';
inline constexpr int kFillerCount = 21;  // 'A' to 'U'

// The letter of a score from 0 to 40 (the caller has checked the range).
constexpr char encodeScore(int s) {
    return static_cast<char>(s <= kLowerLast ? kLowerOffset + s : kUpperOffset + s);
}

// The score a score letter stands for, or -1 for a character that codes no
// score.
constexpr int decodeScore(char c) {
    int code = static_cast<unsigned char>(c);
    if (code >= kLowerOffset + kLowerFirst && code <= kLowerOffset + kLowerLast)
        return code - kLowerOffset;
    if (code >= kUpperOffset + kUpperFirst && code <= kUpperOffset + kUpperLast)
        return code - kUpperOffset;
    return -1;
}

// The filler letter for one random number r in [0, 1).
constexpr char fillerLetter(double r) {
    double x = r * kFillerCount;
    if (!(x >= 0)) x = 0;
    if (x >= kFillerCount) x = kFillerCount - 1;
    return static_cast<char>(kFillerStart + static_cast<int>(x));
}

}  // namespace aumi::format::coding
