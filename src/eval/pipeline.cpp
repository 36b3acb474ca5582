#include "eval/pipeline.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <utility>

#include "eval/check.h"
#include "eval/evaluate.h"
#include "eval/pieces.h"

namespace aumi::eval {

namespace {

// A piece's printouts as a worker leaves them for the report.
struct PieceOut {
    size_t count = 0;
    std::vector<Evaluated> kept;  // when the report uses the printouts themselves
    std::string csv;              // their CSV rows
    std::string diag;             // their check findings as messages, in order
    PieceResult result;
};

struct Work {
    bool csv = false;     // make the CSV rows
    bool keep = false;    // keep the evaluated printout
    bool charts = false;  // with the charts' figures
};

PieceOut readAndEvaluate(const std::function<std::string_view()>& more, int firstLine, bool closing,
                         const std::string& file, Work w) {
    PieceOut o;
    auto each = [&](Printout&& p) {
        Evaluated x;
        x.findings = checkPrintout(p);
        x.e = evaluate(p, w.charts);
        x.p = std::move(p);
        for (const Finding& f : x.findings) {
            o.diag += "aumi-eval: " + printable(x.p.file) + ":" + std::to_string(f.line) +
                      ": check failed: " + printable(f.message) + "\n";
        }
        ++o.count;
        if (w.csv) appendCsvRows(o.csv, x);
        if (w.keep) o.kept.push_back(std::move(x));
    };
    o.result = readPiece(more, firstLine, closing, file, each);
    return o;
}

PieceOut readAndEvaluate(std::string_view text, int firstLine, bool closing,
                         const std::string& file, Work w) {
    return readAndEvaluate(blockOf(text), firstLine, closing, file, w);
}

// The line ends in text. memchr finds each one many bytes at a time.
int countLines(std::string_view text) {
    int n = 0;
    const char* p = text.data();
    const char* const end = p + text.size();
    while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p))))) {
        ++n;
        ++p;
    }
    return n;
}

}  // namespace

// Threads that run jobs in the order they were posted.
class Pipeline::Workers {
  public:
    explicit Workers(unsigned n) {
        for (unsigned i = 0; i < n; ++i) threads_.emplace_back([this] { loop(); });
    }
    ~Workers() {
        {
            std::lock_guard lock(m_);
            stop_ = true;
        }
        cv_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    void post(std::function<void()> job) {
        {
            std::lock_guard lock(m_);
            jobs_.push_back(std::move(job));
        }
        cv_.notify_one();
    }

  private:
    void loop() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(m_);
                cv_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }

    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

Pipeline::Pipeline(Report& report, std::ostream& diag, PipelineOptions options)
    : report_(report), diag_(diag), options_(options) {
    options_.jobs = std::max(1u, options_.jobs);
    options_.pieceBytes = std::max<size_t>(1, options_.pieceBytes);
}

Pipeline::~Pipeline() = default;

void Pipeline::run(std::istream& in, const std::string& file, std::vector<ReadError>& errors) {
    const Work work{report_.format() == Format::kCsv, report_.usesPrintouts(),
                    report_.showsCharts()};
    PieceJoiner join(file, errors.size());
    auto consume = [&](PieceOut&& o) {
        // The check messages of a piece go out before its printouts, as each
        // printout's did before its own.
        diag_ << o.diag;
        if (work.csv) {
            report_.addCsv(o.csv, o.count, o.kept);
        } else {
            for (const Evaluated& x : o.kept) report_.add(x);
        }
        join.add(std::move(o.result), errors);
    };

    // Pieces on the workers, oldest first; a few more than there are workers
    // so that none waits while the oldest is written out.
    std::deque<std::future<PieceOut>> running;
    const size_t most = 2 * static_cast<size_t>(options_.jobs);
    auto drain = [&](size_t keep) {
        while (running.size() > keep) {
            PieceOut o = running.front().get();
            running.pop_front();
            consume(std::move(o));
        }
    };
    auto launch = [&](std::string&& text, int firstLine, bool closing) {
        if (options_.jobs == 1 || (!closing && running.empty())) {
            // One thread, or the file's last piece with nothing before it
            // still running: read it here.
            consume(readAndEvaluate(text, firstLine, closing, file, work));
            return;
        }
        if (!workers_) workers_ = std::make_unique<Workers>(options_.jobs);
        auto task = std::make_shared<std::packaged_task<PieceOut()>>(
            [text = std::move(text), firstLine, closing, file, work] {
                return readAndEvaluate(text, firstLine, closing, file, work);
            });
        running.push_back(task->get_future());
        workers_->post([task] { (*task)(); });
        drain(most);
    };

    // The text not yet handed out begins at a piece's start (the file's start
    // or a form-feed line), with its first line numbered firstLine.
    const size_t block = options_.pieceBytes;
    const size_t longest = options_.longestPiece;
    std::string text;
    int firstLine = 1;
    size_t searched = 0;  // no break lies before this offset of text
    for (;;) {
        const size_t old = text.size();
        text.resize(old + block);
        in.read(text.data() + old, static_cast<std::streamsize>(block));
        text.resize(old + static_cast<size_t>(in.gcount()));
        if (text.size() == old) break;
        if (text.size() < block) continue;
        const size_t cut = lastPieceBreak(text, searched);
        if (cut == std::string::npos) {
            // A break may yet come in a line that began before the end.
            searched = text.size() > kMaxLine + 2 ? text.size() - kMaxLine - 2 : 0;
            if (text.size() < longest) continue;
            drain(0);
            bool first = true;
            std::string buf(block, '\0');
            const std::function<std::string_view()> more = [&] {
                if (std::exchange(first, false)) return std::string_view(text);
                in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
                return std::string_view(buf.data(), static_cast<size_t>(in.gcount()));
            };
            consume(readAndEvaluate(more, firstLine, false, file, work));
            join.finish(errors);
            return;
        }
        // The piece runs to the end of the form-feed line at cut, which the
        // next piece begins with.
        const size_t lineEnd = text.find('\n', cut) + 1;
        const int lines = countLines(std::string_view(text).substr(0, cut));
        std::string rest = text.substr(cut);
        text.resize(lineEnd);
        launch(std::move(text), firstLine, true);
        text = std::move(rest);
        firstLine += lines;
        searched = 0;
    }
    launch(std::move(text), firstLine, false);
    drain(0);
    join.finish(errors);
}

}  // namespace aumi::eval
