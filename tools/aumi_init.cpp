// aumi-init [FOLDER]: creates a fresh AUMI.DAT in the folder (default: the
// working folder). It never overwrites an existing AUMI.DAT. It also copies
// the guide file AUMI.TXT into the folder when the folder has none and one
// is found beside the program (the build folder) or in ../share/aumi.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "store/datafile.h"

namespace {

// AUMI.TXT as installed (../share/aumi beside bin) or as built (beside the
// program in the build folder); empty when neither exists.
std::filesystem::path findGuideFile() {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    const fs::path dir = exe.parent_path();
    for (const fs::path& p : {dir / ".." / "share" / "aumi" / "AUMI.TXT", dir / "AUMI.TXT"}) {
        if (fs::is_regular_file(p, ec)) return p;
    }
    return {};
}

// Copies AUMI.TXT into dir unless one is there already; never overwrites.
void deliverGuideFile(const std::string& dir) {
    const std::filesystem::path from = findGuideFile();
    if (from.empty()) return;
    const std::string to = dir + "/AUMI.TXT";
    FILE* in = std::fopen(from.c_str(), "rb");
    if (!in) return;
    std::vector<char> bytes;
    char buf[8192];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, in)) > 0;)
        bytes.insert(bytes.end(), buf, buf + n);
    bool readOk = !std::ferror(in);
    std::fclose(in);
    if (!readOk) return;
    int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return;  // already there (left as it is), or the folder is not writable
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
        return;
    }
    std::printf("aumi-init: copied %s\n", to.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 || (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || argv[1][0] == '-'))) {
        std::fprintf(argc == 2 && std::strcmp(argv[1], "--help") == 0 ? stdout : stderr,
                     "Usage: aumi-init [FOLDER]\n"
                     "Creates a fresh AUMI.DAT in FOLDER (default: the working folder).\n"
                     "An existing AUMI.DAT is never overwritten.\n"
                     "Also copies the built or installed AUMI.TXT into FOLDER when it has none.\n");
        return argc == 2 && std::strcmp(argv[1], "--help") == 0 ? 0 : 2;
    }
    std::string dir = argc == 2 ? argv[1] : ".";
    deliverGuideFile(dir);
    std::string path = dir + "/" + aumi::store::kDataFileName;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (errno == EEXIST) {
            std::fprintf(stderr, "aumi-init: %s already exists; it is left as it is\n",
                         path.c_str());
        } else {
            std::fprintf(stderr, "aumi-init: cannot create %s: %s\n", path.c_str(),
                         std::strerror(errno));
        }
        return 1;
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
            return 1;
        }
        done += static_cast<size_t>(r);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        std::fprintf(stderr, "aumi-init: cannot write %s: %s\n", path.c_str(),
                     std::strerror(errno));
        ::unlink(path.c_str());
        return 1;
    }
    std::printf("aumi-init: created %s\n", path.c_str());
    return 0;
}
