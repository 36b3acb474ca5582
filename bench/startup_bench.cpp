// startup_bench: how soon `aumi` shows its first picture and its logo after
// exec, for each sound setting, beside `less` started the same way in the
// same run; and what the audio device costs once a sound has played. Prints
// its figures; it judges nothing.
//
//   startup_bench [--rounds N] [--also PATH]
//
// --also adds a row for another build of aumi (AUMI_SOUND=off), started in
// the same rounds, so two builds compare under the same load.
//
// Every round starts each program once, in turn, in a fresh 80x25
// pseudo-terminal of the end-to-end harness; the time runs from just before
// the fork to the moment the emulated screen shows the picture.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backends/sound/speaker.h"
#include "e2e/harness.h"

namespace {

using Clock = std::chrono::steady_clock;
using e2e::Millis;
using e2e::Terminal;

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

double minOf(const std::vector<double>& v) {
    return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

double maxOf(const std::vector<double>& v) {
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

// The logo's first and last letter stand on the title screen.
bool logoUp(const Terminal& t) {
    return t.cell(7, 19).cp437 == 201 && t.cell(11, 57).cp437 == 202;
}

struct Times {
    std::vector<double> picture, logo;
};

// One start of aumi with a sound setting (and SDL driver); false when a
// screen did not come.
bool startAumi(const char* sound, const char* driver, Times& out, const std::string& program = {}) {
    Terminal t;
    t.putFreshDataFile();
    t.setEnv("AUMI_SOUND", std::string(sound));
    t.setEnv("SDL_AUDIODRIVER", driver ? std::optional<std::string>(driver) : std::nullopt);
    auto t0 = Clock::now();
    if (program.empty()) {
        t.start();
    } else {
        t.startProgram(program);
    }
    if (!t.waitFor(e2e::openingPictureUp, Millis{5000})) return false;
    out.picture.push_back(ms(Clock::now() - t0));
    if (!t.waitFor(logoUp, Millis{5000})) return false;
    out.logo.push_back(ms(Clock::now() - t0));
    t.kill();
    return true;
}

// One start of less on a page of text, to its first screen (text and prompt).
bool startLess(const std::string& less, Times& out) {
    Terminal t;
    std::string page;
    for (int i = 1; i <= 60; ++i) page += "Line " + std::to_string(i) + " of the page\n";
    t.putFile("page.txt", page);
    t.setEnv("LESS", std::nullopt);
    t.setEnv("LESSOPEN", std::nullopt);
    t.setEnv("LESSCLOSE", std::nullopt);
    auto t0 = Clock::now();
    t.startProgram(less, {"page.txt"});
    bool up = t.waitFor(
        [](const Terminal& s) {
            return s.text(1, 1, 6) == "Line 1" && s.text(24, 1, 7) == "Line 24" &&
                   s.text(25, 1, 8) == "page.txt";
        },
        Millis{5000});
    if (!up) return false;
    out.picture.push_back(ms(Clock::now() - t0));
    t.kill();
    return true;
}

std::string findLess() {
    for (const char* p : {"/usr/bin/less", "/bin/less"}) {
        if (::access(p, X_OK) == 0) return p;
    }
    return "";
}

// Context switches of all threads of this process so far: each voluntary
// one is a thread going to sleep, so their growth counts wakeups.
long contextSwitches() {
    long total = 0;
    DIR* d = ::opendir("/proc/self/task");
    if (d == nullptr) return -1;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream status(std::string("/proc/self/task/") + e->d_name + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                total += std::atol(line.c_str() + 24);
        }
    }
    ::closedir(d);
    return total;
}

double wakeupsPerSecond(double seconds) {
    long c0 = contextSwitches();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    return static_cast<double>(contextSwitches() - c0) / seconds;
}

template <typename Pred>
bool eventually(Pred pred) {
    auto until = Clock::now() + std::chrono::seconds(10);
    while (!pred()) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The speaker in this process on SDL's dummy driver: wakeups while the
// device is open and once it has closed after the silence, and the delay
// from a tone's request to its first samples when the device was closed.
void audioDevice(int rounds) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    aumi::platform::AudioSpeaker sp([] {}, 1.0);
    sp.prepare();
    if (!eventually([&] { return sp.status().ready; })) {
        std::printf("  SDL's dummy driver did not start\n");
        return;
    }
    std::printf("  %-44s %8.1f\n", "wakeups/s, SDL started, device never opened",
                wakeupsPerSecond(2.0));
    std::vector<double> delays;
    double openWakeups = -1, closedWakeups = -1;
    for (int i = 0; i < rounds; ++i) {
        sp.tone(1800, 1);
        sp.tone(0, 1);
        sp.tone(1800, 1);
        if (!eventually([&] { return sp.status().opens == i + 1; })) break;
        if (i == 0) openWakeups = wakeupsPerSecond(0.5);  // while the sound plays and after
        if (!eventually([&] { return !sp.status().deviceOpen; })) break;
        delays.push_back(sp.status().startDelay * 1000.0);
        if (i == 0) closedWakeups = wakeupsPerSecond(2.0);
    }
    std::printf("  %-44s %8.1f\n", "wakeups/s, device open (sound and silence)", openWakeups);
    std::printf("  %-44s %8.1f\n", "wakeups/s, device closed after 1 s silence", closedWakeups);
    std::printf("  %-44s median %6.2f ms  max %6.2f ms  (%zu tones)\n",
                "tone request to first samples, device closed", median(delays), maxOf(delays),
                delays.size());
    std::printf(
        "  (SDL may have written one buffer of silence, 512 samples = 10.7 ms at\n"
        "   48 kHz, before the device runs; add it for the worst case)\n");
}

int run(int rounds, const std::string& also) {
    std::string less = findLess();
    struct Setting {
        const char* label;
        const char* sound;
        const char* driver;
        Times times;
        std::string program;
    };
    std::vector<Setting> settings = {
        {"aumi AUMI_SOUND=off", "off", nullptr, {}, {}},
        {"aumi AUMI_SOUND=bell", "bell", nullptr, {}, {}},
        {"aumi AUMI_SOUND=auto (no audio device)", "auto", nullptr, {}, {}},
        {"aumi AUMI_SOUND=on (SDL dummy driver)", "on", "dummy", {}, {}},
    };
    const std::string alsoLabel = "other aumi AUMI_SOUND=off";
    if (!also.empty()) settings.push_back({alsoLabel.c_str(), "off", nullptr, {}, also});
    Times lessTimes;
    int failures = 0;
    for (int r = 0; r < rounds; ++r) {
        for (auto& s : settings) failures += !startAumi(s.sound, s.driver, s.times, s.program);
        if (!less.empty()) failures += !startLess(less, lessTimes);
    }

    std::printf("startup_bench: %d rounds, exec to picture in a pty (ms)\n", rounds);
    if (failures) std::printf("  %d starts did not reach their screen\n", failures);
    double lessMedian = median(lessTimes.picture);
    std::printf("\n  %-42s %22s %22s\n", "", "first picture", "logo");
    std::printf("  %-42s %7s %6s %7s %7s %6s %7s\n", "", "median", "min", "vs less", "median",
                "min", "vs less");
    for (const auto& s : settings) {
        double p = median(s.times.picture), l = median(s.times.logo);
        std::printf("  %-42s %7.2f %6.2f %6.2fx %7.2f %6.2f %6.2fx\n", s.label, p,
                    minOf(s.times.picture), lessMedian > 0 ? p / lessMedian : 0.0, l,
                    minOf(s.times.logo), lessMedian > 0 ? l / lessMedian : 0.0);
    }
    if (less.empty()) {
        std::printf("  less: not installed, no comparison\n");
    } else {
        std::printf("  %-42s %7.2f %6.2f\n", ("less " + std::string("(") + less + ")").c_str(),
                    lessMedian, minOf(lessTimes.picture));
    }

    std::printf("\nThe audio device (in this process)\n");
    audioDevice(std::max(3, rounds / 2));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 15;
    std::string also;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--also") == 0 && i + 1 < argc) {
            also = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--rounds N] [--also PATH]\n", argv[0]);
            return 2;
        }
    }
    try {
        return run(rounds, also);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "startup_bench: %s\n", e.what());
        return 1;
    }
}
