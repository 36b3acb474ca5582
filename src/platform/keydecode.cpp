#include "platform/keydecode.h"

#include <cstdlib>
#include <cstring>

#include "format/cp437.h"
#include "platform/key.h"

namespace aumi::platform {

namespace {

// Outcome of decoding one key at the head of the buffer.
struct Step {
    enum Kind { kKey, kSkip, kIncomplete, kLongString } kind;
    size_t len = 0;
    Key key;
};

Step keyStep(size_t len, Key key) {
    return {Step::kKey, len, key};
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
Key cursorKey(char final) {
    switch (final) {
        case 'A':
            return keys::kUp;
        case 'B':
            return keys::kDown;
        case 'C':
            return keys::kRight;
        case 'D':
            return keys::kLeft;
        case 'H':
            return keys::kHome;
        case 'F':
            return keys::kEnd;
        case 'P':
            return keys::kF1;
        case 'Q':
            return keys::kF2;
        case 'R':
            return keys::kF3;
        case 'S':
            return keys::kF4;
        default:
            return Key();
    }
}

// ESC [ n ~ and rxvt's modified forms ESC [ n ^, ESC [ n $, ESC [ n @.
Key tildeKey(int n) {
    switch (n) {
        case 1:
        case 7:
            return keys::kHome;
        case 2:
            return keys::kIns;
        case 3:
            return keys::kDel;
        case 4:
        case 8:
            return keys::kEnd;
        case 5:
            return keys::kPgUp;
        case 6:
            return keys::kPgDn;
        case 11:
            return keys::kF1;
        case 12:
            return keys::kF2;
        case 13:
            return keys::kF3;
        case 14:
            return keys::kF4;
        case 15:
            return keys::kF5;
        case 17:
            return keys::kF6;
        case 18:
            return keys::kF7;
        case 19:
            return keys::kF8;
        case 20:
            return keys::kF9;
        case 21:
            return keys::kF10;
        case 23:
            return keys::kF11;
        case 24:
            return keys::kF12;
        default:
            // Another key of the same form (rxvt's shifted function keys,
            // Help, Menu...): a key all the same, which only an any-key wait
            // takes.
            return n > 0 && n < 100 ? keys::kOther : Key();
    }
}

// The keypad in application mode: ESC O p..y are the digits, and so on.
Key keypadKey(char final) {
    if (final >= 'p' && final <= 'y') return Key::character(static_cast<char>('0' + (final - 'p')));
    switch (final) {
        case 'M':
            return keys::kEnter;
        case 'j':
            return Key::character('*');
        case 'k':
            return Key::character('+');
        case 'l':
            return Key::character(',');
        case 'm':
            return Key::character('-');
        case 'n':
            return Key::character('.');
        case 'o':
            return Key::character('/');
        case 'X':
            return Key::character('=');
        default:
            return Key();
    }
}

// Alt with a printable key: terminals send ESC and the key. The code is the
// PC's for Alt with that key (shifted or not), so no screen takes it for a key
// of its own.
Key altKey(char c) {
    static constexpr char kTop[] = "qwertyuiop[]";     // scan codes 16 to 27
    static constexpr char kMiddle[] = "asdfghjkl;'`";  // 30 to 41
    static constexpr char kBottom[] = "\\zxcvbnm,./";  // 43 to 53
    static constexpr char kShifted[] = "QWERTYUIOP{}ASDFGHJKL:\"~|ZXCVBNM<>?!@#$%^&*()_+";
    static constexpr char kUnshifted[] = "qwertyuiop[]asdfghjkl;'`\\zxcvbnm,./1234567890-=";
    if (const char* p = std::strchr(kShifted, c); p != nullptr && c != '\0') {
        c = kUnshifted[p - kShifted];
    }
    if (c == ' ') return Key::extended(57);
    if (const char* p = std::strchr(kTop, c)) return Key::extended(16 + static_cast<int>(p - kTop));
    if (const char* p = std::strchr(kMiddle, c))
        return Key::extended(30 + static_cast<int>(p - kMiddle));
    if (const char* p = std::strchr(kBottom, c))
        return Key::extended(43 + static_cast<int>(p - kBottom));
    if (c >= '1' && c <= '9') return Key::extended(120 + (c - '1'));
    if (c == '0') return Key::extended(129);
    if (c == '-') return Key::extended(130);
    if (c == '=') return Key::extended(131);
    return keys::kOther;
}

// Longest control string (OSC, DCS, APC, PM) swallowed whole; one without
// its end within this many bytes is dropped as far as it got.
constexpr size_t kMaxControlString = 4096;

// ESC ] / ESC P / ESC _ / ESC ^ ... ended by BEL or ESC \: a title, colour
// or clipboard string that a paste or a terminal reply carries. It is no key;
// nothing of it may act as one. start is the index after the introducer.
Step controlString(std::string_view b, size_t start) {
    for (size_t i = start; i < b.size(); ++i) {
        if (b[i] == '\a') return skipStep(i + 1);
        if (b[i] == kEscByte) {
            if (i + 1 >= b.size()) return incomplete();
            if (b[i + 1] == '\\') return skipStep(i + 2);
        }
    }
    // Too long to keep: what came is dropped, and the rest up to the end.
    if (b.size() - start >= kMaxControlString) return {Step::kLongString, b.size(), {}};
    return incomplete();
}

bool startsControlString(char c) {
    return c == ']' || c == 'P' || c == '_' || c == '^';
}

Step result(size_t len, Key key) {
    if (key.none()) return skipStep(len);
    return keyStep(len, key);
}

// ESC [ ... : start is the index after the "[".
Step csi(std::string_view b, size_t start) {
    if (start >= b.size()) return incomplete();
    if (b[start] == '[') {
        // Linux console function keys: ESC [ [ A .. ESC [ [ E (F1 to F5).
        if (start + 1 >= b.size()) return incomplete();
        char f = b[start + 1];
        Key k;  // F1 to F5 have the scan codes 59 to 63
        if (f >= 'A' && f <= 'E')
            k = Key::extended(
                static_cast<uint8_t>(static_cast<int>(Key::Special::kF1) + (f - 'A')));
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
    if (final == 'Z') return keyStep(len, keys::kShiftTab);
    if (final == 'E' || final == 'G') return keyStep(len, keys::kOther);  // keypad centre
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
    Key k = cursorKey(final);
    if (k.none()) k = keypadKey(final);
    if (k.none() && final == 'E') k = keys::kOther;  // keypad centre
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
    int code = format::unicodeToCp437(u);
    if (code < 128) return skipStep(n);
    return keyStep(n, Key::character(static_cast<char>(code)));
}

Step decodeOne(std::string_view b) {
    auto c = static_cast<unsigned char>(b[0]);
    if (c == kEscByte) {
        if (b.size() < 2) return incomplete();
        if (b[1] == '[') return csi(b, 2);
        if (b[1] == 'O') return ss3(b, 2);
        if (startsControlString(b[1])) {
            if (b.size() < 3) return incomplete();  // Alt+] or the string's start
            return controlString(b, 2);
        }
        if (b[1] >= ' ' && b[1] <= '~') return keyStep(2, altKey(b[1]));
        return keyStep(1, keys::kEsc);  // Esc, then whatever follows on its own
    }
    if (c == 0x7f || c == 0x08) return keyStep(1, keys::kBackspace);
    if (c == '\r' || c == '\n') return keyStep(1, keys::kEnter);
    if (c == 0) return skipStep(1);  // would read as an extended key's prefix
    if (c < 0x80) return keyStep(1, Key::character(static_cast<char>(c)));
    return utf8(b);
}

}  // namespace

int escapeDelayMs(const char* escdelay, bool remote) {
    if (escdelay != nullptr && *escdelay != '\0') {
        char* end = nullptr;
        long v = std::strtol(escdelay, &end, 10);
        if (*end == '\0' && v >= 0) return static_cast<int>(std::min(v, 10000L));
    }
    return remote ? 100 : 25;
}

std::vector<Key> KeyDecoder::feed(std::string_view bytes) {
    buf_.append(bytes);
    std::vector<Key> keys;
    size_t pos = 0;
    while (inLongString_ && pos < buf_.size()) {
        // The rest of an over-long control string, up to its BEL or ST.
        char c = buf_[pos++];
        if (c == '\a' || (c == '\\' && pos >= 2 && buf_[pos - 2] == kEscByte))
            inLongString_ = false;
    }
    while (pos < buf_.size()) {
        Step s = decodeOne(std::string_view(buf_).substr(pos));
        if (s.kind == Step::kIncomplete) break;
        if (s.kind == Step::kKey) keys.push_back(s.key);
        if (s.kind == Step::kLongString) inLongString_ = true;
        pos += s.len;
    }
    buf_.erase(0, pos);
    return keys;
}

std::vector<Key> KeyDecoder::decodeAll(std::string_view bytes) {
    KeyDecoder d;
    std::vector<Key> keys = d.feed(bytes);
    for (const Key& k : d.expire()) keys.push_back(k);
    return keys;
}

std::vector<Key> KeyDecoder::expire() {
    std::vector<Key> keys;
    if (buf_ == "\x1b") {
        keys.push_back(keys::kEsc);
    } else if (buf_.size() == 2 && buf_[0] == '\x1b' &&
               (buf_[1] == '[' || buf_[1] == 'O' || startsControlString(buf_[1]))) {
        // ESC and one of the bytes that may begin a sequence, and nothing
        // more within the delay: Alt with that key.
        keys.push_back(altKey(buf_[1]));
    }
    buf_.clear();
    inLongString_ = false;
    return keys;
}

}  // namespace aumi::platform
