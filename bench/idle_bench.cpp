// idle_bench: what `aumi` costs while it waits and how fast it answers keys,
// measured on the real program in an 80x25 pseudo-terminal (the end-to-end
// harness). Prints its figures; it judges nothing.
//
//   idle_bench [--seconds S] [--keys N] [--guesses G] [--sound SETTING]
//              [--driver SDL_DRIVER] [--program PATH]
//
// S: length of each at-rest window (default 10), N: keys for the menu key
// figures (default 50), G: guesses for the run latency (default 10).
// SETTING: AUMI_SOUND (default: unset, the player's default, auto); the
// driver: SDL_AUDIODRIVER (dummy or disk stand in for an audio device);
// PATH: another build of aumi to measure.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace {

using Clock = std::chrono::steady_clock;
using e2e::Millis;
using e2e::Terminal;

struct Options {
    double seconds = 10;
    int keys = 50;
    int guesses = 10;
    std::optional<std::string> sound;
    std::optional<std::string> driver;
    std::string program;
};

// The clock's tick: 18.2 a second.
constexpr double kTicksPerSecond = 1193182.0 / 65536.0;

void startAumi(Terminal& t, const Options& opt) {
    t.setEnv("AUMI_SOUND", opt.sound);
    t.setEnv("SDL_AUDIODRIVER", opt.driver);
    if (!opt.driver) t.setEnv("SDL_DISKAUDIOFILE", std::nullopt);
    if (opt.driver && *opt.driver == "disk") t.setEnv("SDL_DISKAUDIOFILE", t.path("disk.raw"));
    if (opt.program.empty()) {
        t.start();
    } else {
        t.startProgram(opt.program);
    }
}

// CPU time of a process so far: clock ticks from /proc/<pid>/stat and, where
// the kernel keeps it, nanoseconds from /proc/<pid>/schedstat.
struct CpuTime {
    double statSeconds = 0;
    double schedSeconds = -1;
};

CpuTime cpuTime(pid_t pid) {
    CpuTime t;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    auto close = line.rfind(')');
    if (close != std::string::npos) {
        std::istringstream rest(line.substr(close + 2));
        std::vector<std::string> f;
        std::string tok;
        while (rest >> tok) f.push_back(tok);
        // After the name: state is field 3, utime 14, stime 15.
        if (f.size() > 12) {
            double ticks = std::stod(f[11]) + std::stod(f[12]);
            t.statSeconds = ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
        }
    }
    std::ifstream sched("/proc/" + std::to_string(pid) + "/schedstat");
    double ns = 0;
    if (sched >> ns) t.schedSeconds = ns / 1e9;
    return t;
}

// Peak resident memory in KiB (VmHWM), or -1.
long peakRssKib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

using Snapshot = std::vector<std::array<int, 4>>;

Snapshot snapshot(const Terminal& t) {
    Snapshot s;
    s.reserve(e2e::kRows * e2e::kCols);
    for (int r = 1; r <= e2e::kRows; ++r) {
        for (int c = 1; c <= e2e::kCols; ++c) {
            auto cell = t.cell(r, c);
            s.push_back({static_cast<int>(cell.ch), cell.fg, cell.bg, cell.blink ? 1 : 0});
        }
    }
    return s;
}

int cellsChanged(const Snapshot& a, const Snapshot& b) {
    int n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

double maxOf(const std::vector<double>& v) {
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

void section(const char* title) {
    std::printf("\n%s\n", title);
}

// CPU use and bytes written while the program waits with no key.
void atRest(Terminal& t, const char* label, double seconds) {
    t.waitQuiet(Millis{300}, Millis{3000});
    auto cpu0 = cpuTime(t.pid());
    auto bytes0 = t.bytesRead();
    auto start = Clock::now();
    t.pumpFor(Millis{static_cast<long>(seconds * 1000)});
    double wall = std::chrono::duration<double>(Clock::now() - start).count();
    auto cpu1 = cpuTime(t.pid());
    auto bytes = t.bytesRead() - bytes0;
    double statPct = 100.0 * (cpu1.statSeconds - cpu0.statSeconds) / wall;
    std::printf("  %-40s cpu %6.3f %%", label, statPct);
    if (cpu0.schedSeconds >= 0) {
        std::printf(" (schedstat %6.3f %%)",
                    100.0 * (cpu1.schedSeconds - cpu0.schedSeconds) / wall);
    }
    std::printf("  bytes %6llu over %.1f s (%.1f/s)\n", static_cast<unsigned long long>(bytes),
                wall, static_cast<double>(bytes) / wall);
}

// One key and what shows that it has taken effect.
struct Step {
    std::string key;
    std::function<bool(const Terminal&)> done;
};

struct KeyFigures {
    std::vector<double> bytes, latencyMs, cells, writes, wakeups;
    bool failed = false;
};

using Switches = std::map<std::string, long long>;
Switches contextSwitches(pid_t pid);
long long switchesSince(const Switches& before, pid_t pid);
long long writeCalls(pid_t pid);

// Sends each key, timing it until its effect shows, then counts the bytes
// written for it once the program is quiet again and the cells it changed.
void measureKeys(Terminal& t, const std::vector<Step>& steps, KeyFigures& out) {
    for (const auto& step : steps) {
        t.waitQuiet(Millis{100}, Millis{2000});
        auto before = snapshot(t);
        auto bytes0 = t.bytesRead();
        const Switches sw0 = contextSwitches(t.pid());
        long long wr0 = writeCalls(t.pid());
        auto start = Clock::now();
        t.send(step.key);
        if (!t.waitFor(step.done, Millis{3000})) {
            out.failed = true;
            return;
        }
        out.latencyMs.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        t.waitQuiet(Millis{100}, Millis{2000});
        out.bytes.push_back(static_cast<double>(t.bytesRead() - bytes0));
        out.writes.push_back(static_cast<double>(writeCalls(t.pid()) - wr0));
        out.wakeups.push_back(static_cast<double>(switchesSince(sw0, t.pid())));
        out.cells.push_back(cellsChanged(before, snapshot(t)));
    }
}

void printKeys(const char* label, const KeyFigures& k) {
    if (k.failed || k.bytes.empty()) {
        std::printf("  %-40s n/a (the expected screen did not come)\n", label);
        return;
    }
    std::printf(
        "  %-40s keys %3zu  bytes/key median %5.0f max %5.0f  cells changed %3.0f-%-3.0f  "
        "latency ms median %6.2f p90 %6.2f max %6.2f\n",
        label, k.bytes.size(), median(k.bytes), maxOf(k.bytes),
        *std::min_element(k.cells.begin(), k.cells.end()), maxOf(k.cells), median(k.latencyMs),
        percentile(k.latencyMs, 0.9), maxOf(k.latencyMs));
    std::printf(
        "  %-40s write calls/key median %3.0f max %3.0f  wakeups/key median %3.0f max %3.0f\n", "",
        median(k.writes), maxOf(k.writes), median(k.wakeups), maxOf(k.wakeups));
}

bool highlighted(const Terminal& t, int row, int col) {
    auto c = t.cell(row, col);
    return c.fg == 14 && c.bg == 4;
}

bool titleMarked(const Terminal& t, int col) {
    auto c = t.cell(2, col);
    return c.fg == 15 && c.bg == 4;
}

bool demoBanner(const Terminal& t) {
    return t.text(24, 29, 50) == " DEMO - Esc to cancel ";
}

// Guess keys of a run, measured from the key to the first change on screen.
void runLatency(Terminal& t, int guesses, const char* label) {
    static const char* kGuess[] = {"\x1b[A", "\x1b[D", "\x1b[C", "\x1b[B"};
    std::vector<double> latency, bytes;
    for (int i = 0; i < guesses; ++i) {
        // Let the feedback of the last guess end first, so that only the key
        // can change the screen.
        t.pumpFor(Millis{1800});
        t.waitQuiet(Millis{200}, Millis{3000});
        auto before = snapshot(t);
        auto bytes0 = t.bytesRead();
        auto start = Clock::now();
        t.send(kGuess[i % 4]);
        if (!t.waitFor([&](const Terminal& s) { return cellsChanged(before, snapshot(s)) > 0; },
                       Millis{3000})) {
            std::printf("  %-40s n/a (a guess changed nothing on screen)\n", label);
            return;
        }
        latency.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        t.pumpFor(Millis{100});
        bytes.push_back(static_cast<double>(t.bytesRead() - bytes0));
    }
    std::printf(
        "  %-40s guesses %3zu  latency ms median %6.2f p90 %6.2f max %6.2f  bytes in first "
        "100 ms median %5.0f\n",
        label, latency.size(), median(latency), percentile(latency, 0.9), maxOf(latency),
        median(bytes));
}

// --- Wakeups per screen ---------------------------------------------------

// Context switches (voluntary and not) of each of the program's threads so
// far, by thread: each is a wakeup, or a preemption, of one of them.
Switches contextSwitches(pid_t pid) {
    Switches byThread;
    std::string dir = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(dir)) {
        std::ifstream status(task.path() / "status");
        std::string line;
        long long n = 0;
        while (std::getline(status, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
                line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
                n += std::atoll(line.c_str() + line.find(':') + 1);
            }
        }
        byThread[task.path().filename()] = n;
    }
    return byThread;
}

// The context switches since `before` of the threads that run now (a thread
// that ended meanwhile takes its count with it: its last ones are missed).
long long switchesSince(const Switches& before, pid_t pid) {
    long long n = 0;
    for (const auto& [tid, now] : contextSwitches(pid)) {
        auto was = before.find(tid);
        n += now - (was == before.end() ? 0 : was->second);
    }
    return n;
}

// Threads of the process and the shared objects it has mapped.
int threadCount(pid_t pid) {
    int n = 0;
    for ([[maybe_unused]] const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task"))
        ++n;
    return n;
}

int sharedObjects(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::set<std::string> names;
    std::string line;
    while (std::getline(maps, line)) {
        auto slash = line.find('/');
        if (slash != std::string::npos && line.find(".so", slash) != std::string::npos)
            names.insert(line.substr(slash));
    }
    return static_cast<int>(names.size());
}

// Write system calls of the process so far (syscw of /proc/<pid>/io), or -1.
long long writeCalls(pid_t pid) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string line;
    while (std::getline(io, line)) {
        if (line.rfind("syscw:", 0) == 0) return std::atoll(line.c_str() + 6);
    }
    return -1;
}

// Wakeups a second over all threads, write system calls a second and CPU
// while the screen waits with no key; for screens that change with the
// clock, also per tick of the clock (one wakeup and one write a tick is
// the least such a screen can cost).
void wakeupsAtRest(Terminal& t, const char* label, double seconds) {
    t.waitQuiet(Millis{300}, Millis{3000});
    auto cpu0 = cpuTime(t.pid());
    const Switches sw0 = contextSwitches(t.pid());
    long long wr0 = writeCalls(t.pid());
    auto start = Clock::now();
    t.pumpFor(Millis{static_cast<long>(seconds * 1000)});
    double wall = std::chrono::duration<double>(Clock::now() - start).count();
    long long sw = switchesSince(sw0, t.pid());
    long long wr = writeCalls(t.pid()) - wr0;
    auto cpu1 = cpuTime(t.pid());
    double cpu = cpu0.schedSeconds >= 0 ? cpu1.schedSeconds - cpu0.schedSeconds
                                        : cpu1.statSeconds - cpu0.statSeconds;
    std::printf("  %-40s wakeups/s %7.2f (%5.2f a tick)  write syscalls/s %7.2f  cpu %6.3f %%\n",
                label, static_cast<double>(sw) / wall,
                static_cast<double>(sw) / wall / kTicksPerSecond,
                wr0 < 0 ? -1.0 : static_cast<double>(wr) / wall, 100.0 * cpu / wall);
}

// Chooses a mode in the Mode menu (F1 ESP, F2 PK) and goes back to the AUMI
// menu; false when a screen did not come.
bool setMode(Terminal& t, int fkey, const char* shown) {
    t.type("m");
    if (!t.waitFor([](const Terminal& s) { return e2e::menuCurrent(s, 2); })) return false;
    t.f(fkey);
    if (!t.waitForText(25, 25, shown)) return false;
    t.type("a");
    return t.waitFor([](const Terminal& s) { return e2e::menuCurrent(s, 1); });
}

// Walks the screens a user leaves open and measures each at rest; then the
// time 20 typed-ahead guesses take to the result screen.
int restTour(const Options& opt) {
    section("Wakeups at rest, per screen (goal: 0 where only a key can change the screen)");
    Terminal t;
    t.putFreshDataFile();
    t.putGuide();
    startAumi(t, opt);
    double secs = std::min(opt.seconds, 5.0);
    if (!t.waitFor(e2e::openingPictureUp)) return 1;
    // The animation lasts 9 s: measure within it.
    wakeupsAtRest(t, "title, logo animation", std::min(secs, 6.0));
    t.space();
    if (!t.waitFor(e2e::introductionPageUp)) return 1;
    wakeupsAtRest(t, "title, introduction page", secs);
    t.space();
    if (!t.waitFor(e2e::mainScreenUp)) return 1;
    wakeupsAtRest(t, "main screen, AUMI menu", secs);
    std::printf("  %-40s threads %d  shared objects mapped %d  resident peak %ld KiB\n",
                "  at the AUMI menu:", threadCount(t.pid()), sharedObjects(t.pid()),
                peakRssKib(t.pid()));

    t.f(2);
    if (t.waitForText(23, 21, " [Spacebar] to begin / [Esc] to return ")) {
        wakeupsAtRest(t, "User Start confirmation box", secs);
    }
    t.esc();
    t.waitFor(e2e::mainScreenUp);
    t.type("s");
    t.waitFor([](const Terminal& s) { return titleMarked(s, 32); });
    t.f(1);
    if (t.waitForText(22, 29, "Press any key to continue")) {
        wakeupsAtRest(t, "score viewer", secs);
    }
    t.space();
    t.waitFor([](const Terminal& s) { return !s.find("Press any key to continue"); });
    t.waitQuiet(Millis{200}, Millis{2000});
    t.f(2);
    if (t.waitForText(7, 30, "Registrant Information")) {
        wakeupsAtRest(t, "participant form", secs);
    }
    t.esc();
    t.waitFor([](const Terminal& s) { return !s.find("Registrant Information"); });
    t.waitQuiet(Millis{200}, Millis{2000});
    t.type("i");
    t.waitFor([](const Terminal& s) { return titleMarked(s, 40); });
    t.f(1);
    t.waitQuiet(Millis{300}, Millis{3000});
    wakeupsAtRest(t, "guide viewer", secs);
    t.esc();
    t.waitQuiet(Millis{200}, Millis{2000});
    t.type("a");
    t.waitFor([](const Terminal& s) { return titleMarked(s, 3); });
    t.f(1);
    if (t.waitFor(demoBanner)) {
        wakeupsAtRest(t, "demo run, ESP, waiting for a guess", secs);
        t.send("\x1b[A");
        t.pumpFor(Millis{100});
        wakeupsAtRest(t, "demo run, feedback (1.5 s)", 1.2);
        t.pumpFor(Millis{1000});
        t.ctrlP();
        t.pumpFor(Millis{100});
        wakeupsAtRest(t, "demo run, ESP, peek on", secs);
        t.esc();
    }
    t.waitFor(e2e::mainScreenUp);
    t.waitQuiet(Millis{200}, Millis{2000});

    // PK mode: waiting for a guess sleeps like ESP; the peek shows a new
    // draw at every clock tick (18.2 a second).
    if (setMode(t, 2, "PK ")) {
        t.f(1);
        if (t.waitFor(demoBanner)) {
            wakeupsAtRest(t, "demo run, PK, waiting for a guess", secs);
            t.ctrlP();
            t.pumpFor(Millis{100});
            wakeupsAtRest(t, "demo run, PK, peek on", secs);
            t.esc();
        }
        t.waitFor(e2e::mainScreenUp);
        t.waitQuiet(Millis{200}, Millis{2000});
        setMode(t, 1, "ESP");
    }

    section("Typed-ahead guesses (demo run, 20 trials, one write of 20 keys)");
    t.f(1);
    if (t.waitFor(demoBanner)) {
        t.waitQuiet(Millis{200}, Millis{2000});
        auto start = Clock::now();
        t.send("48484848484848484848");
        bool done = t.waitForText(24, 22, " Press [Spacebar] to return to menu ");
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        std::printf("  %-40s %s %.0f ms (the end pause alone is 350 ms)\n",
                    "keys to the result screen", done ? "" : "n/a", ms);
        t.space();
        t.waitFor(e2e::mainScreenUp);
    }
    t.esc();
    t.esc();
    return t.waitExit() == 0 ? 0 : 1;
}

int run(const Options& opt) {
    std::printf(
        "aumi in an 80x25 pseudo-terminal (TERM=xterm-256color), at-rest windows of %.1f s\n",
        opt.seconds);
    std::printf("AUMI_SOUND %s, SDL_AUDIODRIVER %s%s%s\n",
                opt.sound ? opt.sound->c_str() : "unset (auto)",
                opt.driver ? opt.driver->c_str() : "unset", opt.program.empty() ? "" : ", program ",
                opt.program.c_str());
    std::printf(
        "goals: cpu at rest <= 0.5 %% of one core; 0 bytes for an unchanged screen; <= 40 bytes "
        "for a one-cell change; key-to-screen latency median <= 5 ms\n");

    Terminal t;
    t.putFreshDataFile();
    t.putGuide();
    startAumi(t, opt);

    section("At rest (no key)");
    if (!t.waitFor(e2e::openingPictureUp)) {
        std::printf("  title screen: n/a (it did not come)\n%s", t.dump().c_str());
    } else {
        t.space();
        if (t.waitFor(e2e::introductionPageUp)) {
            atRest(t, "title, introduction page", opt.seconds);
        } else {
            std::printf("  title, introduction page: n/a (it did not come)\n");
        }
        t.space();
    }
    if (!t.waitFor(e2e::mainScreenUp)) {
        std::printf("  main screen: n/a (it did not come)\n%s", t.dump().c_str());
        return 1;
    }
    atRest(t, "main screen, AUMI menu open", opt.seconds);

    section("Keys in the menus");
    // Trials menu: Up/Down move the highlight between items whose help texts
    // are the same (two items change colour); F1/F2 on the highlighted item
    // change one digit of the status line.
    t.type("t");
    t.waitFor([](const Terminal& s) { return titleMarked(s, 15) && highlighted(s, 4, 15); });
    std::vector<Step> arrows, fkeys;
    std::vector<Step> mixed;
    for (int i = 0; static_cast<int>(mixed.size()) < opt.keys; ++i) {
        mixed.push_back({std::string(e2e::keys::kDown),
                         [](const Terminal& s) { return highlighted(s, 5, 15); }});
        mixed.push_back({std::string(e2e::keys::kF2),
                         [](const Terminal& s) { return s.text(25, 41, 44) == " 30 "; }});
        mixed.push_back(
            {std::string(e2e::keys::kUp), [](const Terminal& s) { return highlighted(s, 4, 15); }});
        mixed.push_back({std::string(e2e::keys::kF1),
                         [](const Terminal& s) { return s.text(25, 41, 44) == " 20 "; }});
    }
    KeyFigures all;
    measureKeys(t, mixed, all);
    KeyFigures oneCell, highlight;
    for (size_t i = 0; i < all.bytes.size(); ++i) {
        KeyFigures& k = (i % 2 == 1) ? oneCell : highlight;
        k.bytes.push_back(all.bytes[i]);
        k.latencyMs.push_back(all.latencyMs[i]);
        k.cells.push_back(all.cells[i]);
        k.writes.push_back(all.writes[i]);
        k.wakeups.push_back(all.wakeups[i]);
    }
    oneCell.failed = highlight.failed = all.failed;
    printKeys("Trials F1/F2 (one-cell change)", oneCell);
    printKeys("Trials Up/Down (highlight moves)", highlight);
    printKeys("all of the above", all);

    // Moving between menus closes one box and opens the next.
    std::vector<Step> moves;
    for (int i = 0; i < 5; ++i) {
        moves.push_back(
            {std::string(e2e::keys::kRight), [](const Terminal& s) { return titleMarked(s, 23); }});
        moves.push_back(
            {std::string(e2e::keys::kLeft), [](const Terminal& s) { return titleMarked(s, 15); }});
    }
    KeyFigures menuMoves;
    measureKeys(t, moves, menuMoves);
    printKeys("Right/Left between Trials and Options", menuMoves);

    // The Exit menu: Esc marks it; Up/Down there change nothing visible.
    t.esc();
    if (!t.waitFor([](const Terminal& s) { return titleMarked(s, 46); })) {
        std::printf("  Exit menu: n/a (it did not come)\n");
        return 1;
    }
    atRest(t, "main screen, Exit menu (no box)", opt.seconds);
    {
        t.waitQuiet(Millis{200}, Millis{2000});
        auto bytes0 = t.bytesRead();
        auto before = snapshot(t);
        for (int i = 0; i < 10; ++i) {
            t.send(i % 2 ? e2e::keys::kUp : e2e::keys::kDown);
            t.waitQuiet(Millis{100}, Millis{2000});
        }
        std::printf("  %-40s keys  10  bytes/key %5.1f  cells changed %d\n",
                    "Up/Down in the Exit menu (no change)",
                    static_cast<double>(t.bytesRead() - bytes0) / 10.0,
                    cellsChanged(before, snapshot(t)));
    }
    t.right();
    if (!t.waitFor([](const Terminal& s) { return titleMarked(s, 3) && highlighted(s, 4, 3); })) {
        std::printf("  AUMI menu: n/a (it did not come back)\n");
        return 1;
    }

    section("Runs (demo, 20 trials)");
    for (int pk = 0; pk <= 1; ++pk) {
        const char* mode = pk ? "PK" : "ESP";
        if (pk) {
            t.type("m");
            t.f(2);
            t.waitForText(25, 25, "PK ");
            t.type("a");
            t.waitFor([](const Terminal& s) { return titleMarked(s, 3); });
        }
        t.f(1);
        if (!t.waitFor(demoBanner)) {
            std::printf("  %s run: n/a (the demo run did not start)\n", mode);
            continue;
        }
        std::string label = std::string("demo run, ") + mode + ", waiting for a guess";
        atRest(t, label.c_str(), opt.seconds);
        label = std::string("demo run, ") + mode + ", guess key to screen";
        runLatency(t, std::min(opt.guesses, 19), label.c_str());
        t.pumpFor(Millis{1800});
        t.esc();
        if (!t.waitFor(e2e::mainScreenUp)) {
            std::printf("  the demo run did not end on Esc\n%s", t.dump().c_str());
            return 1;
        }
    }

    if (restTour(opt) != 0) std::printf("  the screen tour did not end cleanly\n");

    section("Totals");
    std::printf("  peak resident memory %ld KiB, %llu bytes written in all\n", peakRssKib(t.pid()),
                static_cast<unsigned long long>(t.bytesRead()));
    t.esc();
    t.esc();
    int status = t.waitExit();
    std::printf("  exit status %d\n", status);
    return status == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    for (int i = 1; i < argc; ++i) {
        auto arg = [&](const char* name) {
            return std::strcmp(argv[i], name) == 0 && i + 1 < argc;
        };
        if (arg("--seconds")) {
            opt.seconds = std::atof(argv[++i]);
        } else if (arg("--keys")) {
            opt.keys = std::atoi(argv[++i]);
        } else if (arg("--guesses")) {
            opt.guesses = std::atoi(argv[++i]);
        } else if (arg("--sound")) {
            opt.sound = argv[++i];
        } else if (arg("--driver")) {
            opt.driver = argv[++i];
        } else if (arg("--program")) {
            opt.program = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: %s [--seconds S] [--keys N] [--guesses G] [--sound SETTING] "
                         "[--driver SDL_DRIVER] [--program PATH]\n",
                         argv[0]);
            return 2;
        }
    }
    try {
        return run(opt);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "idle_bench: %s\n", e.what());
        return 1;
    }
}
