// The confirmatory test of a declared study: from each participant's trial
// record exactly the data the protocol declares (the first runs of its
// mode and trials count, in the order they were played, broken-off runs with
// the trials they have), and the declared test made on them once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "eval/study/design.h"
#include "eval/study/protocol.h"

namespace aumi::eval::study {

// A run of a participant's record as the study sees it.
struct StudyRun {
    int64_t id = 0;
    std::string started;
    int64_t startedMs = -1;  // -1: the start cannot be read
    std::string mode;        // "ESP" or "PK" (as recorded)
    int64_t trials = 0;      // the run's trials count
    std::string outcome;
    int64_t done = 0;  // trials recorded
    int64_t hits = 0;
    std::vector<int64_t> ms;    // each recorded trial's milliseconds since the start
    std::vector<bool> hitList;  // and whether it hit
    bool broken() const { return done < trials; }
};

struct Participant {
    std::string name;                // the record's file
    std::string recordId;            // the record's own identifier, "" when it has none
    std::vector<StudyRun> declared;  // the first declared runs, in order
    std::vector<StudyRun> beyond;    // of the declared kind, after them
    std::vector<StudyRun> outside;   // of another mode or trials count
    int64_t trials = 0, hits = 0;    // of the declared runs
    bool incomplete = false;
};

// The runs of one record sorted into the three lists.
Participant selectRuns(const Protocol& p, std::string name, std::vector<StudyRun> runs);

// Reads a participant's runs from a trial record; false with the reason.
bool readParticipant(const Protocol& p, const std::string& path, Participant& out,
                     std::string* why);

// Declared trials after a sequential study stopped, by participant.
struct Unused {
    std::string participant;
    int64_t trials = 0;
    int64_t firstRun = 0, firstTrial = 0;  // the first of them
};

struct StudyResult {
    std::vector<Participant> participants;
    int64_t trials = 0, hits = 0;  // every declared trial
    // Fixed design.
    FixedResult fixed;
    // Sequential design: each checkpoint reached, the decision at the last
    // one (kContinue while the study has not stopped), the trials used and
    // those after the stop.
    std::vector<Checkpoint> checkpoints;
    Decision decision = Decision::kContinue;
    int64_t used = 0;
    std::vector<Unused> unused;
};

// The declared test over the participants' declared runs.
StudyResult runStudy(const Protocol& p, std::vector<Participant> participants);

}  // namespace aumi::eval::study
