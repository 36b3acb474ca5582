#include "core/error.h"

#include <cmath>
#include <sstream>

namespace aumi {

void throwFileError(const std::string& file, uint64_t position1, const std::string& reason) {
    std::ostringstream s;
    s << file << ", byte " << position1 << ": " << reason;
    throw FileError(s.str());
}

void throwBadValue(const std::string& what, double value) {
    std::ostringstream s;
    s << "invalid value in AUMI.DAT: " << what << " is ";
    if (std::isnan(value)) {
        s << "not a number";
    } else {
        s << value;
    }
    throw FatalError(s.str());
}

}  // namespace aumi
