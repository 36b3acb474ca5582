// The printer destinations of AUMI_PRINTER, driven as the report printout
// drives them (open, writes, close), with what reached the destination read
// back from where it went.
#include "backends/printer/printer.h"

#include <arpa/inet.h>
#include <cups/cups.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/env.h"

namespace aumi::platform {
namespace {

namespace fs = std::filesystem;

const std::string kReport1 = "  Name Line One\r\n  Street 12\r\n\f\r\n";
const std::string kReport2 = " 20  E: 9 14 7\r\n\f\r\n";

struct Job {
    bool open, write, close;
    bool allOk() const { return open && write && close; }
};

// One report as the printout makes it: open, one write per line, close.
Job printReport(Printer& p, const std::string& text) {
    Job j{p.open(), true, false};
    size_t at = 0;
    while (at < text.size()) {
        size_t eol = text.find('\n', at);
        size_t end = eol == std::string::npos ? text.size() : eol + 1;
        if (!p.write(std::string_view(text).substr(at, end - at))) j.write = false;
        at = end;
    }
    j.close = p.close();
    return j;
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using aumi::testing::EnvVar;

class PrinterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/aumi-printer-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Replaces every "@" in s with the test's folder.
    std::string inDir(std::string s) const {
        for (size_t at; (at = s.find('@')) != std::string::npos;) s.replace(at, 1, dir_.string());
        return s;
    }

    fs::path dir_;
};

TEST_F(PrinterTest, FileAndPipeDestinations) {
    std::ofstream(dir_ / "plain") << "a regular file";
    const std::string big(1 << 20, 'x');  // far more than a pipe holds

    struct Case {
        const char* setting;  // "@" is the test's folder; nullptr is unset
        std::string second;   // the second report
        bool ok;
        const char* output;  // where both reports should have gone, or nullptr
    };
    const Case cases[] = {
        {nullptr, kReport2, true, "@/AUMI.PRN"},
        {"file:@/lpt.txt", kReport2, true, "@/lpt.txt"},
        {"file:/dev/full", kReport2, false, nullptr},
        {"file:@/plain/lpt.txt", kReport2, false, nullptr},    // through a file
        {"file:@/missing/lpt.txt", kReport2, false, nullptr},  // no such folder
        {"file:", kReport2, false, nullptr},
        {"|/usr/bin/tee -a @/tee.txt", kReport2, true, "@/tee.txt"},
        {"|/bin/sh -c 'cat >> \"@/with blank.txt\"'", kReport2, true, "@/with blank.txt"},
        {"|sh -c \"cat >> '@/dq file.txt'\"", kReport2, true, "@/dq file.txt"},  // on PATH
        {"|/bin/false", kReport2, false, nullptr},
        {"|/bin/true", kReport2, false, nullptr},  // never reads
        {"|/bin/true", big, false, nullptr},       // never reads, and the pipe fills
        {"|/bin/sleep 0.2", big, false, nullptr},  // exits while we wait to write
        {"|/bin/sh -c 'head -c 5 >/dev/null'", kReport2, false, nullptr},  // stops reading
        {"|/no/such/command", kReport2, false, nullptr},
        {"|", kReport2, false, nullptr},
        {"|/bin/sh -c 'cat", kReport2, false, nullptr},  // unclosed quote
        {"lpt1", kReport2, false, nullptr},              // names no destination
    };

    fs::path cwd = fs::current_path();
    fs::current_path(dir_);
    for (const Case& c : cases) {
        std::string setting = c.setting ? inDir(c.setting) : "";
        SCOPED_TRACE(c.setting ? setting : "(unset)");
        auto printer = makePrinter(c.setting ? setting.c_str() : nullptr);
        Job first = printReport(*printer, kReport1);
        Job second = printReport(*printer, c.second);
        if (c.ok) {
            EXPECT_TRUE(first.allOk() && second.allOk());
        } else {
            // The failure shows, at the latest when the report ends.
            EXPECT_FALSE(first.close);
            EXPECT_FALSE(second.close);
            if (!first.open) {
                EXPECT_FALSE(first.write) << "writes after a failed open";
            }
        }
        if (c.output) {
            EXPECT_EQ(slurp(inDir(c.output)), kReport1 + c.second);
        }
    }
    fs::current_path(cwd);
}

TEST_F(PrinterTest, CommandOutputStaysOffTheScreen) {
    std::string setting =
        inDir("|/bin/sh -c 'cat > @/got.txt; echo to-stdout; echo to-stderr >&2; exec </dev/tty'");
    auto printer = makePrinter(setting.c_str());
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    Job j = printReport(*printer, kReport1);
    std::string out = ::testing::internal::GetCapturedStdout();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
    EXPECT_EQ(slurp(dir_ / "got.txt"), kReport1);
    // The command has no terminal to reach: opening it fails, and so does
    // the command.
    EXPECT_FALSE(j.close);
}

// Whether a process still runs (a zombie waiting for its parent has ended).
bool alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

pid_t readPid(const fs::path& p) {
    pid_t pid = 0;
    std::ifstream(p) >> pid;
    return pid;
}

// Commands that neither end nor read: the report fails once the timeout has
// passed since the last byte, and the command's whole process group is gone.
TEST_F(PrinterTest, CommandPastTheTimeoutIsStoppedWithItsGroup) {
    EnvVar timeout("AUMI_PRINTER_TIMEOUT", "1");
    const std::string big(1 << 20, 'x');
    struct Case {
        const char* name;
        const char* command;  // writes its pid to @/pid and a child's to @/child
        std::string report;
    };
    const Case cases[] = {
        {"never ends", "sh -c 'echo $$ > @/pid; sleep 1000 & echo $! > @/child; wait'", kReport1},
        {"never reads", "sh -c 'echo $$ > @/pid; sleep 1000 & echo $! > @/child; wait'", big},
        {"ignores SIGTERM",
         "sh -c 'trap \"\" TERM; echo $$ > @/pid; sleep 1000 & echo $! > @/child; wait'", kReport1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir_ / "pid");
        fs::remove(dir_ / "child");
        std::string setting = "|" + inDir(c.command);
        auto printer = makePrinter(setting.c_str());
        ASSERT_TRUE(printer->open());
        // Both are known before the report goes out and the timeout runs.
        pid_t pid = 0, child = 0;
        for (int i = 0; i < 1000 && (pid <= 0 || child <= 0); ++i) {
            ::usleep(10000);
            pid = readPid(dir_ / "pid");
            child = readPid(dir_ / "child");
        }
        ASSERT_GT(pid, 0);
        ASSERT_GT(child, 0);
        printer->write(c.report);
        EXPECT_FALSE(printer->close());
        EXPECT_FALSE(alive(pid)) << "the command is stopped and reaped";
        // The signal may take a moment to land.
        for (int i = 0; i < 200 && alive(child); ++i) ::usleep(10000);
        EXPECT_FALSE(alive(child)) << "its process group is stopped too";
    }
}

TEST_F(PrinterTest, TimeoutCountsFromTheLastByte) {
    // The command takes 1.5 s before it reads and ends: too slow for a
    // timeout of 1 s, in time for one of 3 s or for the default (30 s),
    // which also stands for a setting that is not a positive number.
    std::string setting = "|sh -c 'sleep 1.5; cat >/dev/null'";
    struct Case {
        const char* timeout;
        bool ok;
    };
    for (const Case& c :
         {Case{"1", false}, Case{"3", true}, Case{"soon", true}, Case{"-1", true}}) {
        SCOPED_TRACE(c.timeout ? c.timeout : "(unset)");
        EnvVar timeout("AUMI_PRINTER_TIMEOUT", c.timeout);
        auto printer = makePrinter(setting.c_str());
        EXPECT_EQ(printReport(*printer, kReport1).allOk(), c.ok);
    }
}

TEST_F(PrinterTest, StopPrinterCommandEndsARunningCommand) {
    std::string setting = inDir("|sh -c 'echo $$ > @/pid; exec sleep 1000'");
    auto printer = makePrinter(setting.c_str());
    ASSERT_TRUE(printer->open());
    EXPECT_TRUE(printer->write(kReport1));
    for (int i = 0; i < 500 && readPid(dir_ / "pid") == 0; ++i) ::usleep(10000);
    pid_t pid = readPid(dir_ / "pid");
    ASSERT_GT(pid, 0);
    stopPrinterCommand();  // as the handler of a terminating signal does
    // The command died of the signal: the report fails without waiting for
    // the timeout (30 s).
    EXPECT_FALSE(printer->close());
    EXPECT_FALSE(alive(pid));
    stopPrinterCommand();  // nothing runs: does nothing
}

TEST_F(PrinterTest, FifoWithoutReaderOrWithAStalledOneIsNotReady) {
    EnvVar timeout("AUMI_PRINTER_TIMEOUT", "1");
    fs::path fifo = dir_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string setting = "file:" + fifo.string();
    auto printer = makePrinter(setting.c_str());
    Job none = printReport(*printer, kReport1);
    EXPECT_FALSE(none.open) << "no reader";
    EXPECT_FALSE(none.close);

    // A reader that takes nothing: the FIFO fills and the report fails.
    int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    Job stalled = printReport(*printer, std::string(1 << 20, 'x'));
    EXPECT_TRUE(stalled.open);
    EXPECT_FALSE(stalled.write);
    EXPECT_FALSE(stalled.close);

    // A reader that drains it: the report arrives whole. What the stalled
    // report left is read first; then one thread reads until the report is
    // there (or 5 s have passed), taking a read that finds nothing (no
    // writer yet, or none any more) as a reason to look again shortly.
    char junk[65536];
    while (::read(reader, junk, sizeof junk) > 0) {
    }
    std::string got;
    std::thread drain([&] {
        char buf[4096];
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (got.size() < kReport2.size() && std::chrono::steady_clock::now() < deadline) {
            ssize_t n = ::read(reader, buf, sizeof buf);
            if (n > 0) {
                got.append(buf, static_cast<size_t>(n));
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
    });
    Job ok = printReport(*printer, kReport2);
    drain.join();
    ::close(reader);
    EXPECT_TRUE(ok.allOk());
    EXPECT_EQ(got, kReport2);
}

TEST_F(PrinterTest, CharacterDeviceGetsCrLfOthersKeepLf) {
    // A pty slave in raw mode stands for a raw line printer: what reaches
    // the master is exactly what was written.
    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    std::string slave = ::ptsname(master);
    int keep = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(keep, 0);
    termios t{};
    ASSERT_EQ(::tcgetattr(keep, &t), 0);
    ::cfmakeraw(&t);
    ASSERT_EQ(::tcsetattr(keep, TCSANOW, &t), 0);

    const std::string report = "  ANNA\n  1 MAIN ST\n\f\n";
    std::string setting = "file:" + slave;
    auto printer = makePrinter(setting.c_str());
    EXPECT_TRUE(printReport(*printer, report).allOk());
    std::string got;
    char buf[256];
    pollfd p{master, POLLIN, 0};
    while (::poll(&p, 1, 200) > 0) {
        ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    EXPECT_EQ(got, "  ANNA\r\n  1 MAIN ST\r\n\f\r\n");
    ::close(keep);
    ::close(master);

    // A file and a command get the lines as they are.
    std::string file = "file:" + (dir_ / "lpt.txt").string();
    std::string command = inDir("|/usr/bin/tee @/tee.txt");
    for (const std::string& s : {file, command}) {
        auto p2 = makePrinter(s.c_str());
        EXPECT_TRUE(printReport(*p2, report).allOk());
    }
    EXPECT_EQ(slurp(dir_ / "lpt.txt"), report);
    EXPECT_EQ(slurp(dir_ / "tee.txt"), report);
}

// --- CUPS ---

// A minimal IPP printer on loopback, built from libcups' own HTTP and IPP
// server calls: it answers Get-Printer-Attributes, Create-Job, Send-Document
// and Cancel-Job, keeps every document, and can be stopped, set to refuse
// jobs or to refuse documents.
class FakeIppPrinter {
  public:
    FakeIppPrinter() {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listen_, 8) != 0 ||
            ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            throw std::runtime_error("cannot listen on loopback");
        port_ = ntohs(a.sin_port);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~FakeIppPrinter() {
        stop_ = true;
        acceptor_.join();
        for (auto& t : connections_) t.join();
        ::close(listen_);
    }

    std::string uri() const { return "ipp://127.0.0.1:" + std::to_string(port_) + "/ipp/print"; }

    std::atomic<int> state{IPP_PSTATE_IDLE};
    std::atomic<bool> accepting{true};
    std::atomic<bool> refuseDocuments{false};
    std::atomic<bool> silent{false};  // reads requests and never answers

    struct Document {
        std::string format, data;
    };
    std::vector<Document> documents() {
        std::lock_guard<std::mutex> l(mutex_);
        return documents_;
    }
    int cancelled() {
        std::lock_guard<std::mutex> l(mutex_);
        return cancelled_;
    }

  private:
    void acceptLoop() {
        while (!stop_) {
            pollfd p{listen_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            if (http_t* h = httpAcceptConnection(listen_, 1))
                connections_.emplace_back([this, h] { serve(h); });
        }
    }

    void serve(http_t* h) {
        for (;;) {
            if (!httpWait(h, 100)) {
                if (stop_) break;
                continue;
            }
            if (silent) {
                while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
                break;
            }
            char uri[1024];
            http_state_t method = httpReadRequest(h, uri, sizeof uri);
            if (method != HTTP_STATE_POST) break;
            http_status_t st;
            while ((st = httpUpdate(h)) == HTTP_STATUS_CONTINUE) {
            }
            if (st != HTTP_STATUS_OK) break;
            if (httpGetExpect(h) == HTTP_STATUS_CONTINUE)
                httpWriteResponse(h, HTTP_STATUS_CONTINUE);

            ipp_t* request = ippNew();
            ipp_state_t is;
            while ((is = ippRead(h, request)) != IPP_STATE_DATA && is != IPP_STATE_ERROR) {
            }
            if (is == IPP_STATE_ERROR) {
                ippDelete(request);
                break;
            }
            std::string data;
            char buf[8192];
            for (ssize_t n; (n = httpRead2(h, buf, sizeof buf)) > 0;) data.append(buf, n);

            ipp_t* response = answer(request, data);
            httpClearFields(h);
            httpSetField(h, HTTP_FIELD_CONTENT_TYPE, "application/ipp");
            httpSetLength(h, ippLength(response));
            bool sent = httpWriteResponse(h, HTTP_STATUS_OK) == 0;
            ippSetState(response, IPP_STATE_IDLE);
            while (sent && (is = ippWrite(h, response)) != IPP_STATE_DATA)
                if (is == IPP_STATE_ERROR) sent = false;
            httpFlushWrite(h);
            ippDelete(request);
            ippDelete(response);
            if (!sent) break;
        }
        httpClose(h);
    }

    ipp_t* answer(ipp_t* request, const std::string& data) {
        ipp_t* r = ippNewResponse(request);
        ippSetStatusCode(r, IPP_STATUS_OK);
        std::lock_guard<std::mutex> l(mutex_);
        switch (ippGetOperation(request)) {
            case IPP_OP_GET_PRINTER_ATTRIBUTES:
                ippAddString(r, IPP_TAG_PRINTER, IPP_TAG_URI, "printer-uri-supported", nullptr,
                             uri().c_str());
                ippAddInteger(r, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", state);
                ippAddString(r, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "printer-state-reasons", nullptr,
                             "none");
                ippAddBoolean(r, IPP_TAG_PRINTER, "printer-is-accepting-jobs", accepting);
                ippAddString(r, IPP_TAG_PRINTER, IPP_TAG_MIMETYPE, "document-format-supported",
                             nullptr, "text/plain");
                break;
            case IPP_OP_CREATE_JOB:
                if (!accepting || state == IPP_PSTATE_STOPPED) {
                    ippSetStatusCode(r, IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS);
                    break;
                }
                ippAddInteger(r, IPP_TAG_JOB, IPP_TAG_INTEGER, "job-id", ++jobs_);
                ippAddInteger(r, IPP_TAG_JOB, IPP_TAG_ENUM, "job-state", IPP_JSTATE_PENDING);
                break;
            case IPP_OP_SEND_DOCUMENT: {
                if (refuseDocuments) {
                    ippSetStatusCode(r, IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED);
                    break;
                }
                ipp_attribute_t* f = ippFindAttribute(request, "document-format", IPP_TAG_MIMETYPE);
                documents_.push_back({f ? ippGetString(f, 0, nullptr) : "", data});
                break;
            }
            case IPP_OP_CANCEL_JOB:
                ++cancelled_;
                break;
            default:
                ippSetStatusCode(r, IPP_STATUS_ERROR_OPERATION_NOT_SUPPORTED);
        }
        return r;
    }

    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
    std::vector<std::thread> connections_;
    std::mutex mutex_;
    std::vector<Document> documents_;
    int jobs_ = 0;
    int cancelled_ = 0;
};

// A loopback port with nothing listening on it.
int closedPort() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

TEST(CupsPrinter, EachReportIsOneTextJob) {
    // The printer's address works with and without "cups:" in front.
    for (const char* prefix : {"cups:", ""}) {
        SCOPED_TRACE(prefix);
        FakeIppPrinter ipp;
        std::string setting = prefix + ipp.uri();
        auto printer = makePrinter(setting.c_str());
        // Code page 437 becomes UTF-8: 205 is a double horizontal line, 225 sharp s.
        const std::string withGraphics =
            "\xCD\xCD Stra\xE1"
            "e\r\n\f\r\n";
        EXPECT_TRUE(printReport(*printer, kReport1).allOk());
        EXPECT_TRUE(printReport(*printer, withGraphics).allOk());
        auto docs = ipp.documents();
        ASSERT_EQ(docs.size(), 2u);
        EXPECT_EQ(docs[0].format, "text/plain");
        EXPECT_EQ(docs[0].data, kReport1);
        EXPECT_EQ(docs[1].data, "\u2550\u2550 Stra\u00DFe\r\n\f\r\n");
    }
}

TEST(CupsPrinter, FailuresTheQueueReports) {
    struct Case {
        const char* name;
        int state;
        bool accepting;
        bool refuseDocuments;
        bool stopsAcceptingAfterOpen;
        bool openOk;
    };
    const Case cases[] = {
        {"stopped", IPP_PSTATE_STOPPED, true, false, false, false},
        {"not accepting jobs", IPP_PSTATE_IDLE, false, false, false, false},
        {"refuses the document", IPP_PSTATE_IDLE, true, true, false, true},
        {"refuses the job", IPP_PSTATE_IDLE, true, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeIppPrinter ipp;
        ipp.state = c.state;
        ipp.accepting = c.accepting;
        ipp.refuseDocuments = c.refuseDocuments;
        std::string setting = "cups:" + ipp.uri();
        auto printer = makePrinter(setting.c_str());
        EXPECT_EQ(printer->open(), c.openOk);
        if (c.stopsAcceptingAfterOpen) ipp.accepting = false;
        EXPECT_EQ(printer->write(kReport1), c.openOk);
        EXPECT_FALSE(printer->close());
        EXPECT_TRUE(ipp.documents().empty());
        if (c.refuseDocuments) {
            EXPECT_EQ(ipp.cancelled(), 1) << "the refused job is cancelled";
        }
    }
}

// A loopback port that takes connections (the kernel completes them) and
// never answers.
class DeafPort {
  public:
    DeafPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 8);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~DeafPort() { ::close(fd_); }
    std::string server() const { return "127.0.0.1:" + std::to_string(port_); }

  private:
    int fd_ = -1;
    int port_ = 0;
};

TEST(CupsPrinter, ServerThatNeverAnswersFailsInsteadOfFreezing) {
    EnvVar timeout("AUMI_PRINTER_TIMEOUT", "1");
    EnvVar lpdest("LPDEST", nullptr);
    EnvVar printerVar("PRINTER", nullptr);
    DeafPort deaf;
    cupsSetServer(deaf.server().c_str());  // the scheduler, for named queues
    std::string printerUri = "cups:ipp://" + deaf.server() + "/ipp/print";
    for (const char* setting : {"cups", "cups:Office", printerUri.c_str()}) {
        SCOPED_TRACE(setting);
        auto printer = makePrinter(setting);
        Job j = printReport(*printer, kReport1);
        EXPECT_FALSE(j.open);
        EXPECT_FALSE(j.close);
    }
    cupsSetServer(nullptr);

    // A printer that answers the check and falls silent before the job.
    FakeIppPrinter ipp;
    std::string setting = "cups:" + ipp.uri();
    auto printer = makePrinter(setting.c_str());
    ASSERT_TRUE(printer->open());
    ipp.silent = true;
    EXPECT_TRUE(printer->write(kReport1));
    EXPECT_FALSE(printer->close());
}

TEST(CupsPrinter, NoQueueAnswers) {
    EnvVar lpdest("LPDEST", nullptr);
    EnvVar printerVar("PRINTER", nullptr);
    std::string server = "127.0.0.1:" + std::to_string(closedPort());
    cupsSetServer(server.c_str());
    std::string gone = "ipp://" + server + "/ipp/print";
    std::string goneViaCups = "cups:" + gone;
    for (const char* setting :
         {"cups", "cups:", "cups:NoSuchQueue", gone.c_str(), goneViaCups.c_str()}) {
        SCOPED_TRACE(setting);
        auto printer = makePrinter(setting);
        Job j = printReport(*printer, kReport1);
        EXPECT_FALSE(j.open);
        EXPECT_FALSE(j.write);
        EXPECT_FALSE(j.close);
    }
    cupsSetServer(nullptr);
}

}  // namespace
}  // namespace aumi::platform
