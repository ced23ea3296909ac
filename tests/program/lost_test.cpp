// Endings forced on the program from outside: a terminal that hangs up, with
// SIGHUP ignored or not, and an address space too small for it. It ends as a
// hang-up ends a program, or says that memory ran out, and never leaves the
// terminal it still has in its own mode.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "support/expected_text.hpp"
#include "support/process.hpp"
#include "support/pty_quit.hpp"
#include "support/pty_stages.hpp"
#include "support/sanitizers.hpp"

namespace pecksim::testing {
namespace {

constexpr bool address_sanitizer = sanitized_build;

const std::vector<std::string> plain_locale = {"LANG=C", "LC_ALL=C"};

TEST(Lost, ATerminalThatHangsUpEndsTheRunAsAHangUpDoes) {
    struct hang_up {
        const char* name;
        stage at;
        std::vector<int> ignored;
        bool threads_refused = false; // the main thread looks at the terminal itself
    };
    const hang_up cases[] = {
        {"at the question, SIGHUP ignored", stage::question, {SIGHUP}},
        {"while the word is typed, SIGHUP ignored", stage::word, {SIGHUP}},
        {"while pecking, SIGHUP ignored", stage::pecking, {SIGHUP}},
        {"while pecking without threads, SIGHUP ignored", stage::pecking, {SIGHUP}, true},
        {"in the wait after a match, SIGHUP ignored", stage::matched, {SIGHUP}},
        {"while pecking", stage::pecking, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.threads_refused && !threads_can_be_refused()) {
            continue; // no seccomp filter here, or an emulator that needs threads of its own
        }
        pty_session pty(
            PECKSIM_BINARY,
            {.env = plain_locale, .ignored = c.ignored, .threads_refused = c.threads_refused});
        reach(pty, c.at);
        pty.hang_up();
        int status = pty.wait(60);
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), SIGHUP);
    }
}

// The terminal reads as ended there too, but it is still there: the word is
// left untyped, and the keys answer.
TEST(Lost, CtrlDAtTheWordPromptIsNoHangUp) {
    pty_session pty(PECKSIM_BINARY, {.env = plain_locale, .ignored = {SIGHUP}});
    reach(pty, stage::question);
    pty.send("y");
    pty.expect("enter string to search for. \r\n");
    ASSERT_TRUE(becomes(pty, in_line_mode));
    pty.send("\x04");
    pty.expect("PECKING FOR:\r\n" + std::string(prayer_text) + "\r\n");
    pty.expect(tty_menu_end);
    pty.send("2");
    pty.expect(" pecks so far\r\n");
    pty.expect(tty_menu_end);
    quit_and_expect_restored(pty);
}

// Each limit runs out at another place, from the setting up of the streams
// to the threads; below the lowest the program cannot even be loaded, and
// above the highest it runs to its quit key.
TEST(Lost, MemoryThatRunsOutEndsWithOneLineAndStatusThree) {
    if (address_sanitizer) {
        GTEST_SKIP() << "AddressSanitizer aborts where memory runs out";
    }
    if (under_emulator()) {
        GTEST_SKIP() << "the limit would hold the emulator, not the program";
    }
    // The dynamic loader's status when it cannot set the program up; the
    // program's own code never ends so.
    constexpr int not_loaded = 127;
    for (long kb = 4000; kb <= 16000; kb += 50) {
        SCOPED_TRACE(std::to_string(kb) + " KiB");
        auto piped =
            run_piped(PECKSIM_BINARY, {.env = plain_locale, .input = "n0", .address_space_kb = kb});
        if (exit_status(piped) == not_loaded) {
            continue;
        }
        if (exit_status(piped) == 3) {
            EXPECT_EQ(piped.err, "pecksim: memory exhausted\n");
        } else {
            EXPECT_EQ(exit_status(piped), 1) << piped.status << ": " << piped.err;
            EXPECT_EQ(piped.err, "");
        }

        pty_session pty(PECKSIM_BINARY,
                        {.env = plain_locale, .errors_on_terminal = true, .address_space_kb = kb});
        pty.send("n0"); // typed ahead: the keys wait for it
        int status = pty.wait(60);
        EXPECT_TRUE(same_settings(pty.settings(), pty.found_settings()));
        auto shown = pty.rest();
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status << ": " << shown;
        if (WEXITSTATUS(status) == not_loaded) {
            continue;
        }
        if (WEXITSTATUS(status) == 3) {
            // After the echo of the keys typed ahead, and whatever it wrote before.
            const std::string line = "pecksim: memory exhausted\r\n";
            EXPECT_EQ(shown.find(line), shown.size() - line.size()) << shown;
        } else {
            EXPECT_EQ(WEXITSTATUS(status), 1) << shown;
        }
    }
}

} // namespace
} // namespace pecksim::testing
