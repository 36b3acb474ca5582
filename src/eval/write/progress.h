// The progress line aumi-eval shows on standard error while it works: files
// done of files, trials read and the time left. Only on a terminal, only
// once the work has taken a second, at most ten times a second, and cleared
// at the end, so that nothing of it stays on the screen or reaches a file.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

namespace aumi::eval {

class Progress {
  public:
    using Clock = std::chrono::steady_clock;
    // totalBytes: the sizes of all files together, for the time left.
    Progress(std::ostream& out, bool terminal, size_t files, uintmax_t totalBytes);
    ~Progress() { clear(); }
    // A file begins; its size in bytes.
    void file(uintmax_t bytes);
    // Of the file being read: trials read so far of about total.
    void trials(int64_t read, int64_t total);
    // The file is done.
    void fileDone();
    // Removes the line, if one is shown.
    void clear();

    // The line as it would be shown, for a given time gone.
    std::string line(double seconds) const;

  private:
    void tick();
    std::ostream& out_;
    bool terminal_;
    size_t files_;
    uintmax_t totalBytes_;
    size_t done_ = 0;
    uintmax_t doneBytes_ = 0;
    uintmax_t fileBytes_ = 0;
    double fileFraction_ = 0;
    int64_t trials_ = 0;      // of files done
    int64_t fileTrials_ = 0;  // of the file being read
    Clock::time_point start_ = Clock::now();
    Clock::time_point last_{};
    bool shown_ = false;
    uint32_t calls_ = 0;
};

// 1234567 as "1,234,567".
std::string grouped(int64_t n);

}  // namespace aumi::eval
