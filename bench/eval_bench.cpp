// eval_bench: how fast aumi-eval reads printouts. Writes N printouts made by
// the program's own report code (the participant form's F1 on the headless
// platform, each from its own AUMI.DAT with random saved runs) into one
// file, then times `aumi-eval --csv` on the first quarter, half and all of
// it (to show how the time grows with N) and `wc -l` on the same files in
// the same run. aumi-eval reads with its default of one thread per
// processor, and the processors are printed with the figures, since the
// ratio depends on them where wc -l's time does not. Prints its figures; it
// judges nothing.
//
//   eval_bench [N] [--keep]     (N default 10000; --keep leaves the files)
//   eval_bench --write FILE [N] writes N printouts (default 1) to FILE and
//                               ends: a seed for the reader's fuzz target
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "platform/keys.h"
#include "review/form.h"
#include "review/review_support.h"
#include "store/save.h"
#include "support/fixture.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// One printout of a participant with random saved runs in every table.
std::string makePrintout(std::mt19937& rng, int index) {
    aumi::testing::DatImage d;
    std::uniform_int_distribution<int> runs(0, 40);
    for (float mode : {0.0f, 1.0f}) {
        for (int t : aumi::store::kTrialsCounts) {
            std::binomial_distribution<int> hits(t, 0.25);
            int n = runs(rng);
            for (int i = 0; i < n; ++i) {
                aumi::store::saveRun(d.v, "02-03-1992", static_cast<float>(hits(rng)), 3, 1, 1,
                                     mode, static_cast<float>(t));
            }
        }
    }
    aumi::testing::AppFixture f(d.bytes());
    std::string name = "PARTICIPANT " + std::to_string(index);
    name.resize(33, ' ');
    f.dat().setParticipantLine(0, name);
    f.pf.type(aumi::key::kF1);
    aumi::review::participantForm(f.app);
    return f.pf.headlessPrinter().jobs.at(0);
}

// Wall time of a command, the best of three runs, in seconds.
double timeCommand(const std::string& cmd) {
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        auto start = Clock::now();
        int st = std::system(cmd.c_str());
        double s = std::chrono::duration<double>(Clock::now() - start).count();
        if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) {
            std::fprintf(stderr, "eval_bench: failed: %s\n", cmd.c_str());
            std::exit(1);
        }
        best = std::min(best, s);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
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

    std::mt19937 rng(2024);
    const long parts[] = {n / 4, n / 2, n};
    std::string text;
    auto runStart = Clock::now();
    long made = 0;
    std::printf("processors: %u (aumi-eval reads with as many threads)\n",
                std::thread::hardware_concurrency());
    std::printf("%-8s %12s %12s %12s %12s %8s\n", "N", "bytes", "lines", "aumi-eval s", "wc -l s",
                "ratio");
    for (long part : parts) {
        for (; made < part; ++made) text += makePrintout(rng, static_cast<int>(made));
        fs::path file = dir / ("AUMI-" + std::to_string(part) + ".PRN");
        std::ofstream(file, std::ios::binary) << text;
        long lines = static_cast<long>(std::count(text.begin(), text.end(), '\n'));
        double tEval =
            timeCommand(std::string(AUMI_EVAL_BIN) + " --csv '" + file.string() + "' >/dev/null");
        double tWc = timeCommand("wc -l <'" + file.string() + "' >/dev/null");
        std::printf("%-8ld %12zu %12ld %12.3f %12.3f %8.1f\n", part, text.size(), lines, tEval, tWc,
                    tEval / tWc);
        std::printf("         aumi-eval: %.2f us per printout, %.0f MB/s\n", 1e6 * tEval / part,
                    static_cast<double>(text.size()) / 1e6 / tEval);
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
