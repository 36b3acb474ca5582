// One key press as the screens see it: nothing waiting, an ordinary key (a
// character, including Esc, Enter, Backspace and the Ctrl letters), or an
// extended key named by its PC scan code. The key decoder makes Keys from
// the terminal's bytes; the backends queue them and hand each over whole.
#pragma once

#include <cstdint>
#include <optional>

namespace aumi::platform {

class Key {
  public:
    // Extended keys by their scan code. Codes no screen acts on (F5 to F12,
    // Shift-Tab, the Alt keys, keys with no PC code) are still keys: an
    // any-key wait takes them.
    enum class Special : uint8_t {
        kShiftTab = 15,
        kF1 = 59,
        kF2 = 60,
        kF3 = 61,
        kF4 = 62,
        kHome = 71,
        kUp = 72,
        kPgUp = 73,
        kLeft = 75,
        kRight = 77,
        kEnd = 79,
        kDown = 80,
        kPgDn = 81,
        kIns = 82,
        kDel = 83,
        kF5 = 63,  // F6 to F10 follow on: 64 to 68
        kF11 = 133,
        kF12 = 134,
        // A key the terminal sends that has no PC code of its own (keypad
        // centre, Help, Menu, rxvt's shifted function keys).
        kOther = 255,
    };

    constexpr Key() = default;  // no key waiting

    static constexpr Key character(char c) {
        return Key(Kind::kCharacter, static_cast<uint8_t>(c));
    }
    static constexpr Key special(Special s) { return Key(Kind::kSpecial, static_cast<uint8_t>(s)); }
    // An extended key by its PC scan code (the Alt keys have no name here).
    static constexpr Key extended(uint8_t scanCode) { return Key(Kind::kSpecial, scanCode); }

    constexpr bool none() const { return kind_ == Kind::kNone; }
    constexpr std::optional<char> character() const {
        if (kind_ != Kind::kCharacter) return std::nullopt;
        return static_cast<char>(code_);
    }
    constexpr std::optional<Special> special() const {
        if (kind_ != Kind::kSpecial) return std::nullopt;
        return static_cast<Special>(code_);
    }
    // 1 to 4 for F1 to F4, 0 for any other key.
    constexpr int functionKey() const {
        if (kind_ != Kind::kSpecial) return 0;
        const int f = code_ - static_cast<int>(Special::kF1) + 1;
        return f >= 1 && f <= 4 ? f : 0;
    }
    // The same key with a lower-case letter upper-cased.
    constexpr Key upper() const {
        if (kind_ == Kind::kCharacter && code_ >= 'a' && code_ <= 'z') {
            return Key(Kind::kCharacter, static_cast<uint8_t>(code_ - 32));
        }
        return *this;
    }

    constexpr bool operator==(const Key&) const = default;

  private:
    enum class Kind : uint8_t { kNone, kCharacter, kSpecial };
    constexpr Key(Kind k, uint8_t code) : kind_(k), code_(code) {}

    Kind kind_ = Kind::kNone;
    uint8_t code_ = 0;
};

// The keys by name.
namespace keys {
inline constexpr Key kEsc = Key::character('\x1b');
inline constexpr Key kEnter = Key::character('\r');
inline constexpr Key kBackspace = Key::character('\b');
inline constexpr Key kSpace = Key::character(' ');
inline constexpr Key kCtrlC = Key::character('\x03');
inline constexpr Key kCtrlP = Key::character('\x10');
inline constexpr Key kCtrlS = Key::character('\x13');
inline constexpr Key kF1 = Key::special(Key::Special::kF1);
inline constexpr Key kF2 = Key::special(Key::Special::kF2);
inline constexpr Key kF3 = Key::special(Key::Special::kF3);
inline constexpr Key kF4 = Key::special(Key::Special::kF4);
inline constexpr Key kHome = Key::special(Key::Special::kHome);
inline constexpr Key kUp = Key::special(Key::Special::kUp);
inline constexpr Key kPgUp = Key::special(Key::Special::kPgUp);
inline constexpr Key kLeft = Key::special(Key::Special::kLeft);
inline constexpr Key kRight = Key::special(Key::Special::kRight);
inline constexpr Key kEnd = Key::special(Key::Special::kEnd);
inline constexpr Key kDown = Key::special(Key::Special::kDown);
inline constexpr Key kPgDn = Key::special(Key::Special::kPgDn);
inline constexpr Key kIns = Key::special(Key::Special::kIns);
inline constexpr Key kDel = Key::special(Key::Special::kDel);
inline constexpr Key kShiftTab = Key::special(Key::Special::kShiftTab);
inline constexpr Key kF5 = Key::special(Key::Special::kF5);
inline constexpr Key kF6 = Key::extended(64);
inline constexpr Key kF7 = Key::extended(65);
inline constexpr Key kF8 = Key::extended(66);
inline constexpr Key kF9 = Key::extended(67);
inline constexpr Key kF10 = Key::extended(68);
inline constexpr Key kF11 = Key::special(Key::Special::kF11);
inline constexpr Key kF12 = Key::special(Key::Special::kF12);
inline constexpr Key kOther = Key::special(Key::Special::kOther);
}  // namespace keys

}  // namespace aumi::platform
