// eval_bench: what aumi-eval's verdicts and its reading cost. Writes N
// printouts of pure chance made by the program's own report code (the
// participant form's F1 on the headless platform, each from its own
// AUMI.DAT with random saved runs, every hit a 1-in-4 chance), then prints:
//
//  - calibration: the share of these printouts whose verdict makes any
//    claim (hits, scatter or generator beyond chance), with its binomial
//    95 % interval, beside the share that would make one if every test
//    were read at 5 % on its own;
//  - time: aumi-eval --csv, --json and the text report on the N printouts,
//    against `wc -l` on the same file and against bench/eval_scipy.py (the
//    same exact tests done plainly with SciPy, when SciPy is installed);
//    the processor time of --json against --csv, and of each format on 4 N
//    printouts against 4 times that on N (1.00 is linear);
//  - memory: aumi-eval's peak resident memory on N and on 4 N printouts,
//    with and without --pool.
//
// It prints its figures and judges nothing.
//
//   eval_bench [N] [--keep]     (N default 10000; --keep leaves the files)
//   eval_bench --write FILE [N] writes N printouts (default 1) to FILE and
//                               ends: a seed for the reader's fuzz target
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/math/distributions/binomial.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "child_run.h"
#include "eval/judge/check.h"
#include "eval/judge/evaluate.h"
#include "eval/read/printout.h"
#include "platform/key.h"
#include "review/form.h"
#include "review/review_support.h"
#include "store/save.h"
#include "store/settings_block.h"
#include "support/fixture.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// One printout of a participant with random saved runs in every table.
std::string makePrintout(std::mt19937& rng, int index) {
    aumi::testing::DatImage d;
    std::uniform_int_distribution<int> runs(0, 40);
    for (float mode : {0.0f, 1.0f}) {
        for (int t : aumi::kTrialsCounts) {
            std::binomial_distribution<int> hits(t, 0.25);
            int n = runs(rng);
            for (int i = 0; i < n; ++i) {
                aumi::store::saveRun(d.v, {.date = "02-03-1992",
                                           .hits = hits(rng),
                                           .trials = aumi::store::trialsOf(t),
                                           .mode = aumi::store::modeOf(mode),
                                           .outsideColour = 3,
                                           .targetColour = 1});
            }
        }
    }
    aumi::testing::AppFixture f(d.bytes());
    std::string name = "PARTICIPANT " + std::to_string(index);
    name.resize(33, ' ');
    f.dat().setParticipantLine(0, name);
    f.pf.type(aumi::platform::keys::kF1);
    aumi::review::participantForm(f.app);
    return f.pf.headlessPrinter().jobs.at(0);
}

struct Run {
    double seconds = 0;
    long peakKb = 0;
    double cpu = 0;
};

// Runs aumi-eval with args, its output to /dev/null, and waits for it:
// wall time and peak resident memory. Called in a process of its own (see
// runEval), since a child's peak counts the memory it had before its exec.
Run measure(const std::vector<std::string>& args) {
    std::vector<std::string> all{AUMI_EVAL_BIN};
    all.insert(all.end(), args.begin(), args.end());
    const bench::ChildRun c = bench::runQuietly(all);
    return Run{c.seconds, c.peakKb, c.cpuSeconds};
}

// measure() in a fresh, small eval_bench: this one holds the printouts.
Run runEval(const std::vector<std::string>& args) {
    std::string cmd = "'/proc/" + std::to_string(::getpid()) + "/exe' --measure";
    for (const std::string& a : args) cmd += " '" + a + "'";
    FILE* p = ::popen(cmd.c_str(), "r");
    Run r{-1, 0, 0};
    if (p) {
        if (std::fscanf(p, "%lf %ld %lf", &r.seconds, &r.peakKb, &r.cpu) != 3) r.seconds = -1;
        ::pclose(p);
    }
    if (r.seconds < 0) {
        std::fprintf(stderr, "eval_bench: aumi-eval failed\n");
        std::exit(1);
    }
    return r;
}

// The best wall time and the best processor time of three runs.
Run best(const std::vector<std::string>& args) {
    Run b{1e9, 0, 1e9};
    for (int i = 0; i < 3; ++i) {
        const Run r = runEval(args);
        b.seconds = std::min(b.seconds, r.seconds);
        b.cpu = std::min(b.cpu, r.cpu);
    }
    return b;
}

// Wall time of a shell command, the best of `times` runs; -1 when it fails.
double timeCommand(const std::string& cmd, int times = 3) {
    double t = 1e9;
    for (int i = 0; i < times; ++i) {
        auto start = Clock::now();
        int st = std::system(cmd.c_str());
        if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) return -1;
        t = std::min(t, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return t;
}

// A python3 that has SciPy, or "".
std::string pythonWithScipy() {
    for (const char* p : {"python3", "/usr/bin/python3"}) {
        const std::string cmd = std::string(p) + " -c 'import scipy' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) == 0) return p;
    }
    return "";
}

// The calibration: of the printouts, how many make any claim, and how many
// would if each test of the family were read at 5 % alone.
void calibration(const std::string& text, long n) {
    const auto r = aumi::eval::readPrintouts(std::string_view(text), "bench");
    long claims = 0;
    long unadjusted = 0;
    long flagged = 0;
    for (const aumi::eval::Printout& p : r.printouts) {
        if (!aumi::eval::checkPrintout(p).empty()) ++flagged;
        const auto e = aumi::eval::evaluate(p, false);
        bool any = false;
        bool anyRaw = false;
        for (const auto& t : e.tests) {
            any = any || t.claim();
            anyRaw = anyRaw || t.p.p < 0.05;
        }
        claims += any ? 1 : 0;
        unadjusted += anyRaw ? 1 : 0;
    }
    const auto read = static_cast<long>(r.printouts.size());
    using B = boost::math::binomial_distribution<double>;
    auto interval = [&](long k) {
        const double lo =
            B::find_lower_bound_on_p(static_cast<double>(read), static_cast<double>(k), 0.025,
                                     B::clopper_pearson_exact_interval);
        const double hi =
            B::find_upper_bound_on_p(static_cast<double>(read), static_cast<double>(k), 0.025,
                                     B::clopper_pearson_exact_interval);
        std::printf("%ld of %ld = %.2f %% (95 %% interval %.2f to %.2f %%)\n", k, read,
                    100.0 * static_cast<double>(k) / static_cast<double>(read), 100 * lo, 100 * hi);
    };
    std::printf("calibration on %ld printouts of pure chance (%zu read errors, %ld flagged):\n", n,
                r.errors.size(), flagged);
    std::printf("  make any claim (Holm, 5 %%):        ");
    interval(claims);
    std::printf("  any test below 5 %% unadjusted:     ");
    interval(unadjusted);
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc > 1 && std::string(argv[1]) == "--measure") {
        const Run r = measure(std::vector<std::string>(argv + 2, argv + argc));
        std::printf("%.6f %ld %.6f\n", r.seconds, r.peakKb, r.cpu);
        return 0;
    }
    if (argc > 2 && std::string(argv[1]) == "--write") {
        std::mt19937 rng(1);
        std::ofstream out(argv[2], std::ios::binary);
        long count = argc > 3 ? std::atol(argv[3]) : 1;
        for (long i = 0; i < count; ++i) out << makePrintout(rng, static_cast<int>(i));
        return out ? 0 : 1;
    }
    long n = argc > 1 ? std::atol(argv[1]) : 10000;
    if (n < 4) n = 4;
    fs::path dir = fs::temp_directory_path() / ("aumi-eval-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const auto runStart = Clock::now();

    std::mt19937 rng(2024);
    std::string text;
    for (long i = 0; i < n; ++i) text += makePrintout(rng, static_cast<int>(i));
    const fs::path file = dir / "AUMI.PRN";
    std::ofstream(file, std::ios::binary) << text;
    // Four times as many, each copy with participants of its own.
    const fs::path file4 = dir / "AUMI4.PRN";
    {
        std::ofstream out(file4, std::ios::binary);
        for (int c = 0; c < 4; ++c) {
            std::string copy = text;
            const std::string from = "PARTICIPANT ";
            const std::string to = "PARTICIPANT " + std::to_string(c) + "-";
            for (size_t at = 0; (at = copy.find(from, at)) != std::string::npos; at += to.size())
                copy.replace(at, from.size(), to);
            out << copy;
        }
    }
    std::printf("%ld printouts, %zu bytes, %ld lines (made in %.1f s)\n\n", n, text.size(),
                static_cast<long>(std::count(text.begin(), text.end(), '\n')),
                std::chrono::duration<double>(Clock::now() - runStart).count());

    calibration(text, n);

    const std::string f = file.string();
    const double wc = timeCommand("wc -l <'" + f + "' >/dev/null");
    // SciPy's exact tests take milliseconds a printout: they are timed on
    // the first few hundred printouts and compared per printout.
    const std::string python = pythonWithScipy();
    const long pyCount = std::min(n, 300L);
    double py = -1;
    if (!python.empty()) {
        size_t cut = 0;
        for (long i = 0; i < pyCount; ++i) cut = text.find('\f', cut) + 2;
        const fs::path part = dir / "PART.PRN";
        std::ofstream(part, std::ios::binary) << text.substr(0, cut);
        py = timeCommand(python + " '" AUMI_SOURCE_DIR "/bench/eval_scipy.py' '" + part.string() +
                             "' >/dev/null",
                         1) /
             static_cast<double>(pyCount);
    }
    std::printf("\ntime on %ld printouts: wc -l %.3f s; eval_scipy.py ", n, wc);
    if (py < 0) {
        std::printf("not run (no SciPy)\n");
    } else {
        std::printf("%.2f ms a printout (timed on %ld)\n", 1e3 * py, pyCount);
    }
    std::printf("  %-8s %8s %8s %10s %10s %14s\n", "format", "s", "cpu s", "x wc -l", "x SciPy",
                "us a printout");
    const std::pair<const char*, std::vector<std::string>> formats[] = {
        {"--csv", {"--csv"}}, {"--json", {"--json"}}, {"text", {}}};
    double cpu[3] = {};
    for (size_t i = 0; i < 3; ++i) {
        auto args = formats[i].second;
        args.push_back(f);
        const Run r = best(args);
        cpu[i] = r.cpu;
        const double perPrintout = r.seconds / static_cast<double>(n);
        std::printf("  %-8s %8.3f %8.3f %10.1f %10s %14.1f\n", formats[i].first, r.seconds, r.cpu,
                    r.seconds / wc,
                    py < 0 ? "-" : std::to_string(perPrintout / py).substr(0, 6).c_str(),
                    1e6 * perPrintout);
    }
    std::printf("  --json / --csv processor time: %.2f\n", cpu[1] / cpu[0]);

    std::printf("\ngrowth: processor time on %ld printouts / 4 x that on %ld (1.00 linear):\n",
                4 * n, n);
    for (size_t i = 0; i < 3; ++i) {
        auto args = formats[i].second;
        args.push_back(file4.string());
        std::printf("  %-8s %6.3f\n", formats[i].first, best(args).cpu / (4 * cpu[i]));
    }

    std::printf("\npeak memory (MB):\n  %-16s %10ld %10ld %8s\n", "", n, 4 * n, "growth");
    const std::pair<const char*, std::vector<std::string>> modes[] = {
        {"--csv", {"--csv"}},
        {"--csv --pool", {"--csv", "--pool"}},
        {"--json --pool", {"--json", "--pool"}},
        {"text", {}},
        {"text --pool", {"--pool"}},
    };
    for (const auto& [name, opts] : modes) {
        auto args = opts;
        args.push_back(f);
        const long small = runEval(args).peakKb;
        args.back() = file4.string();
        const long large = runEval(args).peakKb;
        std::printf("  %-16s %10.1f %10.1f %7.1f %%\n", name, static_cast<double>(small) / 1024,
                    static_cast<double>(large) / 1024,
                    100.0 * static_cast<double>(large - small) / static_cast<double>(small));
    }
    std::printf("(the whole run took %.1f s)\n",
                std::chrono::duration<double>(Clock::now() - runStart).count());
    if (argc > 2 && std::string(argv[2]) == "--keep") {
        std::printf("files kept in %s\n", dir.c_str());
    } else {
        fs::remove_all(dir);
    }
    return 0;
}
