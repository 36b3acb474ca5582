#include "platform/numtext.h"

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

}  // namespace

std::string numStr(double v) {
    std::string m = magnitude(v);
    bool neg = std::signbit(v) && !(v == 0);
    return (neg ? "-" : " ") + m;
}

std::string numberText(double v) { return numStr(v) + " "; }

std::string twoDigits(double v) {
    std::string s = numStr(v);
    s = "0" + s.substr(1);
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
    char buf[128];
    std::snprintf(buf, sizeof buf, "%.*f", decimals > 0 ? decimals : 0, v);
    std::string s = buf;
    if (decimals == 0) s += ".";
    if (static_cast<int>(s.size()) > width) return "%" + s + literal;
    return std::string(static_cast<size_t>(width) - s.size(), ' ') + s + literal;
}

}  // namespace aumi
