// libFuzzer target: arbitrary bytes as a trial record (AUMI.DB) through the
// one reader of records. Whatever the file, the read must end normally, hand
// on only trials whose values add up, and leave nothing beside the file; an
// exception, a crash, a hang or a sanitizer report is a fault.
//
// With AUMI_RECORD_SEED set to a path, it writes a seed there instead: a
// record made by the program's own backend, and exits.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "backends/record/sqlite_record.h"
#include "backends/record_read/reader.h"
#include "format/record_schema.h"

namespace {

namespace fs = std::filesystem;
namespace rr = aumi::recordread;

std::string folder;

void writeSeed(const char* path) {
    auto rec = aumi::platform::makeSqliteRecord(path);
    if (rec->open(true, {3, 1}) != aumi::platform::TrialRecord::Opened::kOpen) {
        std::fprintf(stderr, "record_fuzz: %s\n", rec->failure().c_str());
        std::exit(1);
    }
    namespace oc = aumi::format::outcome;
    const std::string_view outcomes[] = {oc::kSaved, oc::kNotSaved, oc::kSaved};
    for (int r = 0; r < 3; ++r) {
        const int64_t id = rec->beginRun(r % 2 ? "PK" : "ESP", 20);
        int hits = 0;
        for (int n = 1; n <= 20; ++n) {
            const int target = (n * 7 + r) % 4 + 1, guess = (n * 3) % 4 + 1;
            hits += target == guess;
            rec->addTrial(id, n, target, guess, target == guess);
        }
        rec->endRun(id, hits, outcomes[r], r == 1 ? 0 : r + 1);
    }
    // A run cut off after five trials.
    const int64_t id = rec->beginRun("ESP", 30);
    for (int n = 1; n <= 5; ++n) rec->addTrial(id, n, n % 4 + 1, 1, n % 4 == 0);
    rec.reset();
    rec = aumi::platform::makeSqliteRecord(path);
    rec->open(false, {});
    rec->cutOffLatestRun();
    rec.reset();  // closed: its log merged, nothing left beside the seed
    std::exit(0);
}

struct Checked : rr::Visitor {
    void trial(const rr::Run& run, const rr::Trial& t) override {
        if (!run.valid || t.n < 1 || t.n > run.trials || t.target < 1 || t.target > 4 ||
            t.guess < 1 || t.guess > 4 || t.hit != (t.target == t.guess ? 1 : 0) ||
            t.msInRange != (t.ms >= 0 && t.ms <= rr::kMaxTrialMs))
            std::abort();
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* seed = std::getenv("AUMI_RECORD_SEED")) writeSeed(seed);
    std::string tmpl = fs::temp_directory_path().string() + "/aumi-record-fuzz-XXXXXX";
    if (!::mkdtemp(tmpl.data())) std::abort();
    folder = tmpl;
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(folder, ec);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = folder + "/" + aumi::format::kRecordFileName;
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    Checked v;
    const rr::Result r = rr::read(path, v);
    if (r.status != rr::Status::kOk && r.why.empty()) std::abort();
    // Nothing beside the record: no log, no shared memory, no journal.
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(folder)) {
        (void)e;
        ++files;
    }
    if (files != 1) std::abort();
    return 0;
}
