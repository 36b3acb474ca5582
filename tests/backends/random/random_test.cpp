// The real machine's generator: each number read from the system's entropy
// source when it is asked for, nothing read ahead, failures fatal.
#include "backends/random/random.h"

#include <gtest/gtest.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "core/error.h"

namespace aumi::platform {
namespace {

// A scripted entropy source: each call gives the next reply, a byte count
// (filled with the given byte) or -1 with an errno; every call is logged.
struct FakeSource {
    struct Reply {
        ssize_t result;
        unsigned char fill = 0;
        int error = 0;
    };
    std::deque<Reply> replies;
    std::vector<size_t> asked;  // the byte count of each call

    EntropyRead reader() {
        return [this](void* buf, size_t n, unsigned flags) -> ssize_t {
            EXPECT_EQ(flags, 0u);  // the kernel's urandom source, blocking only before boot seeding
            asked.push_back(n);
            if (replies.empty()) {
                ADD_FAILURE() << "more calls than scripted";
                errno = EIO;
                return -1;
            }
            Reply r = replies.front();
            replies.pop_front();
            if (r.result < 0) {
                errno = r.error;
                return -1;
            }
            std::memset(buf, r.fill, std::min(n, static_cast<size_t>(r.result)));
            return std::min(static_cast<ssize_t>(n), r.result);
        };
    }
};

TEST(SystemRandom, EachNumberIsOneReadOfEightBytesAtTheMomentOfAsking) {
    FakeSource src;
    SystemRandom rng(src.reader());
    EXPECT_TRUE(src.asked.empty());  // nothing read on construction
    src.replies = {{8, 0x00}, {8, 0xFF}, {8, 0x80}};
    EXPECT_EQ(rng.uniform(), 0.0);
    EXPECT_EQ(src.asked, std::vector<size_t>{8});
    EXPECT_EQ(rng.uniform(), 1.0 - 0x1.0p-53);  // the largest value stays below 1
    EXPECT_EQ(rng.uniform(), static_cast<double>(0x8080808080808080ULL >> 11) * 0x1.0p-53);
    EXPECT_EQ(src.asked, (std::vector<size_t>{8, 8, 8}));
}

TEST(SystemRandom, InterruptedAndShortReadsAreCompletedNotPadded) {
    FakeSource src;
    SystemRandom rng(src.reader());
    src.replies = {{-1, 0, EINTR}, {3, 0x11}, {5, 0x22}};
    const unsigned char bytes[8] = {0x11, 0x11, 0x11, 0x22, 0x22, 0x22, 0x22, 0x22};
    uint64_t expected = 0;
    std::memcpy(&expected, bytes, sizeof expected);
    EXPECT_EQ(rng.next(), expected);
    EXPECT_EQ(src.asked, (std::vector<size_t>{8, 8, 5}));
}

TEST(SystemRandom, ASourceThatFailsEndsTheProgramWithAClearError) {
    struct Case {
        FakeSource::Reply reply;
        std::string reason;
    } cases[] = {
        {{-1, 0, ENOSYS}, std::strerror(ENOSYS)},
        {{-1, 0, EFAULT}, std::strerror(EFAULT)},
        {{0}, "it gave no bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        FakeSource src;
        SystemRandom rng(src.reader());
        src.replies = {{3, 0x11}, c.reply};
        try {
            rng.uniform();
            ADD_FAILURE() << "no error";
        } catch (const FatalError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "cannot read the system's random source (getrandom): " + c.reason);
        }
        EXPECT_EQ(src.asked.size(), 2u);  // no retry, no fallback
    }
}

TEST(SystemRandom, TheKernelSourceIsReadOnceForEveryNumber) {
    size_t calls = 0;
    SystemRandom rng([&calls](void* buf, size_t n, unsigned flags) {
        ++calls;
        return ::getrandom(buf, n, flags);
    });
    constexpr size_t kNumbers = 1000;
    std::vector<double> seen;
    for (size_t i = 0; i < kNumbers; ++i) {
        double r = rng.uniform();
        ASSERT_GE(r, 0.0);
        ASSERT_LT(r, 1.0);
        seen.push_back(r);
        EXPECT_EQ(calls, i + 1);
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());  // 53 bits: no repeats
}

}  // namespace
}  // namespace aumi::platform
