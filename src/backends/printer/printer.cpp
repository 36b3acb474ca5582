#include "backends/printer/printer.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "format/cp437.h"
#include "platform/dynlib.h"

extern char** environ;

namespace aumi::platform {

namespace {

// --- Time -------------------------------------------------------------------

using Clock = std::chrono::steady_clock;

// The longest a destination may take to take the next part of a report, or a
// command to end after the last one (AUMI_PRINTER_TIMEOUT, in seconds).
constexpr double kDefaultTimeoutSeconds = 30.0;
// Between SIGTERM and SIGKILL when a command is stopped.
constexpr auto kStopGrace = std::chrono::milliseconds(1000);

constexpr double kLongestTimeoutSeconds = 366.0 * 86400.0;

// The timeout set, or the default when it is unset or empty; NaN when the
// setting is not a number of seconds above 0 and at most a year.
double timeoutSetting() {
    const char* v = std::getenv("AUMI_PRINTER_TIMEOUT");
    if (v == nullptr || *v == '\0') return kDefaultTimeoutSeconds;
    char* end = nullptr;
    double d = std::strtod(v, &end);
    while (end != nullptr && (*end == ' ' || *end == '\t')) ++end;
    if (end == v || *end != '\0' || !(d > 0.0) || d > kLongestTimeoutSeconds) return NAN;
    return d;
}

// Start-up has refused a bad setting (printerTimeoutProblem); a printer made
// without that check still gets the default.
double timeoutSeconds() {
    double d = timeoutSetting();
    return std::isnan(d) ? kDefaultTimeoutSeconds : d;
}

Clock::duration toDuration(double seconds) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Milliseconds from now until the deadline, for poll(): at least 0, and
// rounded up so that a wait never ends just before its deadline.
int msUntil(Clock::time_point deadline) {
    auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<long long>(ms, 1 << 30));
}

// --- Writing ------------------------------------------------------------------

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

// Writes all of text to a descriptor. A non-blocking one that stays full is
// waited on until `timeout` has passed without any byte taken; `gone`, when
// given, is polled alongside and ends the wait once it is readable (a
// command's pidfd: the command has ended and will read no more). On success
// lastProgress is the time the last byte was taken.
bool writeAll(int fd, std::string_view text, Clock::duration timeout, int gone,
              Clock::time_point& lastProgress) {
    SigpipeIgnored guard;
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n > 0) {
            p += n;
            left -= static_cast<size_t>(n);
            lastProgress = Clock::now();
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            Clock::time_point deadline = lastProgress + timeout;
            if (Clock::now() >= deadline) return false;
            pollfd pfd[2] = {{fd, POLLOUT, 0}, {gone, POLLIN, 0}};
            int r = ::poll(pfd, gone >= 0 ? 2 : 1, msUntil(deadline));
            if (r < 0 && errno != EINTR) return false;
            if (r > 0 && gone >= 0 && (pfd[1].revents & POLLIN)) return false;
        } else {
            return false;
        }
    }
    return true;
}

// Appends each report to a file or device. Every write goes straight to the
// descriptor, so a full disk or a failing device shows at the statement that
// meets it; a regular file is made durable when the report ends.
//
// Opening never blocks: a FIFO with no reader is not ready. A FIFO's reader
// that stops reading fails the report once the timeout has passed without a
// byte taken. A character device (a raw line printer) gets CR LF line ends,
// which such printers need to return the carriage.
class FilePrinter : public Printer {
  public:
    explicit FilePrinter(std::string path, double timeout)
        : path_(std::move(path)), timeout_(toDuration(timeout)) {}
    ~FilePrinter() override {
        if (open_) close();
    }
    bool open() override {
        if (open_) close();
        open_ = true;
        crlf_ = false;
        fd_ = path_.empty() ? -1
                            : ::open(path_.c_str(),
                                     O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
        failed_ = fd_ < 0;
        if (failed_) return false;
        lastProgress_ = Clock::now();
        struct stat st {};
        if (::fstat(fd_, &st) == 0) {
            crlf_ = S_ISCHR(st.st_mode);
            // Only a FIFO keeps non-blocking writes (bounded by the timeout);
            // files and devices are written as they always were.
            if (!S_ISFIFO(st.st_mode)) {
                int flags = ::fcntl(fd_, F_GETFL);
                if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
            }
        }
        return true;
    }
    bool write(std::string_view text) override {
        if (!open_ || failed_) return false;
        std::string withCr;
        if (crlf_) {
            withCr.reserve(text.size() + 8);
            for (char c : text) {
                if (c == '\n') withCr += '\r';
                withCr += c;
            }
            text = withCr;
        }
        if (!writeAll(fd_, text, timeout_, -1, lastProgress_)) failed_ = true;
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
    Clock::duration timeout_;
    Clock::time_point lastProgress_{};
    int fd_ = -1;
    bool open_ = false;
    bool failed_ = false;
    bool crlf_ = false;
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

// The process group of the report command that is running, 0 when none:
// read by stopPrinterCommand(), which may run in a signal handler. It is
// cleared before the command is reaped, so it never names a process group
// whose number may have been handed out again.
std::atomic<pid_t> gCommandGroup{0};
static_assert(std::atomic<pid_t>::is_always_lock_free);

// An fd that becomes readable when the process ends (Linux 5.3 and later), or
// -1.
int openPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) {
        ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
        return static_cast<int>(fd);
    }
#endif
    (void)pid;
    return -1;
}

// Pipes each report into a command of its own, started without a shell in a
// session (and so a process group) of its own, so it cannot reach the
// terminal and can be stopped as a whole; its output and errors go to
// /dev/null. The report failed when the command cannot start, exits other
// than with status 0, or leaves any of the report unread.
//
// The command has the timeout, counted from the last byte it took, both to
// take the next part of the report and to end after its input has ended.
// Past it the whole group is sent SIGTERM, then SIGKILL, and the report
// fails, so a command that neither reads nor exits cannot freeze the program.
//
// We keep the pipe's read end open ourselves: a command that has gone never
// makes us die of SIGPIPE, and once it has ended, whatever it left unread is
// still there to be counted.
class PipePrinter : public Printer {
  public:
    PipePrinter(std::string command, double timeout)
        : command_(std::move(command)), timeout_(toDuration(timeout)) {}
    ~PipePrinter() override {
        // Only an exception or the end of the program leaves a report open:
        // no one waits for its result, so the command is stopped at once.
        if (pid_ > 0) stop();
        closeFds();
    }

    bool open() override {
        if (open_) close();
        open_ = true;
        failed_ = !start();
        return !failed_;
    }

    bool write(std::string_view text) override {
        if (!open_ || failed_) return false;
        if (!writeAll(writeFd_, text, timeout_, pidfd_, lastProgress_)) {
            failed_ = true;
            // The command has ended without reading, or stopped reading for
            // longer than the timeout: it gets nothing more.
            if (!ended(Clock::time_point{})) stop();
        }
        return !failed_;
    }

    bool close() override {
        if (!open_) return false;
        open_ = false;
        if (writeFd_ >= 0) ::close(writeFd_);  // the command sees the end of its input
        writeFd_ = -1;
        bool inTime = pid_ <= 0 || ended(lastProgress_ + timeout_);
        if (!inTime) stop();
        reap();
        int unread = 0;
        bool drained = readFd_ >= 0 && ::ioctl(readFd_, FIONREAD, &unread) == 0 && unread == 0;
        closeFds();
        bool exitedWell = WIFEXITED(status_) && WEXITSTATUS(status_) == 0;
        return !failed_ && inTime && exitedWell && drained;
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
        sigaddset(&defaults, SIGTERM);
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
            closeFds();
            return false;
        }
        pid_ = pid;
        gCommandGroup.store(pid);
        static bool atExitRegistered = false;
        if (!atExitRegistered) {
            std::atexit(stopPrinterCommand);
            atExitRegistered = true;
        }
        pidfd_ = openPidfd(pid);
        status_ = 0;
        lastProgress_ = Clock::now();
        int flags = ::fcntl(writeFd_, F_GETFL);
        ::fcntl(writeFd_, F_SETFL, flags | O_NONBLOCK);
        return true;
    }

    // Waits until the command has ended or the deadline has passed; true once
    // it has ended. It is not reaped yet, so its process group number stays
    // ours.
    bool ended(Clock::time_point deadline) {
        for (;;) {
            siginfo_t info{};
            if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
                if (errno == EINTR) continue;
                return true;  // lost track of it: reap() counts that as a failure
            }
            if (info.si_pid == pid_) return true;
            int ms = msUntil(deadline);
            if (ms <= 0) return false;
            if (pidfd_ >= 0) {
                pollfd pfd{pidfd_, POLLIN, 0};
                ::poll(&pfd, 1, ms);
            } else {
                ::poll(nullptr, 0, std::min(ms, 10));
            }
        }
    }

    // Stops the whole process group: SIGTERM, a grace period to end, then
    // SIGKILL for whatever is left; the command itself is reaped by the
    // caller (close) or here (the destructor's path).
    void stop() {
        failed_ = true;
        if (pid_ <= 0) return;
        ::kill(-pid_, SIGTERM);
        ::kill(-pid_, SIGCONT);  // a stopped group would never see the SIGTERM
        ended(Clock::now() + kStopGrace);
        // The leader is not reaped yet, so the group number is still ours.
        ::kill(-pid_, SIGKILL);
        reap();
    }

    // Collects the command's exit status once it has ended (waiting for it).
    void reap() {
        if (pid_ <= 0) return;
        gCommandGroup.store(0);
        for (;;) {
            if (::waitpid(pid_, &status_, 0) == pid_) break;
            if (errno != EINTR) {
                status_ = -1;  // lost track of it: count as a failure
                break;
            }
        }
        pid_ = -1;
    }

    void closeFds() {
        for (int* fd : {&readFd_, &writeFd_, &pidfd_}) {
            if (*fd >= 0) ::close(*fd);
            *fd = -1;
        }
    }

    std::string command_;
    Clock::duration timeout_;
    Clock::time_point lastProgress_{};
    pid_t pid_ = -1;
    int readFd_ = -1;
    int writeFd_ = -1;
    int pidfd_ = -1;
    int status_ = 0;
    bool open_ = false;
    bool failed_ = false;
};

// --- CUPS, loaded at first use ----------------------------------------------

// The libcups functions the printer uses, typed by the library's header.
#define AUMI_CUPS_FUNCTIONS(X) \
    X(cupsAddOption)           \
    X(cupsCancelDestJob)       \
    X(cupsConnectDest)         \
    X(cupsCopyDestInfo)        \
    X(cupsCreateDestJob)       \
    X(cupsDoRequest)           \
    X(cupsEncryption)          \
    X(cupsFinishDestDocument)  \
    X(cupsFreeDestInfo)        \
    X(cupsFreeDests)           \
    X(cupsGetDestWithURI)      \
    X(cupsGetNamedDest)        \
    X(cupsGetOption)           \
    X(cupsLastError)           \
    X(cupsServer)              \
    X(cupsSetPasswordCB2)      \
    X(cupsStartDestDocument)   \
    X(cupsWriteRequestData)    \
    X(httpAssembleURIf)        \
    X(httpClose)               \
    X(httpConnect2)            \
    X(httpSetTimeout)          \
    X(ippAddString)            \
    X(ippAddStrings)           \
    X(ippDelete)               \
    X(ippFindAttribute)        \
    X(ippGetBoolean)           \
    X(ippGetInteger)           \
    X(ippNewRequest)           \
    X(ippPort)

struct CupsApi {
#define AUMI_CUPS_MEMBER(f) decltype(&::f) f = nullptr;
    AUMI_CUPS_FUNCTIONS(AUMI_CUPS_MEMBER)
#undef AUMI_CUPS_MEMBER
};

const char* noPassword(const char*, http_t*, const char*, const char*, void*) {
    return nullptr;
}

// libcups, loaded and resolved once; nullptr when it is not installed or
// lacks a function, which makes every CUPS report fail as not ready.
const CupsApi* cupsApi() {
    static const CupsApi* api = []() -> const CupsApi* {
        void* lib = loadLibrary("libcups.so.2");
        if (lib == nullptr) return nullptr;
        static CupsApi table;
        bool ok = true;
#define AUMI_CUPS_RESOLVE(f) ok = resolve(lib, #f, table.f) && ok;
        AUMI_CUPS_FUNCTIONS(AUMI_CUPS_RESOLVE)
#undef AUMI_CUPS_RESOLVE
        if (!ok) return nullptr;
        // Never ask for a password on the terminal.
        table.cupsSetPasswordCB2(noPassword, nullptr);
        return &table;
    }();
    return api;
}

// One text job per report on a CUPS queue: the default one, a named one, or a
// printer given by its ipp:// or ipps:// URI. open() checks that the queue
// exists and takes jobs; the report is gathered in memory and submitted as
// one text/plain document when it ends. Every connection and every answer
// waited for is bounded by the timeout: a server that accepts the connection
// and never answers makes the report fail instead of freezing the program.
class CupsPrinter : public Printer {
  public:
    CupsPrinter(std::string queue, double timeout) : queue_(std::move(queue)), timeout_(timeout) {}
    ~CupsPrinter() override {
        if (open_) close();
    }

    bool open() override {
        if (open_) close();
        open_ = true;
        text_.clear();
        api_ = cupsApi();
        failed_ = api_ == nullptr || !ready();
        return !failed_;
    }

    bool write(std::string_view text) override {
        if (!open_ || failed_) return false;
        // The report is code page 437; CUPS takes text as UTF-8.
        for (unsigned char c : text) {
            if (c < 0x80)
                text_ += static_cast<char>(c);
            else
                text_ += format::cp437ToUtf8(c);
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
        const CupsApi* api;
        cups_dest_t* dest = nullptr;
        ~Dest() {
            if (dest) api->cupsFreeDests(1, dest);
        }
    };
    struct Connection {
        const CupsApi* api;
        http_t* http = nullptr;
        char resource[1024] = "";
        ~Connection() {
            if (http) api->httpClose(http);
        }
    };

    int timeoutMs() const { return static_cast<int>(std::min(timeout_ * 1000.0, 2.0e9)); }

    // Every wait for an answer on the connection ends after the timeout (no
    // callback: the request then fails).
    void bound(http_t* http) const { api_->httpSetTimeout(http, timeout_, nullptr, nullptr); }

    bool find(Dest& d) {
        const CupsApi& c = *api_;
        if (queue_.rfind("ipp://", 0) == 0 || queue_.rfind("ipps://", 0) == 0) {
            // Talk to the printer itself: with only a device URI, libcups
            // would ask a local scheduler to set up a queue for it first.
            d.dest = c.cupsGetDestWithURI(nullptr, queue_.c_str());
            if (d.dest)
                d.dest->num_options = c.cupsAddOption("printer-uri-supported", queue_.c_str(),
                                                      d.dest->num_options, &d.dest->options);
            return d.dest != nullptr;
        }
        // The scheduler, on a connection of our own so that its waits are
        // bounded too.
        Connection server{api_};
        server.http = c.httpConnect2(c.cupsServer(), c.ippPort(), nullptr, AF_UNSPEC,
                                     c.cupsEncryption(), 1, timeoutMs(), nullptr);
        if (server.http == nullptr) return false;
        bound(server.http);
        // Where the scheduler does not know a named queue, libcups goes on
        // to list every destination on connections of its own, whose waits
        // we cannot bound: ask first, and go on only if it answers at all.
        if (!queue_.empty() && !schedulerAnswers(server.http)) return false;
        d.dest =
            c.cupsGetNamedDest(server.http, queue_.empty() ? nullptr : queue_.c_str(), nullptr);
        return d.dest != nullptr;
    }

    // The scheduler answers a question about the named queue (whether or not
    // it knows it).
    bool schedulerAnswers(http_t* http) {
        const CupsApi& c = *api_;
        char uri[1024];
        if (c.httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost",
                               c.ippPort(), "/printers/%s", queue_.c_str()) < HTTP_URI_STATUS_OK)
            return false;
        ipp_t* request = c.ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
        c.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
        c.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                       "printer-name");
        ipp_t* response = c.cupsDoRequest(http, request, "/");
        bool answered = response != nullptr;
        c.ippDelete(response);
        return answered;
    }

    bool connect(cups_dest_t* dest, Connection& conn) {
        conn.http = api_->cupsConnectDest(dest, CUPS_DEST_FLAGS_NONE, timeoutMs(), nullptr,
                                          conn.resource, sizeof conn.resource, nullptr, nullptr);
        if (conn.http != nullptr) bound(conn.http);
        return conn.http != nullptr;
    }

    // The queue exists, answers, is not stopped and accepts jobs.
    bool ready() {
        const CupsApi& c = *api_;
        Dest d{api_};
        if (!find(d)) return false;
        const char* state = c.cupsGetOption("printer-state", d.dest->num_options, d.dest->options);
        if (state && std::atoi(state) == IPP_PSTATE_STOPPED) return false;
        const char* accepting =
            c.cupsGetOption("printer-is-accepting-jobs", d.dest->num_options, d.dest->options);
        if (accepting && std::string(accepting) == "false") return false;

        Connection conn{api_};
        if (!connect(d.dest, conn)) return false;
        const char* uri =
            c.cupsGetOption("printer-uri-supported", d.dest->num_options, d.dest->options);
        if (!uri) return false;
        ipp_t* request = c.ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
        c.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
        static const char* const wanted[] = {"printer-state", "printer-is-accepting-jobs"};
        c.ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2,
                        nullptr, wanted);
        ipp_t* response = c.cupsDoRequest(conn.http, request, conn.resource);
        bool ok = response && c.cupsLastError() <= IPP_STATUS_OK_CONFLICTING;
        if (ok) {
            ipp_attribute_t* a = c.ippFindAttribute(response, "printer-state", IPP_TAG_ENUM);
            if (a && c.ippGetInteger(a, 0) == IPP_PSTATE_STOPPED) ok = false;
            a = c.ippFindAttribute(response, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
            if (a && !c.ippGetBoolean(a, 0)) ok = false;
        }
        c.ippDelete(response);
        return ok;
    }

    bool submit() {
        const CupsApi& c = *api_;
        Dest d{api_};
        Connection conn{api_};
        if (!find(d) || !connect(d.dest, conn)) return false;
        cups_dinfo_t* info = c.cupsCopyDestInfo(conn.http, d.dest);
        if (!info) return false;
        int job = 0;
        bool ok = c.cupsCreateDestJob(conn.http, d.dest, info, &job, "AUMI report", 0, nullptr) <=
                      IPP_STATUS_OK_CONFLICTING &&
                  job > 0;
        if (ok) {
            ok = c.cupsStartDestDocument(conn.http, d.dest, info, job, "AUMI report",
                                         CUPS_FORMAT_TEXT, 0, nullptr, 1) == HTTP_STATUS_CONTINUE;
            if (ok) {
                bool sent = c.cupsWriteRequestData(conn.http, text_.data(), text_.size()) ==
                            HTTP_STATUS_CONTINUE;
                // Read the answer to the document even after a failed write:
                // it says whether the printer took the job.
                ok = c.cupsFinishDestDocument(conn.http, d.dest, info) <=
                         IPP_STATUS_OK_CONFLICTING &&
                     sent;
            }
            if (!ok) c.cupsCancelDestJob(conn.http, d.dest, job);
        }
        c.cupsFreeDestInfo(info);
        return ok;
    }

    std::string queue_;
    double timeout_;
    const CupsApi* api_ = nullptr;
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

std::string printerTimeoutProblem() {
    if (!std::isnan(timeoutSetting())) return "";
    return std::string("AUMI_PRINTER_TIMEOUT is \"") + std::getenv("AUMI_PRINTER_TIMEOUT") +
           "\"; it must be a number of seconds above 0 and at most 31622400 (366 days)";
}

std::unique_ptr<Printer> makePrinter(const char* setting) {
    std::string s = setting ? setting : "";
    double t = timeoutSeconds();
    if (s.empty()) return std::make_unique<FilePrinter>("AUMI.PRN", t);
    if (s.rfind("file:", 0) == 0) return std::make_unique<FilePrinter>(s.substr(5), t);
    if (s[0] == '|') return std::make_unique<PipePrinter>(s.substr(1), t);
    if (s == "cups") return std::make_unique<CupsPrinter>("", t);
    if (s.rfind("cups:", 0) == 0) return std::make_unique<CupsPrinter>(s.substr(5), t);
    // An IPP printer's address works on its own as well as after "cups:".
    if (s.rfind("ipp://", 0) == 0 || s.rfind("ipps://", 0) == 0)
        return std::make_unique<CupsPrinter>(s, t);
    return std::make_unique<UnusablePrinter>();
}

void stopPrinterCommand() {
    pid_t group = gCommandGroup.load();
    if (group <= 0) return;
    int saved = errno;
    ::kill(-group, SIGTERM);
    ::kill(-group, SIGCONT);
    errno = saved;
}

}  // namespace aumi::platform
