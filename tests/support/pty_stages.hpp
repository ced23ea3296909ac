#pragma once

#include <gtest/gtest.h>

#include "support/process.hpp"

namespace pecksim::testing {

// Where a run on a terminal stands: at its question, reading its word,
// pecking, or after a match.
enum class stage { question, word, pecking, matched };

// Brings a fresh run to `at`, in the mode the program waits in there.
inline void reach(pty_session& pty, stage at) {
    pty.expect("(Y/N)\r\n");
    ASSERT_TRUE(becomes(pty, in_wait_mode));
    if (at == stage::pecking) {
        pty.send("n");
        pty.expect(tty_menu_end);
        ASSERT_TRUE(becomes(pty, in_key_mode));
    } else if (at == stage::word || at == stage::matched) {
        pty.send("y");
        pty.expect("enter string to search for. \r\n");
        ASSERT_TRUE(becomes(pty, in_line_mode));
        pty.send(at == stage::word ? "ab" : "k\n");
        if (at == stage::matched) {
            pty.expect("pecks per second  = ");
            pty.expect("\r\n");
            ASSERT_TRUE(becomes(pty, in_wait_mode));
        }
    }
}

} // namespace pecksim::testing
