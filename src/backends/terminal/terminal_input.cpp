// The terminal backend's input and waits: keys from the keyboard through the
// key decoder, the clock, and the sleeps until a key, a clock reading or a
// signal.
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "backends/terminal/terminal_impl.h"
#include "backends/terminal/wallclock.h"
#include "core/error.h"
#include "platform/clock.h"

namespace aumi::platform::term {

namespace {

int64_t monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace

Key TerminalPlatform::takeQueuedKey() {
    if (keys_.empty()) return Key();
    const Key k = keys_.front();
    keys_.pop_front();
    return k;
}

Key TerminalPlatform::readKey() {
    // A key already waiting is taken at once, without a look at the
    // terminal: typed-ahead keys go through at full speed.
    if (keys_.empty()) pumpInput();
    return takeQueuedKey();
}

Key TerminalPlatform::waitKey() {
    if (keys_.empty()) pumpInput();
    if (keys_.empty()) {
        present();
        while (keys_.empty()) waitInput(-1);
    }
    return takeQueuedKey();
}

Key TerminalPlatform::waitKey(double since, double seconds) {
    if (keys_.empty()) pumpInput();
    if (keys_.empty()) {
        present();
        for (int64_t check; keys_.empty() && (check = clockCheckNs(since, seconds)) >= 0;) {
            waitInput(check);
        }
    }
    return takeQueuedKey();
}

void TerminalPlatform::waitClock(double since, double seconds) {
    bool shown = false;
    for (int64_t check; (check = clockCheckNs(since, seconds)) >= 0;) {
        if (!shown) present();
        shown = true;
        waitInput(check);
    }
}

int64_t TerminalPlatform::clockCheckNs(double since, double seconds) const {
    const ClockReading r = readWallClock();
    const double shown = tickStart(tickOfDay(r.seconds));
    const double gone = elapsed(since, shown);
    if (gone > seconds) return -1;
    // Sleep until the clock reaches since + seconds, and at least until its
    // next tick; the look after that finds it past, or sleeps one tick more.
    // A little past the boundary, so that the clock has surely turned.
    const double untilThere = seconds - gone - (r.seconds - shown);
    const double wait = std::max(secondsToNextTick(r.seconds), untilThere);
    return monotonicNs() + static_cast<int64_t>(wait * 1e9) + 200000;
}

double TerminalPlatform::timer() {
    return tickStart(tickOfDay(readWallClock().seconds));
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
    if (g.active && tooSmall()) return;
    keys_.push_back(k);
}

void TerminalPlatform::waitInput(int64_t deadlineNs) {
    const size_t queued = keys_.size();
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
        // A signal that ends the program while it sleeps here finds nothing
        // half done: its handler may close the trial record (see
        // setExitAtWaitHook).
        g.waiting.store(true);
        int r = ppoll(fds, nfds, timeout, nullptr);
        g.waiting.store(false);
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
        if (keys_.size() != queued || progressed) return;
        if (deadlineNs >= 0 && monotonicNs() >= deadlineNs) return;
    }
}

}  // namespace aumi::platform::term
