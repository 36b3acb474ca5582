// aumi-eval's declared-study commands, each to the end of its output: the
// protocol check, the confirmatory test (the caller adds the exploratory
// report after it) and the seal check. Each returns the exit status.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace aumi::eval::study {

// aumi-eval --protocol FILE: the protocol in words, its fingerprint and
// its operating characteristics. 0, or 1 when it cannot be read or is not a
// valid protocol.
int checkProtocol(const std::string& file, std::ostream& out, std::ostream& err);

// aumi-eval --protocol FILE DATA...: the confirmatory test on the trial
// records given, ended by the heading of the exploratory report that
// follows it. Printouts are refused (they cannot show the order of their
// runs). 0 when the test was made, 1 when any file or the protocol could not
// be used (nothing is tested then).
int confirm(const std::string& file, const std::vector<std::string>& data, std::ostream& out,
            std::ostream& err);

// aumi-eval --seal CODE... RECORD: whether the record's chain passes through
// each code. 0 when it does and the stored chain is whole, 1 when not or
// when the record cannot be read, 2 for a code that is not a code.
int checkSeals(const std::vector<std::string>& codes, const std::vector<std::string>& files,
               std::ostream& out, std::ostream& err);

}  // namespace aumi::eval::study
