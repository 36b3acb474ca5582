#include "core/numtext.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace aumi {

namespace {

// Digits of |v| without sign: whole values in full, others with up to seven
// significant digits and no trailing zeros.
std::string magnitude(double v) {
    double a = std::fabs(v);
    char buf[64];
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return "Inf";
    if (a == std::floor(a) && a < 1e15) {
        std::snprintf(buf, sizeof buf, "%.0f", a);
        return buf;
    }
    std::snprintf(buf, sizeof buf, "%.7g", a);
    std::string s = buf;
    auto e = s.find('e');
    std::string exp;
    if (e != std::string::npos) {
        exp = s.substr(e);
        s = s.substr(0, e);
    }
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    if (!exp.empty()) {
        // "e-08" -> "E-08"
        exp[0] = 'E';
    }
    return s + exp;
}

// v in fixed notation with `decimals` decimals (0: none), rounded to the
// nearest and an exact half away from zero: 5.0625 with three decimals is
// 5.063. printf alone would take such a half to the even digit (5.062).
std::string fixedRounded(double v, int decimals) {
    if (!std::isfinite(v)) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
        return buf;
    }
    // Fast path: printf rounds the exact binary value correctly, and differs
    // from the rule above only on an exact half. With up to three decimals
    // |v| * 2 * 10^decimals is exact in a long double (53 + 11 bits), so an
    // exact half shows there as an odd whole number.
    if (decimals >= 0 && decimals <= 3 && std::fabs(v) < 1e15) {
        long double scale = 2;
        for (int i = 0; i < decimals; ++i) scale *= 10;
        long double x = static_cast<long double>(std::fabs(v)) * scale;
        bool half = x == std::floor(x) && std::fmod(x, 2.0L) == 1;
        if (!half) {
            char quick[64];
            std::snprintf(quick, sizeof quick, "%.*f", decimals, v);
            return quick;
        }
    }
    // Every finite double's decimal expansion ends within 1074 decimals, so
    // these digits are exact and the rounding below sees the true value.
    // The largest double has 309 digits before the point.
    constexpr int kExact = 1100;
    char buf[310 + 1 + kExact + 1];
    std::snprintf(buf, sizeof buf, "%.*f", kExact, std::fabs(v));
    const std::string exact = buf;
    const size_t point = exact.find('.');
    std::string s =
        exact.substr(0, decimals > 0 ? point + 1 + static_cast<size_t>(decimals) : point);
    if (exact[point + 1 + static_cast<size_t>(decimals)] >= '5') {
        size_t i = s.size();
        for (;;) {
            if (i == 0) {
                s.insert(s.begin(), '1');
                break;
            }
            --i;
            if (s[i] == '.') continue;
            if (s[i] < '9') {
                ++s[i];
                break;
            }
            s[i] = '0';
        }
    }
    return (std::signbit(v) ? "-" : "") + s;
}

}  // namespace

std::string numStr(double v) {
    std::string m = magnitude(v);
    bool neg = std::signbit(v) && !(v == 0);
    return (neg ? "-" : " ") + m;
}

std::string numberText(double v) {
    return numStr(v) + " ";
}

std::string twoDigits(double v) {
    std::string s = numStr(v);
    // Only the sign blank is dropped; a minus sign stays ("-1" -> "0-1" -> "-1").
    if (s[0] == ' ') s.erase(0, 1);
    s = "0" + s;
    return s.substr(s.size() - 2);
}

std::string formatUsing(double v, std::string_view mask) {
    size_t i = 0;
    int intDigits = 0;
    int decimals = -1;
    while (i < mask.size() && mask[i] == '#') {
        ++intDigits;
        ++i;
    }
    if (i < mask.size() && mask[i] == '.') {
        decimals = 0;
        ++i;
        while (i < mask.size() && mask[i] == '#') {
            ++decimals;
            ++i;
        }
    }
    std::string literal(mask.substr(i));
    int width = intDigits + (decimals >= 0 ? decimals + 1 : 0);
    std::string s = fixedRounded(v, decimals > 0 ? decimals : 0);
    if (decimals == 0) s += ".";
    if (static_cast<int>(s.size()) > width) return "%" + s + literal;
    return std::string(static_cast<size_t>(width) - s.size(), ' ') + s + literal;
}

}  // namespace aumi
