// eval_record_bench: aumi-eval on a trial record of many trials (default
// 1,000,000), against the sqlite3 command-line tool counting the same trials
// (SELECT count(*), sum(hit) FROM trials), with the ratio of their wall and
// CPU times; aumi-eval --export (CSV tables and one SQLite file) against
// both; and aumi-eval's peak resident memory on the record, on one a
// quarter of its size, and on one whose trials are all in cut-off runs of
// one trial each (every one a run of its own), to show that memory does not
// grow with the trials or the runs. Prints its figures; it judges nothing.
//
//   eval_record_bench [--trials N]
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "backends/record/sqlite_record.h"
#include "child_run.h"
#include "record_fill.h"

namespace {

namespace fs = std::filesystem;

// A record made by the backend aumi uses, then filled in one transaction:
// runs of 40 trials, saved, with targets and guesses of a fixed generator
// and the seal's links; with cutOff, runs of one trial each, cut off.
bool makeRecord(const std::string& path, long trials, bool cutOff = false) {
    {
        auto rec = aumi::platform::makeSqliteRecord(path);
        if (rec->open(true, {0, 0}) != aumi::platform::TrialRecord::Opened::kOpen) {
            std::fprintf(stderr, "eval_record_bench: %s\n", rec->failure().c_str());
            return false;
        }
    }
    bench::RecordFill fill(path);
    uint64_t x = 88172645463325252u;
    long done = 0;
    int numbers[2] = {0, 0};
    std::vector<std::pair<int, int>> played;
    for (long id = 1; done < trials; ++id) {
        const int mode = static_cast<int>(id % 2);
        played.clear();
        const int last = cutOff ? 1 : 40;
        for (int n = 1; n <= last && done < trials; ++n, ++done) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            played.emplace_back(static_cast<int>(x % 4) + 1, static_cast<int>((x >> 8) % 4) + 1);
        }
        if (!fill.addRun(mode ? "PK" : "ESP", 40, played, cutOff ? 0 : ++numbers[mode]))
            return false;
    }
    return fill.finish();
}

using Timed = bench::ChildRun;

// A program's best time of three (this process is small, so the child's
// peak memory is its own).
Timed best(const std::vector<std::string>& args) {
    Timed b;
    for (int i = 0; i < 3; ++i) {
        Timed t = bench::runQuietly(args);
        if (t.seconds < 0) return t;
        if (b.seconds < 0 || t.seconds < b.seconds) b = t;
    }
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    long trials = 1000000;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--trials") == 0 && i + 1 < argc) {
            trials = std::atol(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: eval_record_bench [--trials N]\n");
            return 2;
        }
    }
    char tmpl[] = "/tmp/aumi-eval-record-bench-XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;
    const fs::path dir = tmpl;
    const std::string big = (dir / "big.db").string();
    const std::string small = (dir / "small.db").string();
    const std::string cut = (dir / "cut.db").string();
    int rc = 0;
    if (!makeRecord(big, trials) || !makeRecord(small, trials / 4) ||
        !makeRecord(cut, trials, true)) {
        rc = 1;
    } else {
        const Timed sqlite = best({"sqlite3", big, "SELECT count(*), sum(hit) FROM trials"});
        const Timed text = best({AUMI_EVAL_BIN, big});
        const Timed csv = best({AUMI_EVAL_BIN, "--csv", big});
        const Timed trialsCsv =
            best({AUMI_EVAL_BIN, "--csv", "--trials-csv", (dir / "t.csv").string(), big});
        const Timed quarter = best({AUMI_EVAL_BIN, small});
        const Timed exported = best({AUMI_EVAL_BIN, "--export", (dir / "pkg").string(), big});
        const Timed cutText = best({AUMI_EVAL_BIN, cut});
        if (sqlite.seconds < 0) {
            std::printf("sqlite3 (the command-line tool) is not installed: no ratio\n");
        } else {
            std::printf("record of %ld trials (%.1f MB)\n", trials,
                        double(fs::file_size(big)) / 1e6);
            std::printf("sqlite3 count(*), sum(hit)   %8.3f s  cpu %6.3f s\n", sqlite.seconds,
                        sqlite.cpuSeconds);
        }
        if (text.seconds < 0 || csv.seconds < 0 || trialsCsv.seconds < 0 || quarter.seconds < 0 ||
            exported.seconds < 0 || cutText.seconds < 0) {
            std::fprintf(stderr, "eval_record_bench: aumi-eval failed\n");
            rc = 1;
        } else {
            auto line = [&](const char* what, const Timed& t) {
                std::printf("%-28s %8.3f s", what, t.seconds);
                if (sqlite.seconds > 0)
                    std::printf("  %6.1f x sqlite3 (cpu %5.1f x)", t.seconds / sqlite.seconds,
                                sqlite.cpuSeconds > 0 ? t.cpuSeconds / sqlite.cpuSeconds : 0.0);
                std::printf("  peak %ld kB\n", t.peakKb);
            };
            line("aumi-eval (text)", text);
            line("aumi-eval --csv", csv);
            line("aumi-eval --trials-csv", trialsCsv);
            line("aumi-eval --export", exported);
            std::printf("--export against the text report: %.1f x\n",
                        exported.seconds / text.seconds);
            line("text, all in cut-off runs", cutText);
            std::printf(
                "peak memory: %ld kB at %ld trials, %ld kB at %ld trials, %ld kB at %ld "
                "trials in as many cut-off runs\n",
                quarter.peakKb, trials / 4, text.peakKb, trials, cutText.peakKb, trials);
        }
    }
    fs::remove_all(dir);
    return rc;
}
