// The terminal backend in a pseudo-terminal: a child process runs it, the
// test types on the master side and reads what the backend sends.
#include "backends/terminal/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "backends/headless/headless.h"
#include "platform/clock.h"
#include "platform/key.h"
#include "platform/key_table.h"

namespace aumi::platform {
namespace {

using Body = std::function<void(Platform&, int report)>;

struct Child {
    pid_t pid = -1;
    int master = -1;
    int slave = -1;   // kept open to read the terminal's modes after the child
    int report = -1;  // what the child reports (keys it read, "ready")
    std::string output;

    ~Child() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        for (int fd : {master, slave, report}) {
            if (fd >= 0) close(fd);
        }
    }

    // Reads the child's terminal output until `want` shows up or time runs out.
    bool readUntil(const std::string& want, int ms = 3000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (output.find(want) == std::string::npos) {
            int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            end - std::chrono::steady_clock::now())
                                            .count());
            if (left <= 0 || !readSome(left)) return false;
        }
        return true;
    }
    // Reads until nothing arrives for `quietMs`; returns what came.
    std::string readQuiet(int quietMs) {
        size_t from = output.size();
        while (readSome(quietMs)) {
        }
        return output.substr(from);
    }
    bool readSome(int ms) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return false;
        char buf[4096];
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) return false;
        output.append(buf, static_cast<size_t>(n));
        return true;
    }
    std::string reportUntil(char last, int ms = 3000) {
        std::string got;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (got.empty() || got.back() != last) {
            int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            end - std::chrono::steady_clock::now())
                                            .count());
            pollfd p{report, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, left) <= 0) break;
            char c;
            if (read(report, &c, 1) != 1) break;
            got += c;
        }
        readQuiet(0);
        return got;
    }
    void type(const std::string& bytes) {
        ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    int wait() {
        int st = 0;
        waitpid(pid, &st, 0);
        pid = -1;
        return st;
    }
    tcflag_t localModes() {
        termios t{};
        tcgetattr(slave, &t);
        return t.c_lflag;
    }
};

// Starts the backend in a child on a new pseudo-terminal; the body runs
// after beginFullScreen() and the child reports "R" when it starts. asJob:
// the backend runs in a grandchild as a foreground job, whose pid is
// reported first, followed by ";".
void spawn(Child& c, const char* term, int rows, int cols, const Body& body,
           const char* colours = nullptr, bool asJob = false) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    c.pid = forkpty(&c.master, nullptr, nullptr, &ws);
    ASSERT_GE(c.pid, 0);
    if (c.pid == 0) {
        close(fds[0]);
        rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
        setenv("TERM", term, 1);
        setenv("AUMI_SOUND", "off", 1);
        if (colours != nullptr) {
            setenv("AUMI_COLORS", colours, 1);
        } else {
            unsetenv("AUMI_COLORS");
        }
        if (asJob) {
            // The backend runs as a shell's foreground job would: in a process
            // group of its own under the session leader, so that a stop
            // signal really stops it. The leader passes its status on.
            pid_t job = fork();
            if (job > 0) {
                setpgid(job, job);
                tcsetpgrp(STDIN_FILENO, job);
                std::string p = std::to_string(job) + ";";
                (void)!write(fds[1], p.data(), p.size());
                int st = 0;
                while (waitpid(job, &st, 0) < 0 && errno == EINTR) {
                }
                _exit(WIFEXITED(st) ? WEXITSTATUS(st) : 98);
            }
            setpgid(0, 0);
            while (tcgetpgrp(STDIN_FILENO) != getpid()) usleep(1000);
        }
        try {
            auto pf = makeTerminalPlatform();
            pf->beginFullScreen();
            body(*pf, fds[1]);
            pf.reset();
            restoreTerminal();
        } catch (...) {
            _exit(99);
        }
        _exit(0);
    }
    close(fds[1]);
    c.report = fds[0];
    c.slave = open(ptsname(c.master), O_RDWR | O_NOCTTY);
    ASSERT_GE(c.slave, 0);
}

// True when some SGR sequence of the output sets this parameter (alone or
// among others, as "\x1b[0;1;5m" sets 1 and 5).
bool hasSgr(const std::string& out, const std::string& param) {
    for (size_t at = out.find("\x1b["); at != std::string::npos; at = out.find("\x1b[", at + 1)) {
        size_t end = out.find_first_not_of("0123456789;", at + 2);
        if (end == std::string::npos || out[end] != 'm') continue;
        std::string params = ";" + out.substr(at + 2, end - at - 2) + ";";
        if (params.find(";" + param + ";") != std::string::npos) return true;
    }
    return false;
}

void say(int fd, const std::string& s) {
    (void)!write(fd, s.data(), s.size());
}

// A key as text for the report: "c" or "s" (character or scan code) and
// the code in hex.
std::string code(Key k) {
    char buf[8];
    if (auto c = k.character()) {
        std::snprintf(buf, sizeof buf, "c%02x", static_cast<unsigned char>(*c));
    } else if (auto sc = k.special()) {
        std::snprintf(buf, sizeof buf, "s%02x", static_cast<unsigned>(*sc));
    } else {
        return "none";
    }
    return buf;
}

std::string codes(const std::vector<Key>& keys) {
    std::string s;
    for (Key k : keys) s += code(k) + "|";
    return s;
}

// Reads keys until "q", reporting each as its code and a "|".
void echoKeys(Platform& pf, int report) {
    say(report, "R");
    for (;;) {
        const Key k = pf.waitKey();
        say(report, code(k) + "|");
        if (k == Key::character('q')) break;
    }
}

TEST(TerminalBackend, TypedAheadKeysComeInOrder) {
    Child c;
    spawn(c, "xterm-256color", 25, 80, [](Platform& pf, int report) {
        echoKeys(pf, report);
        // The waiting read gives an extended key whole.
        std::string w;
        for (int i = 0; i < 2; ++i) w += code(pf.waitKey()) + "|";
        say(report, w + "!");
    });
    ASSERT_EQ(c.reportUntil('R'), "R");
    c.type("\x1b[Ax\x1bOP\x1b[1;5C\x7f\xc3\xa9\x10\x13");
    usleep(100000);
    c.type("\x1b");  // a lone Esc, resolved after its short wait
    usleep(100000);
    c.type("q\x1bOQz");
    std::string want =
        codes({keys::kUp, ch('x'), keys::kF1, keys::kRight, keys::kBackspace, ch('\x82'),
               keys::kCtrlP, keys::kCtrlS, keys::kEsc, ch('q'), keys::kF2, ch('z')}) +
        "!";
    EXPECT_EQ(c.reportUntil('!'), want);
    EXPECT_EQ(c.wait(), 0);
    EXPECT_TRUE(c.localModes() & ICANON);
    EXPECT_TRUE(c.localModes() & ECHO);
}

TEST(TerminalBackend, SignalsPutTheTerminalBack) {
    struct Case {
        int sig;
        bool exits;  // exits with 128 + signal, or dies of it
    } cases[] = {{SIGTERM, true}, {SIGHUP, true},       {SIGINT, true},   {SIGQUIT, true},
                 {SIGUSR1, true}, {SIGUSR2, true},      {SIGALRM, true},  {SIGVTALRM, true},
                 {SIGPROF, true}, {SIGRTMIN + 2, true}, {SIGSEGV, false}, {SIGABRT, false},
                 {SIGILL, false}, {SIGXCPU, false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(strsignal(k.sig));
        Child c;
        spawn(c, "xterm-256color", 25, 80, echoKeys);
        ASSERT_EQ(c.reportUntil('R'), "R");
        ASSERT_TRUE(c.readUntil("\x1b[?1049h"));  // on the alternate screen
        c.readQuiet(100);
        EXPECT_FALSE(c.localModes() & ICANON);
        kill(c.pid, k.sig);
        int st = c.wait();
        if (k.exits) {
            ASSERT_TRUE(WIFEXITED(st));
            EXPECT_EQ(WEXITSTATUS(st), 128 + k.sig);
        } else {
            ASSERT_TRUE(WIFSIGNALED(st));
            EXPECT_EQ(WTERMSIG(st), k.sig);
        }
        std::string tail = c.readQuiet(100);
        EXPECT_NE(tail.find("\x1b[?1049l"), std::string::npos);  // alternate screen left
        EXPECT_NE(tail.find("\x1b[?25h"), std::string::npos);    // cursor shown
        EXPECT_TRUE(c.localModes() & ICANON);
        EXPECT_TRUE(c.localModes() & ECHO);
    }
}

TEST(TerminalBackend, FailedWritesDoNotEndTheProgram) {
    // SIGPIPE and SIGXFSZ would end the program where a write fails; the
    // write's error is reported instead.
    Child c;
    spawn(c, "xterm-256color", 25, 80, echoKeys);
    ASSERT_EQ(c.reportUntil('R'), "R");
    kill(c.pid, SIGPIPE);
    kill(c.pid, SIGXFSZ);
    c.type("q");
    EXPECT_EQ(c.reportUntil('|'), "c71|");
    EXPECT_EQ(c.wait(), 0);

    // A file size limit (ulimit -f) makes the write fail with EFBIG.
    Child d;
    spawn(d, "xterm-256color", 25, 80, [](Platform&, int report) {
        rlimit small{100, 100};
        setrlimit(RLIMIT_FSIZE, &small);
        FILE* f = std::tmpfile();
        std::string big(300, 'x');
        bool within = f != nullptr && ::write(fileno(f), big.data(), 100) == 100;
        errno = 0;
        bool beyond = within && ::write(fileno(f), big.data(), big.size()) < 0;
        say(report, beyond && errno == EFBIG ? "EFBIG|" : "other|");
    });
    EXPECT_EQ(d.reportUntil('|'), "EFBIG|");
    EXPECT_EQ(d.wait(), 0);
}

TEST(TerminalBackend, StopGivesTheTerminalBackAndContinueTakesItAgain) {
    for (int stop : {SIGTSTP, SIGSTOP}) {
        SCOPED_TRACE(strsignal(stop));
        Child c;
        spawn(
            c, "xterm-256color", 25, 80,
            [](Platform& pf, int report) {
                pf.screen().print("HELLO");
                echoKeys(pf, report);
            },
            nullptr, true);
        std::string jobPid = c.reportUntil(';');
        ASSERT_FALSE(jobPid.empty());
        pid_t job = std::stoi(jobPid);
        ASSERT_EQ(c.reportUntil('R'), "R");
        ASSERT_TRUE(c.readUntil("HELLO"));
        c.readQuiet(100);
        kill(job, stop);
        auto state = [job] {
            std::ifstream stat("/proc/" + std::to_string(job) + "/stat");
            std::string line;
            std::getline(stat, line);
            size_t paren = line.rfind(')');
            return paren == std::string::npos || paren + 2 >= line.size() ? '?' : line[paren + 2];
        };
        for (int i = 0; i < 300 && state() != 'T'; ++i) usleep(10000);
        ASSERT_EQ(state(), 'T');
        std::string tail = c.readQuiet(100);
        if (stop == SIGTSTP) {
            EXPECT_NE(tail.find("\x1b[?1049l"), std::string::npos);  // alternate screen left
            EXPECT_TRUE(c.localModes() & ICANON);
        } else {
            // Nothing ran; a shell would put its own modes back.
            termios t{};
            tcgetattr(c.slave, &t);
            t.c_lflag |= ICANON | ECHO;
            tcsetattr(c.slave, TCSANOW, &t);
        }
        c.output.clear();
        kill(job, SIGCONT);
        // Back in raw mode with the whole screen sent again.
        EXPECT_TRUE(c.readUntil("HELLO")) << c.output;
        EXPECT_NE(c.output.find("\x1b[?1049h"), std::string::npos);
        c.readQuiet(100);
        EXPECT_FALSE(c.localModes() & (ICANON | ECHO));
        c.type("q");
        EXPECT_EQ(c.reportUntil('|'), "c71|");
        EXPECT_EQ(c.wait(), 0);
    }
}

TEST(TerminalBackend, StopSignalsDuringTheExitDoNoHarm) {
    // The restore at exit holds the signals back; a stop request arriving
    // meanwhile waits until the terminal is the shell's again. (Here the
    // child's process group has no shell: a stop would be discarded, so the
    // flood cannot stop it, only disturb the restore if it were not held.)
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        Child c;
        spawn(c, "xterm-256color", 25, 80, echoKeys);
        ASSERT_EQ(c.reportUntil('R'), "R");
        c.type("q");
        for (int i = 0; i < 200 && kill(c.pid, SIGTSTP) == 0; ++i) {
            kill(c.pid, SIGCONT);
        }
        int st = c.wait();
        ASSERT_TRUE(WIFEXITED(st)) << st;
        EXPECT_EQ(WEXITSTATUS(st), 0);
        EXPECT_TRUE(c.localModes() & ICANON);
        EXPECT_NE(c.readQuiet(50).find("\x1b[?1049l"), std::string::npos);
    }
}

TEST(TerminalBackend, IdlePollsSendNothingAndAChangeSendsLittle) {
    Child c;
    spawn(c, "xterm-256color", 25, 80, [](Platform& pf, int report) {
        auto& s = pf.screen();
        s.color(14, 1);
        s.clear();
        s.print("HELLO");
        say(report, "R");
        for (;;) {
            const Key k = pf.waitKey();
            if (k == Key::character('c')) {
                s.locate(10, 40);
                s.print("Z");
            }
            if (k == Key::character('q')) break;
        }
    });
    ASSERT_EQ(c.reportUntil('R'), "R");
    ASSERT_TRUE(c.readUntil("HELLO"));
    c.readQuiet(150);
    EXPECT_EQ(c.readQuiet(400), "");  // about 7 idle polls: nothing resent
    c.type("c");
    std::string change = c.readQuiet(200);
    EXPECT_NE(change.find('Z'), std::string::npos);
    EXPECT_LT(change.size(), 64u) << change;  // a whole screen is thousands
    c.type("q");
    EXPECT_EQ(c.wait(), 0);
}

TEST(TerminalBackend, SmallTerminalGetsANoticeUntilItFits) {
    Child c;
    spawn(c, "xterm-256color", 20, 70, [](Platform& pf, int report) {
        pf.screen().print("HELLO");
        echoKeys(pf, report);
    });
    ASSERT_EQ(c.reportUntil('R'), "R");
    EXPECT_TRUE(c.readUntil("AUMI needs a terminal of at least 80 x 25 characters")) << c.output;
    EXPECT_EQ(c.output.find("HELLO"), std::string::npos);
    c.type("a\x1b[Aq");  // keys typed while the screen is hidden are dropped
    c.readQuiet(200);
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    ioctl(c.master, TIOCSWINSZ, &ws);
    EXPECT_TRUE(c.readUntil("HELLO")) << c.output;
    c.type("bq");
    EXPECT_EQ(c.reportUntil('|', 3000), "c62|");
    EXPECT_EQ(c.wait(), 0);
}

TEST(TerminalBackend, ColoursPerTerminal) {
    struct Case {
        const char* term;
        const char* setting;
        std::vector<std::string> want;
    } cases[] = {
        {"xterm-256color", nullptr, {"38;5;203", "48;5;19"}},
        {"xterm-256color", "theme", {"91", "44"}},
        {"xterm", nullptr, {"1", "31", "44"}},  // bold for the bright foreground
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.term) + " " + (k.setting ? k.setting : "pc"));
        Child c;
        spawn(
            c, k.term, 25, 80,
            [](Platform& pf, int report) {
                auto& s = pf.screen();
                s.color(12, 1);
                s.print("\xdbX");  // full block
                s.color(28, 1);
                s.print("B");
                echoKeys(pf, report);
            },
            k.setting);
        ASSERT_EQ(c.reportUntil('R'), "R");
        ASSERT_TRUE(c.readUntil("B"));
        c.readQuiet(100);
        for (const auto& w : k.want) EXPECT_TRUE(hasSgr(c.output, w)) << w;
        EXPECT_NE(c.output.find("\xe2\x96\x88X"), std::string::npos);
        EXPECT_TRUE(hasSgr(c.output, "5"));  // blinking foreground
        c.type("q");
        EXPECT_EQ(c.wait(), 0);
    }
}

TEST(TerminalBackend, CursorShapeUsesTheStyleCapability) {
    Child c;
    spawn(c, "xterm-256color", 25, 80, [](Platform& pf, int report) {
        auto& s = pf.screen();
        s.locate(5, 10);
        s.showCursor(true);
        s.cursorShape(7, 7);  // underline
        say(report, "R");
        while (pf.waitKey() != Key::character('b')) {
        }
        s.cursorShape(0, 7);  // block
        while (pf.waitKey() != Key::character('q')) {
        }
    });
    ASSERT_EQ(c.reportUntil('R'), "R");
    ASSERT_TRUE(c.readUntil("\x1b[4 q")) << c.output;  // steady underline
    EXPECT_NE(c.output.find("\x1b[5;10H"), std::string::npos);
    EXPECT_TRUE(c.output.find("\x1b[?25h") < c.output.find("\x1b[4 q"));
    c.type("b");
    EXPECT_TRUE(c.readUntil("\x1b[2 q")) << c.output;  // steady block
    c.readQuiet(100);
    size_t before = c.output.size();
    c.type("q");
    EXPECT_EQ(c.wait(), 0);
    // On the way out the style goes back to the terminal's (Se).
    EXPECT_NE(c.readQuiet(100).find("\x1b[2 q"), std::string::npos) << c.output.substr(before);
}

// The waits end on what they wait for: a key-or-clock wait at the clock when
// no key comes and at once on a key, a clock wait never before its time,
// with the keys typed meanwhile kept.
TEST(TerminalBackend, WaitsEndOnAKeyOrTheClock) {
    Child c;
    spawn(c, "xterm-256color", 25, 80, [](Platform& pf, int report) {
        say(report, "R");
        double t0 = pf.timer();
        Key k = pf.waitKey(t0, 0.3);
        say(report, k.none() && elapsed(t0, pf.timer()) > 0.3 ? "clock|" : "early|");
        t0 = pf.timer();
        k = pf.waitKey(t0, 30);
        say(report, code(k) + (elapsed(t0, pf.timer()) < 30 ? "|" : " late|"));
        t0 = pf.timer();
        pf.waitClock(t0, 0.5);
        say(report, elapsed(t0, pf.timer()) > 0.5 ? "clock|" : "early|");
        say(report, code(pf.readKey()) + "!");
    });
    ASSERT_EQ(c.reportUntil('R'), "R");
    EXPECT_EQ(c.reportUntil('|'), "clock|");
    c.type("a");
    EXPECT_EQ(c.reportUntil('|'), "c61|");
    c.type("b");  // during the clock wait, or before it: kept for the read after
    EXPECT_EQ(c.reportUntil('!'), "clock|c62!");
    EXPECT_EQ(c.wait(), 0);
}

// Every byte sequence of the key decoder's table gives the same keys from the
// terminal backend as from the headless one, in a plain read and in a
// waiting read: one rule for every key, whichever backend reads it.
TEST(TerminalBackend, GivesTheHeadlessBackendsKeyForEverySequence) {
    const auto& table = keySequenceTable();
    const Key endOfCase = Key::character('\x1d');  // Ctrl-], in no case of the table
    Child c;
    spawn(c, "xterm-256color", 25, 80, [&](Platform& pf, int report) {
        say(report, "R");
        for (size_t i = 0; i < table.size(); ++i) {
            for (;;) {
                // Plain reads for the even cases, waiting reads for the odd.
                const Key k = i % 2 == 0 ? pf.readKey() : pf.waitKey();
                if (k.none()) continue;
                say(report, k == endOfCase ? "!" : code(k) + "|");
                if (k == endOfCase) break;
            }
        }
    });
    ASSERT_EQ(c.reportUntil('R'), "R");
    for (size_t i = 0; i < table.size(); ++i) {
        const auto& seq = table[i];
        SCOPED_TRACE(seq.terminal);
        c.type(seq.bytes);
        c.type("\x1d");
        const std::string terminal = c.reportUntil('!');

        HeadlessPlatform h;
        h.type(seq.bytes);
        std::vector<Key> got;
        for (Key k = h.readKey(); !k.none(); k = h.readKey()) got.push_back(k);
        EXPECT_EQ(terminal, codes(got) + "!");
        EXPECT_EQ(got, seq.keys);
    }
    EXPECT_EQ(c.wait(), 0);
}

}  // namespace
}  // namespace aumi::platform
