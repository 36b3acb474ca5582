/*
 * Builds the seal's links. Fields writes each row's fields as an unambiguous byte string, which is
 * hashed with SHA-256 through OpenSSL, so every link depends on the link before it and on the
 * row's own fields. genesis starts a chain from its start time, and runLink, trialLink and
 * outcomeLink extend it. A code is a decimal trial count followed by the first 16 hex digits of a
 * link in groups of four; parseCode reads codes back loosely and matches compares one with a link.
 */
#include "backends/record/seal.h"

#include <openssl/evp.h>

#include <cctype>
#include <charconv>
#include <cstring>

namespace aumi::platform::seal {

namespace {

// The fields of a row as bytes that only these fields give: a tag per
// field (integer, text, absent), integers as 8 bytes, texts with their
// length in front.
class Fields {
  public:
    // The kind is written first, as a text, so a run and a trial with equal fields still give
    // different bytes.
    explicit Fields(std::string_view kind) { text(kind); }
    Fields& link(const Link& l) {
        // The previous link goes in raw, with no tag and no length, and it is always 32 bytes
        // long.
        bytes_.append(reinterpret_cast<const char*>(l.data()), l.size());
        return *this;
    }
    Fields& integer(int64_t v) {
        bytes_ += 'i';
        // Big-endian after the tag: the value 1 becomes seven zero bytes followed by 0x01.
        for (int s = 56; s >= 0; s -= 8) bytes_ += char((uint64_t(v) >> s) & 0xff);
        return *this;
    }
    Fields& text(std::string_view s) {
        bytes_ += 't';
        // The length comes before the text, so "ab" then "c" gives different bytes from "a" then
        // "bc".
        integer(int64_t(s.size()));
        bytes_.append(s);
        return *this;
    }
    Fields& none() {
        bytes_ += 'n';
        return *this;
    }
    // Absent writes only the 'n' tag, which differs from the 'i' and 't' that begin every present
    // value.
    Fields& integer(std::optional<int64_t> v) { return v ? integer(*v) : none(); }
    Fields& text(std::optional<std::string_view> s) { return s ? text(*s) : none(); }
    const std::string& bytes() const { return bytes_; }

  private:
    std::string bytes_;
};

}  // namespace

Link sha256(std::string_view bytes) {
    Link out{};
    unsigned int len = 0;
    // SHA-256 writes exactly 32 bytes, the size of Link.
    EVP_Digest(bytes.data(), bytes.size(), out.data(), &len, EVP_sha256(), nullptr);
    return out;
}

std::string hex(const Link& l) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : l) {
        // High nibble first, so a byte of 0x9f gives "9f".
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::optional<Link> linkOf(const void* bytes, int size) {
    // A NULL BLOB or one of the wrong size gives nullopt, which the chain's readers treat as no
    // stored link.
    if (bytes == nullptr || size != 32) return std::nullopt;
    Link l;
    std::memcpy(l.data(), bytes, l.size());
    return l;
}

Link genesis(std::string_view chainStart) {
    // Hashes only the tag and the start time; there is no previous link.
    return sha256(Fields("AUMI.DB chain 1").text(chainStart).bytes());
}

Link runLink(const Link& prev, int64_t id, std::string_view started, std::string_view mode,
             int64_t trials) {
    return sha256(
        Fields("run").link(prev).integer(id).text(started).text(mode).integer(trials).bytes());
}

Link trialLink(const Link& prev, int64_t run, int64_t n, int64_t target, int64_t guess, int64_t hit,
               int64_t ms) {
    return sha256(Fields("trial")
                      .link(prev)
                      .integer(run)
                      .integer(n)
                      .integer(target)
                      .integer(guess)
                      .integer(hit)
                      .integer(ms)
                      .bytes());
}

Link outcomeLink(const Link& prev, int64_t run, std::optional<std::string_view> ended,
                 std::optional<int64_t> hits, std::string_view outcome,
                 std::optional<int64_t> runNumber) {
    return sha256(Fields("outcome")
                      .link(prev)
                      .integer(run)
                      .text(ended)
                      .integer(hits)
                      .text(outcome)
                      .integer(runNumber)
                      .bytes());
}

std::string codeText(int64_t trials, const Link& l) {
    const std::string h = hex(l);
    std::string out = std::to_string(trials);
    // Takes the first 16 hex digits, upper-cased, in four groups of four, so 12 trials gives "12-"
    // followed by four dash-separated groups.
    for (size_t i = 0; i < 16; i += 4) {
        out += '-';
        for (size_t j = i; j < i + 4; ++j) out += char(std::toupper((unsigned char)h[j]));
    }
    return out;
}

std::string codeText(const Code& c) {
    std::string out = std::to_string(c.trials);
    // Regroups the code's digits by four, so a parsed code prints in the same layout as codeText
    // gives a link.
    for (size_t i = 0; i < c.digits.size(); i += 4) out += "-" + c.digits.substr(i, 4);
    return out;
}

// Leading blanks are skipped. The trial count ends at the first dash or blank and must be a
// non-negative decimal that fills that whole span. The rest may group its hex digits in any way
// but must hold exactly 16, so "240 9f3a c21b 77d0 5e11" reads the same as the dashed form.
std::optional<Code> parseCode(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return std::nullopt;
    text.remove_prefix(first);
    // The trials, a dash or blank, then 16 hex digits in any grouping.
    const auto cut = text.find_first_of("- ");
    if (cut == std::string_view::npos) return std::nullopt;
    Code c;
    auto [p, ec] = std::from_chars(text.data(), text.data() + cut, c.trials);
    if (ec != std::errc() || p != text.data() + cut || c.trials < 0) return std::nullopt;
    for (char d : text.substr(cut)) {
        if (d == '-' || d == ' ') continue;
        if (!std::isxdigit((unsigned char)d)) return std::nullopt;
        c.digits += char(std::toupper((unsigned char)d));
    }
    if (c.digits.size() != 16) return std::nullopt;
    return c;
}

bool matches(const Code& c, const Link& l) {
    // Compares only the link's first 16 hex digits (64 bits), upper-cased to match the way parsed
    // codes are stored.
    std::string h = hex(l).substr(0, 16);
    for (char& d : h) d = char(std::toupper((unsigned char)d));
    return h == c.digits;
}

}  // namespace aumi::platform::seal
