#include "platform/printer.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "platform/cp437.h"

extern char** environ;

namespace aumi::platform {

namespace {

// Ignores SIGPIPE while it lives, so that writing to a pipe or FIFO whose
// reader has gone fails with EPIPE instead of ending the program.
class SigpipeIgnored {
  public:
    SigpipeIgnored() {
        struct sigaction ign {};
        ign.sa_handler = SIG_IGN;
        sigemptyset(&ign.sa_mask);
        ok_ = ::sigaction(SIGPIPE, &ign, &old_) == 0;
    }
    ~SigpipeIgnored() {
        if (ok_) ::sigaction(SIGPIPE, &old_, nullptr);
    }
    SigpipeIgnored(const SigpipeIgnored&) = delete;
    SigpipeIgnored& operator=(const SigpipeIgnored&) = delete;

  private:
    struct sigaction old_ {};
    bool ok_ = false;
};

// Writes all of text to a blocking descriptor.
bool writeAll(int fd, std::string_view text) {
    SigpipeIgnored guard;
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n > 0) {
            p += n;
            left -= static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

// Appends each report to a file or device. Every write goes straight to the
// descriptor, so a full disk or a failing device shows at the statement that
// meets it; a regular file is made durable when the report ends.
class FilePrinter : public Printer {
  public:
    explicit FilePrinter(std::string path) : path_(std::move(path)) {}
    ~FilePrinter() override {
        if (open_) close();
    }
    bool open() override {
        if (open_) close();
        open_ = true;
        fd_ = path_.empty()
                  ? -1
                  : ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        failed_ = fd_ < 0;
        return !failed_;
    }
    bool write(std::string_view text) override {
        if (!open_ || failed_) return false;
        if (!writeAll(fd_, text)) failed_ = true;
        return !failed_;
    }
    bool close() override {
        if (!open_) return false;
        open_ = false;
        bool ok = !failed_;
        if (fd_ >= 0) {
            struct stat st {};
            if (ok && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) ok = ::fsync(fd_) == 0;
            // A close interrupted by a signal has still released the descriptor.
            if (::close(fd_) != 0 && errno != EINTR) ok = false;
            fd_ = -1;
        }
        return ok;
    }

  private:
    std::string path_;
    int fd_ = -1;
    bool open_ = false;
    bool failed_ = false;
};

// Splits a command line into words at blanks. Single quotes keep everything
// up to the closing quote; double quotes keep blanks, with \" and \\ inside;
// a backslash outside quotes takes the next character as it is. Nothing else
// is special: no variables, globs or redirections. nullopt for an unclosed
// quote or a trailing backslash.
std::optional<std::vector<std::string>> splitCommand(std::string_view s) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == ' ' || c == '\t') {
            if (inWord) words.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else if (c == '\'') {
            size_t close = s.find('\'', i + 1);
            if (close == std::string_view::npos) return std::nullopt;
            word.append(s.substr(i + 1, close - i - 1));
            i = close;
            inWord = true;
        } else if (c == '"') {
            for (++i;; ++i) {
                if (i >= s.size()) return std::nullopt;
                if (s[i] == '"') break;
                if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == '"' || s[i + 1] == '\\')) ++i;
                word += s[i];
            }
            inWord = true;
        } else if (c == '\\') {
            if (++i >= s.size()) return std::nullopt;
            word += s[i];
            inWord = true;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(std::move(word));
    return words;
}

// Pipes each report into a command of its own, started without a shell in a
// session of its own (so it cannot reach the terminal), its output and errors
// sent to /dev/null. The report failed when the command cannot start, exits
// other than with status 0, or leaves any of the report unread.
//
// We keep the pipe's read end open ourselves: a command that has gone never
// makes us die of SIGPIPE, and once it has ended, whatever it left unread is
// still there to be counted.
class PipePrinter : public Printer {
  public:
    explicit PipePrinter(std::string command) : command_(std::move(command)) {}
    ~PipePrinter() override {
        if (open_) close();
    }

    bool open() override {
        if (open_) close();
        open_ = true;
        failed_ = !start();
        return !failed_;
    }

    bool write(std::string_view text) override {
        if (!open_ || failed_) return false;
        const char* p = text.data();
        size_t left = text.size();
        while (left > 0) {
            ssize_t n = ::write(writeFd_, p, left);
            if (n > 0) {
                p += n;
                left -= static_cast<size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // The pipe is full: wait for the command to read, but give up
                // once it has ended without doing so.
                if (reap(false)) {
                    failed_ = true;
                    return false;
                }
                pollfd pfd{writeFd_, POLLOUT, 0};
                ::poll(&pfd, 1, 50);
            } else {
                failed_ = true;
                return false;
            }
        }
        return true;
    }

    bool close() override {
        if (!open_) return false;
        open_ = false;
        if (pid_ <= 0) return false;
        ::close(writeFd_);  // the command sees the end of its input
        writeFd_ = -1;
        reap(true);
        int unread = 0;
        bool drained = ::ioctl(readFd_, FIONREAD, &unread) == 0 && unread == 0;
        ::close(readFd_);
        readFd_ = -1;
        pid_ = -1;
        bool exitedWell = WIFEXITED(status_) && WEXITSTATUS(status_) == 0;
        return !failed_ && exitedWell && drained;
    }

  private:
    bool start() {
        auto argv = splitCommand(command_);
        if (!argv || argv->empty()) return false;
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return false;
        readFd_ = fds[0];
        writeFd_ = fds[1];

        posix_spawn_file_actions_t actions;
        posix_spawnattr_t attr;
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
        posix_spawn_file_actions_adddup2(&actions, readFd_, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        posix_spawnattr_setflags(
            &attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

        std::vector<char*> args;
        for (auto& a : *argv) args.push_back(a.data());
        args.push_back(nullptr);
        pid_t pid = -1;
        int rc = ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        if (rc != 0) {
            ::close(readFd_);
            ::close(writeFd_);
            readFd_ = writeFd_ = -1;
            return false;
        }
        pid_ = pid;
        reaped_ = false;
        status_ = 0;
        int flags = ::fcntl(writeFd_, F_GETFL);
        ::fcntl(writeFd_, F_SETFL, flags | O_NONBLOCK);
        return true;
    }

    // Collects the command's exit status; true once it has ended.
    bool reap(bool wait) {
        if (reaped_) return true;
        for (;;) {
            pid_t r = ::waitpid(pid_, &status_, wait ? 0 : WNOHANG);
            if (r == pid_) return reaped_ = true;
            if (r == 0) return false;
            if (errno != EINTR) {
                status_ = -1;  // lost track of it: count as a failure
                return reaped_ = true;
            }
        }
    }

    std::string command_;
    pid_t pid_ = -1;
    int readFd_ = -1;
    int writeFd_ = -1;
    int status_ = 0;
    bool reaped_ = false;
    bool open_ = false;
    bool failed_ = false;
};

const char* noPassword(const char*, http_t*, const char*, const char*, void*) {
    return nullptr;
}

// One text job per report on a CUPS queue: the default one, a named one, or a
// printer given by its ipp:// or ipps:// URI. open() checks that the queue
// exists and takes jobs; the report is gathered in memory and submitted as
// one text/plain document when it ends.
class CupsPrinter : public Printer {
  public:
    explicit CupsPrinter(std::string queue) : queue_(std::move(queue)) {
        // Never ask for a password on the terminal.
        cupsSetPasswordCB2(noPassword, nullptr);
    }
    ~CupsPrinter() override {
        if (open_) close();
    }

    bool open() override {
        if (open_) close();
        open_ = true;
        text_.clear();
        failed_ = !ready();
        return !failed_;
    }

    bool write(std::string_view text) override {
        if (!open_ || failed_) return false;
        // The report is code page 437; CUPS takes text as UTF-8.
        for (unsigned char c : text) {
            if (c < 0x80)
                text_ += static_cast<char>(c);
            else
                text_ += cp437ToUtf8(c);
        }
        return true;
    }

    bool close() override {
        if (!open_) return false;
        open_ = false;
        bool ok = !failed_ && (text_.empty() || submit());
        text_.clear();
        return ok;
    }

  private:
    struct Dest {
        cups_dest_t* dest = nullptr;
        ~Dest() {
            if (dest) cupsFreeDests(1, dest);
        }
    };
    struct Connection {
        http_t* http = nullptr;
        char resource[1024] = "";
        ~Connection() {
            if (http) httpClose(http);
        }
    };

    bool find(Dest& d) {
        if (queue_.rfind("ipp://", 0) == 0 || queue_.rfind("ipps://", 0) == 0) {
            // Talk to the printer itself: with only a device URI, libcups
            // would ask a local scheduler to set up a queue for it first.
            d.dest = cupsGetDestWithURI(nullptr, queue_.c_str());
            if (d.dest)
                d.dest->num_options = cupsAddOption("printer-uri-supported", queue_.c_str(),
                                                    d.dest->num_options, &d.dest->options);
        } else {
            d.dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue_.empty() ? nullptr : queue_.c_str(),
                                      nullptr);
        }
        return d.dest != nullptr;
    }

    static bool connect(cups_dest_t* dest, Connection& c) {
        c.http = cupsConnectDest(dest, CUPS_DEST_FLAGS_NONE, 10000, nullptr, c.resource,
                                 sizeof c.resource, nullptr, nullptr);
        return c.http != nullptr;
    }

    // The queue exists, answers, is not stopped and accepts jobs.
    bool ready() {
        Dest d;
        if (!find(d)) return false;
        const char* state = cupsGetOption("printer-state", d.dest->num_options, d.dest->options);
        if (state && std::atoi(state) == IPP_PSTATE_STOPPED) return false;
        const char* accepting =
            cupsGetOption("printer-is-accepting-jobs", d.dest->num_options, d.dest->options);
        if (accepting && std::string(accepting) == "false") return false;

        Connection c;
        if (!connect(d.dest, c)) return false;
        const char* uri =
            cupsGetOption("printer-uri-supported", d.dest->num_options, d.dest->options);
        if (!uri) return false;
        ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
        static const char* const wanted[] = {"printer-state", "printer-is-accepting-jobs"};
        ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2,
                      nullptr, wanted);
        ipp_t* response = cupsDoRequest(c.http, request, c.resource);
        bool ok = response && cupsLastError() <= IPP_STATUS_OK_CONFLICTING;
        if (ok) {
            ipp_attribute_t* a = ippFindAttribute(response, "printer-state", IPP_TAG_ENUM);
            if (a && ippGetInteger(a, 0) == IPP_PSTATE_STOPPED) ok = false;
            a = ippFindAttribute(response, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
            if (a && !ippGetBoolean(a, 0)) ok = false;
        }
        ippDelete(response);
        return ok;
    }

    bool submit() {
        Dest d;
        Connection c;
        if (!find(d) || !connect(d.dest, c)) return false;
        cups_dinfo_t* info = cupsCopyDestInfo(c.http, d.dest);
        if (!info) return false;
        int job = 0;
        bool ok = cupsCreateDestJob(c.http, d.dest, info, &job, "AUMI report", 0, nullptr) <=
                      IPP_STATUS_OK_CONFLICTING &&
                  job > 0;
        if (ok) {
            ok = cupsStartDestDocument(c.http, d.dest, info, job, "AUMI report", CUPS_FORMAT_TEXT,
                                       0, nullptr, 1) == HTTP_STATUS_CONTINUE;
            if (ok) {
                bool sent = cupsWriteRequestData(c.http, text_.data(), text_.size()) ==
                            HTTP_STATUS_CONTINUE;
                // Read the answer to the document even after a failed write:
                // it says whether the printer took the job.
                ok = cupsFinishDestDocument(c.http, d.dest, info) <= IPP_STATUS_OK_CONFLICTING &&
                     sent;
            }
            if (!ok) cupsCancelDestJob(c.http, d.dest, job);
        }
        cupsFreeDestInfo(info);
        return ok;
    }

    std::string queue_;
    std::string text_;
    bool open_ = false;
    bool failed_ = false;
};

// A setting that names no destination: every report fails, so the user sees
// the printer message instead of losing the report somewhere unexpected.
class UnusablePrinter : public Printer {
  public:
    bool open() override { return false; }
    bool write(std::string_view) override { return false; }
    bool close() override { return false; }
};

}  // namespace

std::unique_ptr<Printer> makePrinter(const char* setting) {
    std::string s = setting ? setting : "";
    if (s.empty()) return std::make_unique<FilePrinter>("AUMI.PRN");
    if (s.rfind("file:", 0) == 0) return std::make_unique<FilePrinter>(s.substr(5));
    if (s[0] == '|') return std::make_unique<PipePrinter>(s.substr(1));
    if (s == "cups") return std::make_unique<CupsPrinter>("");
    if (s.rfind("cups:", 0) == 0) return std::make_unique<CupsPrinter>(s.substr(5));
    return std::make_unique<UnusablePrinter>();
}

}  // namespace aumi::platform
