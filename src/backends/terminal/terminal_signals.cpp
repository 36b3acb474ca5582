// The terminal backend's signal handling and the way back to the shell: the
// process-wide state, the handlers (async-signal-safe: prepared bytes and
// plain system calls only) and restoreTerminal().
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "backends/terminal/terminal.h"
#include "backends/terminal/terminal_impl.h"
#include "core/exit_status.h"

namespace aumi::platform {

namespace term {

TerminalState g;

void writeAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
}

int ttyOut() {
    return g.ttyFd >= 0 ? g.ttyFd : STDOUT_FILENO;
}

namespace {

// Signals whose default action ends the program: the terminal is restored
// and the program exits with 128 + the signal. The real-time signals are
// added at run time.
constexpr int kTerminateSignals[] = {SIGTERM, SIGHUP,    SIGINT,  SIGQUIT, SIGUSR1,   SIGUSR2,
                                     SIGALRM, SIGVTALRM, SIGPROF, SIGIO,   SIGSTKFLT, SIGPWR};
// Faults and the signals that dump core: restored, then the signal again.
constexpr int kCrashSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE,
                                 SIGILL,  SIGTRAP, SIGSYS, SIGXCPU};
// Whose default would end the program at a failed write: they are caught by
// a handler that does nothing, so the write fails with EPIPE or EFBIG and the
// caller reports it. (A handler, unlike SIG_IGN, is not passed on to the
// printer command through exec.)
constexpr int kWriteErrorSignals[] = {SIGPIPE, SIGXFSZ};

// Async-signal-safe: prepared bytes and the saved terminal modes.
void emergencyRestore() {
    if (!g.fullScreen) return;
    g.fullScreen = 0;
    if (g.shapeChanged) writeAll(ttyOut(), g.shapeResetBytes, g.shapeResetLen);
    writeAll(ttyOut(), g.resetBytes, g.resetLen);
    if (g.haveSavedModes) tcsetattr(STDIN_FILENO, TCSANOW, &g.savedModes);
}

void runFatalSignalHook() {
    if (auto hook = g.fatalSignalHook.load()) hook();
}

extern "C" void onTerminateSignal(int sig) {
    runFatalSignalHook();
    if (g.waiting.load())
        if (auto hook = g.exitAtWaitHook.load()) hook();
    emergencyRestore();
    _exit(kSignalExitBase + sig);
}

extern "C" void onCrashSignal(int sig) {
    runFatalSignalHook();
    emergencyRestore();
    // The handler was reset to the default on entry: die of the same signal.
    signal(sig, SIG_DFL);
    raise(sig);
}

extern "C" void onWriteErrorSignal(int) {}

void wake(char what) {
    if (g.wakePipe[1] >= 0) (void)!::write(g.wakePipe[1], &what, 1);
}

extern "C" void onWinch(int) {
    int saved = errno;
    wake(kWakeResize);
    errno = saved;
}

// Ctrl-Z from a cooked moment, or kill -TSTP: the shell gets its terminal
// back while we are stopped; the main loop re-enters full-screen mode when
// the program goes on.
extern "C" void onStopSignal(int) {
    int saved = errno;
    bool wasFullScreen = g.fullScreen != 0;
    emergencyRestore();
    struct sigaction dfl {};
    sigemptyset(&dfl.sa_mask);
    dfl.sa_handler = SIG_DFL;
    struct sigaction ours {};
    sigaction(SIGTSTP, &dfl, &ours);
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    raise(SIGTSTP);  // blocked while this handler runs: stops at the unblock
    sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
    // Continued.
    sigaction(SIGTSTP, &ours, nullptr);
    if (wasFullScreen) wake(kWakeContinued);
    errno = saved;
}

// SIGCONT after a stop we did not see (SIGSTOP): the shell may have put the
// terminal back to cooked mode meanwhile.
extern "C" void onContinue(int) {
    int saved = errno;
    if (g.fullScreen) wake(kWakeContinued);
    errno = saved;
}

std::vector<int> terminateSignals() {
    std::vector<int> sigs(std::begin(kTerminateSignals), std::end(kTerminateSignals));
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) sigs.push_back(s);
    return sigs;
}

void install(int sig, void (*handler)(int), int flags, const sigset_t& mask) {
    struct sigaction sa {};
    sa.sa_mask = mask;
    sa.sa_handler = handler;
    sa.sa_flags = flags;
    struct sigaction old {};
    if (sigaction(sig, &sa, &old) != 0) return;
    // Signals the shell left ignored (nohup, a background job) stay ignored.
    if (old.sa_handler == SIG_IGN && handler != onWinch && handler != onWriteErrorSignal) {
        sigaction(sig, &old, nullptr);
        return;
    }
    g.old[sig] = old;
    g.installed[sig] = true;
}

}  // namespace

void installHandlers() {
    if (g.handlersInstalled) return;
    sigemptyset(&g.handled);
    for (int s : terminateSignals()) sigaddset(&g.handled, s);
    for (int s : kCrashSignals) sigaddset(&g.handled, s);
    sigaddset(&g.handled, SIGTSTP);
    sigaddset(&g.handled, SIGCONT);
    // Each handler runs with the others held back.
    sigset_t mask = g.handled;
    for (int s : kCrashSignals) sigdelset(&mask, s);

    sigset_t none;
    sigemptyset(&none);
    install(SIGWINCH, onWinch, SA_RESTART, none);
    for (int s : terminateSignals()) install(s, onTerminateSignal, 0, mask);
    for (int s : kCrashSignals) install(s, onCrashSignal, SA_RESETHAND | SA_NODEFER, mask);
    install(SIGTSTP, onStopSignal, SA_RESTART, mask);
    install(SIGCONT, onContinue, SA_RESTART, mask);
    g.handlersInstalled = true;
}

void removeHandlers() {
    if (!g.handlersInstalled) return;
    for (int s = 1; s < NSIG; ++s) {
        if (g.installed[s]) sigaction(s, &g.old[s], nullptr);
        g.installed[s] = false;
    }
    g.handlersInstalled = false;
}

sigset_t endingSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : terminateSignals()) sigaddset(&set, s);
    return set;
}

void catchWriteErrorSignals() {
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = onWriteErrorSignal;
    for (int sig : kWriteErrorSignals) sigaction(sig, &sa, nullptr);
}

}  // namespace term

using namespace term;

// Blocked in this thread (the only one that takes signals: the speaker's
// threads block them all): a signal that comes meanwhile stays pending and
// acts, through its handler or its default, when the last hold ends.
void term::TerminalPlatform::holdEndingSignals() {
    if (endingHeld_++ > 0) return;
    const sigset_t ending = endingSignals();
    pthread_sigmask(SIG_BLOCK, &ending, &maskBeforeHold_);
}

void term::TerminalPlatform::releaseEndingSignals() {
    if (endingHeld_ == 0 || --endingHeld_ > 0) return;
    pthread_sigmask(SIG_SETMASK, &maskBeforeHold_, nullptr);
}

void setFatalSignalHook(void (*hook)()) {
    g.fatalSignalHook.store(hook);
}

void setExitAtWaitHook(void (*hook)()) {
    g.exitAtWaitHook.store(hook);
}

void restoreTerminal() {
    if (!g.active) return;
    // No handler may run our restore a second time while this one is half
    // done: signals wait until the terminal is back and our handlers are
    // gone, then take their default course.
    SignalsHeld held;
    g.fullScreen = 0;
    g.active = false;
    std::fflush(stdout);
    std::string after;
    if (g.shapeChanged) after.append(g.shapeResetBytes, g.shapeResetLen);
    // The shell's prompt comes below the last picture on a terminal
    // without an alternate screen.
    winsize ws{};
    if (ioctl(ttyOut(), TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0)
        after += capabilityWith("cup", ws.ws_row - 1, 0);
    after.append(g.resetBytes, g.resetLen);
    writeAll(ttyOut(), after.data(), after.size());
    if (g.haveSavedModes) tcsetattr(STDIN_FILENO, TCSADRAIN, &g.savedModes);
    g.shapeChanged = 0;
    freeTerminfo();
    removeHandlers();
    if (g.ttyFd >= 0) ::close(g.ttyFd);
    g.ttyFd = -1;
    for (int& fd : g.wakePipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

}  // namespace aumi::platform
