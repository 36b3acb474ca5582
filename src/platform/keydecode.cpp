#include "platform/keydecode.h"

#include "platform/cp437.h"
#include "platform/keys.h"

namespace aumi::platform {

namespace {

// Outcome of decoding one key at the head of the buffer.
struct Step {
    enum Kind { kKey, kSkip, kIncomplete } kind;
    size_t len = 0;
    std::string key;
};

Step keyStep(size_t len, std::string key) {
    return {Step::kKey, len, std::move(key)};
}
Step skipStep(size_t len) {
    return {Step::kSkip, len, {}};
}
Step incomplete() {
    return {Step::kIncomplete, 0, {}};
}

constexpr char kEscByte = 0x1b;
// Longest control sequence we wait for; input that long is no key and is
// dropped whole.
constexpr size_t kMaxSequence = 256;

// Arrow, Home and End finals shared by CSI and SS3 sequences.
std::string cursorKey(char final) {
    switch (final) {
        case 'A':
            return key::kUp;
        case 'B':
            return key::kDown;
        case 'C':
            return key::kRight;
        case 'D':
            return key::kLeft;
        case 'H':
            return key::kHome;
        case 'F':
            return key::kEnd;
        case 'P':
            return key::kF1;
        case 'Q':
            return key::kF2;
        case 'R':
            return key::kF3;
        case 'S':
            return key::kF4;
        default:
            return {};
    }
}

// ESC [ n ~ and rxvt's modified forms ESC [ n ^, ESC [ n $, ESC [ n @.
std::string tildeKey(int n) {
    switch (n) {
        case 1:
        case 7:
            return key::kHome;
        case 2:
            return key::kIns;
        case 3:
            return key::kDel;
        case 4:
        case 8:
            return key::kEnd;
        case 5:
            return key::kPgUp;
        case 6:
            return key::kPgDn;
        case 11:
            return key::kF1;
        case 12:
            return key::kF2;
        case 13:
            return key::kF3;
        case 14:
            return key::kF4;
        default:
            return {};
    }
}

// The keypad in application mode: ESC O p..y are the digits, and so on.
std::string keypadKey(char final) {
    if (final >= 'p' && final <= 'y') return std::string(1, static_cast<char>('0' + (final - 'p')));
    switch (final) {
        case 'M':
            return key::kEnter;
        case 'j':
            return "*";
        case 'k':
            return "+";
        case 'l':
            return ",";
        case 'm':
            return "-";
        case 'n':
            return ".";
        case 'o':
            return "/";
        case 'X':
            return "=";
        default:
            return {};
    }
}

Step result(size_t len, std::string key) {
    if (key.empty()) return skipStep(len);
    return keyStep(len, std::move(key));
}

// ESC [ ... : start is the index after the "[".
Step csi(std::string_view b, size_t start) {
    if (start >= b.size()) return incomplete();
    if (b[start] == '[') {
        // Linux console function keys: ESC [ [ A .. ESC [ [ E.
        if (start + 1 >= b.size()) return incomplete();
        char f = b[start + 1];
        std::string k;
        if (f >= 'A' && f <= 'D') k = key::ext(key::kScanF1 + (f - 'A'));
        return result(start + 2, k);
    }
    size_t i = start;
    for (;; ++i) {
        if (i >= b.size()) return i >= kMaxSequence ? skipStep(i) : incomplete();
        auto c = static_cast<unsigned char>(b[i]);
        if (c < 0x20 || c >= 0x7f) return skipStep(i);  // broken off: keep the byte
        if (c == '$') break;                            // rxvt's shifted keys end in "$"
        if (c >= 0x40) break;
    }
    std::string_view params = b.substr(start, i - start);
    char final = b[i];
    size_t len = i + 1;
    // Only plain numeric parameters are keys; "<", "?" and the like begin
    // mouse and report sequences.
    int first = 0;
    bool firstDone = false;
    for (char c : params) {
        if (c == ';' || c == ':') {
            firstDone = true;
        } else if (c >= '0' && c <= '9') {
            if (!firstDone && first < 1000) first = first * 10 + (c - '0');
        } else {
            return skipStep(len);
        }
    }
    if (final == '~' || final == '^' || final == '$' || final == '@')
        return result(len, tildeKey(first));
    if (final >= 'a' && final <= 'd')
        return result(len, cursorKey(static_cast<char>(final - 'a' + 'A')));
    return result(len, cursorKey(final));
}

// ESC O ... : start is the index after the "O".
Step ss3(std::string_view b, size_t start) {
    size_t i = start;
    for (;; ++i) {
        if (i >= b.size()) return incomplete();
        char c = b[i];
        if ((c >= '0' && c <= '9') || c == ';') {
            if (i - start > 8) return skipStep(i + 1);
            continue;
        }
        break;
    }
    auto c = static_cast<unsigned char>(b[i]);
    if (c < 0x40 || c >= 0x7f) return skipStep(i);
    char final = b[i];
    std::string k = cursorKey(final);
    if (k.empty()) k = keypadKey(final);
    return result(i + 1, k);
}

Step utf8(std::string_view b) {
    auto lead = static_cast<unsigned char>(b[0]);
    size_t n;
    char32_t u;
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2;
        u = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3;
        u = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4;
        u = lead & 0x07;
    } else {
        return skipStep(1);
    }
    for (size_t i = 1; i < n; ++i) {
        if (i >= b.size()) return incomplete();
        auto c = static_cast<unsigned char>(b[i]);
        if ((c & 0xC0) != 0x80) return skipStep(i);
        u = (u << 6) | (c & 0x3F);
    }
    // Only characters with a code page 437 code of their own pass; the glyphs
    // of the control codes would otherwise turn into control keys.
    int code = unicodeToCp437(u);
    if (code < 128) return skipStep(n);
    return keyStep(n, std::string(1, static_cast<char>(code)));
}

Step decodeOne(std::string_view b) {
    auto c = static_cast<unsigned char>(b[0]);
    if (c == kEscByte) {
        if (b.size() < 2) return incomplete();
        if (b[1] == '[') return csi(b, 2);
        if (b[1] == 'O') return ss3(b, 2);
        return keyStep(1, key::kEsc);  // Esc, then whatever follows on its own
    }
    if (c == 0x7f || c == 0x08) return keyStep(1, key::kBackspace);
    if (c == '\r' || c == '\n') return keyStep(1, key::kEnter);
    if (c == 0) return skipStep(1);  // would read as an extended key's prefix
    if (c < 0x80) return keyStep(1, std::string(1, static_cast<char>(c)));
    return utf8(b);
}

}  // namespace

std::vector<std::string> KeyDecoder::feed(std::string_view bytes) {
    buf_.append(bytes);
    std::vector<std::string> keys;
    size_t pos = 0;
    while (pos < buf_.size()) {
        Step s = decodeOne(std::string_view(buf_).substr(pos));
        if (s.kind == Step::kIncomplete) break;
        if (s.kind == Step::kKey) keys.push_back(std::move(s.key));
        pos += s.len;
    }
    buf_.erase(0, pos);
    return keys;
}

std::vector<std::string> KeyDecoder::expire() {
    std::vector<std::string> keys;
    if (buf_ == "\x1b") {
        keys.push_back(key::kEsc);
    } else if (buf_ == "\x1b[" || buf_ == "\x1bO") {
        keys.push_back(key::kEsc);
        keys.push_back(buf_.substr(1));
    }
    buf_.clear();
    return keys;
}

}  // namespace aumi::platform
