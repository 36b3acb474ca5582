// A temporary file that holds what an output needs only at its end (the
// overview's lines, the picture's panels, the pool's tables), so that the
// memory aumi-eval takes does not grow with the number of printouts.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace aumi::eval {

class Spill {
  public:
    Spill() = default;

    // Appends bytes; returns the offset they begin at.
    uint64_t write(const void* data, size_t size) {
        open();
        const uint64_t at = size_;
        if (size > 0 && std::fwrite(data, 1, size, file_.get()) != size) fail();
        size_ += size;
        return at;
    }
    uint64_t write(std::string_view s) { return write(s.data(), s.size()); }

    // Reads size bytes from offset at.
    void read(uint64_t at, void* data, size_t size) {
        if (size == 0) return;
        open();
        std::fflush(file_.get());
        if (std::fseek(file_.get(), static_cast<long>(at), SEEK_SET) != 0 ||
            std::fread(data, 1, size, file_.get()) != size) {
            fail();
        }
        std::fseek(file_.get(), 0, SEEK_END);
    }

    // Copies everything written to out.
    void copyTo(std::ostream& out) {
        if (!file_) return;
        std::fflush(file_.get());
        std::rewind(file_.get());
        char buf[1 << 16];
        size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof buf, file_.get())) > 0)
            out.write(buf, static_cast<std::streamsize>(n));
        std::fseek(file_.get(), 0, SEEK_END);
    }

    uint64_t size() const { return size_; }

  private:
    struct Close {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    void open() {
        if (file_) return;
        file_.reset(std::tmpfile());
        if (!file_) throw std::runtime_error("cannot make a temporary file");
    }
    [[noreturn]] static void fail() {
        throw std::runtime_error("a temporary file cannot be written or read");
    }

    std::unique_ptr<std::FILE, Close> file_;
    uint64_t size_ = 0;
};

}  // namespace aumi::eval
