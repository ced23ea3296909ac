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

// The dynamic loader's status when it cannot set the program up; the
// program's own code never ends so.
constexpr int not_loaded = 127;
constexpr int exhausted = 3;

// One run under `kb` KiB that quits at once, piped: its exit status, with
// what it wrote checked against it.
int piped_under(long kb) {
    SCOPED_TRACE("piped, " + std::to_string(kb) + " KiB");
    auto piped =
        run_piped(PECKSIM_BINARY, {.env = plain_locale, .input = "n0", .address_space_kb = kb});
    int status = exit_status(piped);
    if (status == exhausted) {
        EXPECT_EQ(piped.err, "pecksim: memory exhausted\n");
    } else if (status != not_loaded) {
        EXPECT_EQ(status, 1) << piped.status << ": " << piped.err;
        EXPECT_EQ(piped.err, "");
    }
    return status;
}

// The same on a terminal, the keys typed before it starts: the terminal is
// left as it was found, and the one line comes last and once.
int on_terminal_under(long kb) {
    SCOPED_TRACE("on a terminal, " + std::to_string(kb) + " KiB");
    pty_session pty(PECKSIM_BINARY, {.env = plain_locale,
                                     .errors_on_terminal = true,
                                     .address_space_kb = kb,
                                     .typed_ahead = "n0"});
    int status = pty.wait(60);
    EXPECT_TRUE(same_settings(pty.settings(), pty.found_settings()));
    auto shown = pty.rest();
    EXPECT_TRUE(WIFEXITED(status)) << "status " << status << ": " << shown;
    if (!WIFEXITED(status)) {
        return -1;
    }
    int code = WEXITSTATUS(status);
    if (code == exhausted) {
        const std::string line = "pecksim: memory exhausted\r\n";
        EXPECT_EQ(shown.find(line), shown.size() - line.size()) << shown;
    } else if (code != not_loaded) {
        EXPECT_EQ(code, 1) << shown;
    }
    return code;
}

// How many limits in a page-by-page scan end in `exhausted`: from well below
// the lowest limit the program loads under, to well above the highest at
// which memory still runs out. Where exactly that lies depends on the build
// and its libraries, so it is found, not assumed.
template <class Run> int exhausted_limits(Run run) {
    long loaded = 3000;
    while (loaded < 64000 && run(loaded) == not_loaded) {
        loaded += 64;
    }
    int seen = 0;
    for (long kb = loaded - 64; kb <= loaded + 1024; kb += 4) {
        seen += run(kb) == exhausted ? 1 : 0;
    }
    return seen;
}

// Below the lowest limit the program cannot even be loaded, and above the
// highest it runs to its quit key; in between memory runs out somewhere from
// the setting up of the streams to the threads.
TEST(Lost, MemoryThatRunsOutEndsWithOneLineAndStatusThree) {
    if (sanitized_build) {
        GTEST_SKIP() << "AddressSanitizer aborts where memory runs out";
    }
    if (under_emulator()) {
        GTEST_SKIP() << "the limit would hold the emulator, not the program";
    }
    EXPECT_GT(exhausted_limits(piped_under), 0) << "no limit piped ended with status 3";
    EXPECT_GT(exhausted_limits(on_terminal_under), 0)
        << "no limit on a terminal ended with status 3";
}

} // namespace
} // namespace pecksim::testing
