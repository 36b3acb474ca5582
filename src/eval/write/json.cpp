#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <ostream>

#include "eval/judge/verdict.h"
#include "eval/judge/words.h"
#include "eval/read/printable.h"
#include "eval/write/common.h"
#include "eval/write/writer.h"

namespace aumi::eval {

namespace {

using nlohmann::json;

// A count as a JSON integer where it is one.
json num(double v) {
    if (v == std::floor(v) && std::abs(v) < 9007199254740992.0) {
        return json(static_cast<int64_t>(v));
    }
    return json(v);
}

json nums(const std::vector<double>& v) {
    json a = json::array();
    for (double x : v) a.push_back(num(x));
    return a;
}

// A p-value: 0 below 1e-300, where its log10 says how far.
json pJson(const PValue& p) {
    return std::isnan(p.p) ? json(nullptr) : json(p.p);
}
json lgJson(const PValue& p) {
    return std::isfinite(p.lg) ? json(p.lg) : json(nullptr);
}

json rowJson(const Row& r, bool charts) {
    json j = {{"mode", modeName(r.mode)},
              {"trials_per_run", r.trials == 0 ? json(nullptr) : json(r.trials)},
              {"runs", num(r.runs)},
              {"hits", num(r.b.hits)},
              {"trials", num(r.b.trials)},
              {"hit_rate", r.b.rate},
              {"p_one_sided", pJson(oneSided(r.b))},
              {"p_one_sided_log10", lgJson(oneSided(r.b))},
              {"p_two_sided", pJson(twoSided(r.b))},
              {"p_two_sided_log10", lgJson(twoSided(r.b))},
              {"ci95", {r.b.ciLow, r.b.ciHigh}},
              {"effect", r.b.effect},
              {"cohen_h", r.b.cohenH}};
    if (r.hitsAdjusted) j["p_adjusted"] = *r.hitsAdjusted;
    if (r.varChi2) {
        j["variance_test"] = {{"chi2", *r.varChi2},
                              {"df", num(r.varDf)},
                              {"p_two_sided", pJson(variance(r))},
                              {"p_two_sided_log10", lgJson(variance(r))},
                              {"side", r.varSide > 0 ? "more" : "less"}};
        if (r.varAdjusted) j["variance_test"]["p_adjusted"] = *r.varAdjusted;
    }
    if (r.printedZ) j["printed_z"] = *r.printedZ;
    if (charts && !r.observed.empty()) {
        j["observed"] = nums(r.observed);
        j["expected"] = r.expected;
    }
    return j;
}

const char* testName(Test::Kind k) {
    switch (k) {
        case Test::kHits:
            return "hits";
        case Test::kScatter:
            return "scatter";
        case Test::kGenerator4:
            return "generator4";
        case Test::kGenerator10:
            return "generator10";
        case Test::kTargets:
            return "targets";
        case Test::kDecline:
            return "decline";
        default:
            return "all_trials";
    }
}

json testsJson(const std::vector<Test>& tests, const std::vector<Row>& rows) {
    json a = json::array();
    for (const Test& t : tests) {
        json j = {{"test", testName(t.kind)}};
        if (t.row >= 0) {
            const Row& r = rows[static_cast<size_t>(t.row)];
            j["mode"] = modeName(r.mode);
            j["trials_per_run"] = r.trials == 0 ? json(nullptr) : json(r.trials);
            if (t.kind == Test::kHits) j["side"] = r.b.rate > kChance ? "above" : "below";
            if (t.kind == Test::kScatter) j["side"] = r.varSide > 0 ? "more" : "less";
        }
        j["p"] = pJson(t.p);
        j["p_adjusted"] = pJson(t.adjusted);
        j["p_adjusted_log10"] = lgJson(t.adjusted);
        j["claim"] = t.claim();
        a.push_back(j);
    }
    return a;
}

json printoutJson(const Evaluated& x) {
    const Printout& p = x.p;
    json participant = json::array();
    for (const auto& l : p.participant) participant.push_back(utf8(l));
    json findings = json::array();
    for (const Finding& f : x.findings)
        findings.push_back({{"line", f.line}, {"message", f.message}});
    json top = json::object();
    for (size_t k = 0; k < 3; ++k) {
        json list = json::array();
        for (size_t j = 0; j < kTopTen; ++j) {
            const Slot& s = p.top[k][j];
            if (!s.run) continue;
            list.push_back({{"slot", j + 1},
                            {"score", s.run->score},
                            {"letter", std::string(1, s.run->letter)},
                            {"mode", modeName(s.run->mode)},
                            {"details", s.run->details},
                            {"run_number", s.run->runNumber ? num(*s.run->runNumber) : json()}});
        }
        top[std::to_string(kTrialsCounts[k])] = list;
    }
    json freq = json::object();
    for (size_t m = 0; m < 2; ++m) {
        json t = json::object();
        for (size_t k = 0; k < 3; ++k)
            t[std::to_string(kTrialsCounts[k])] = nums(p.blocks[m].freq[k]);
        freq[modeName(static_cast<int>(m))] = t;
    }
    json rows = json::array();
    for (const Row& r : x.e.rows) rows.push_back(rowJson(r, false));
    auto totals = [&](size_t i) {
        return json{{"hits", num(p.totals[i].hits)},
                    {"trials", num(p.totals[i].trials)},
                    {"z", p.totals[i].z}};
    };
    auto list = [&](const auto& v) { return nums(std::vector<double>(v.begin(), v.end())); };
    return {{"file", p.file},
            {"kind", "printout"},
            {"first_line", p.firstLine},
            {"header_line", p.headerLine},
            {"last_line", p.lastLine},
            {"participant", participant},
            {"date", p.isoDate()},
            {"run_guard", num(p.runGuard)},
            {"abort_counter", num(p.abortCounter)},
            {"flagged", x.flagged()},
            {"findings", findings},
            {"top_ten", top},
            {"frequencies", freq},
            {"totals", {{"E", totals(0)}, {"P", totals(1)}, {"S", totals(2)}}},
            {"last_five",
             {{"20 E", list(p.lastFive[0])},
              {"20 P", list(p.lastFive[1])},
              {"30", list(p.lastFive[2])},
              {"40", list(p.lastFive[3])}}},
            {"generator",
             {{"counts4", list(p.gen4)},
              {"chi2_4", x.e.gen4Chi},
              {"p4", x.e.gen4P},
              {"counts10", list(p.gen10)},
              {"chi2_10", x.e.gen10Chi},
              {"p10", x.e.gen10P}}},
            {"evaluation", rows},
            {"verdict",
             {{"tests", testsJson(x.e.tests, x.e.rows)}, {"text", printoutVerdict(x, false)}}}};
}

json recordJson(const RecordEvaluation& r) {
    json rows = json::array();
    for (const Row& row : r.rows) rows.push_back(rowJson(row, false));
    json broken = json::array();
    for (const BrokenRun& b : r.broken) {
        broken.push_back({{"id", b.id},
                          {"started", b.started},
                          {"outcome", b.outcome},
                          {"mode", modeName(b.mode)},
                          {"trials_per_run", b.trials},
                          {"trials_done", b.done},
                          {"hits", b.hits}});
    }
    json all = json::object();
    for (size_t m = 0; m < 3; ++m) {
        const Binomial& b = r.allTrials[m];
        if (!showsAllTrials(r, m)) continue;
        all[modeName(static_cast<int>(m))] = {{"hits", num(b.hits)},
                                              {"trials", num(b.trials)},
                                              {"hit_rate", b.rate},
                                              {"p_one_sided", pJson(oneSided(b))},
                                              {"p_two_sided", pJson(twoSided(b))},
                                              {"p_two_sided_log10", lgJson(twoSided(b))}};
    }
    json boxes = json::array();
    for (size_t i = 0; i < 4; ++i) {
        boxes.push_back({{"box", i + 1},
                         {"name", kBoxNames[i]},
                         {"targets", r.targets[i]},
                         {"guesses", r.guesses[i]},
                         {"hits", r.boxHits[i]},
                         {"hit_rate", r.targets[i] ? json(static_cast<double>(r.boxHits[i]) /
                                                          static_cast<double>(r.targets[i]))
                                                   : json(nullptr)}});
    }
    json dev = json::array();
    for (const DeviationPoint& d : r.deviation) dev.push_back({d.n, d.deviation, d.envelope});
    json findings = r.findings;
    return {{"file", r.file},
            {"kind", "record"},
            {"schema_version", r.schemaVersion},
            {"created", r.created},
            {"baseline_runs", r.baselineRuns},
            {"baseline_aborts", r.baselineAborts},
            {"runs",
             {{"all", r.runs},
              {"saved", r.saved},
              {"cut_off", r.cutOff},
              {"not_saved", r.notSaved},
              {"in_progress", r.inProgress}}},
            {"trials", r.trials},
            {"hits", r.hits},
            {"flagged", r.flagged()},
            {"findings", findings},
            {"evaluation", rows},
            {"broken_off", broken},
            {"all_trials", all},
            {"boxes", boxes},
            {"targets_test",
             {{"chi2", r.targetsChi2},
              {"df", 3},
              {"method", r.targetsExact ? "exact multinomial" : "chi-square"},
              {"p", pJson(r.targetsP)},
              {"p_log10", lgJson(r.targetsP)}}},
            {"decline",
             {{"runs", r.declineRuns},
              {"half_trials", r.halfTrials},
              {"first_hits", r.firstHits},
              {"second_hits", r.secondHits},
              {"first_only", r.firstOnly},
              {"second_only", r.secondOnly},
              {"test", "exact McNemar"},
              {"p", pJson(r.declineP)}}},
            {"cumulative_deviation",
             {{"columns", {"n", "deviation", "envelope95"}},
              {"points", dev},
              {"farthest", {r.farthest.n, r.farthest.deviation, r.farthest.envelope}}}},
            {"verdict", {{"tests", testsJson(r.tests, r.rows)}, {"text", recordVerdict(r)}}}};
}

std::string dump(const json& j) {
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

class JsonWriter : public FormatWriter {
  public:
    explicit JsonWriter(std::ostream& out) : out_(out) {
        out_ << "{\n\"about\": " << json::array({kSelectionWords, kTrustWords}).dump()
             << ",\n\"printouts\": [";
    }

    void printout(const Evaluated& x, size_t index) override {
        out_ << (index > 1 ? ",\n" : "\n") << dump(printoutJson(x));
        count_ = index;
    }

    void record(const RecordEvaluation& r, size_t index) override {
        out_ << (index > 1 ? ",\n" : "\n") << dump(recordJson(r));
        count_ = index;
    }

    void finish(const std::vector<ReadError>& errors, const Pool* pool) override {
        json errs = json::array();
        for (const ReadError& e : errors)
            errs.push_back({{"file", e.file}, {"line", e.line}, {"message", e.message}});
        out_ << (count_ ? "\n],\n" : "],\n") << "\"errors\": " << dump(errs);
        if (pool) {
            json rows = json::array();
            for (const Row& r : pool->rows) rows.push_back(rowJson(r, false));
            json pj = {{"printouts", pool->used},
                       {"records", pool->records},
                       {"notes", pool->notes},
                       {"evaluation", rows},
                       {"verdict", {{"tests", testsJson(pool->tests, pool->rows)}}}};
            out_ << ",\n\"pool\": " << dump(pj);
        }
        out_ << "\n}\n";
    }

  private:
    std::ostream& out_;
    size_t count_ = 0;
};

}  // namespace

std::unique_ptr<FormatWriter> jsonWriter(std::ostream& out) {
    return std::make_unique<JsonWriter>(out);
}

}  // namespace aumi::eval
