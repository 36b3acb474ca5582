// The terminal backend's input and waits: keys from the keyboard through the
// key decoder, the clock, and the sleeps that pace polling loops until the
// next key, tick or signal.
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "core/error.h"
#include "platform/terminal_impl.h"
#include "platform/wallclock.h"

namespace aumi::platform::term {

namespace {

int64_t monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace

Key TerminalPlatform::readKey() {
    polledSinceTimer_ = true;
    // A key already waiting is taken at once, without a look at the
    // terminal or the clock: typed-ahead keys go through at full speed.
    if (keys_.empty()) pumpInput();
    if (keys_.empty()) {
        sentSinceEmptyPoll_ = false;
        present();
        PollPacing::Wait w = pacing_.emptyPoll(sentSinceEmptyPoll_);
        sentSinceEmptyPoll_ = false;
        long long t = absoluteTick(readWallClock());
        if (w == PollPacing::Wait::kKey) {
            // Nothing on the screen can change until a key comes.
            waitInput(-1);
        } else if (w == PollPacing::Wait::kTick && t == lastPollTick_) {
            sleepUntilNextTick(true);
        }
        lastPollTick_ = absoluteTick(readWallClock());
    }
    if (keys_.empty()) return Key();
    const Key k = keys_.front();
    keys_.pop_front();
    pacing_.keyRead();
    return k;
}

Key TerminalPlatform::waitKey() {
    pumpInput();
    if (keys_.empty()) {
        present();
        while (keys_.empty()) waitInput(-1);
    }
    const Key k = keys_.front();
    keys_.pop_front();
    return k;
}

double TerminalPlatform::timer() {
    pacing_.clockRead();
    ClockReading r = readWallClock();
    long long t = absoluteTick(r);
    if (t == lastTimerTick_ && polledSinceTimer_) {
        // A loop that polls the keyboard is paced by its empty polls; a
        // key already waiting goes through without a wait for the clock.
        sameTimerReads_ = 0;
    } else if (t == lastTimerTick_) {
        if (++sameTimerReads_ >= 3) {
            sameTimerReads_ = 0;
            present();
            sleepUntilNextTick(false);
            r = readWallClock();
            t = absoluteTick(r);
        }
    } else {
        sameTimerReads_ = 0;
    }
    lastTimerTick_ = t;
    polledSinceTimer_ = false;
    return tickStart(tickOfDay(r.seconds));
}

void TerminalPlatform::readStdin() {
    char buf[4096];
    ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) return;
        throw FatalError(std::string("cannot read the keyboard: ") + std::strerror(errno));
    }
    if (n == 0) throw FatalError("the terminal has closed");
    bool wasPending = decoder_.pending();
    for (const Key& k : decoder_.feed(std::string_view(buf, static_cast<size_t>(n)))) takeKey(k);
    if (decoder_.pending() && !wasPending) {
        escDeadline_ = monotonicNs() + int64_t{escDelayMs_} * 1000000;
    }
}

void TerminalPlatform::takeKey(Key k) {
    // While the too-small notice hides the screen, keys are dropped: the
    // user cannot see what they would do.
    if (g.cursesActive && tooSmall()) return;
    keys_.push_back(k);
}

void TerminalPlatform::waitInput(int64_t deadlineNs) {
    for (;;) {
        int64_t now = monotonicNs();
        int64_t until = deadlineNs;
        if (decoder_.pending() && (until < 0 || escDeadline_ < until)) until = escDeadline_;
        timespec ts{};
        timespec* timeout = nullptr;
        if (until >= 0) {
            int64_t wait = std::max<int64_t>(0, until - now);
            ts.tv_sec = static_cast<time_t>(wait / 1000000000);
            ts.tv_nsec = static_cast<long>(wait % 1000000000);
            timeout = &ts;
        }
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {g.wakePipe[0], POLLIN, 0}};
        nfds_t nfds = g.wakePipe[0] >= 0 ? 2 : 1;
        int r = ppoll(fds, nfds, timeout, nullptr);
        if (r < 0 && errno != EINTR) throw FatalError(std::string("poll: ") + std::strerror(errno));
        bool progressed = false;
        if (r > 0) {
            if (nfds == 2 && (fds[1].revents & POLLIN)) {
                char drain[64];
                bool continued = false;
                ssize_t got;
                while ((got = ::read(g.wakePipe[0], drain, sizeof drain)) > 0) {
                    for (ssize_t i = 0; i < got; ++i) continued |= drain[i] == kWakeContinued;
                }
                if (continued) {
                    resumeAfterStop();
                } else {
                    handleResize();
                }
                progressed = true;
            }
            if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
                readStdin();
                progressed = true;
            }
        }
        if (decoder_.pending() && monotonicNs() >= escDeadline_) {
            for (const Key& k : decoder_.expire()) takeKey(k);
        }
        if (!keys_.empty() || progressed) return;
        if (deadlineNs >= 0 && monotonicNs() >= deadlineNs) return;
    }
}

void TerminalPlatform::sleepUntilNextTick(bool stopOnKey) {
    ClockReading start = readWallClock();
    long long startTick = absoluteTick(start);
    for (;;) {
        ClockReading now = readWallClock();
        if (absoluteTick(now) != startTick) return;
        // A little past the boundary, so that the clock has surely turned.
        int64_t wait = static_cast<int64_t>(secondsToNextTick(now.seconds) * 1e9) + 200000;
        waitInput(monotonicNs() + wait);
        if (stopOnKey && !keys_.empty()) return;
    }
}

}  // namespace aumi::platform::term
