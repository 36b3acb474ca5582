// record_bench: what the trial record costs per scored trial, through the
// SQLite backend aumi uses, in a fresh AUMI.DB in a temporary folder (the
// folder given, else /tmp, so the figures reflect that disk). A trial is
// at least 1.5 s from the next; the figures say how small a part of that the
// record takes. Prints its figures; it judges nothing.
//
//   record_bench [--runs R] [--folder DIR]
//
// R: user runs of 40 trials recorded (default 200).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "backends/record/sqlite_record.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace pl = aumi::platform;

double micros(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

void printFigures(const char* what, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    auto at = [&](double q) { return v[std::min(v.size() - 1, size_t(q * double(v.size())))]; };
    double sum = 0;
    for (double x : v) sum += x;
    std::printf("%-22s n=%-6zu mean %8.1f us  median %8.1f us  p99 %8.1f us  max %8.1f us\n", what,
                v.size(), sum / double(v.size()), at(0.5), at(0.99), v.back());
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 200;
    std::string folder = "/tmp";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--folder") == 0 && i + 1 < argc) {
            folder = argv[++i];
        } else {
            std::fprintf(stderr, "usage: record_bench [--runs R] [--folder DIR]\n");
            return 2;
        }
    }
    std::string tmpl = folder + "/aumi-record-bench-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) {
        std::perror("record_bench: mkdtemp");
        return 1;
    }
    const std::string db = tmpl + "/AUMI.DB";

    std::vector<double> open, begin, trial, end;
    auto t0 = Clock::now();
    auto rec = pl::makeSqliteRecord(db);
    if (rec->open(true, {0, 0}) != pl::TrialRecord::Opened::kOpen) {
        std::fprintf(stderr, "record_bench: %s\n", rec->failure().c_str());
        return 1;
    }
    open.push_back(micros(Clock::now() - t0));
    for (int r = 0; r < runs; ++r) {
        t0 = Clock::now();
        const int64_t id = rec->beginRun(r % 2 ? "PK" : "ESP", 40);
        begin.push_back(micros(Clock::now() - t0));
        int hits = 0;
        for (int n = 1; n <= 40; ++n) {
            const int target = (n * 7 + r) % 4 + 1, guess = (n * 3) % 4 + 1;
            hits += target == guess;
            t0 = Clock::now();
            if (!rec->addTrial(id, n, target, guess, target == guess)) {
                std::fprintf(stderr, "record_bench: %s\n", rec->failure().c_str());
                return 1;
            }
            trial.push_back(micros(Clock::now() - t0));
        }
        t0 = Clock::now();
        rec->endRun(id, hits, aumi::format::outcome::kSaved, r + 1);
        end.push_back(micros(Clock::now() - t0));
    }
    rec.reset();
    std::printf("trial record in %s, %d runs of 40 trials\n", tmpl.c_str(), runs);
    printFigures("open (making it)", open);
    printFigures("run row (synced)", begin);
    printFigures("trial", trial);
    printFigures("outcome (synced)", end);
    double worst = *std::max_element(trial.begin(), trial.end());
    std::printf("the slowest trial took %.4f %% of the 1.5 s between two trials\n",
                worst / 1.5e6 * 100);
    std::filesystem::remove_all(tmpl);
    return 0;
}
