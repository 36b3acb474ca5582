/*
 * Carries out aumi-eval's declared-study commands: each loads what it needs, writes its report to
 * out and its problems to err, and returns the exit status. The protocol check and the
 * confirmatory test both start from loadProtocol, which prints every parse error. The confirmatory
 * test then screens each data file as a trial record by its 16-byte SQLite header, reads its
 * participant, refuses repeated record ids, and runs the study only when every file was usable.
 * The seal check parses all codes first, then reports each record's chain in turn.
 */
#include "eval/study/study_run.h"

#include <filesystem>
#include <fstream>
#include <map>

#include "backends/record/record_rows.h"
#include "eval/judge/record.h"
#include "eval/judge/textwrap.h"
#include "eval/read/printable.h"
#include "eval/study/confirm.h"
#include "eval/study/design.h"
#include "eval/study/protocol.h"
#include "eval/study/study_text.h"

namespace aumi::eval::study {

namespace {

// Prints each error prefixed with the file's name; the closing "not a valid protocol" line is left
// out when the single error is the unreadable file, since nothing was parsed then.
bool loadProtocol(const std::string& file, Protocol& p, std::ostream& err) {
    std::vector<std::string> errors;
    if (readProtocol(file, p, &errors)) return true;
    for (const std::string& e : errors)
        err << "aumi-eval: " << printable(file) << ": " << printable(e) << "\n";
    if (errors.size() > 1 || errors.front() != "cannot be read")
        err << "aumi-eval: " << printable(file) << ": not a valid protocol\n";
    return false;
}

// True only for a regular file whose first 16 bytes can all be read and pass isSqliteHeader; a
// shorter file, a directory or a missing path gives false, and the error_code overload of
// is_regular_file does not throw.
bool isRecordFile(const std::string& name) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(name, ec)) return false;
    std::ifstream in(name, std::ios::binary);
    char head[16] = {};
    in.read(head, sizeof head);
    return in.gcount() == sizeof head && isSqliteHeader(std::string_view(head, sizeof head));
}

}  // namespace

int checkProtocol(const std::string& file, std::ostream& out, std::ostream& err) {
    Protocol p;
    if (!loadProtocol(file, p, err)) return 1;
    writeProtocol(out, p);
    out << "Fingerprint (SHA-256, to be registered before the first trial):\n  " << fingerprint(p)
        << "\n";
    // The operating characteristics come from a simulation at the rates simulatedRates gives for
    // the hypothesis's side, with a set number of studies and a set seed, so one protocol prints
    // the same figures each time.
    writeOperating(
        out, p,
        operatingCharacteristics(p, simulatedRates(p.side), kSimulatedStudies, kSimulationSeed));
    return 0;
}

int confirm(const std::string& file, const std::vector<std::string>& data, std::ostream& out,
            std::ostream& err) {
    Protocol p;
    if (!loadProtocol(file, p, err)) return 1;
    std::vector<Participant> participants;
    std::map<std::string, std::string> seen;  // record id, file
    bool ok = true;
    // Every file is checked even after one fails, so a single call lists every problem; ok stays
    // true only while none has failed.
    for (const std::string& name : data) {
        if (!isRecordFile(name)) {
            err << "aumi-eval: " << printable(name)
                << ": not a trial record; a declared study reads trial records (AUMI.DB) only, "
                   "since a printout cannot show the order in which its runs were played\n";
            ok = false;
            continue;
        }
        Participant q;
        std::string why;
        if (!readParticipant(p, name, q, &why)) {
            err << "aumi-eval: " << printable(name) << ": " << printable(why) << "\n";
            ok = false;
            continue;
        }
        q.name = printable(name);
        // Copies of one record (by the identifier made with it) would count
        // one participant's trials twice.
        if (!q.recordId.empty()) {
            // emplace keeps the first file seen for an id, so a later file with the same id is
            // reported against that first file's name.
            auto [it, fresh] = seen.emplace(q.recordId, q.name);
            if (!fresh) {
                err << "aumi-eval: " << q.name << ": a copy of the record " << it->second
                    << " (the same record id); give each participant's record once\n";
                ok = false;
                continue;
            }
        }
        participants.push_back(std::move(q));
    }
    // One unusable file stops the whole test, so the result is never computed on only part of the
    // participants.
    if (!ok) {
        err << "aumi-eval: the confirmatory test is made only on every participant's record; "
               "nothing was tested\n";
        return 1;
    }
    // The study is run only here, after every file was accepted; the exploratory heading closes
    // the output so the caller's report follows under it.
    writeStudy(out, p, runStudy(p, std::move(participants)));
    writeExploratoryHeading(out);
    return 0;
}

int checkSeals(const std::vector<std::string>& codes, const std::vector<std::string>& files,
               std::ostream& out, std::ostream& err) {
    std::vector<platform::seal::Code> parsed;
    // All codes are parsed before any record is opened; one bad code ends the command with status
    // 2 and no record output.
    for (const std::string& c : codes) {
        auto code = platform::seal::parseCode(c);
        if (!code) {
            err << "aumi-eval: --seal " << printable(c)
                << ": not a seal code (trials, then 16 hex digits: 240-9F3A-C21B-77D0-5E11)\n";
            return 2;
        }
        parsed.push_back(*code);
    }
    // rc becomes 1 for an unreadable record, a missing seal, a broken chain or a code not found,
    // but the loop goes on so every file is reported.
    int rc = 0;
    for (const std::string& name : files) {
        platform::SealCheck s;
        std::string why;
        const std::string shown = printable(name);
        // isRecordFile is tried first, so checkSeal only sees files with a SQLite header; when
        // that first test fails why stays empty and the generic message is shown.
        if (!isRecordFile(name) || !platform::checkSeal(name, parsed, s, &why)) {
            err << "aumi-eval: " << shown << ": "
                << (why.empty() ? "not a trial record" : printable(why)) << "\n";
            rc = 1;
            continue;
        }
        out << shown << ": " << s.trials << " trial" << (s.trials == 1 ? "" : "s") << "\n";
        // chainFromRun 0 marks a record without any seal; nothing further can be checked for it.
        if (s.meta.chainFromRun == 0) {
            paragraph(out, "  ",
                      "It has no seal: a record of the first schema, sealed from the next user "
                      "run on. No code can be checked.",
                      "    ");
            rc = 1;
            continue;
        }
        // A chain that began after run 1 covers the earlier trials only as they stood when it
        // began.
        if (s.meta.chainFromRun > 1)
            paragraph(out, "  ",
                      "Its seal began at run " + std::to_string(s.meta.chainFromRun) + " (" +
                          printable(s.meta.chainStart) + ", when the record was upgraded): its " +
                          std::to_string(s.unsealedTrials) +
                          " earlier trials are in the chain only as they stood at that moment.",
                      "    ");
        out << "  The seal now reads " << platform::seal::codeText(s.trials, s.head) << "\n";
        if (s.storedWhole) {
            paragraph(out, "  ",
                      "The stored chain is whole: each row's link follows from the row and the "
                      "link before it.",
                      "    ");
        } else {
            paragraph(out, "  ",
                      "The stored chain BREAKS at " + s.breakAt +
                          ": that row, or one just before it, was changed, removed or put in "
                          "after it was written.",
                      "    ");
            rc = 1;
        }
        // Each code given is reported for every record; any code not found makes the status 1.
        for (const platform::SealCheck::CodeCheck& c : s.codes) {
            std::string line = "Code " + c.text;
            if (c.found) {
                line += ": on the chain; no trial up to trial " + std::to_string(c.code.trials) +
                        " was changed, removed or added since it was sent.";
            } else {
                rc = 1;
                line += ": NOT on the chain";
                // A code naming more trials than the record holds cannot lie on its chain, and the
                // record's count is shown beside it.
                if (c.code.trials > s.trials)
                    line += " (the record holds only " + std::to_string(s.trials) + " trials)";
                // doubtFrom above doubtTo means no range of trials was narrowed down, so none is
                // named.
                if (c.doubtFrom <= c.doubtTo)
                    line += "; trials " + std::to_string(c.doubtFrom) + " to " +
                            std::to_string(c.doubtTo) + " (" + c.doubtRows + ") are in doubt";
                line += ".";
            }
            paragraph(out, "  ", line, "    ");
        }
    }
    return rc;
}

}  // namespace aumi::eval::study
