/*
 * Keeps the counters behind the progress line and redraws it. file() and trials() track the file
 * being read, and fileDone() folds that file into the totals. tick() decides whether to redraw,
 * and line() builds the text, estimating the time left from bytes.
 */
#include "eval/write/progress.h"

#include <cmath>

namespace aumi::eval {

std::string grouped(int64_t n) {
    std::string digits = std::to_string(n < 0 ? -n : n);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before every digit with a multiple of three digits after it: 1234567
        // becomes 1,234,567.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return n < 0 ? "-" + out : out;
}

Progress::Progress(std::ostream& out, bool terminal, size_t files, uintmax_t totalBytes)
    : out_(out), terminal_(terminal), files_(files), totalBytes_(totalBytes) {}

void Progress::file(uintmax_t bytes) {
    fileBytes_ = bytes;
    fileFraction_ = 0;
    fileTrials_ = 0;
    tick();
}

void Progress::trials(int64_t read, int64_t total) {
    fileTrials_ = read;
    // When the total is unknown or 0, the fraction stays 0 rather than dividing by zero.
    fileFraction_ = total > 0 ? static_cast<double>(read) / static_cast<double>(total) : 0;
    // The clock is read every 64th call: a call comes with every run.
    if ((++calls_ & 63) == 0) tick();
}

void Progress::fileDone() {
    ++done_;
    doneBytes_ += fileBytes_;
    trials_ += fileTrials_;
    fileBytes_ = 0;
    fileFraction_ = 0;
    fileTrials_ = 0;
    tick();
}

std::string Progress::line(double seconds) const {
    std::string s = "aumi-eval: " + grouped(static_cast<int64_t>(done_)) + " of " +
                    grouped(static_cast<int64_t>(files_)) + (files_ == 1 ? " file" : " files");
    const int64_t t = trials_ + fileTrials_;
    if (t > 0) s += ", " + grouped(t) + (t == 1 ? " trial read" : " trials read");
    const double done =
        static_cast<double>(doneBytes_) + fileFraction_ * static_cast<double>(fileBytes_);
    if (done > 0 && totalBytes_ > 0) {
        // The elapsed time is scaled by the ratio of bytes left to bytes done. With 10 s gone and
        // 25 of 100 bytes done, 10 × 75 / 25 gives 30 s left. The current file counts as its trial
        // fraction of its size.
        const double left = seconds * (static_cast<double>(totalBytes_) - done) / done;
        if (left >= 0) {
            const auto secs = static_cast<int64_t>(std::ceil(left));
            // From 120 s on, whole minutes are shown, rounded up: 150 s gives (150 + 59) / 60 = 3
            // min.
            s += secs < 120 ? ", about " + std::to_string(secs) + " s left"
                            : ", about " + std::to_string((secs + 59) / 60) + " min left";
        }
    }
    return s;
}

void Progress::tick() {
    if (!terminal_) return;
    const auto now = Clock::now();
    // Nothing is shown in the first second, then at most one redraw every 100 ms.
    if (now - start_ < std::chrono::seconds(1)) return;
    if (shown_ && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    shown_ = true;
    // Back to the line's start, the line, and the rest of the old line gone.
    out_ << '\r' << line(std::chrono::duration<double>(now - start_).count()) << "\x1b[K"
         << std::flush;
}

void Progress::clear() {
    if (!shown_) return;
    // A carriage return followed by the erase-to-end-of-line escape leaves an empty line.
    out_ << "\r\x1b[K" << std::flush;
    shown_ = false;
}

}  // namespace aumi::eval
