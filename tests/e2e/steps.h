// Steps that several end-to-end tests take through the real program, with
// their checks.
#pragma once

#include <gtest/gtest.h>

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

}  // namespace e2e
