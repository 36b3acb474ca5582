#include "platform/random.h"

#include <sys/random.h>

#include <chrono>
#include <cstring>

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
    return static_cast<double>(next() >> 11) * 0x1.0p-53;
}

uint64_t startupSeed(double secondsSinceMidnight) {
    uint64_t clockBits = 0;
    std::memcpy(&clockBits, &secondsSinceMidnight, sizeof clockBits);
    uint64_t entropy = 0;
    if (getrandom(&entropy, sizeof entropy, 0) != static_cast<ssize_t>(sizeof entropy)) {
        // No entropy source: the high-resolution clock still separates starts.
        entropy = static_cast<uint64_t>(
            std::chrono::high_resolution_clock::now().time_since_epoch().count());
    }
    uint64_t mix = clockBits ^ rotl(entropy, 32);
    return splitmix64(mix) ^ entropy;
}

}  // namespace aumi::platform
