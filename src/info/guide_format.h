// The layout of AUMI.TXT, shared by the guide viewer that reads it and by
// aumi-mkguide that writes it.
//
// The file is a run of fixed-length lines: 74 characters, then CR LF. The
// first six characters of a line are hidden from the reader (aumi-mkguide
// puts the line number there, right-aligned in five columns, and a blank);
// the viewer shows characters 7 to 74. Lines are numbered from 1 and group
// into pages of 19; the file holds two documents, each a whole number of
// pages.
#pragma once

namespace aumi::guide_format {

inline constexpr int kLineChars = 74;                 // text of a line, line end excluded
inline constexpr int kLineBytes = kLineChars + 2;     // with CR LF
inline constexpr int kHiddenChars = 6;                // line number and blank
inline constexpr int kFirstShown = kHiddenChars + 1;  // 1-based character position
inline constexpr int kShownChars = kLineChars - kHiddenChars;
inline constexpr int kNumberWidth = kHiddenChars - 1;  // columns of the line number
inline constexpr int kPageLines = 19;

// One document: its first and last line in the file, and what the viewer
// subtracts from (last line shown / 19) to number the page within it.
struct Document {
    int first;
    int last;
    int pageOffset;

    constexpr int lines() const { return last - first + 1; }
    constexpr int pages() const { return lines() / kPageLines; }
};

inline constexpr Document kUserGuide{1, 513, 0};
inline constexpr Document kPsiReference{514, 1064, 27};
inline constexpr int kTotalLines = kPsiReference.last;

static_assert(kShownChars == 68);
static_assert(kUserGuide.lines() % kPageLines == 0 && kUserGuide.pages() == 27);
static_assert(kPsiReference.lines() % kPageLines == 0 && kPsiReference.pages() == 29);
static_assert(kPsiReference.first == kUserGuide.last + 1);
static_assert(kPsiReference.pageOffset == kUserGuide.pages());

}  // namespace aumi::guide_format
