#include "backends/files/posix_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/error.h"

namespace aumi::platform {

namespace {

std::string dirOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Opens without blocking (a FIFO would otherwise wait for a writer), refuses
// anything but a regular file, then makes the descriptor blocking again.
// -1 with errno set when it cannot.
int openRegular(const std::string& path, int flags) {
    int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    int e = 0;
    if (::fstat(fd, &st) != 0) {
        e = errno;
    } else if (!S_ISREG(st.st_mode)) {
        e = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;  // a FIFO, a device, a socket
    }
    if (e != 0) {
        ::close(fd);
        errno = e;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool writeAllAt(int fd, const uint8_t* p, size_t n, uint64_t offset) {
    size_t done = 0;
    while (done < n) {
        ssize_t r = ::pwrite(fd, p + done, n - done, static_cast<off_t>(offset + done));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        done += static_cast<size_t>(r);
    }
    return true;
}

bool copyRange(int from, int to, uint64_t offset, uint64_t end) {
    uint8_t buf[65536];
    while (offset < end) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof buf, end - offset));
        ssize_t r = ::pread(from, buf, want, static_cast<off_t>(offset));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        if (!writeAllAt(to, buf, static_cast<size_t>(r), offset)) return false;
        offset += static_cast<uint64_t>(r);
    }
    return true;
}

// Copies every byte of `from` after `offset` to the same place in `to`, a
// block at a time, so a long file costs no more memory than a short one.
// Holes stay holes: only the parts that hold data are copied.
bool copyTail(int from, int to, uint64_t offset, uint64_t end) {
    if (end <= offset) return true;
    if (::ftruncate(to, static_cast<off_t>(end)) != 0) return false;
    while (offset < end) {
        off_t data = ::lseek(from, static_cast<off_t>(offset), SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO) return true;          // nothing but a hole up to the end
            return copyRange(from, to, offset, end);  // no hole support: copy it all
        }
        off_t hole = ::lseek(from, data, SEEK_HOLE);
        uint64_t stop = hole < 0 ? end : std::min<uint64_t>(static_cast<uint64_t>(hole), end);
        if (!copyRange(from, to, static_cast<uint64_t>(data), stop)) return false;
        offset = stop;
    }
    return true;
}

// Gives the new file the old one's owner, group and mode. False where the
// process may not (a file owned by someone else).
bool copyOwnership(int to, const struct stat& old) {
    struct stat mine {};
    if (::fstat(to, &mine) != 0) return false;
    if ((mine.st_uid != old.st_uid || mine.st_gid != old.st_gid) &&
        ::fchown(to, old.st_uid, old.st_gid) != 0) {
        return false;
    }
    return ::fchmod(to, old.st_mode & 07777) == 0;
}

std::vector<char> getXattr(int fd, const char* name, bool& ok) {
    ok = false;
    ssize_t len = ::fgetxattr(fd, name, nullptr, 0);
    if (len < 0) return {};
    std::vector<char> value(static_cast<size_t>(len));
    len = ::fgetxattr(fd, name, value.data(), value.size());
    if (len < 0) return {};
    value.resize(static_cast<size_t>(len));
    ok = true;
    return value;
}

// Copies the extended attributes (ACLs among them) that the new file does not
// already carry with the same value. False where one cannot be set.
bool copyXattrs(int from, int to) {
    ssize_t n = ::flistxattr(from, nullptr, 0);
    if (n < 0) return errno == ENOTSUP;
    if (n == 0) return true;
    std::vector<char> names(static_cast<size_t>(n));
    n = ::flistxattr(from, names.data(), names.size());
    if (n < 0) return false;
    for (const char* p = names.data(); p < names.data() + n; p += std::strlen(p) + 1) {
        bool ok = false;
        std::vector<char> value = getXattr(from, p, ok);
        if (!ok) return false;
        bool have = false;
        if (getXattr(to, p, have) == value && have) continue;
        if (::fsetxattr(to, p, value.data(), value.size(), 0) != 0) return false;
    }
    return true;
}

// The file at `path` with an exclusive lock on it (flock, after following
// links), checked to be the file the path leads to once the lock is held: a
// copy saving at this moment renames a new, already locked file over the
// name, and a lock taken on the file it replaces is no lock at all. -1 when
// another process holds it; throws FileError when it cannot be opened or
// locked.
int openLockedFd(const std::string& path, bool writable, std::string& realPath) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        int fd = openRegular(path, writable ? O_RDWR : O_RDONLY);
        if (fd < 0) throwFileError(path, 1, std::string("cannot open: ") + std::strerror(errno));
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            int e = errno;
            ::close(fd);
            if (e == EWOULDBLOCK) return -1;
            if (e == EINTR) continue;
            throwFileError(path, 1, std::string("cannot lock: ") + std::strerror(e));
        }
        char* real = ::realpath(path.c_str(), nullptr);
        realPath = real ? real : "";
        std::free(real);
        struct stat held {
        }, named{};
        if (!realPath.empty() && ::fstat(fd, &held) == 0 && ::stat(realPath.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            return fd;
        }
        ::close(fd);
    }
    return -1;  // replaced again and again: another copy holds it
}

class PosixFile : public File {
  public:
    PosixFile(std::string path, std::string realPath, int fd, bool writable)
        : path_(std::move(path)), realPath_(std::move(realPath)), fd_(fd), writable_(writable) {}
    ~PosixFile() override {
        if (fd_ >= 0) ::close(fd_);
    }

    const std::string& name() const override { return path_; }

    void read(uint64_t offset, void* buf, size_t n) override {
        auto* p = static_cast<uint8_t*>(buf);
        size_t done = 0;
        while (done < n) {
            ssize_t r = ::pread(fd_, p + done, n - done, static_cast<off_t>(offset + done));
            if (r < 0) {
                if (errno == EINTR) continue;
                throwFileError(path_, offset + done + 1, std::strerror(errno));
            }
            if (r == 0) throwFileError(path_, offset + done + 1, "unexpected end of file");
            done += static_cast<size_t>(r);
        }
    }

    void write(uint64_t offset, const void* buf, size_t n) override {
        if (!writable_) throwFileError(path_, offset + 1, "file is open for reading only");
        const auto* p = static_cast<const uint8_t*>(buf);
        size_t done = 0;
        while (done < n) {
            ssize_t r = ::pwrite(fd_, p + done, n - done, static_cast<off_t>(offset + done));
            if (r < 0) {
                if (errno == EINTR) continue;
                throwFileError(path_, offset + done + 1, std::strerror(errno));
            }
            done += static_cast<size_t>(r);
        }
    }

    void makeDurable() override {
        if (::fsync(fd_) != 0)
            throwFileError(path_, 1, std::string("cannot sync: ") + std::strerror(errno));
    }

    uint64_t size() override {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) throwFileError(path_, 1, std::strerror(errno));
        return static_cast<uint64_t>(st.st_size);
    }

    bool replaceHead(const std::vector<uint8_t>& head) override {
        // A new file beside the real one, renamed over it, and the rename
        // made durable: a crash leaves the old or the new.
        struct stat old {};
        if (!writable_ || realPath_.empty() || ::fstat(fd_, &old) != 0) return false;
        if (old.st_nlink != 1) return false;  // a new file would split the hard links
        std::string tmp;
        int fd = newCopy(realPath_, old, &head, tmp);
        if (fd < 0) return false;
        // The real name must still lead to the file this session holds.
        struct stat named {};
        if (::stat(realPath_.c_str(), &named) != 0 || named.st_dev != old.st_dev ||
            named.st_ino != old.st_ino || ::rename(tmp.c_str(), realPath_.c_str()) != 0) {
            ::unlink(tmp.c_str());
            ::close(fd);
            return false;
        }
        syncFolder(realPath_);
        // The new file carries the lock from here; closing the old one
        // releases its lock, and a copy waiting on it finds the name moved on.
        ::close(fd_);
        fd_ = fd;
        return true;
    }

    NameCheck followName() override {
        struct stat held {
        }, named{};
        if (::fstat(fd_, &held) != 0) throwFileError(path_, 1, std::strerror(errno));
        if (::stat(path_.c_str(), &named) == 0) {
            if (named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
                return NameCheck::kSame;
            }
            return moveToNamedFile();
        }
        if (errno != ENOENT) throwFileError(path_, 1, std::strerror(errno));
        return remake(held);
    }

  private:
    // A new file at `target`'s folder under a name no one can predict or
    // plant (O_EXCL never follows a link), locked before it can be reached
    // under the real name, with the owner, group, mode and extended
    // attributes of this file, `head` (if any) and then this file's bytes
    // after it, made durable. Its descriptor and name; -1 (nothing left
    // behind) when it cannot be made.
    int newCopy(const std::string& target, const struct stat& old, const std::vector<uint8_t>* head,
                std::string& tmp) {
        tmp = target + kTemporaryInfix + "XXXXXX";
        int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
        if (fd < 0) return -1;
        const uint64_t headSize = head ? head->size() : 0;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !copyOwnership(fd, old) ||
            !copyXattrs(fd_, fd) || (head && !writeAllAt(fd, head->data(), head->size(), 0)) ||
            !copyTail(fd_, fd, headSize, static_cast<uint64_t>(old.st_size)) || ::fsync(fd) != 0) {
            int e = errno;
            ::unlink(tmp.c_str());
            ::close(fd);
            errno = e;
            return -1;
        }
        return fd;
    }

    static void syncFolder(const std::string& path) {
        int dfd = ::open(dirOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            (void)::fsync(dfd);
            ::close(dfd);
        }
    }

    // The file was deleted: it is made again where the name led, with what
    // it holds now, and never over a file that took the name meanwhile.
    NameCheck remake(const struct stat& held) {
        if (!writable_) throw FileError(path_ + " has been deleted");
        // A link left dangling leads to where the file was; with no link,
        // the name itself is made again.
        struct stat link {};
        const std::string target =
            ::lstat(path_.c_str(), &link) == 0 && !realPath_.empty() ? realPath_ : path_;
        std::string tmp;
        int fd = newCopy(target, held, nullptr, tmp);
        if (fd < 0) {
            throw FileError(path_ +
                            " has been deleted and cannot be made again: " + std::strerror(errno));
        }
        if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
            int e = errno;
            bool linked = false;
            if (e == EINVAL) {  // no such rename on this file system: a link fails the same way
                linked = ::link(tmp.c_str(), target.c_str()) == 0;
                if (!linked) e = errno;
            }
            ::unlink(tmp.c_str());
            if (!linked) {
                ::close(fd);
                if (e == EEXIST) return moveToNamedFile();  // another file came meanwhile
                throw FileError(path_ +
                                " has been deleted and cannot be made again: " + std::strerror(e));
            }
        }
        syncFolder(target);
        ::close(fd_);
        fd_ = fd;
        setRealPath();
        return NameCheck::kRemade;
    }

    // Another file stands at the name: this File takes its lock and moves to
    // it, or stays as it is when another copy holds it.
    NameCheck moveToNamedFile() {
        std::string realPath;
        int fd = openLockedFd(path_, writable_, realPath);
        if (fd < 0) {
            throw FileError(path_ + " has been replaced by a file in use by another AUMI");
        }
        ::close(fd_);
        fd_ = fd;
        realPath_ = realPath;
        return NameCheck::kMoved;
    }

    void setRealPath() {
        char* real = ::realpath(path_.c_str(), nullptr);
        realPath_ = real ? real : "";
        std::free(real);
    }

    std::string path_;
    std::string realPath_;
    int fd_;
    bool writable_;
};

}  // namespace

bool posixCanOpenForReading(const std::string& path) {
    int fd = openRegular(path, O_RDONLY);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

std::unique_ptr<File> posixOpen(const std::string& path, bool writable) {
    int fd = openRegular(path, writable ? O_RDWR : O_RDONLY);
    if (fd < 0) throwFileError(path, 1, std::string("cannot open: ") + std::strerror(errno));
    return std::make_unique<PosixFile>(path, "", fd, writable);
}

int posixRemoveLeftoverTemporaries(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return 0;
    const std::string realPath = real;
    std::free(real);
    struct stat dat {};
    if (::stat(realPath.c_str(), &dat) != 0) return 0;
    const std::string prefix = realPath.substr(realPath.rfind('/') + 1) + kTemporaryInfix;
    DIR* dir = ::opendir(dirOf(realPath).c_str());
    if (dir == nullptr) return 0;
    const int dfd = ::dirfd(dir);
    int removed = 0;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0 ||
            !std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                         [](char c) { return std::isalnum(static_cast<unsigned char>(c)); })) {
            continue;
        }
        int fd =
            ::openat(dfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {
        }, again{};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
            (st.st_uid == ::geteuid() || st.st_uid == dat.st_uid) &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(dfd, name.c_str(), &again, AT_SYMLINK_NOFOLLOW) == 0 &&
            again.st_dev == st.st_dev && again.st_ino == st.st_ino &&
            ::unlinkat(dfd, name.c_str(), 0) == 0) {
            ++removed;
        }
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

std::unique_ptr<File> posixOpenLocked(const std::string& path, bool writable) {
    std::string realPath;
    int fd = openLockedFd(path, writable, realPath);
    if (fd < 0) return nullptr;
    return std::make_unique<PosixFile>(path, realPath, fd, writable);
}

}  // namespace aumi::platform
