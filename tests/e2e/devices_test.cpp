// The speaker and the printer of the real program: the bell for every sound,
// the audio and printing libraries left unloaded until used, and a printing
// command that does not outlive the program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>

#include "e2e/harness.h"
#include "store/datafile.h"

namespace {

using e2e::Millis;
using e2e::Terminal;

// A fresh AUMI.DAT with sound on.
std::vector<uint8_t> soundOnDataFile() {
    auto bytes = e2e::freshDataFile();
    aumi::store::MemoryImage img(bytes);
    aumi::store::Views v(img);
    v.setSettingsField(aumi::store::kSoundFlag, 1);
    return img.bytes();
}

// The shared libraries the process has mapped.
std::string maps(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool mapped(pid_t pid, const char* lib) {
    return maps(pid).find(lib) != std::string::npos;
}

TEST(E2eDevices, BellRingsForEveryGuessOfARun) {
    Terminal t;
    t.putDataFile(soundOnDataFile());
    t.setEnv("AUMI_SOUND", "bell");
    t.start();
    std::string why;
    ASSERT_TRUE(e2e::passTitle(t, &why)) << why;
    t.f(1);  // Demo Start
    ASSERT_TRUE(t.waitForText(24, 29, " DEMO - Esc to cancel ")) << t.dump();
    t.clearOutput();
    // Ten guesses 0.2 s apart: each sound starts while the one before still
    // plays (a miss lasts 0.27 s), and each rings.
    for (int i = 0; i < 10; ++i) {
        t.send(i % 2 ? "4" : "5");
        t.pumpFor(Millis{200});
    }
    t.pumpFor(Millis{300});
    EXPECT_EQ(std::count(t.output().begin(), t.output().end(), '\a'), 10);
}

TEST(E2eDevices, AudioAndPrintingLibrariesLoadOnlyWhenUsed) {
    {
        Terminal t;
        t.putFreshDataFile();
        t.setEnv("AUMI_SOUND", "off");
        t.setEnv("AUMI_PRINTER", "cups");
        t.start();
        std::string why;
        ASSERT_TRUE(e2e::passTitle(t, &why)) << why;
        EXPECT_FALSE(mapped(t.pid(), "libSDL2")) << "sound is off";
        EXPECT_FALSE(mapped(t.pid(), "libcups")) << "nothing printed yet";
    }
    {
        // With sound on, SDL comes in the background once the title shows.
        Terminal t;
        t.putDataFile(soundOnDataFile());
        t.setEnv("AUMI_SOUND", "on");
        t.setEnv("SDL_AUDIODRIVER", "dummy");
        t.start();
        ASSERT_TRUE(t.waitFor(e2e::openingPictureUp)) << t.dump();
        EXPECT_TRUE(t.waitFor([&](const Terminal&) { return mapped(t.pid(), "libSDL2"); }));
    }
}

// A printing command that never ends, as the program is ended by a signal
// while it waits for it: the command goes with the program.
TEST(E2eDevices, PrintingCommandEndsWithTheProgram) {
    Terminal t;
    t.putFreshDataFile();
    const std::string pidFile = t.path("cmd.pid");
    t.setEnv("AUMI_PRINTER", "|sh -c 'echo $$ > " + pidFile + "; exec sleep 1000'");
    t.start();
    std::string why;
    ASSERT_TRUE(e2e::passTitle(t, &why)) << why;
    t.type("s");
    ASSERT_TRUE(t.waitFor([](const Terminal& s) { return e2e::menuCurrent(s, 5); })) << t.dump();
    t.f(2);
    ASSERT_TRUE(t.waitForText(7, 30, "Registrant Information")) << t.dump();
    t.f(1);  // prints; the program now waits for the command (30 s)
    ASSERT_TRUE(t.waitFor([&](const Terminal&) { return t.hasFile("cmd.pid"); }));
    pid_t cmd = 0;
    for (int i = 0; i < 100 && cmd <= 0; ++i) {
        std::ifstream(pidFile) >> cmd;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GT(cmd, 0);
    t.kill(SIGTERM);
    EXPECT_EQ(t.exitStatus(), 128 + SIGTERM);
    // The command was a child of the program: once it has died, init or a
    // subreaper collects it. Give the signal a moment to land.
    auto gone = [&] {
        std::ifstream stat("/proc/" + std::to_string(cmd) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) return true;
        auto close = line.rfind(')');
        return close != std::string::npos && line[close + 2] == 'Z';
    };
    for (int i = 0; i < 300 && !gone(); ++i) std::this_thread::sleep_for(Millis{10});
    EXPECT_TRUE(gone()) << "the printing command outlived the program";
}

}  // namespace
