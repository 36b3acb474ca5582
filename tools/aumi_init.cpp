// aumi-init [FOLDER]: creates a fresh AUMI.DAT in the folder (default: the
// working folder). It never overwrites an existing AUMI.DAT.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "store/datafile.h"

int main(int argc, char** argv) {
    if (argc > 2 || (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || argv[1][0] == '-'))) {
        std::fprintf(argc == 2 && std::strcmp(argv[1], "--help") == 0 ? stdout : stderr,
                     "Usage: aumi-init [FOLDER]\n"
                     "Creates a fresh AUMI.DAT in FOLDER (default: the working folder).\n"
                     "An existing AUMI.DAT is never overwritten.\n");
        return argc == 2 && std::strcmp(argv[1], "--help") == 0 ? 0 : 2;
    }
    std::string dir = argc == 2 ? argv[1] : ".";
    std::string path = dir + "/" + aumi::store::kDataFileName;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (errno == EEXIST) {
            std::fprintf(stderr, "aumi-init: %s already exists; it is left as it is\n", path.c_str());
        } else {
            std::fprintf(stderr, "aumi-init: cannot create %s: %s\n", path.c_str(), std::strerror(errno));
        }
        return 1;
    }
    auto bytes = aumi::store::freshFile();
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t r = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (r < 0) {
            if (errno == EINTR) continue;
            std::fprintf(stderr, "aumi-init: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
            ::close(fd);
            ::unlink(path.c_str());
            return 1;
        }
        done += static_cast<size_t>(r);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        std::fprintf(stderr, "aumi-init: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        ::unlink(path.c_str());
        return 1;
    }
    std::printf("aumi-init: created %s\n", path.c_str());
    return 0;
}
