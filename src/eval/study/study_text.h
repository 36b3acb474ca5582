// The declared study in words: the protocol check (what it declares, its
// fingerprint, what its design does under chance and under an effect) and
// the confirmatory test's report, which marks every other figure as
// exploratory.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "eval/study/confirm.h"
#include "eval/study/design.h"
#include "eval/study/protocol.h"

namespace aumi::eval::study {

void writeProtocol(std::ostream& out, const Protocol& p);
void writeOperating(std::ostream& out, const Protocol& p, const std::vector<OperatingPoint>& ops);
void writeStudy(std::ostream& out, const Protocol& p, const StudyResult& r);
// The line that heads the usual report after the confirmatory test.
void writeExploratoryHeading(std::ostream& out);

}  // namespace aumi::eval::study
