// aumi-init [FOLDER]: creates a fresh AUMI.DAT in the folder (default: the
// working folder). It never overwrites an existing AUMI.DAT, and says what
// it found when the name belongs to something else (a directory, a FIFO, a
// link that leads nowhere), which aumi cannot use either. With --guide it
// also copies the guide file AUMI.TXT into the folder (aumi reads the
// installed one when the play folder has none): the one built beside the
// program, or else the installed one.
//
// aumi-init --check [FOLDER] reports every value of AUMI.DAT outside its
// range and every disagreement between its tables (a save cut short);
// aumi-init --seal [FOLDER] prints the seal code of the trial record: the
// count of its trials and the start of the last link of its chain, for the
// participant to send to the evaluator.
//
// aumi-init --repair [FOLDER] copies the file to AUMI.DAT.bak first, then
// puts fresh values into the settings that are bad (and fresh bytes after
// the end of a file too short for the byte map) and mends the values out of
// range that a screen cannot take (store::mendValues); scores in range are
// evidence and are never rewritten. Both hold the file's lock and refuse a
// file another AUMI holds. Both also look at the trial record AUMI.DB beside
// the real AUMI.DAT: --check compares it with AUMI.DAT, --repair sets a
// damaged one aside (never deleting or overwriting it); aumi makes a new one
// at the next user run.
//
// aumi-init --backup DIR [FOLDER] copies AUMI.DAT and AUMI.DB into DIR under
// the data file's lock; --restore DIR [FOLDER] puts them back, removing any
// log beside the record.
#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "backends/files/posix_file.h"
#include "backends/record/record_rows.h"
#include "backends/record/sqlite_record.h"
#include "core/error.h"
#include "core/exit_status.h"
#include "store/check.h"
#include "store/datafile.h"
#include "store/record_check.h"

namespace {

using aumi::code;
using aumi::ExitStatus;

// The installed data folder, fixed at build time.
const char* const kDataDir = AUMI_DATA_DIR;

// AUMI.TXT as built (beside the program in the build folder) or as
// installed; empty when neither exists.
std::filesystem::path findGuideFile() {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<fs::path> places;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) places.push_back(exe.parent_path() / "AUMI.TXT");
    places.push_back(fs::path(kDataDir) / "AUMI.TXT");
    for (const fs::path& p : places) {
        if (fs::is_regular_file(p, ec)) return p;
    }
    return {};
}

// Copies AUMI.TXT into dir unless one is there already; never overwrites.
// 0 when dir holds a guide file afterwards, 1 when not.
int copyGuideFile(const std::string& dir) {
    const std::filesystem::path from = findGuideFile();
    const std::string to = dir + "/AUMI.TXT";
    if (from.empty()) {
        std::fprintf(stderr, "aumi-init: no guide file to copy: %s/AUMI.TXT does not exist\n",
                     kDataDir);
        return 1;
    }
    FILE* in = std::fopen(from.c_str(), "rb");
    if (!in) {
        std::fprintf(stderr, "aumi-init: cannot read %s: %s\n", from.c_str(), std::strerror(errno));
        return 1;
    }
    std::vector<char> bytes;
    char buf[8192];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, in)) > 0;)
        bytes.insert(bytes.end(), buf, buf + n);
    bool readOk = !std::ferror(in);
    std::fclose(in);
    if (!readOk) {
        std::fprintf(stderr, "aumi-init: cannot read %s\n", from.c_str());
        return 1;
    }
    int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (errno == EEXIST) {
            std::printf("aumi-init: %s already exists; it is left as it is\n", to.c_str());
            return 0;
        }
        std::fprintf(stderr, "aumi-init: cannot create %s: %s\n", to.c_str(), std::strerror(errno));
        return 1;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t r = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        done += static_cast<size_t>(r);
    }
    if (::close(fd) != 0 || done != bytes.size()) {
        std::fprintf(stderr, "aumi-init: cannot write %s\n", to.c_str());
        ::unlink(to.c_str());
        return 1;
    }
    std::printf("aumi-init: copied %s\n", to.c_str());
    return 0;
}

// Exit statuses of --check and --repair.
constexpr int kClean = code(ExitStatus::kOk);
constexpr int kProblems = code(ExitStatus::kProblemsFound);
constexpr int kFailed = code(ExitStatus::kRunTimeError);
constexpr int kInUse = code(ExitStatus::kDataFileInUse);

void usage(FILE* out) {
    std::fputs(
        "Usage: aumi-init [--guide] [FOLDER]\n"
        "       aumi-init --check [FOLDER]\n"
        "       aumi-init --repair [FOLDER]\n"
        "       aumi-init --seal [FOLDER]\n"
        "       aumi-init --backup DIR [FOLDER]\n"
        "       aumi-init --restore DIR [FOLDER]\n"
        "       aumi-init --help | --version\n"
        "Creates a fresh AUMI.DAT in FOLDER (default: the working folder).\n"
        "An existing AUMI.DAT is never overwritten.\n"
        "\n"
        "  --guide    also copy the guide file AUMI.TXT into FOLDER when it has\n"
        "             none (aumi reads the installed one otherwise)\n"
        "  --check    report every value of AUMI.DAT outside its range and every\n"
        "             disagreement between its tables, with byte positions\n"
        "             (exit 0: none, 1: some)\n"
        "  --repair   copy AUMI.DAT to AUMI.DAT.bak (or .bak.N), then put fresh\n"
        "             values into the bad settings and mend the values out of\n"
        "             range; scores in range are never changed\n"
        "  --backup DIR   copy AUMI.DAT and the trial record AUMI.DB, consistent\n"
        "             with each other, into DIR (made when missing)\n"
        "  --restore DIR  put the copies in DIR back as AUMI.DAT and AUMI.DB,\n"
        "             removing any log of the record beside them\n"
        "  --seal     print the seal code of the trial record AUMI.DB, to send\n"
        "             to the evaluator after a session (exit 1: no seal, or a\n"
        "             broken one)\n"
        "  --help     print this text and exit\n"
        "  --version  print the version and exit\n"
        "Both --check and --repair also look at the trial record AUMI.DB beside\n"
        "AUMI.DAT: --check compares it with AUMI.DAT, --repair moves a damaged one\n"
        "aside to AUMI.DB.damaged.\n"
        "--check, --repair, --backup, --restore and --seal refuse a file in use\n"
        "by a running aumi (exit 4);\n"
        "exit 3 when the file cannot be read, copied or written.\n",
        out);
}

// What stands at path when it is not a data file aumi could open: "a
// directory", "a FIFO", "a symbolic link that leads nowhere" and so on;
// empty for a regular file (or a link to one).
std::string describeExisting(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return "";
    std::string link;
    if (S_ISLNK(st.st_mode)) {
        if (::stat(path.c_str(), &st) != 0) return "a symbolic link that leads nowhere";
        link = "a symbolic link to ";
    }
    const char* kind = S_ISREG(st.st_mode)    ? nullptr
                       : S_ISDIR(st.st_mode)  ? "a directory"
                       : S_ISFIFO(st.st_mode) ? "a FIFO"
                       : S_ISCHR(st.st_mode)  ? "a character device"
                       : S_ISBLK(st.st_mode)  ? "a block device"
                       : S_ISSOCK(st.st_mode) ? "a socket"
                                              : "a special file";
    return kind ? link + kind : "";
}

ExitStatus createDataFile(const std::string& dir) {
    std::string path = dir + "/" + aumi::store::kDataFileName;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (errno == EEXIST) {
            const std::string what = describeExisting(path);
            if (what.empty()) {
                std::fprintf(stderr, "aumi-init: %s already exists; it is left as it is\n",
                             path.c_str());
            } else {
                std::fprintf(stderr,
                             "aumi-init: %s already exists as %s, not a data file; it is left "
                             "as it is: rename or remove it, then run aumi-init again\n",
                             path.c_str(), what.c_str());
            }
        } else {
            std::fprintf(stderr, "aumi-init: cannot create %s: %s\n", path.c_str(),
                         std::strerror(errno));
        }
        return ExitStatus::kFailed;
    }
    auto bytes = aumi::store::freshFile();
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t r = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (r < 0) {
            if (errno == EINTR) continue;
            std::fprintf(stderr, "aumi-init: cannot write %s: %s\n", path.c_str(),
                         std::strerror(errno));
            ::close(fd);
            ::unlink(path.c_str());
            return ExitStatus::kFailed;
        }
        done += static_cast<size_t>(r);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        std::fprintf(stderr, "aumi-init: cannot write %s: %s\n", path.c_str(),
                     std::strerror(errno));
        ::unlink(path.c_str());
        return ExitStatus::kFailed;
    }
    std::printf("aumi-init: created %s\n", path.c_str());
    return ExitStatus::kOk;
}

// Opens FOLDER/AUMI.DAT under its lock; nullptr with *status set when it
// cannot.
std::unique_ptr<aumi::store::DataFile> openDataFile(const std::string& path, bool writable,
                                                    int* status) {
    try {
        auto file = aumi::platform::posixOpenLocked(path, writable);
        if (!file) {
            std::fprintf(stderr, "aumi-init: %s is in use by another AUMI; it is left as it is\n",
                         path.c_str());
            *status = kInUse;
            return nullptr;
        }
        return std::make_unique<aumi::store::DataFile>(std::move(file));
    } catch (const aumi::FatalError& e) {
        std::fprintf(stderr, "aumi-init: %s\n", e.what());
        *status = kFailed;
        return nullptr;
    }
}

void printProblems(const std::string& path, const std::vector<aumi::store::Problem>& problems) {
    for (const auto& p : problems) {
        std::printf("%s: %s\n", path.c_str(), aumi::store::describe(p).c_str());
    }
}

int checkDataFile(const std::string& path) {
    int status = kClean;
    auto dat = openDataFile(path, false, &status);
    if (!dat) return status;
    try {
        const auto problems = aumi::store::allProblems(*dat, dat->file().size());
        printProblems(path, problems);
        if (problems.empty()) {
            std::printf("aumi-init: %s: nothing to report\n", path.c_str());
            return kClean;
        }
        std::printf("aumi-init: %s: %zu problem%s found\n", path.c_str(), problems.size(),
                    problems.size() == 1 ? "" : "s");
        return kProblems;
    } catch (const aumi::FatalError& e) {
        std::fprintf(stderr, "aumi-init: %s\n", e.what());
        return kFailed;
    }
}

// Copies the file to PATH.bak, or PATH.bak.N when that is taken: a new file
// every time (O_EXCL), never through a link. The copy's name, or "" (with
// the reason printed) when it could not be made.
std::string writeBackup(const std::string& path, aumi::platform::File& from) {
    struct stat st {};
    mode_t mode = 0600;
    if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 0666;
    std::string name;
    int fd = -1;
    for (int n = 0; n < 1000 && fd < 0; ++n) {
        name = path + ".bak";
        if (n > 0) name.append(".").append(std::to_string(n));
        fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        std::fprintf(stderr, "aumi-init: cannot create a copy %s: %s\n", name.c_str(),
                     std::strerror(errno));
        return "";
    }
    bool ok = true;
    try {
        const uint64_t size = from.size();
        std::vector<uint8_t> buf(65536);
        for (uint64_t at = 0; at < size && ok;) {
            size_t n = static_cast<size_t>(std::min<uint64_t>(buf.size(), size - at));
            from.read(at, buf.data(), n);
            for (size_t done = 0; done < n && ok;) {
                ssize_t r = ::write(fd, buf.data() + done, n - done);
                if (r < 0 && errno == EINTR) continue;
                ok = r > 0;
                if (ok) done += static_cast<size_t>(r);
            }
            at += n;
        }
    } catch (const aumi::FatalError& e) {
        std::fprintf(stderr, "aumi-init: %s\n", e.what());
        ok = false;
        errno = EIO;
    }
    if (ok && ::fsync(fd) != 0) ok = false;
    int e = errno;
    if (::close(fd) != 0) ok = false;
    if (!ok) {
        std::fprintf(stderr, "aumi-init: cannot write the copy %s: %s\n", name.c_str(),
                     std::strerror(e));
        ::unlink(name.c_str());
        return "";
    }
    return name;
}

std::string numberText(float v) {
    if (std::isnan(v)) return "not a number";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
    return buf;
}

int repairDataFile(const std::string& path) {
    namespace st = aumi::store;
    int status = kClean;
    auto dat = openDataFile(path, true, &status);
    if (!dat) return status;
    try {
        const uint64_t size = dat->file().size();
        const auto problems = st::allProblems(*dat, size);
        // What a repair may change: the length and settings fields 0 to 5.
        std::vector<int> fields;
        for (const auto& p : problems) {
            if (p.settingsField >= st::kOutsideColour && p.settingsField <= st::kRunGuard) {
                fields.push_back(p.settingsField);
            }
        }
        const bool extend = size < static_cast<uint64_t>(st::kFileMinBytes);
        const bool mend = !st::mendValues(*dat, size, false).empty();
        if (fields.empty() && !extend && !mend) {
            printProblems(path, problems);
            std::printf("aumi-init: %s: nothing to repair\n", path.c_str());
            if (problems.empty()) return kClean;
            std::printf("aumi-init: %zu value%s left as %s: a repair never changes scores\n",
                        problems.size(), problems.size() == 1 ? "" : "s",
                        problems.size() == 1 ? "it is" : "they are");
            return kProblems;
        }

        const std::string backup = writeBackup(path, dat->file());
        if (backup.empty()) return kFailed;
        std::printf("aumi-init: copied %s to %s\n", path.c_str(), backup.c_str());

        const auto fresh = st::freshFile();
        if (extend) {
            const size_t from = static_cast<size_t>(size);
            dat->file().write(size, fresh.data() + from, fresh.size() - from);
            std::printf("%s: extended from %llu to %d bytes with the bytes of a fresh file\n",
                        path.c_str(), static_cast<unsigned long long>(size), st::kFileMinBytes);
        }
        for (int k : fields) {
            const float old = dat->settingsField(k);
            const float now = st::freshSetting(k);
            dat->setSettingsField(k, now);
            static const char* const kNames[] = {"the outside colour", "the target-area colour",
                                                 "the sound flag",     "the mode",
                                                 "the trials per run", "the run guard"};
            std::printf("%s: byte %d: %s was %s, now %s\n", path.c_str(), st::settingsPosition(k),
                        kNames[k], numberText(old).c_str(), numberText(now).c_str());
        }
        for (const auto& m : st::mendValues(*dat, dat->file().size(), true))
            std::printf("%s: %s\n", path.c_str(), m.c_str());
        dat->makeDurable();

        const auto left = st::allProblems(*dat, dat->file().size());
        if (left.empty()) {
            std::printf("aumi-init: %s repaired\n", path.c_str());
            return kClean;
        }
        printProblems(path, left);
        std::printf(
            "aumi-init: %s repaired; %zu value%s left as %s: a repair never changes "
            "scores\n",
            path.c_str(), left.size(), left.size() == 1 ? "" : "s",
            left.size() == 1 ? "it is" : "they are");
        return kProblems;
    } catch (const aumi::FatalError& e) {
        std::fprintf(stderr, "aumi-init: %s\n", e.what());
        return kFailed;
    }
}

// The trial record beside the data file: read under AUMI.DAT's lock, then
// compared with it (--check) or, when damaged, set aside (--repair). The
// worse of `status` (the data file's own) and the record's.
int lookAtRecord(const std::string& path, bool repair, int status) {
    namespace pl = aumi::platform;
    if (status != kClean && status != kProblems) return status;
    int st = kClean;
    auto dat = openDataFile(path, false, &st);
    if (!dat) return st;
    const std::string db = pl::recordPathBeside(path);
    pl::RecordContents rec;
    std::string why;
    switch (pl::readRecord(db, rec, &why)) {
        case pl::RecordState::kAbsent:
            std::printf("aumi-init: %s: no trial record (aumi makes one at the next user run)\n",
                        db.c_str());
            return status;
        case pl::RecordState::kEmpty:
        case pl::RecordState::kUnfinished:
            // A record whose making was cut off: aumi mends it at its next
            // user run, and aumi-eval says the same of it.
            std::printf("%s: %s\n", db.c_str(), why.c_str());
            return status;
        case pl::RecordState::kUnreadable:
            std::printf("%s: %s\n", db.c_str(), why.c_str());
            return kProblems;
        case pl::RecordState::kDamaged: {
            std::printf("%s: %s\n", db.c_str(), why.c_str());
            if (!repair) {
                std::printf("aumi-init: %s: aumi-init --repair sets it aside\n", db.c_str());
                return kProblems;
            }
            const std::string to = pl::setRecordAside(db, &why);
            if (to.empty()) {
                std::fprintf(stderr, "aumi-init: %s\n", why.c_str());
                return kFailed;
            }
            std::printf("aumi-init: moved %s to %s; aumi makes a new record at the next user run\n",
                        db.c_str(), to.c_str());
            return status;
        }
        case pl::RecordState::kOk:
            break;
    }
    try {
        if (dat->file().size() < static_cast<uint64_t>(aumi::store::kFileMinBytes)) {
            std::printf("aumi-init: %s: not compared: %s is too short\n", db.c_str(), path.c_str());
            return kProblems;
        }
        // What the record says of itself; its texts shown with no control
        // character.
        const auto shown = [](std::string t) {
            for (char& c : t)
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
            return t;
        };
        if (!rec.recordId.empty())
            std::printf("%s: identifier %s\n", db.c_str(), shown(rec.recordId).c_str());
        if (!rec.participants.empty()) {
            std::printf("%s: participant lines (%zu kept, the last):\n", db.c_str(),
                        rec.participants.size());
            for (const auto& line : rec.participants.back())
                std::printf("%s:   %s\n", db.c_str(), shown(line).c_str());
        }
        for (const auto& note : rec.reconciled)
            std::printf("%s: settled at a start: %s\n", db.c_str(), shown(note).c_str());
        if (const int64_t n = rec.unrecordedSaved + rec.unrecordedAborted; n > 0)
            std::printf("%s: %lld run%s not recorded while the record was locked\n", db.c_str(),
                        static_cast<long long>(n), n == 1 ? "" : "s");
        const auto disagreements = aumi::store::recordDisagreements(rec, *dat);
        for (const auto& d : disagreements) std::printf("%s: %s\n", db.c_str(), d.c_str());
        const auto sum = aumi::store::summarise(rec);
        const auto count = [](long long n, const char* one, const char* many) {
            return std::to_string(n) + " " + (n == 1 ? one : many);
        };
        std::printf(
            "aumi-init: %s: %s (%lld saved, %lld cut off, %lld not saved, %lld in "
            "progress), %s; %s\n",
            db.c_str(), count(sum.runs, "run", "runs").c_str(), static_cast<long long>(sum.saved),
            static_cast<long long>(sum.cutOff), static_cast<long long>(sum.notSaved),
            static_cast<long long>(sum.inProgress), count(sum.trials, "trial", "trials").c_str(),
            disagreements.empty() ? "in agreement with AUMI.DAT"
                                  : "not in agreement with AUMI.DAT (a repair leaves it as it is)");
        return disagreements.empty() ? status : kProblems;
    } catch (const aumi::FatalError& e) {
        std::fprintf(stderr, "aumi-init: %s\n", e.what());
        return kFailed;
    }
}

// The seal code of the record beside the data file, read under AUMI.DAT's
// lock (so no aumi is writing it), with its chain checked first.
int printSeal(const std::string& path) {
    namespace pl = aumi::platform;
    int st = kClean;
    auto dat = openDataFile(path, false, &st);
    if (!dat) return st;
    const std::string db = pl::recordPathBeside(path);
    struct stat sb {};
    if (::lstat(db.c_str(), &sb) != 0) {
        std::printf("aumi-init: %s: no trial record (aumi makes one at the next user run)\n",
                    db.c_str());
        return kProblems;
    }
    pl::SealCheck s;
    std::string why;
    if (!pl::checkSeal(db, {}, s, &why)) {
        std::printf("%s: %s\n", db.c_str(), why.c_str());
        return kProblems;
    }
    if (s.meta.chainFromRun == 0) {
        std::printf("aumi-init: %s: not sealed yet; aumi seals it at the next user run\n",
                    db.c_str());
        return kProblems;
    }
    if (!s.storedWhole) {
        std::printf(
            "%s: its seal breaks at %s: a row there, or just before it, was changed "
            "after aumi wrote it\n",
            db.c_str(), s.breakAt.c_str());
        return kProblems;
    }
    std::printf("%s: seal %s (%lld trial%s)\n", db.c_str(),
                pl::seal::codeText(s.trials, s.head).c_str(), static_cast<long long>(s.trials),
                s.trials == 1 ? "" : "s");
    if (s.meta.chainFromRun > 1)
        std::printf("aumi-init: %s: sealed from run %lld on (%s)\n", db.c_str(),
                    static_cast<long long>(s.meta.chainFromRun), s.meta.chainStart.c_str());
    return kClean;
}

// Writes bytes to a new file beside `to` with the mode (and, as root, the
// owner) of `like`, makes it durable and renames it over `to`. "" when done,
// else the reason.
std::string replaceWith(const std::string& to, const std::vector<uint8_t>& bytes,
                        const std::string& like) {
    struct stat st {};
    const bool have = ::stat(like.c_str(), &st) == 0;
    std::string tmp = to + ".new.XXXXXX";
    int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return "cannot create a file beside " + to + ": " + std::strerror(errno);
    (void)::fchmod(fd, have ? st.st_mode & 0666 : 0644);
    if (have && ::geteuid() == 0) (void)::fchown(fd, st.st_uid, st.st_gid);
    size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        ssize_t r = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (r < 0 && errno == EINTR) continue;
        ok = r > 0;
        if (ok) done += static_cast<size_t>(r);
    }
    ok = ok && ::fsync(fd) == 0;
    const int e = errno;
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(tmp.c_str(), to.c_str()) == 0) {
        const auto slash = to.rfind('/');
        int dfd = ::open(slash == std::string::npos ? "." : to.substr(0, slash + 1).c_str(),
                         O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            (void)::fsync(dfd);
            ::close(dfd);
        }
        return "";
    }
    const std::string why = "cannot write " + to + ": " + std::strerror(ok ? errno : e);
    ::unlink(tmp.c_str());
    return why;
}

std::vector<uint8_t> wholeFile(aumi::platform::File& f) {
    std::vector<uint8_t> bytes(static_cast<size_t>(f.size()));
    if (!bytes.empty()) f.read(0, bytes.data(), bytes.size());
    return bytes;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// --backup: AUMI.DAT and AUMI.DB into dir, taken together under the data
// file's lock (no aumi writes either meanwhile).
// AUMI.DAT under its lock and the record beside it held as a running aumi
// holds it, for a backup or a restore; no data file, with *status set, when
// either is in use or cannot be opened.
struct BothHeld {
    std::unique_ptr<aumi::store::DataFile> dat;
    int recordFd = -1;
    BothHeld() = default;
    BothHeld(BothHeld&& o) noexcept
        : dat(std::move(o.dat)), recordFd(std::exchange(o.recordFd, -1)) {}
    ~BothHeld() {
        if (recordFd >= 0) ::close(recordFd);
    }
};

BothHeld holdBoth(const std::string& path, bool writable, int* status) {
    BothHeld both;
    both.dat = openDataFile(path, writable, status);
    if (!both.dat) return both;
    std::string why;
    both.recordFd = aumi::platform::holdRecord(aumi::platform::recordPathBeside(path), &why);
    if (both.recordFd == -2) {
        std::fprintf(stderr, "aumi-init: %s\n", why.c_str());
        *status = kInUse;
        both.dat.reset();
    }
    return both;
}

int backupTo(const std::string& path, const std::string& dir) {
    namespace pl = aumi::platform;
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "aumi-init: cannot make %s: %s\n", dir.c_str(), std::strerror(errno));
        return kFailed;
    }
    int status = kClean;
    BothHeld both = holdBoth(path, false, &status);
    if (!both.dat) return status;
    auto& dat = both.dat;
    const std::string db = pl::recordPathBeside(path);
    std::string why;
    const std::string datTo = dir + "/" + aumi::store::kDataFileName;
    try {
        why = replaceWith(datTo, wholeFile(dat->file()), path);
    } catch (const aumi::FatalError& e) {
        why = e.what();
    }
    if (!why.empty()) {
        std::fprintf(stderr, "aumi-init: %s\n", why.c_str());
        return kFailed;
    }
    std::printf("aumi-init: copied %s to %s\n", path.c_str(), datTo.c_str());
    const std::string dbTo = dir + "/" + aumi::format::kRecordFileName;
    if (both.recordFd == -1) {
        // No record: an older copy in dir would pair with this data file.
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            ::unlink((dbTo + suffix).c_str());
        std::printf("aumi-init: %s: no trial record to copy\n", db.c_str());
        return kClean;
    }
    why = pl::copyRecord(db, dbTo, path);
    if (!why.empty()) {
        std::fprintf(stderr, "aumi-init: %s\n", why.c_str());
        return kFailed;
    }
    std::printf("aumi-init: copied %s to %s\n", db.c_str(), dbTo.c_str());
    return kClean;
}

// --restore: the copies in dir back as AUMI.DAT and AUMI.DB, under the data
// file's lock; a record with no copy in dir is set aside, and no log of the
// record that was there stays beside the restored one.
int restoreFrom(const std::string& path, const std::string& dir) {
    namespace pl = aumi::platform;
    namespace st = aumi::store;
    const std::string datFrom = dir + "/" + st::kDataFileName;
    const std::string dbFrom = dir + "/" + aumi::format::kRecordFileName;
    std::vector<uint8_t> bytes;
    try {
        auto from = pl::posixOpen(datFrom, false);
        bytes = wholeFile(*from);
    } catch (const aumi::FatalError& e) {
        std::fprintf(stderr, "aumi-init: %s\n", e.what());
        return kFailed;
    }
    if (bytes.size() < static_cast<size_t>(st::kFileMinBytes)) {
        std::fprintf(stderr, "aumi-init: %s is %zu bytes long, not a data file; nothing restored\n",
                     datFrom.c_str(), bytes.size());
        return kFailed;
    }
    if (!exists(path)) {
        // Nothing to lock yet: the copy is put there only if no file came
        // meanwhile.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            std::fprintf(stderr, "aumi-init: cannot create %s: %s\n", path.c_str(),
                         std::strerror(errno));
            return kFailed;
        }
        ::close(fd);
    }
    int status = kClean;
    BothHeld both = holdBoth(path, true, &status);
    if (!both.dat) return status;
    const std::string db = pl::recordPathBeside(path);
    std::string why;
    // The record first: a stop before the data file leaves the old data
    // file, which --check then finds behind its record.
    if (exists(dbFrom)) {
        why = pl::copyRecord(dbFrom, db, path);
        if (!why.empty()) {
            std::fprintf(stderr, "aumi-init: %s\n", why.c_str());
            return kFailed;
        }
        std::printf("aumi-init: copied %s to %s\n", dbFrom.c_str(), db.c_str());
    } else if (both.recordFd >= 0) {
        const std::string to = pl::setRecordAside(db, &why);
        if (to.empty()) {
            std::fprintf(stderr, "aumi-init: %s\n", why.c_str());
            return kFailed;
        }
        std::printf("aumi-init: %s has no trial record; moved %s to %s\n", dir.c_str(), db.c_str(),
                    to.c_str());
    }
    // The data file's bytes in place of its own, under its lock, as a new
    // file renamed over it (over the file a link leads to, not the link).
    std::string real = path;
    if (char* r = ::realpath(path.c_str(), nullptr)) {
        real = r;
        std::free(r);
    }
    why = replaceWith(real, bytes, real);
    if (!why.empty()) {
        std::fprintf(stderr, "aumi-init: %s\n", why.c_str());
        return kFailed;
    }
    std::printf("aumi-init: copied %s to %s\n", datFrom.c_str(), path.c_str());
    return kClean;
}

}  // namespace

int main(int argc, char** argv) {
    // Past a file size limit a write fails with EFBIG and the partly written
    // file is removed, as on a full disk; the limit's signal would end the
    // program first and leave the part behind.
    std::signal(SIGXFSZ, SIG_IGN);
    enum Action { kCreate, kCheck, kRepair, kBackup, kRestore, kSeal } action = kCreate;
    std::string copies;
    static const option options[] = {{"help", no_argument, nullptr, 'h'},
                                     {"backup", required_argument, nullptr, 'b'},
                                     {"restore", required_argument, nullptr, 'R'},
                                     {"version", no_argument, nullptr, 'v'},
                                     {"check", no_argument, nullptr, 'c'},
                                     {"repair", no_argument, nullptr, 'r'},
                                     {"guide", no_argument, nullptr, 'g'},
                                     {"seal", no_argument, nullptr, 's'},
                                     {nullptr, 0, nullptr, 0}};
    opterr = 0;
    int opt;
    int actions = 0;
    bool guide = false;
    while ((opt = getopt_long(argc, argv, ":", options, nullptr)) != -1) {
        switch (opt) {
            case 'h':
                usage(stdout);
                return code(ExitStatus::kOk);
            case 'v':
                std::printf("aumi-init %s\n", AUMI_VERSION);
                return code(ExitStatus::kOk);
            case 'c':
                action = kCheck;
                ++actions;
                break;
            case 'r':
                action = kRepair;
                ++actions;
                break;
            case 's':
                action = kSeal;
                ++actions;
                break;
            case 'b':
            case 'R':
                action = opt == 'b' ? kBackup : kRestore;
                copies = optarg;
                ++actions;
                break;
            case ':':
                std::fprintf(stderr, "aumi-init: option '%s' needs a folder\n", argv[optind - 1]);
                usage(stderr);
                return code(ExitStatus::kUsage);
            case 'g':
                guide = true;
                break;
            default:
                std::fprintf(stderr, "aumi-init: unknown option '%s'\n", argv[optind - 1]);
                usage(stderr);
                return code(ExitStatus::kUsage);
        }
    }
    if (actions > 1 || (guide && actions > 0) || argc - optind > 1) {
        std::fprintf(stderr, "aumi-init: %s\n",
                     argc - optind > 1 ? "give at most one folder"
                                       : "give only one of --check, --repair, --backup, "
                                         "--restore, --seal and --guide");
        usage(stderr);
        return code(ExitStatus::kUsage);
    }
    const std::string dir = optind < argc ? argv[optind] : ".";
    const std::string path = dir + "/" + aumi::store::kDataFileName;
    switch (action) {
        case kCheck:
            return lookAtRecord(path, false, checkDataFile(path));
        case kRepair:
            return lookAtRecord(path, true, repairDataFile(path));
        case kSeal:
            return printSeal(path);
        case kBackup:
            return backupTo(path, copies);
        case kRestore:
            return restoreFrom(path, copies);
        case kCreate:
            break;
    }
    const int created = code(createDataFile(dir));
    return guide ? std::max(created, copyGuideFile(dir)) : created;
}
