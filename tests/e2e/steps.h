// Steps that several end-to-end tests take through the real program, with
// their checks.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <utility>

#include "e2e/harness.h"

namespace e2e {

// From a user run's closing prompt: Space back to the AUMI menu, then Esc
// twice through the Exit menu; the program ends with status 0.
inline void endProgram(Terminal& t) {
    t.space();
    ASSERT_TRUE(t.waitFor([](const Terminal& s) { return menuCurrent(s, 1); })) << t.dump();
    t.esc();
    t.esc();
    EXPECT_EQ(t.waitExit(), 0) << t.dump();
}

// A tool's output (standard output and error) and exit status for its
// arguments.
inline std::pair<std::string, int> runTool(const std::string& bin, const std::string& args) {
    std::string out;
    FILE* p = ::popen((bin + " " + args + " 2>&1").c_str(), "r");
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    int status = ::pclose(p);
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

inline std::pair<std::string, int> aumiInit(const std::string& args) {
    return runTool(AUMI_INIT_BIN, args);
}

}  // namespace e2e
