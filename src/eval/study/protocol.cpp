/*
 * Reads a study protocol from TOML and reduces it to a canonical text whose SHA-256 is the
 * protocol's fingerprint. parseProtocol checks every key through a Reader for each table and
 * collects all problems as messages instead of stopping at the first. Reader's record of the keys
 * it looked up lets unknown() report any other key. canonicalText writes the parsed values in a
 * fixed order and format, so layout, comments or key order in the source do not change the
 * fingerprint.
 */
#include "eval/study/protocol.h"

#include <openssl/evp.h>
#include <toml++/toml.h>

#include <charconv>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

#include "eval/judge/evaluate.h"

namespace aumi::eval::study {

namespace {

// Checkpoints beyond this many trials are refused: a study of more is
// not one person's evaluation, and the simulation stays quick.
constexpr int64_t kMaxTrials = 10'000'000;
// Bounds both an explicit checkpoint list and the count that check_every may generate.
constexpr size_t kMaxCheckpoints = 1000;

std::string number(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// A TOML string in the canonical text: quoted, with quotes, backslashes and
// control characters escaped, so that no value can pass for another line.
std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c == 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// Wraps one TOML table. Each lookup notes the key, and each failed check appends "line N: " (when
// the node has a position), the prefix, the key and the reason to the shared error list.
class Reader {
  public:
    Reader(const toml::table& t, std::vector<std::string>* errors, std::string prefix = "")
        : t_(t), errors_(errors), prefix_(std::move(prefix)) {}

    void error(const std::string& key, const std::string& what, const toml::node* n = nullptr) {
        std::string where;
        if (n != nullptr && n->source().begin.line > 0)
            where = "line " + std::to_string(n->source().begin.line) + ": ";
        errors_->push_back(where + prefix_ + key + ": " + what);
    }

    const toml::node* get(const std::string& key, bool required = true) {
        // The key is marked as seen even when it is missing or optional, so unknown() reports only
        // keys that were never asked for.
        seen_.insert(key);
        const toml::node* n = t_.get(key);
        if (n == nullptr && required) error(key, "missing");
        return n;
    }

    bool text(const std::string& key, std::string& out) {
        const toml::node* n = get(key);
        if (n == nullptr) return false;
        if (auto v = n->value<std::string>()) {
            out = *v;
            return true;
        }
        error(key, "must be text in quotes", n);
        return false;
    }

    bool whole(const std::string& key, int64_t& out, int64_t lo, int64_t hi) {
        const toml::node* n = get(key);
        if (n == nullptr) return false;
        return wholeOf(key, n, out, lo, hi);
    }

    bool wholeOf(const std::string& key, const toml::node* n, int64_t& out, int64_t lo,
                 int64_t hi) {
        // The bounds are inclusive, and a float such as 30.0 is refused even though it is whole.
        if (!n->is_integer()) {
            error(key, "must be a whole number", n);
            return false;
        }
        out = n->value<int64_t>().value_or(0);
        if (out < lo || out > hi) {
            error(key,
                  std::to_string(out) + " is not from " + std::to_string(lo) + " to " +
                      std::to_string(hi),
                  n);
            return false;
        }
        return true;
    }

    // A number, whole or not, strictly between lo and hi.
    bool real(const std::string& key, double& out, double lo, double hi) {
        const toml::node* n = get(key);
        if (n == nullptr) return false;
        return realOf(key, n, out, lo, hi);
    }

    bool realOf(const std::string& key, const toml::node* n, double& out, double lo, double hi) {
        if (!n->is_number()) {
            error(key, "must be a number", n);
            return false;
        }
        out = n->value<double>().value_or(0);
        // Integers pass as numbers. The negated test also rejects NaN, and the bounds are
        // exclusive, so an error_rate of 0.5 is refused.
        if (!std::isfinite(out) || !(out > lo && out < hi)) {
            error(key, number(out) + " is not between " + number(lo) + " and " + number(hi), n);
            return false;
        }
        return true;
    }

    // Keys the protocol does not know: a misspelt key must not pass for an
    // omitted one.
    void unknown() {
        for (auto&& [k, v] : t_) {
            const std::string key(k.str());
            if (!seen_.count(key)) error(key, "is not a key of a protocol", &v);
        }
    }

  private:
    const toml::table& t_;
    std::vector<std::string>* errors_;
    std::string prefix_;
    std::set<std::string> seen_;
};

}  // namespace

const char* sideName(Side s) {
    switch (s) {
        case Side::kAbove:
            return "above";
        case Side::kBelow:
            return "below";
        case Side::kDifferent:
            return "different";
    }
    // Reached only for a value outside the three enumerators.
    return "";
}

// Both check_every and an explicit list end up as the checkpoints written here, so the two forms
// of the same list give one fingerprint. Only the chosen design's keys are written.
std::string canonicalText(const Protocol& p) {
    std::ostringstream o;
    o << "aumi-protocol = 1\n"
      << "title = " << quoted(p.title) << "\n"
      << "mode = " << quoted(modeName(p.mode)) << "\n"
      << "trials_per_run = " << p.trialsPerRun << "\n"
      << "runs_per_participant = " << p.runsPerParticipant << "\n"
      << "hypothesis = " << quoted(sideName(p.side)) << "\n"
      << "error_rate = " << number(p.errorRate) << "\n";
    if (!p.sequential) {
        o << "design.kind = \"fixed\"\n"
          << "design.participants = " << p.participants << "\n";
    } else {
        o << "design.kind = \"sequential\"\n"
          << "design.prior_beta = [" << number(p.priorA) << ", " << number(p.priorB) << "]\n"
          << "design.support_effect = " << number(p.supportEffect) << "\n"
          << "design.support_chance = " << number(p.supportChance) << "\n"
          << "design.checkpoints = [";
        for (size_t i = 0; i < p.checkpoints.size(); ++i) o << (i ? ", " : "") << p.checkpoints[i];
        o << "]\n";
    }
    return o.str();
}

std::string fingerprint(const Protocol& p) {
    const std::string text = canonicalText(p);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // If the digest fails, the empty string is returned.
    if (EVP_Digest(text.data(), text.size(), md, &len, EVP_sha256(), nullptr) != 1) return "";
    static const char* hexd = "0123456789abcdef";
    std::string out;
    // Each byte becomes two lowercase hex digits, high nibble first, so SHA-256's 32 bytes give 64
    // characters.
    for (unsigned int i = 0; i < len; ++i) {
        out += hexd[md[i] >> 4];
        out += hexd[md[i] & 15];
    }
    return out;
}

bool parseProtocol(const std::string& text, Protocol& out, std::vector<std::string>* errors) {
    // out is filled as far as the checks go even when errors are found, so only the return value
    // tells whether it is usable.
    out = {};
    errors->clear();
    toml::table root;
    try {
        root = toml::parse(text);
    } catch (const toml::parse_error& e) {
        // A syntax error ends parsing with that single message, since no table exists to check.
        errors->push_back("line " + std::to_string(e.source().begin.line) + ": " +
                          std::string(e.description()));
        return false;
    }
    Reader r(root, errors);
    // A title made only of spaces and tabs counts as empty.
    if (r.text("title", out.title) && out.title.find_first_not_of(" \t") == std::string::npos)
        r.error("title", "is empty");
    std::string mode;
    if (r.text("mode", mode)) {
        if (mode == "ESP" || mode == "PK") {
            out.mode = mode == "ESP" ? kEsp : kPk;
        } else {
            r.error("mode", "'" + mode + "' is neither \"ESP\" nor \"PK\"", root.get("mode"));
        }
    }
    int64_t v = 0;
    // The range 20 to 40 plus the multiple-of-10 check leaves exactly 20, 30 and 40; 25 passes the
    // range but gets the second error.
    if (r.whole("trials_per_run", v, 20, 40)) {
        if (v % 10 != 0)
            r.error("trials_per_run", std::to_string(v) + " is not 20, 30 or 40",
                    root.get("trials_per_run"));
        out.trialsPerRun = int(v);
    }
    if (r.whole("runs_per_participant", v, 1, 100000)) out.runsPerParticipant = int(v);
    std::string side;
    if (r.text("hypothesis", side)) {
        if (side == "above") {
            out.side = Side::kAbove;
        } else if (side == "below") {
            out.side = Side::kBelow;
        } else if (side == "different") {
            out.side = Side::kDifferent;
        } else {
            r.error("hypothesis", "'" + side + "' is not \"above\", \"below\" or \"different\"",
                    root.get("hypothesis"));
        }
    }
    r.real("error_rate", out.errorRate, 0, 0.5);

    // design is required. A design given as a plain value rather than a table is reported, and
    // nothing inside it is checked.
    const toml::node* dn = r.get("design");
    if (dn != nullptr && !dn->is_table()) {
        r.error("design", "must be a table ([design])", dn);
    } else if (dn != nullptr) {
        const toml::table& dt = *dn->as_table();
        Reader d(dt, errors, "design.");
        std::string kind;
        if (d.text("kind", kind)) {
            if (kind == "fixed") {
                if (d.whole("participants", v, 1, 100000)) out.participants = int(v);
            } else if (kind == "sequential") {
                out.sequential = true;
                // Each of a and b must lie strictly between 0 and 1e6. The support thresholds lie
                // strictly above 1, so their logarithms are positive and decide's two bounds sit
                // on opposite sides of 0.
                if (const toml::node* pn = d.get("prior_beta")) {
                    const toml::array* a = pn->as_array();
                    if (a == nullptr || a->size() != 2) {
                        d.error("prior_beta", "must be two numbers [a, b]", pn);
                    } else {
                        d.realOf("prior_beta", a->get(0), out.priorA, 0, 1e6);
                        d.realOf("prior_beta", a->get(1), out.priorB, 0, 1e6);
                    }
                }
                d.real("support_effect", out.supportEffect, 1, 1e12);
                d.real("support_chance", out.supportChance, 1, 1e12);
                int64_t every = 0, maximum = 0;
                // checkpoints is required only when check_every is absent, and giving both is an
                // error.
                const bool haveEvery = dt.get("check_every") != nullptr;
                const toml::node* cn = d.get("checkpoints", !haveEvery);
                if (haveEvery && cn != nullptr) {
                    d.error("checkpoints", "give either checkpoints or check_every", cn);
                } else if (haveEvery) {
                    // maximum_trials must be at least every. Example: every 100 with maximum 250
                    // gives 100, 200, 250, and maximum 300 gives 100, 200, 300, because the loop
                    // stops below maximum so it is not added twice.
                    if (d.whole("check_every", every, 1, kMaxTrials) &&
                        d.whole("maximum_trials", maximum, every, kMaxTrials)) {
                        // Integer division counts the generated checkpoints: every 1 with maximum
                        // 1000 passes, while maximum 1001 is refused.
                        if (maximum / every > int64_t(kMaxCheckpoints)) {
                            d.error("check_every", "makes more than " +
                                                       std::to_string(kMaxCheckpoints) +
                                                       " checkpoints");
                        } else {
                            for (int64_t c = every; c < maximum; c += every)
                                out.checkpoints.push_back(c);
                            out.checkpoints.push_back(maximum);
                        }
                    }
                } else if (cn != nullptr) {
                    const toml::array* a = cn->as_array();
                    if (a == nullptr || a->empty() || a->size() > kMaxCheckpoints) {
                        d.error("checkpoints",
                                "must be a list of 1 to " + std::to_string(kMaxCheckpoints) +
                                    " trial counts",
                                cn);
                    } else {
                        for (const toml::node& c : *a) {
                            // Checking stops at the first bad element, so a list reports at most
                            // one problem. Values must rise strictly, so [100, 100] is refused.
                            if (!d.wholeOf("checkpoints", &c, v, 1, kMaxTrials)) break;
                            if (!out.checkpoints.empty() && v <= out.checkpoints.back()) {
                                d.error("checkpoints", "must rise", &c);
                                break;
                            }
                            out.checkpoints.push_back(v);
                        }
                    }
                    if (dt.get("maximum_trials") != nullptr)
                        d.error("maximum_trials",
                                "is the last checkpoint; give it only with check_every",
                                dt.get("maximum_trials"));
                    // Marks maximum_trials as seen so that unknown() does not report it a second
                    // time.
                    d.get("maximum_trials", false);
                }
            } else {
                d.error("kind", "'" + kind + "' is neither \"fixed\" nor \"sequential\"",
                        dt.get("kind"));
            }
        }
        // Runs even when kind is missing or wrong, so misspelt keys inside a design table are
        // still reported.
        d.unknown();
    }
    r.unknown();
    return errors->empty();
}

bool readProtocol(const std::string& path, Protocol& out, std::vector<std::string>* errors) {
    errors->clear();
    // Binary mode keeps the file's bytes unchanged, so the parser sees exactly what is on disk.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        errors->push_back("cannot be read");
        return false;
    }
    std::ostringstream s;
    s << in.rdbuf();
    // bad() catches a read failure that happens after the file opened.
    if (in.bad()) {
        errors->push_back("cannot be read");
        return false;
    }
    return parseProtocol(s.str(), out, errors);
}

}  // namespace aumi::eval::study
