// pool_bench: aumi-eval --pool on a study of strangers. Writes N printouts
// (the participant form's F1 on the headless platform, each from its own
// AUMI.DAT) and M trial records (made by the SQLite backend aumi writes
// with, its identifier and participant lines kept as aumi keeps them), all
// of different people. Each source holds a few saved runs in a few of the
// six tables (mode and trials per run drawn), with scores of chance, so
// that runs which agree in mode, trials, run number and score occur
// between strangers by chance. Then runs the real aumi-eval --pool --json
// on them all and prints the trials the pool counts against the trials in
// the files (equal: nothing lost, nothing counted twice), the notes of
// sources that look alike, the printouts and records pooled, and the
// time, processor time and peak memory. Prints its figures; it judges
// nothing.
//
//   pool_bench [--printouts N] [--records M] [--keep]   (500 and 500)
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "backends/record/sqlite_record.h"
#include "child_run.h"
#include "format/record_schema.h"
#include "platform/key.h"
#include "record_fill.h"
#include "review/form.h"
#include "review/review_support.h"
#include "store/save.h"
#include "store/settings_block.h"
#include "support/fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr int kCounts[] = {20, 30, 40};

// A source's saved runs: for each of the six tables (mode, trials) taken
// with probability one half, 1 to 8 runs of chance scores.
struct Table {
    int mode = 0;  // 0 ESP, 1 PK
    int trials = 20;
    std::vector<int> hits;
};

std::vector<Table> drawTables(std::mt19937& rng) {
    std::vector<Table> out;
    std::bernoulli_distribution take(0.5);
    std::uniform_int_distribution<int> runs(1, 8);
    for (int mode = 0; mode < 2; ++mode)
        for (int t : kCounts) {
            if (!take(rng)) continue;
            Table tb{mode, t, {}};
            std::binomial_distribution<int> hits(t, 0.25);
            for (int n = runs(rng); n > 0; --n) tb.hits.push_back(hits(rng));
            out.push_back(std::move(tb));
        }
    if (out.empty()) out.push_back({0, 20, {std::binomial_distribution<int>(20, 0.25)(rng)}});
    return out;
}

long trialsOf(const std::vector<Table>& tables) {
    long n = 0;
    for (const Table& t : tables) n += static_cast<long>(t.hits.size()) * t.trials;
    return n;
}

std::string person(const char* kind, int i) {
    return std::string(kind) + " PERSON " + std::to_string(i);
}

// The printout of participant i, as the form's F1 prints it.
std::string makePrintout(std::mt19937& rng, const std::vector<Table>& tables, int i) {
    aumi::testing::DatImage d;
    for (const Table& t : tables)
        for (int h : t.hits)
            aumi::store::saveRun(d.v, {.date = "02-03-1992",
                                       .hits = h,
                                       .trials = aumi::store::trialsOf(t.trials),
                                       .mode = aumi::store::modeOf(static_cast<float>(t.mode)),
                                       .outsideColour = 3,
                                       .targetColour = 1});
    aumi::testing::AppFixture f(d.bytes());
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    f.pf.randomSource = [&rng, unit]() mutable { return unit(rng); };
    std::string name = person("PRINTOUT", i);
    name.resize(33, ' ');
    f.dat().setParticipantLine(0, name);
    f.pf.type(aumi::platform::keys::kF1);
    aumi::review::participantForm(f.app);
    return f.pf.headlessPrinter().jobs.at(0);
}

// A record of participant i: made, and its participant lines kept, by the
// backend; its saved runs (numbered in each table as AUMI.DAT numbers
// them) and their trials then written in one transaction.
bool makeRecord(std::mt19937& rng, const std::string& path, const std::vector<Table>& tables,
                int i) {
    {
        auto rec = aumi::platform::makeSqliteRecord(path);
        if (rec->open(true, {0, 0}) != aumi::platform::TrialRecord::Opened::kOpen ||
            !rec->keepParticipant({person("RECORD", i), std::to_string(i) + " MAIN ST"})) {
            std::fprintf(stderr, "pool_bench: %s\n", rec->failure().c_str());
            return false;
        }
    }
    bench::RecordFill fill(path);
    std::uniform_int_distribution<int> box(1, 4);
    std::vector<std::pair<int, int>> played;
    for (const Table& t : tables) {
        int number = 0;
        for (int h : t.hits) {
            // h hits in t trials, in an order of chance.
            std::vector<bool> hit(static_cast<size_t>(t.trials), false);
            for (int k = 0; k < h; ++k) hit[static_cast<size_t>(k)] = true;
            std::shuffle(hit.begin(), hit.end(), rng);
            played.clear();
            for (bool is : hit) {
                const int target = box(rng);
                played.emplace_back(target, is ? target : target % 4 + 1);
            }
            if (!fill.addRun(t.mode ? "PK" : "ESP", t.trials, played, ++number)) return false;
        }
    }
    return fill.finish();
}

}  // namespace

int main(int argc, char** argv) {
    int printouts = 500, records = 500;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--printouts") == 0 && i + 1 < argc) {
            printouts = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--records") == 0 && i + 1 < argc) {
            records = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--keep") == 0) {
            keep = true;
        } else {
            std::fprintf(stderr, "usage: pool_bench [--printouts N] [--records M] [--keep]\n");
            return 2;
        }
    }
    char tmpl[] = "/tmp/aumi-pool-bench-XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;
    const fs::path dir = tmpl;
    std::mt19937 rng(29);
    long inFiles = 0;
    std::vector<std::string> args{AUMI_EVAL_BIN, "--pool", "--json"};
    {
        const std::string prn = (dir / "AUMI.PRN").string();
        std::ofstream out(prn, std::ios::binary);
        for (int i = 0; i < printouts; ++i) {
            const std::vector<Table> t = drawTables(rng);
            inFiles += trialsOf(t);
            out << makePrintout(rng, t, i);
        }
        args.push_back(prn);
    }
    int rc = 0;
    for (int i = 0; i < records && rc == 0; ++i) {
        const std::vector<Table> t = drawTables(rng);
        inFiles += trialsOf(t);
        fs::create_directory(dir / std::to_string(i));
        const std::string db = (dir / std::to_string(i) / "AUMI.DB").string();
        if (!makeRecord(rng, db, t, i)) rc = 1;
        args.push_back(db);
    }
    // The report once to read, then timed on its own.
    const std::string report = (dir / "report.json").string();
    std::string cmd;
    for (const std::string& a : args) cmd += "'" + a + "' ";
    if (rc == 0 && std::system((cmd + ">'" + report + "'").c_str()) != 0) {
        std::fprintf(stderr, "pool_bench: aumi-eval failed\n");
        rc = 1;
    }
    if (rc == 0) {
        std::ifstream in(report);
        const nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
        const nlohmann::json& pool = j.is_object() && j.contains("pool") ? j["pool"] : j;
        if (!pool.contains("evaluation") || !pool.contains("notes")) {
            std::fprintf(stderr, "pool_bench: no pool in aumi-eval's report\n");
            rc = 1;
        } else {
            // The pool's rows by mode and trials count (both modes' rows and
            // the all-counts rows repeat these trials).
            long counted = 0;
            for (const auto& row : pool["evaluation"])
                if (row.value("mode", "") != "both" && row["trials_per_run"].is_number())
                    counted += row.value("trials", 0L);
            long alike = 0;
            for (const auto& n : pool["notes"])
                if (n.get<std::string>().find("looks alike") != std::string::npos) ++alike;
            const bench::ChildRun t = bench::runQuietly(args);
            std::printf("%d printouts and %d records of different people\n", printouts, records);
            std::printf("trials in the files %ld, pooled %ld (%s)\n", inFiles, counted,
                        counted == inFiles ? "nothing lost" : "NOT EQUAL");
            std::printf("pooled %ld printouts and %ld records; %ld notes of sources alike\n",
                        pool.value("printouts", 0L), pool.value("records", 0L), alike);
            std::printf("aumi-eval --pool %.3f s  cpu %.3f s  peak %ld kB\n", t.seconds,
                        t.cpuSeconds, t.peakKb);
            if (t.seconds < 0) rc = 1;
        }
    }
    if (keep) {
        std::printf("files kept in %s\n", dir.c_str());
    } else {
        fs::remove_all(dir);
    }
    return rc;
}
