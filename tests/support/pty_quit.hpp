#pragma once

// The quit key on a run at its menu, and the ending every such run must have.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "support/process.hpp"

namespace pecksim::testing {

inline void quit_and_expect_restored(pty_session& pty) {
    pty.send("0");
    pty.expect("pecks per second  = ");
    int status = pty.wait();
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_TRUE(same_settings(pty.settings(), pty.found_settings()));
}

} // namespace pecksim::testing
