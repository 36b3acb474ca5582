#include "platform/posix_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/error.h"

namespace aumi::platform {

namespace {

std::string dirOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

class PosixFile : public File {
  public:
    PosixFile(std::string path, int fd, bool writable)
        : path_(std::move(path)), fd_(fd), writable_(writable) {}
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

    std::vector<uint8_t> readAll() override {
        std::vector<uint8_t> b(size());
        if (!b.empty()) read(0, b.data(), b.size());
        return b;
    }

    void replaceAtomically(const std::vector<uint8_t>& bytes) override {
        // Write a sibling file, make it durable, rename it over the file and
        // make the rename durable: a crash leaves either the old or the new.
        std::string tmp = path_ + ".new";
        int fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) throwFileError(tmp, 1, std::string("cannot create: ") + std::strerror(errno));
        struct stat st {};
        if (::fstat(fd_, &st) == 0) (void)::fchmod(fd, st.st_mode & 07777);
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t r = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (r < 0) {
                if (errno == EINTR) continue;
                int e = errno;
                ::close(fd);
                ::unlink(tmp.c_str());
                throwFileError(tmp, done + 1, std::strerror(e));
            }
            done += static_cast<size_t>(r);
        }
        if (::fsync(fd) != 0) {
            int e = errno;
            ::close(fd);
            ::unlink(tmp.c_str());
            throwFileError(tmp, 1, std::string("cannot sync: ") + std::strerror(e));
        }
        if (::rename(tmp.c_str(), path_.c_str()) != 0) {
            int e = errno;
            ::close(fd);
            ::unlink(tmp.c_str());
            throwFileError(path_, 1, std::string("cannot replace: ") + std::strerror(e));
        }
        int dfd = ::open(dirOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            (void)::fsync(dfd);
            ::close(dfd);
        }
        ::close(fd_);
        fd_ = fd;
    }

  private:
    std::string path_;
    int fd_;
    bool writable_;
};

}  // namespace

bool posixCanOpenForReading(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool regular = ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
    ::close(fd);
    return regular;
}

std::unique_ptr<File> posixOpen(const std::string& path, bool writable) {
    int fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) throwFileError(path, 1, std::string("cannot open: ") + std::strerror(errno));
    return std::make_unique<PosixFile>(path, fd, writable);
}

}  // namespace aumi::platform
