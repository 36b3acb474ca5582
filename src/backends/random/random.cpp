/*
 * Implements both generators: a seeded xoshiro256** whose four state words are filled from
 * successive splitmix64 outputs, and a stateless reader that takes eight fresh bytes per number
 * from an injectable read function. The injected function lets a caller replace getrandom. Both
 * turn a 64-bit draw into a double the same way.
 */
#include "backends/random/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "core/error.h"

namespace aumi::platform {

namespace {

uint64_t splitmix64(uint64_t& x) {
    uint64_t z = (x += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

uint64_t rotl(uint64_t x, int k) {
    return (x << k) | (x >> (64 - k));
}

}  // namespace

Xoshiro256::Xoshiro256(uint64_t seed) {
    // Each call advances the local copy of seed by the splitmix64 increment, so the four words
    // come from four different inputs.
    for (auto& w : s_) w = splitmix64(seed);
}

uint64_t Xoshiro256::next() {
    const uint64_t result = rotl(s_[1] * 5, 7) * 9;
    const uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
}

double Xoshiro256::uniform() {
    // Keeps the top 53 bits and scales by 2^-53, so the largest result is (2^53-1)/2^53, just
    // below 1.
    return static_cast<double>(next() >> 11) * 0x1.0p-53;
}

SystemRandom::SystemRandom()
    : read_([](void* buf, size_t n, unsigned flags) { return ::getrandom(buf, n, flags); }) {}

SystemRandom::SystemRandom(EntropyRead read) : read_(std::move(read)) {}

uint64_t SystemRandom::next() {
    unsigned char bytes[sizeof(uint64_t)];
    size_t got = 0;
    while (got < sizeof bytes) {
        // Blocks only before the kernel's source is first seeded, at boot.
        ssize_t r = read_(bytes + got, sizeof bytes - got, 0);
        // An interrupted read is retried without counting anything.
        if (r < 0 && errno == EINTR) continue;
        // A zero return is also fatal, since retrying it could loop forever.
        if (r <= 0) {
            const std::string why = r < 0 ? std::strerror(errno) : "it gave no bytes";
            throw FatalError("cannot read the system's random source (getrandom): " + why);
        }
        // Short reads accumulate until all eight bytes are filled.
        got += static_cast<size_t>(r);
    }
    uint64_t x = 0;
    std::memcpy(&x, bytes, sizeof x);
    return x;
}

double SystemRandom::uniform() {
    return static_cast<double>(next() >> 11) * 0x1.0p-53;
}

}  // namespace aumi::platform
