// The one uniform random generator of the program.
#pragma once

#include <cstdint>
#include <functional>

namespace aumi::platform {

// xoshiro256** (Blackman and Vigna): fast, small state, passes the standard
// statistical test batteries. Seeded once at start-up from the clock combined
// with the operating system's entropy, so two starts in the same clock tick
// never share a target sequence and targets cannot be predicted from the time.
class Xoshiro256 {
  public:
    explicit Xoshiro256(uint64_t seed);
    uint64_t next();
    // Uniform in [0, 1) with 53 random bits.
    double uniform();

  private:
    uint64_t s_[4];
};

// A seed from the clock reading and the operating system's entropy source.
uint64_t startupSeed(double secondsSinceMidnight);

}  // namespace aumi::platform
