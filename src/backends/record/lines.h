// The participant lines kept in the record's meta: one value holds the
// lines joined by line feeds.
#pragma once

#include <string>
#include <vector>

namespace aumi::platform {

inline std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    for (;;) {
        const auto nl = text.find('\n', at);
        out.push_back(text.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
        if (nl == std::string::npos) return out;
        at = nl + 1;
    }
}

}  // namespace aumi::platform
