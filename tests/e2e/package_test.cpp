// What a player meets outside the build folder: the launcher that keeps a
// play folder of the player's own, aumi-init copying the guide only when
// asked, and, where AUMI_E2E_INSTALLED names the folder of the installed
// programs (the package test sets it to /usr/games), the installed programs
// themselves.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "e2e/harness.h"
#include "e2e/steps.h"

namespace {

namespace fs = std::filesystem;
using e2e::Terminal;

// The folder of the installed programs, or empty when the tests run on the
// build alone.
std::string installedFolder() {
    const char* folder = std::getenv("AUMI_E2E_INSTALLED");
    return folder != nullptr ? folder : "";
}

std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A temporary folder, removed with everything in it at the end.
struct TempFolder {
    std::string path;
    TempFolder() {
        char name[] = "/tmp/aumi-xdg-XXXXXX";
        path = ::mkdtemp(name);
    }
    ~TempFolder() { fs::remove_all(path); }
};

// The launcher's first start makes $XDG_DATA_HOME/aumi with a fresh
// AUMI.DAT and plays there, whatever the working folder; the second start
// finds the same file, with the mode the first one left, and makes nothing
// new.
void firstAndSecondStart(const std::string& launcher) {
    TempFolder xdg;
    const fs::path folder = fs::path(xdg.path) / "aumi";
    {
        Terminal t;
        t.setEnv("XDG_DATA_HOME", xdg.path);
        t.startProgram(launcher);
        ASSERT_TRUE(e2e::passTitle(t));
        EXPECT_EQ(t.text(25, 25, 27), "ESP") << t.dump();
        t.type("m");
        ASSERT_TRUE(t.waitFor([](const Terminal& s) { return e2e::menuCurrent(s, 2); }))
            << t.dump();
        t.f(2);
        ASSERT_TRUE(t.waitForText(25, 25, "PK ")) << t.dump();
        t.esc();
        t.esc();
        EXPECT_EQ(t.waitExit(), 0) << t.dump();
        EXPECT_TRUE(t.files().empty()) << "the launcher played in the working folder";
    }
    ASSERT_TRUE(fs::is_regular_file(folder / "AUMI.DAT"));
    EXPECT_FALSE(fs::exists(folder / "AUMI.TXT")) << "the guide is read where it is installed";
    const std::string afterFirst = fileText(folder / "AUMI.DAT");
    {
        Terminal t;
        t.setEnv("XDG_DATA_HOME", xdg.path);
        t.startProgram(launcher);
        ASSERT_TRUE(e2e::passTitle(t));
        EXPECT_EQ(t.text(25, 25, 27), "PK ") << "the first start's file\n" << t.dump();
        t.esc();
        t.esc();
        EXPECT_EQ(t.waitExit(), 0) << t.dump();
    }
    EXPECT_EQ(fileText(folder / "AUMI.DAT"), afterFirst);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"AUMI.DAT"});
}

TEST(Launcher, FirstStartMakesThePlayFolderTheSecondFindsIt) {
    firstAndSecondStart(AUMI_PLAY_BIN);
}

// Without XDG_DATA_HOME (or with a relative one) the play folder is
// ~/.local/share/aumi.
TEST(Launcher, WithoutXdgDataHomeThePlayFolderIsInHome) {
    for (const char* xdg : {"", "relative/path"}) {
        SCOPED_TRACE(std::string("XDG_DATA_HOME=") + xdg);
        TempFolder home;
        Terminal t;
        t.setEnv("HOME", home.path);
        t.setEnv("XDG_DATA_HOME", std::string(xdg));
        t.startProgram(AUMI_PLAY_BIN);
        ASSERT_TRUE(e2e::passTitle(t));
        t.esc();
        t.esc();
        EXPECT_EQ(t.waitExit(), 0) << t.dump();
        EXPECT_TRUE(fs::is_regular_file(fs::path(home.path) / ".local/share/aumi/AUMI.DAT"));
        EXPECT_TRUE(t.files().empty());
    }
}

// aumi-init copies the guide file only with --guide, and never over one
// that is there.
TEST(AumiInit, CopiesTheGuideOnlyWhenAsked) {
    TempFolder dir;
    auto [out, status] = e2e::aumiInit("'" + dir.path + "'");
    EXPECT_EQ(status, 0) << out;
    EXPECT_TRUE(fs::exists(dir.path + "/AUMI.DAT"));
    EXPECT_FALSE(fs::exists(dir.path + "/AUMI.TXT")) << out;

    fs::remove(dir.path + "/AUMI.DAT");
    std::tie(out, status) = e2e::aumiInit("--guide '" + dir.path + "'");
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(fileText(dir.path + "/AUMI.TXT"), fileText(AUMI_GUIDE_FILE)) << out;
    EXPECT_NE(out.find("copied"), std::string::npos) << out;

    // A guide of the folder's own stays; AUMI.DAT being there already is
    // the usual failure.
    { std::ofstream(dir.path + "/AUMI.TXT") << "mine"; }
    std::tie(out, status) = e2e::aumiInit("--guide '" + dir.path + "'");
    EXPECT_EQ(status, 1) << out;
    EXPECT_EQ(fileText(dir.path + "/AUMI.TXT"), "mine");
    EXPECT_NE(out.find("AUMI.TXT already exists"), std::string::npos) << out;

    for (const char* both : {"--guide --check", "--repair --guide"}) {
        std::tie(out, status) = e2e::aumiInit(std::string(both) + " '" + dir.path + "'");
        EXPECT_EQ(status, 2) << both << "\n" << out;
    }
}

// The installed aumi, in a folder without AUMI.TXT, shows the installed
// guide.
TEST(Installed, GuideComesFromTheDataFolder) {
    const std::string folder = installedFolder();
    if (folder.empty()) GTEST_SKIP() << "AUMI_E2E_INSTALLED is not set";
    Terminal t;
    t.putFreshDataFile();
    ASSERT_FALSE(t.hasFile("AUMI.TXT"));
    t.startProgram(folder + "/aumi");
    ASSERT_TRUE(e2e::passTitle(t));
    t.type("i");
    ASSERT_TRUE(t.waitFor([](const Terminal& s) { return e2e::menuCurrent(s, 6); })) << t.dump();
    t.f(1);
    ASSERT_TRUE(t.waitForText(3, 60, "\xB5ViewPage: 1 ")) << t.dump();
    // The first line of the built guide, which the package holds.
    std::ifstream in(AUMI_GUIDE_FILE, std::ios::binary);
    std::string line(76, '\0');
    in.read(line.data(), 76);
    EXPECT_TRUE(t.waitForText(4, 7, line.substr(6, 68))) << t.dump();
    t.esc();
    ASSERT_TRUE(t.waitFor([](const Terminal& s) { return e2e::menuCurrent(s, 6); })) << t.dump();
    t.esc();
    t.esc();
    EXPECT_EQ(t.waitExit(), 0) << t.dump();
}

TEST(Installed, LauncherFirstStartMakesThePlayFolderTheSecondFindsIt) {
    const std::string folder = installedFolder();
    if (folder.empty()) GTEST_SKIP() << "AUMI_E2E_INSTALLED is not set";
    firstAndSecondStart(folder + "/aumi-play");
}

}  // namespace
