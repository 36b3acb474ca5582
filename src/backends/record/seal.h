// The trial record's seal: a chain of SHA-256 links through its rows, in
// the order they are written. Each run's row, each trial and each run's
// outcome carries a link over the link before it and its own fields, so a
// row changed, removed or put in afterwards changes every link after it. A
// participant sends the link of the moment as a short code (its first 64
// bits with the count of trials it covers); a record whose chain no longer
// passes through a code sent has been changed up to that code.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace aumi::platform::seal {

using Link = std::array<unsigned char, 32>;

Link sha256(std::string_view bytes);
std::string hex(const Link& l);
// The bytes of a link from a BLOB; nullopt unless there are 32 of them.
std::optional<Link> linkOf(const void* bytes, int size);

// The link before the first row of the chain, from the moment the chain
// began (meta's chain_start).
Link genesis(std::string_view chainStart);
// The links of the three kinds of row. A NULL column is written as absent,
// which no value equals.
Link runLink(const Link& prev, int64_t id, std::string_view started, std::string_view mode,
             int64_t trials);
Link trialLink(const Link& prev, int64_t run, int64_t n, int64_t target, int64_t guess, int64_t hit,
               int64_t ms);
Link outcomeLink(const Link& prev, int64_t run, std::optional<std::string_view> ended,
                 std::optional<int64_t> hits, std::string_view outcome,
                 std::optional<int64_t> runNumber);

// A seal code: the trials the chain holds at a link, and the link's first
// 16 hex digits, written "240-9F3A-C21B-77D0-5E11".
struct Code {
    int64_t trials = 0;
    std::string digits;  // 16 upper-case hex digits
};
std::string codeText(int64_t trials, const Link& l);
std::string codeText(const Code& c);
// Reads a code as written above; dashes, blanks and case do not matter.
std::optional<Code> parseCode(std::string_view text);
bool matches(const Code& c, const Link& l);

}  // namespace aumi::platform::seal
