// The program's random generators: the system's entropy source, which the
// terminal backend draws every number from, and a seeded generator that the
// headless backend uses so that tests repeat.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace aumi::platform {

// Reads up to n bytes of entropy into buf, as getrandom(2) does: the count
// read, or -1 with errno set.
using EntropyRead = std::function<ssize_t(void* buf, size_t n, unsigned flags)>;

// The generator of the real machine. Every number is read from the kernel's
// random source (getrandom: a cryptographic generator that the kernel keeps
// seeding from hardware events) at the moment it is asked for, eight bytes a
// number, with nothing read ahead and no state of its own: no earlier draw
// fixes a later one, so a PK target depends on the moment it is drawn. A
// source that cannot be read throws FatalError; there is no fallback.
class SystemRandom {
  public:
    SystemRandom();  // getrandom itself
    explicit SystemRandom(EntropyRead read);
    uint64_t next();
    // Uniform in [0, 1) with 53 random bits.
    double uniform();

  private:
    EntropyRead read_;
};

// xoshiro256** (Blackman and Vigna): fast, small state, passes the standard
// statistical test batteries. The headless backend's seeded generator, so
// that a test sees the same numbers every time.
class Xoshiro256 {
  public:
    explicit Xoshiro256(uint64_t seed);
    uint64_t next();
    // Uniform in [0, 1) with 53 random bits.
    double uniform();

  private:
    uint64_t s_[4];
};

}  // namespace aumi::platform
