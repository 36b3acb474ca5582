// Where AUMI.DAT lives and who else holds it, with the real program: one
// session per file, saves that reach the file wherever a write in place
// would (a folder the player cannot write, a full disk, a linked file, links
// planted beside it), files refused at start-up, and aumi-init: what it says
// of a name already taken, --check and --repair.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "e2e/harness.h"
#include "e2e/steps.h"
#include "store/datafile.h"

#if defined(__SANITIZE_ADDRESS__)
#define AUMI_E2E_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define AUMI_E2E_ASAN 1
#endif
#endif
#ifndef AUMI_E2E_ASAN
#define AUMI_E2E_ASAN 0
#endif

namespace {

namespace fs = std::filesystem;
namespace st = aumi::store;
using aumi::store::MemoryImage;
using aumi::store::Views;
using e2e::endProgram;
using e2e::Terminal;

constexpr uid_t kNobody = 65534;

std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Starts aumi in another folder than the terminal's own play folder.
void startIn(Terminal& t, const std::string& dir) {
    t.startProgram("/bin/sh", {"-c", "cd " + quoted(dir) + " && exec " + quoted(AUMI_BIN)});
}

// Starts aumi as an unprivileged player (root would ignore every permission)
// in the play folder, which the player may read but not write; AUMI.DAT
// itself is the player's.
void startAsPlayerInReadOnlyFolder(Terminal& t, const std::string& dat = "AUMI.DAT") {
    ASSERT_EQ(::chmod(t.dir().c_str(), 0755), 0);
    ASSERT_EQ(::chown(t.path(dat).c_str(), kNobody, kNobody), 0);
    t.startProgram("/usr/bin/setpriv",
                   {"--reuid=65534", "--regid=65534", "--clear-groups", AUMI_BIN});
}

bool promptUp(const Terminal& t) {
    return t.text(24, 22, 57) == " Press [Spacebar] to return to menu ";
}

bool confirmationUp(const Terminal& t) {
    return t.text(23, 21, 59) == " [Spacebar] to begin / [Esc] to return ";
}

// From the menu: starts a user run and makes `guesses` of its 20 guesses.
void startUserRun(Terminal& t, int guesses = 20) {
    t.f(2);
    EXPECT_TRUE(t.waitFor(confirmationUp)) << t.dump();
    t.space();
    const std::string_view keys[] = {e2e::keys::kUp, "4", e2e::keys::kRight, "5"};
    for (int i = 0; i < guesses; ++i) {
        t.send(keys[i % 4]);
        t.pumpFor(e2e::Millis(20));
    }
}

// Passes the title, plays one user run of 20 guesses and waits for the
// closing prompt (the save is done by then); the hits shown.
int playUserRun(Terminal& t, bool passTitle = true) {
    std::string why;
    if (passTitle) {
        EXPECT_TRUE(e2e::passTitle(t, &why)) << why;
    }
    startUserRun(t);
    EXPECT_TRUE(t.waitFor(promptUp)) << t.dump();
    return std::stoi(t.text(9, 15, 18));
}

// The first saved run of a fresh file, with the guard back at 0.
void expectFirstRunSaved(const std::vector<uint8_t>& bytes, int hits) {
    ASSERT_GE(bytes.size(), static_cast<size_t>(st::kFileMinBytes));
    MemoryImage img(bytes);
    Views v(img);
    EXPECT_EQ(v.settingsField(st::kRunGuard), 0);
    EXPECT_EQ(v.cell(1000 + hits), 1);
    EXPECT_EQ(v.cell(1601), hits);
    EXPECT_EQ(v.record(36).score, hits);
    EXPECT_EQ(v.record(46).score, hits);
}

std::vector<uint8_t> withSetting(int k, float v, std::vector<uint8_t> bytes = st::freshFile()) {
    MemoryImage img(std::move(bytes));
    Views(img).setSettingsField(k, v);
    return img.bytes();
}

TEST(DataFileLock, ASecondCopyIsRefusedEvenRightAfterTheFirstSaved) {
    Terminal a;
    a.putFreshDataFile();
    a.start();
    const int hits = playUserRun(a);  // the save has replaced the file

    const auto before = a.readFile(st::kDataFileName);
    Terminal b;
    b.feedScreen("$ aumi\r\n");
    startIn(b, a.dir());
    EXPECT_EQ(b.waitExit(), 4) << b.dump();
    EXPECT_EQ(b.text(2, 1, 42), "aumi: File AUMI.DAT in use by another AUMI") << b.dump();
    EXPECT_EQ(b.cell(2, 7).fg, 12);
    EXPECT_FALSE(b.altScreen());
    EXPECT_EQ(a.readFile(st::kDataFileName), before);

    // The first copy goes on and ends normally; then the file is free.
    endProgram(a);
    expectFirstRunSaved(a.readFile(st::kDataFileName), hits);
    Terminal c;
    startIn(c, a.dir());
    ASSERT_TRUE(c.waitFor([](const Terminal& s) { return s.altScreen(); })) << c.dump();
}

TEST(DataFileLock, TheLockIsOnTheRealFileBehindALink) {
    Terminal a;
    a.putFreshDataFile();
    a.start();
    ASSERT_TRUE(a.waitFor(e2e::openingPictureUp)) << a.dump();
    Terminal b;
    fs::create_symlink(a.path(st::kDataFileName), b.path(st::kDataFileName));
    b.start();
    EXPECT_EQ(b.waitExit(), 4) << b.dump();
}

// A folder the player cannot write: the save goes in place.
TEST(SaveWithoutAFolderToWrite, TheRunIsSavedInPlace) {
    Terminal t;
    t.putDataFile(st::freshFile());
    ASSERT_NO_FATAL_FAILURE(startAsPlayerInReadOnlyFolder(t));
    const int hits = playUserRun(t);
    expectFirstRunSaved(t.readFile(st::kDataFileName), hits);
    endProgram(t);
    EXPECT_EQ(t.files(), std::vector<std::string>{"AUMI.DAT"});
    struct stat s {};
    ASSERT_EQ(::stat(t.path(st::kDataFileName).c_str(), &s), 0);
    EXPECT_EQ(s.st_uid, kNobody);
}

// A disk with no room for a second copy: the save goes in place.
TEST(SaveOnAFullDisk, TheRunIsSavedInPlace) {
    Terminal t;
    // 12 KiB: AUMI.DAT takes two pages of it, a filler the third.
    if (::mount("tmpfs", t.dir().c_str(), "tmpfs", 0, "size=12k,mode=0700") != 0) {
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno)
                     << "); the full-disk save is not tested";
    }
    struct Unmount {
        std::string dir;
        ~Unmount() { ::umount2(dir.c_str(), MNT_DETACH); }
    } unmount{t.dir()};
    t.putDataFile(st::freshFile());
    {
        std::ofstream filler(t.path("filler"), std::ios::binary);
        std::string block(1024, 'x');
        while (filler.write(block.data(), 1024) && filler.flush()) {
        }
    }
    struct statvfs fsInfo {};
    ASSERT_EQ(::statvfs(t.dir().c_str(), &fsInfo), 0);
    ASSERT_EQ(fsInfo.f_bavail, 0u) << "the disk is not full";
    t.start();
    const int hits = playUserRun(t);
    expectFirstRunSaved(t.readFile(st::kDataFileName), hits);
    endProgram(t);
    EXPECT_EQ(t.files(), (std::vector<std::string>{"AUMI.DAT", "filler"}));
}

// AUMI.DAT linked to a file elsewhere: the real file gets the run and the
// link stays a link.
TEST(SaveThroughALink, TheRealFileGetsTheRunAndTheLinkStays) {
    Terminal t;
    fs::create_directory(t.path("scores"));
    t.putFile("scores/AUMI.DAT", st::freshFile());
    fs::create_symlink("scores/AUMI.DAT", t.path(st::kDataFileName));
    t.start();
    const int hits = playUserRun(t);
    EXPECT_TRUE(fs::is_symlink(t.path(st::kDataFileName)));
    expectFirstRunSaved(t.readFile("scores/AUMI.DAT"), hits);
    endProgram(t);
    EXPECT_EQ(t.files(), (std::vector<std::string>{"AUMI.DAT", "scores"}));
}

// A file with a long tail after the byte map (4 GiB, mostly a hole): the
// save reads only the byte map, under a 1 GiB address-space limit, and keeps
// the tail byte for byte, holes and all.
TEST(SaveWithALongTail, TheTailIsKeptAndNeverLoaded) {
    constexpr off_t kTail = off_t(4) << 30;
    Terminal t;
    t.putDataFile(st::freshFile());
    const std::string dat = t.path(st::kDataFileName);
    {
        int fd = ::open(dat.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "MID", 3, st::kFileMinBytes + (1 << 20)), 3);
        ASSERT_EQ(::pwrite(fd, "END", 3, st::kFileMinBytes + kTail - 3), 3);
        ::close(fd);
    }
#if AUMI_E2E_ASAN
    // AddressSanitizer reserves terabytes of address space for its shadow
    // memory, so the 1 GiB cap cannot apply there; the tail is still checked.
    t.startProgram(AUMI_BIN, {});
#else
    t.startProgram("/usr/bin/prlimit", {"--as=1073741824", AUMI_BIN});
#endif
    const int hits = playUserRun(t);

    int fd = ::open(dat.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> head(st::kFileMinBytes);
    ASSERT_EQ(::pread(fd, head.data(), head.size(), 0), ssize_t(head.size()));
    char mid[4] = {}, end[4] = {};
    EXPECT_EQ(::pread(fd, mid, 3, st::kFileMinBytes + (1 << 20)), 3);
    EXPECT_EQ(::pread(fd, end, 3, st::kFileMinBytes + kTail - 3), 3);
    struct stat s {};
    ASSERT_EQ(::fstat(fd, &s), 0);
    ::close(fd);
    expectFirstRunSaved(head, hits);
    EXPECT_STREQ(mid, "MID");
    EXPECT_STREQ(end, "END");
    EXPECT_EQ(s.st_size, st::kFileMinBytes + kTail);
    EXPECT_LT(s.st_blocks * 512, 16 << 20) << "the hole was filled in";
    endProgram(t);
}

// Links planted under the names a save could use lead nowhere: the save
// writes through none of them.
TEST(SaveBesidePlantedLinks, NothingIsWrittenThroughThem) {
    Terminal t;
    t.putFreshDataFile();
    t.putFile("victim", "precious");
    std::vector<std::string> planted = {"AUMI.DAT.new", "AUMI.DAT.tmp", "AUMI.DAT.bak"};
    const char* letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int i = 0; i < 200; ++i) {
        std::string name = "AUMI.DAT.";
        for (int j = 0; j < 6; ++j) name += letters[(i * 7 + j * 13 + i * j) % 62];
        planted.push_back(name);
    }
    for (const auto& name : planted) {
        std::error_code ec;
        fs::create_symlink(t.path("victim"), t.path(name), ec);
    }
    t.start();
    const int hits = playUserRun(t);
    expectFirstRunSaved(t.readFile(st::kDataFileName), hits);
    EXPECT_FALSE(fs::is_symlink(t.path(st::kDataFileName)));
    const auto victim = t.readFile("victim");
    EXPECT_EQ(std::string(victim.begin(), victim.end()), "precious");
    for (const auto& name : planted) {
        EXPECT_TRUE(fs::is_symlink(t.path(name))) << name;
    }
    endProgram(t);
}

// Whoever saves, AUMI.DAT keeps its owner, group, mode, extended attributes
// and hard links.
TEST(SaveKeepsTheFilesIdentity, OwnerModeAttributesAndHardLinks) {
    {
        SCOPED_TRACE("saved by root, owned by the player");
        Terminal t;
        t.putDataFile(st::freshFile());
        const std::string dat = t.path(st::kDataFileName);
        ASSERT_EQ(::chown(dat.c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(::chmod(dat.c_str(), 0640), 0);
        const bool xattrs = ::setxattr(dat.c_str(), "user.aumi", "kept", 4, 0) == 0;
        t.start();
        const int hits = playUserRun(t);
        expectFirstRunSaved(t.readFile(st::kDataFileName), hits);
        struct stat s {};
        ASSERT_EQ(::stat(dat.c_str(), &s), 0);
        EXPECT_EQ(s.st_uid, kNobody);
        EXPECT_EQ(s.st_gid, kNobody);
        EXPECT_EQ(s.st_mode & 07777, 0640u);
        if (xattrs) {
            char value[8] = {};
            EXPECT_EQ(::getxattr(dat.c_str(), "user.aumi", value, sizeof value), 4);
            EXPECT_STREQ(value, "kept");
        }
        endProgram(t);
    }
    {
        SCOPED_TRACE("a second hard link");
        Terminal t;
        t.putDataFile(st::freshFile());
        ASSERT_EQ(::link(t.path(st::kDataFileName).c_str(), t.path("linked.dat").c_str()), 0);
        t.start();
        const int hits = playUserRun(t);
        expectFirstRunSaved(t.readFile("linked.dat"), hits);
        endProgram(t);
    }
    {
        SCOPED_TRACE("a group's folder, the file owned by another member");
        Terminal t;
        t.putDataFile(st::freshFile());
        const std::string dat = t.path(st::kDataFileName);
        ASSERT_EQ(::chown(t.dir().c_str(), 0, kNobody), 0);
        ASSERT_EQ(::chmod(t.dir().c_str(), 0775), 0);
        ASSERT_EQ(::chown(dat.c_str(), 1, kNobody), 0);
        ASSERT_EQ(::chmod(dat.c_str(), 0664), 0);
        t.startProgram("/usr/bin/setpriv",
                       {"--reuid=65534", "--regid=65534", "--clear-groups", AUMI_BIN});
        const int hits = playUserRun(t);
        expectFirstRunSaved(t.readFile(st::kDataFileName), hits);
        struct stat s {};
        ASSERT_EQ(::stat(dat.c_str(), &s), 0);
        EXPECT_EQ(s.st_uid, 1u);
        EXPECT_EQ(s.st_mode & 07777, 0664u);
        endProgram(t);
        // The player may write the group's folder: the trial record is
        // made there, and nothing else is left.
        EXPECT_EQ(t.files(), (std::vector<std::string>{"AUMI.DAT", "AUMI.DB"}));
    }
}

// Puts a new file at the name AUMI.DAT in one step, as an editor or a
// restore from a copy does.
void replaceDataFile(Terminal& t, const std::vector<uint8_t>& bytes) {
    t.putFile("replacement", bytes);
    fs::rename(t.path("replacement"), t.path(st::kDataFileName));
}

bool saveFailedBoxUp(const Terminal& t) {
    return t.find("\xB4Run not saved\xC3").has_value();
}

// AUMI.DAT deleted, or another file put at its name, while the program
// shows its menu: the next user run lands in the file at the name, and the
// program holds that file's lock from then on.
TEST(DataFileAtItsName, ARunLandsInTheFileAtTheNameAfterADeleteOrAReplacement) {
    for (bool deleted : {true, false}) {
        SCOPED_TRACE(deleted ? "deleted" : "replaced");
        Terminal t;
        t.putDataFile(st::freshFile());
        ASSERT_EQ(::chmod(t.path(st::kDataFileName).c_str(), 0640), 0);
        t.start();
        std::string why;
        ASSERT_TRUE(e2e::passTitle(t, &why)) << why;
        const auto replacement = withSetting(st::kAbortCounter, 5);
        if (deleted) {
            t.removeFile(st::kDataFileName);
        } else {
            replaceDataFile(t, replacement);
        }
        const int hits = playUserRun(t, false);
        const auto bytes = t.readFile(st::kDataFileName);
        expectFirstRunSaved(bytes, hits);
        MemoryImage img(bytes);
        EXPECT_EQ(Views(img).settingsField(st::kAbortCounter), deleted ? 0 : 5);
        struct stat s {};
        ASSERT_EQ(::stat(t.path(st::kDataFileName).c_str(), &s), 0);
        if (deleted) {
            EXPECT_EQ(s.st_mode & 07777, 0640u) << "made again with its mode";
        }

        Terminal second;
        startIn(second, t.dir());
        EXPECT_EQ(second.waitExit(), 4) << second.dump();
        endProgram(t);
        // Nothing beside it but the trial record.
        EXPECT_EQ(t.files(), (std::vector<std::string>{"AUMI.DAT", "AUMI.DB"}));
    }
}

// A file put at the name during a run, and held by a second copy started on
// it: the save says so; once that copy has ended, trying again saves the run
// into that file.
TEST(DataFileAtItsName, AReplacementHeldByASecondCopyIsSavedIntoOnceItEnds) {
    Terminal a;
    a.putDataFile(st::freshFile());
    a.start();
    std::string why;
    ASSERT_TRUE(e2e::passTitle(a, &why)) << why;
    startUserRun(a, 19);
    replaceDataFile(a, withSetting(st::kAbortCounter, 5));
    Terminal b;
    startIn(b, a.dir());
    ASSERT_TRUE(e2e::passTitle(b, &why)) << why;

    a.send(e2e::keys::kUp);
    ASSERT_TRUE(a.waitFor(saveFailedBoxUp)) << a.dump();
    const std::string reason = "AUMI.DAT has been replaced by a file in use by another AUMI";
    EXPECT_TRUE(a.waitForText(reason)) << a.dump();
    // Trying again while that copy runs fails the same way.
    a.send(e2e::keys::kF1);
    EXPECT_TRUE(a.waitQuiet());
    EXPECT_TRUE(a.find(reason)) << a.dump();
    EXPECT_EQ(a.readFile(st::kDataFileName), withSetting(st::kAbortCounter, 5));

    b.esc();
    b.esc();
    EXPECT_EQ(b.waitExit(), 0) << b.dump();
    a.send(e2e::keys::kF1);
    ASSERT_TRUE(a.waitFor(promptUp)) << a.dump();
    const int hits = std::stoi(a.text(9, 15, 18));
    const auto bytes = a.readFile(st::kDataFileName);
    expectFirstRunSaved(bytes, hits);
    MemoryImage img(bytes);
    EXPECT_EQ(Views(img).settingsField(st::kAbortCounter), 5);
    endProgram(a);
}

// A file-size limit (ulimit -f) that lets the first writes of a save
// through and stops the rest: the screen is whole all the same, the save
// says it failed, and giving up leaves the file as the run found it, the
// guard at -1 aside.
TEST(SaveUnderAFileSizeLimit, GivingUpLeavesTheFileAsTheRunFoundIt) {
    for (const char* limit : {"1024", "4096"}) {
        SCOPED_TRACE(std::string("limit ") + limit);
        Terminal t;
        t.putDataFile(st::freshFile());
        t.startProgram("/usr/bin/prlimit", {std::string("--fsize=") + limit, AUMI_BIN});
        std::string why;
        ASSERT_TRUE(e2e::passTitle(t, &why)) << why;
        const auto before = t.readFile(st::kDataFileName);
        startUserRun(t);
        ASSERT_TRUE(t.waitFor(saveFailedBoxUp)) << t.dump();
        EXPECT_TRUE(t.waitForText("File too large")) << t.dump();
        t.esc();
        ASSERT_TRUE(t.waitFor(promptUp)) << t.dump();
        const auto after = t.readFile(st::kDataFileName);
        EXPECT_EQ(withSetting(st::kRunGuard, 0, after), before);
        MemoryImage img(after);
        EXPECT_EQ(Views(img).settingsField(st::kRunGuard), -1);
        endProgram(t);
        EXPECT_EQ(t.files(), std::vector<std::string>{"AUMI.DAT"});
    }
}

// What saves cut off left beside AUMI.DAT goes at the next start; nothing
// else that looks like it does.
TEST(LeftoverTemporaries, OnlyTheProgramsOwnUnlockedOnesAreRemoved) {
    Terminal t;
    t.putDataFile(st::freshFile());
    const std::string prefix = "AUMI.DAT.save-";
    for (const char* left : {"k3J9aZ", "000000"}) t.putFile(prefix + left, st::freshFile());
    const std::vector<std::string> kept = {"AUMI.DAT.bak",    prefix + "short",  prefix + "lnk123",
                                           prefix + "dir123", prefix + "Lock3d", prefix + "0wner1",
                                           "AUMI.DAT.k3J9aZ", prefix + "abc_12"};
    t.putFile("AUMI.DAT.bak", "a copy");
    t.putFile(prefix + "short", "x");
    t.putFile("victim", "precious");
    fs::create_symlink(t.path("victim"), t.path(prefix + "lnk123"));
    fs::create_directory(t.path(prefix + "dir123"));
    t.putFile(prefix + "Lock3d", "held");
    t.putFile(prefix + "0wner1", "another user's");
    ASSERT_EQ(::chown(t.path(prefix + "0wner1").c_str(), 1, 1), 0);
    t.putFile("AUMI.DAT.k3J9aZ", "not ours");
    t.putFile(prefix + "abc_12", "not ours");
    int fd = ::open(t.path(prefix + "Lock3d").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    t.start();
    ASSERT_TRUE(t.waitFor(e2e::openingPictureUp)) << t.dump();
    ::close(fd);
    std::vector<std::string> want = kept;
    want.push_back("AUMI.DAT");
    want.push_back("victim");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(t.files(), want);
    const auto victim = t.readFile("victim");
    EXPECT_EQ(std::string(victim.begin(), victim.end()), "precious");
}

// Files the program cannot run with are refused before the title screen,
// each bad value named, the file left exactly as it was.
TEST(StartupCheck, ShortFileAndBadColourAreRefusedUntouched) {
    auto shortFile = st::freshFile();
    shortFile.resize(3000);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string problem;
    };
    const Case cases[] = {
        {"short file", shortFile, "  the file is 3000 bytes long; it must hold 8165"},
        {"bad colour", withSetting(st::kOutsideColour, 99),
         "  byte 2: the outside colour is 99 (0 to 23)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Terminal t;
        t.putDataFile(c.bytes);
        t.start();
        EXPECT_EQ(t.waitExit(), 5) << t.dump();
        EXPECT_EQ(t.text(1, 1, 35), "aumi: File AUMI.DAT cannot be used:") << t.dump();
        EXPECT_EQ(t.text(2, 1, 6 + static_cast<int>(c.problem.size())), "aumi: " + c.problem)
            << t.dump();
        EXPECT_EQ(t.text(3, 1, 71),
                  "aumi: Repair it with: aumi-init --repair (keeps a copy and every score)");
        EXPECT_EQ(t.cell(2, 9).fg, 12);
        EXPECT_EQ(t.cell(3, 7).fg, 7) << "the hint is in the shell's colours";
        EXPECT_FALSE(t.altScreen());
        EXPECT_EQ(t.readFile(st::kDataFileName), c.bytes);
    }
}

struct Outcome {
    int status = -1;
    std::string out;
};

Outcome aumiInit(const std::string& option, const std::string& dir) {
    Outcome r;
    std::string cmd = quoted(AUMI_INIT_BIN) + " " + option + " " + quoted(dir) + " 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
    int s = ::pclose(p);
    r.status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    return r;
}

// Whatever stands where AUMI.DAT should be and is not a file aumi can read
// ends aumi with status 1 ("not found") and a line naming what it is;
// aumi-init leaves it as it is and says what it is too, and once it is
// moved away aumi-init makes a fresh file.
TEST(AumiInitCreate, NamesWhatTakesTheDataFilesName) {
    struct Case {
        const char* name;
        void (*make)(const Terminal&);
        const char* found;  // in aumi's second line
        const char* said;   // in aumi-init's message
    };
    const Case cases[] = {
        {"directory", [](const Terminal& t) { fs::create_directory(t.path("AUMI.DAT")); },
         "a directory", "already exists as a directory, not a data file; it is left as it is"},
        {"FIFO", [](const Terminal& t) { ::mkfifo(t.path("AUMI.DAT").c_str(), 0644); }, "a FIFO",
         "already exists as a FIFO, not a data file"},
        {"dangling link",
         [](const Terminal& t) { fs::create_symlink(t.path("gone"), t.path("AUMI.DAT")); },
         "a symbolic link that leads nowhere",
         "already exists as a symbolic link that leads nowhere, not a data file"},
        {"link to a directory",
         [](const Terminal& t) {
             fs::create_directory(t.path("sub"));
             fs::create_symlink(t.path("sub"), t.path("AUMI.DAT"));
         },
         "a symbolic link to a directory",
         "already exists as a symbolic link to a directory, not a data file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Terminal t;
        c.make(t);
        t.start();
        EXPECT_EQ(t.waitExit(), 1) << t.dump();
        EXPECT_TRUE(t.find("File AUMI.DAT not found").has_value()) << t.dump();
        EXPECT_NE(t.output().find(std::string("AUMI.DAT here is ") + c.found +
                                  ", not a data file; rename or remove it, then run "
                                  "'aumi-init .'"),
                  std::string::npos)
            << t.output();

        Outcome init = aumiInit("", t.dir());
        EXPECT_EQ(init.status, 1) << init.out;
        EXPECT_NE(init.out.find(c.said), std::string::npos) << init.out;
        EXPECT_NE(init.out.find("rename or remove it, then run aumi-init again"), std::string::npos)
            << init.out;
        EXPECT_FALSE(fs::is_regular_file(t.path("AUMI.DAT"))) << "it was replaced";

        fs::rename(t.path("AUMI.DAT"), t.path("moved away"));
        init = aumiInit("", t.dir());
        EXPECT_EQ(init.status, 0) << init.out;
        EXPECT_EQ(t.readFile(st::kDataFileName), st::freshFile());
    }

    // A data file that is there already is not touched either.
    Terminal t;
    const auto bad = withSetting(st::kMode, 7);
    t.putDataFile(bad);
    Outcome init = aumiInit("", t.dir());
    EXPECT_EQ(init.status, 1) << init.out;
    EXPECT_NE(init.out.find("AUMI.DAT already exists; it is left as it is"), std::string::npos)
        << init.out;
    EXPECT_EQ(t.readFile(st::kDataFileName), bad);
}

// A data file the player may not read: the start-up message's words stay,
// and a second line says that a file is there and why it cannot be read,
// since aumi-init would only say that the name is taken.
TEST(AumiInitCreate, AFileThePlayerMayNotReadIsNamedWithItsReason) {
    Terminal t;
    t.putDataFile(st::freshFile());
    ASSERT_EQ(::chmod(t.dir().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(t.path(st::kDataFileName).c_str(), 0600), 0);  // root's own
    t.startProgram("/usr/bin/setpriv",
                   {"--reuid=65534", "--regid=65534", "--clear-groups", AUMI_BIN});
    EXPECT_EQ(t.waitExit(), 1) << t.dump();
    EXPECT_EQ(t.text(1, 1, 29), "aumi: File AUMI.DAT not found") << t.dump();
    EXPECT_NE(t.output().find("AUMI.DAT here is a file that cannot be opened for reading: "
                              "Permission denied; mend its permissions, or run aumi as its "
                              "owner"),
              std::string::npos)
        << t.output();
    EXPECT_EQ(t.output().find("aumi-init"), std::string::npos) << t.output();
    EXPECT_EQ(t.readFile(st::kDataFileName), st::freshFile());
}

// A file size limit below the data file's size: the write fails (the limit's
// signal does not end aumi-init half way) and no part of a file is left, so
// a later aumi-init, with room, makes both whole.
TEST(AumiInitCreate, AFileSizeLimitLeavesNoPartOfAFile) {
    Terminal t;
    Outcome r;
    const std::string cmd =
        "/usr/bin/prlimit --fsize=4096 " + quoted(AUMI_INIT_BIN) + " " + quoted(t.dir()) + " 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
    const int s = ::pclose(p);
    ASSERT_TRUE(WIFEXITED(s)) << "ended by signal " << WTERMSIG(s) << ": " << r.out;
    EXPECT_EQ(WEXITSTATUS(s), 1) << r.out;
    EXPECT_NE(r.out.find("cannot write " + t.path("AUMI.DAT")), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(t.path("AUMI.DAT")));
    EXPECT_FALSE(fs::exists(t.path("AUMI.TXT")));

    r = aumiInit("", t.dir());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(t.readFile(st::kDataFileName), st::freshFile());
}

// A wrong command line says what was wrong before the usage.
TEST(AumiInitCreate, AWrongCommandLineSaysWhatWasWrong) {
    Terminal t;
    const std::pair<std::string, std::string> cases[] = {
        {"--check --repair",
         "aumi-init: give only one of --check, --repair, --backup, --restore, --seal and "
         "--guide\n"},
        {"--seal --backup " + quoted(t.dir()),
         "aumi-init: give only one of --check, --repair, --backup, --restore, --seal and "
         "--guide\n"},
        {quoted(t.dir()) + " another", "aumi-init: give at most one folder\n"},
    };
    for (const auto& [args, said] : cases) {
        const auto [out, status] = e2e::aumiInit(args);
        EXPECT_EQ(status, 2) << out;
        EXPECT_EQ(out.rfind(said + "Usage: aumi-init", 0), 0u) << out;
    }
    EXPECT_FALSE(fs::exists(t.path("AUMI.DAT")));
}

TEST(AumiInitCheckAndRepair, DamagedFiles) {
    MemoryImage badScoreImg(st::freshFile());
    Views(badScoreImg).setRecord(36, {25, 92, 2, 3, 0, 15, 7, 1, 1});
    MemoryImage halfSavedImg(st::freshFile());
    Views(halfSavedImg).setCell(1007, 1);  // a frequency count without the rest of its save
    auto shortFile = st::freshFile();
    shortFile.resize(3000);
    auto shortInSettings = st::freshFile();
    shortInSettings.resize(12);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int check;           // --check's status
        const char* report;  // a line --check prints
        int repair;          // --repair's status
        bool copied;         // --repair made AUMI.DAT.bak
        std::vector<uint8_t> after;
    };
    const Case cases[] = {
        {"fresh", st::freshFile(), 0, "nothing to report", 0, false, st::freshFile()},
        {"bad colour", withSetting(st::kOutsideColour, 99), 1,
         "byte 2: the outside colour is 99 (0 to 23)", 0, true, st::freshFile()},
        {"not-a-number trials", withSetting(st::kTrials, NAN), 1,
         "byte 18: the trials per run is not a number (20, 30 or 40)", 0, true, st::freshFile()},
        {"bad run guard", withSetting(st::kRunGuard, 3), 1, "byte 22: the run guard is 3 (0 or -1)",
         0, true, st::freshFile()},
        {"short file", shortFile, 1, "the file is 3000 bytes long; it must hold 8165", 0, true,
         st::freshFile()},
        {"short in the settings", shortInSettings, 1, "it must hold 8165", 0, true,
         st::freshFile()},
        {"score out of range: its place emptied", badScoreImg.bytes(), 1,
         "byte 1261: the score in the top ten of 20 trials, place 1 is 25 (-1 or 0 to 20)", 0, true,
         st::freshFile()},
        {"tables that disagree: never rewritten", halfSavedImg.bytes(), 1,
         "bytes 1261 to 1620: the top ten of 20 trials holds 0 scores, but the frequency "
         "tables (bytes 3997 to 4080 and bytes 4197 to 4280) count 1 run",
         1, false, halfSavedImg.bytes()},
        {"negative abort counter: mended to 0", withSetting(st::kAbortCounter, -1), 1,
         "byte 26: the abort counter is -1 (0 or more)", 0, true, st::freshFile()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Terminal t;
        t.putDataFile(c.bytes);
        Outcome check = aumiInit("--check", t.dir());
        EXPECT_EQ(check.status, c.check) << check.out;
        EXPECT_NE(check.out.find(c.report), std::string::npos) << check.out;
        EXPECT_EQ(t.readFile(st::kDataFileName), c.bytes);

        Outcome repair = aumiInit("--repair", t.dir());
        EXPECT_EQ(repair.status, c.repair) << repair.out;
        EXPECT_EQ(t.readFile(st::kDataFileName), c.after) << repair.out;
        EXPECT_EQ(t.hasFile("AUMI.DAT.bak"), c.copied) << repair.out;
        if (c.copied) {
            EXPECT_EQ(t.readFile("AUMI.DAT.bak"), c.bytes);
        }
    }
}

TEST(AumiInitCheckAndRepair, ACopyNeverGoesThroughALinkOrOverAFile) {
    Terminal t;
    const auto bad = withSetting(st::kMode, 7);
    t.putDataFile(bad);
    t.putFile("victim", "precious");
    fs::create_symlink(t.path("victim"), t.path("AUMI.DAT.bak"));
    t.putFile("AUMI.DAT.bak.1", "an older copy");
    Outcome repair = aumiInit("--repair", t.dir());
    EXPECT_EQ(repair.status, 0) << repair.out;
    EXPECT_NE(repair.out.find("byte 14: the mode was 7, now 0"), std::string::npos) << repair.out;
    EXPECT_EQ(t.readFile("AUMI.DAT.bak.2"), bad);
    const auto victim = t.readFile("victim");
    EXPECT_EQ(std::string(victim.begin(), victim.end()), "precious");
    const auto older = t.readFile("AUMI.DAT.bak.1");
    EXPECT_EQ(std::string(older.begin(), older.end()), "an older copy");
    EXPECT_EQ(t.readFile(st::kDataFileName), st::freshFile());
}

TEST(AumiInitCheckAndRepair, BothRefuseAFileInUse) {
    Terminal t;
    const auto bad = withSetting(st::kOutsideColour, 99);
    t.putDataFile(bad);
    int fd = ::open(t.path(st::kDataFileName).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);  // as a running aumi holds it
    for (const char* option : {"--check", "--repair"}) {
        Outcome r = aumiInit(option, t.dir());
        EXPECT_EQ(r.status, 4) << option << ": " << r.out;
        EXPECT_NE(r.out.find("in use by another AUMI"), std::string::npos) << r.out;
    }
    ::close(fd);
    EXPECT_EQ(t.readFile(st::kDataFileName), bad);
    EXPECT_FALSE(t.hasFile("AUMI.DAT.bak"));
}

}  // namespace
