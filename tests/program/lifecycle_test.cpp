// However the program ends, the terminal is left as it was found, and the
// process ends the way its ending says: an exit status, or the signal.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>

#include "support/process.hpp"
#include "transcript.hpp"

namespace pecksim::testing {
namespace {

// Runs the program on a pseudo-terminal and plays the user: a test waits for shown text, types
// keys or sends a signal, then checks the wait status and the terminal's settings. Text is
// consumed in order, so a helper that sends a key also reads through the menu behind it, and the
// next wait cannot match old output. Settings are compared with those found at the start once the
// process has ended or stopped, as until then the program's own mode may be in force.
const std::vector<std::string> plain_locale = {"LANG=C", "LC_ALL=C"};

// The assertion comes first because WTERMSIG means nothing for a process that exited. It leaves
// this helper alone; the calling test runs on.
void expect_ended_by(int status, int sig) {
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), sig);
}

void expect_exit(int status, int code) {
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), code);
}

// Needs the program to be reading single keys. The number starts at the first digit shown, so an
// echoed "2" would be taken for the count; text with no digit makes substr throw.
std::uint64_t pecks_so_far(pty_session& pty) {
    pty.send("2");
    auto shown = pty.expect(" pecks so far\r\n");
    pty.expect(tty_menu_end);
    return std::stoull(shown.substr(shown.find_first_of("0123456789")));
}

// The count key '2' shows once it differs from `before`. A key may come before
// the program has pecked at all since the last one, on a loaded or emulated
// machine even a while later, so it asks again, a little later each time.
std::uint64_t count_after(pty_session& pty, std::uint64_t before) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto pause = std::chrono::milliseconds(10);
    auto now = pecks_so_far(pty);
    // Leaves on a change in either direction, so a count that fell, say from 4294967290 to 5, is
    // handed back for the caller's comparison to fail on. At the deadline the unchanged count is
    // returned, which fails there too instead of hanging.
    while (now == before && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(pause);
        // Waits 10, 20, 40, 80, 160 and 320 ms, then 500 ms from there on.
        pause = std::min(pause * 2, std::chrono::milliseconds(500));
        now = pecks_so_far(pty);
    }
    return now;
}

enum class stage { question, word, pecking };

struct ending {
    const char* name;
    stage at;
    const char* keys; // typed, or null to send `sig` from outside
    // Also the signal the process must end by, when keys are typed too: "\x03" goes with SIGINT.
    int sig;
};

// Brings a fresh run to `at`.
void reach(pty_session& pty, stage at) {
    pty.expect("(Y/N)\r\n");
    // The prompt alone does not show that the terminal's mode is set, so the mode is waited for as
    // well.
    ASSERT_TRUE(becomes(pty, in_key_mode));
    if (at == stage::word) {
        pty.send("y");
        pty.expect("enter string to search for. \r\n");
        ASSERT_TRUE(becomes(pty, in_line_mode));
        // No newline follows, so the word stays unfinished, and its echo shows that the terminal
        // has taken it.
        pty.send("ab");
        pty.expect("ab");
    } else if (at == stage::pecking) {
        pty.send("n");
        pty.expect(tty_menu_end);
        ASSERT_TRUE(becomes(pty, in_key_mode));
    }
}

TEST(Lifecycle, SignalsRestoreTheTerminalAndTakeTheirDefaultAction) {
    const ending cases[] = {
        {"Ctrl-C while pecking", stage::pecking, "\x03", SIGINT},
        {"Ctrl-\\ while pecking", stage::pecking, "\x1c", SIGQUIT},
        {"Ctrl-C while typing the word", stage::word, "\x03", SIGINT},
        {"SIGTERM while pecking", stage::pecking, nullptr, SIGTERM},
        {"SIGHUP while pecking", stage::pecking, nullptr, SIGHUP},
        {"SIGQUIT while pecking", stage::pecking, nullptr, SIGQUIT},
        {"SIGTERM at the question", stage::question, nullptr, SIGTERM},
        {"SIGINT at the question", stage::question, nullptr, SIGINT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pty_session pty(PECKSIM_BINARY, {.env = plain_locale});
        auto before = pty.found_settings();
        reach(pty, c.at);
        if (c.keys != nullptr) {
            pty.send(c.keys);
        } else {
            kill(pty.child(), c.sig);
        }
        expect_ended_by(pty.wait(), c.sig);
        EXPECT_TRUE(same_settings(pty.settings(), before));
        // A run ended with the quit key prints this line, so its absence tells the two endings
        // apart.
        EXPECT_EQ(pty.drain(100).find("pecks per second"), std::string::npos)
            << "a break prints no report";
    }
}

TEST(Lifecycle, CtrlCIsAKeyWhileTheProgramWaitsForOne) {
    pty_session pty(PECKSIM_BINARY, {.env = plain_locale});
    auto before = pty.found_settings();
    pty.expect("(Y/N)\r\n");
    ASSERT_TRUE(becomes(pty, in_wait_mode));
    pty.send("\x03"); // not yes
    pty.expect(std::string("PECKING FOR:\r\n") + default_target + "\r\n");
    pty.expect(tty_menu_end);
    // The quit key ends the run with status 1, where a found match ends it with 0.
    pty.send("0");
    pty.expect("pecks per second  = ");
    expect_exit(pty.wait(), 1);
    EXPECT_TRUE(same_settings(pty.settings(), before));
}

TEST(Lifecycle, CtrlCEndsTheWaitAfterAMatch) {
    pty_session pty(PECKSIM_BINARY, {.env = plain_locale});
    auto before = pty.found_settings();
    pty.expect("(Y/N)\r\n");
    pty.send("y");
    pty.expect("enter string to search for. \r\n");
    ASSERT_TRUE(becomes(pty, in_line_mode));
    // A one-letter word is matched soon, which keeps the run short.
    pty.send("k\n");
    pty.expect("pecks per second  = ");
    pty.expect("\r\n");
    ASSERT_TRUE(becomes(pty, in_wait_mode));
    pty.send("\x03");
    expect_exit(pty.wait(), 0);
    EXPECT_TRUE(same_settings(pty.settings(), before));
}

TEST(Lifecycle, SuspendedWithCtrlZAndContinuedItCarriesOn) {
    // Without job control the process group would be orphaned and the kernel would discard the
    // stop.
    pty_session pty(PECKSIM_BINARY, {.env = plain_locale, .job_control = true});
    auto before = pty.found_settings();
    reach(pty, stage::pecking);
    auto first = pecks_so_far(pty);

    pty.send("\x1a");
    EXPECT_EQ(pty.wait_stopped(), SIGTSTP);
    EXPECT_TRUE(same_settings(pty.settings(), before)) << "the shell gets its terminal back";

    pty.resume();
    ASSERT_TRUE(becomes(pty, in_key_mode));
    // Compared with the count from before the stop, so a count begun afresh does not pass unless
    // it has already overtaken the old one.
    EXPECT_GT(count_after(pty, first), first);

    pty.send("0");
    pty.expect("pecks per second  = ");
    expect_exit(pty.wait(), 1);
    EXPECT_TRUE(same_settings(pty.settings(), before));
}

TEST(Lifecycle, TheCountGrowsFromKeyToKeyWhilePeckingOnEveryCore) {
    // Keys a moment apart: on a fast machine the count passes 2^32 between
    // some of them, and must still only grow.
    pty_session pty(PECKSIM_BINARY, {.env = plain_locale});
    reach(pty, stage::pecking);
    auto last = pecks_so_far(pty);
    for (int key = 0; key < 6; ++key) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        auto now = count_after(pty, last);
        EXPECT_GT(now, last) << "key " << key;
        last = now;
    }
    pty.send("0");
    pty.expect("pecks per second  = ");
    expect_exit(pty.wait(), 1);
}

TEST(Lifecycle, ClosedOutputIsSkippedAndKeysStillAnswer) {
    pty_session pty(PECKSIM_BINARY, {.env = plain_locale, .out = launch::output::closed_pipe});
    auto before = pty.found_settings();
    // With no output to read, the change of mode is the one sign that the program is ready for
    // keys. Exit status 1 below also shows that SIGPIPE did not end it.
    ASSERT_TRUE(becomes(pty, in_key_mode));
    pty.send("n");
    pty.send("2");
    pty.send("0");
    expect_exit(pty.wait(), 1);
    EXPECT_TRUE(same_settings(pty.settings(), before));
}

TEST(Lifecycle, KeysFromTheTerminalOutputToAFile) {
    // A writable array, as mkstemp puts the chosen name in place of the X's.
    char path[] = "/tmp/pecksim-out-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        pty_session pty(PECKSIM_BINARY,
                        {.env = {"LC_ALL=C.UTF-8"}, .out = launch::output::file, .out_file = path});
        auto before = pty.found_settings();
        ASSERT_TRUE(becomes(pty, in_key_mode));
        pty.send("n");
        pty.send("0");
        expect_exit(pty.wait(), 1);
        EXPECT_TRUE(same_settings(pty.settings(), before));
    }
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    std::remove(path);
    // Not a terminal: plain newlines, and the byte itself before each entry.
    auto head = opening + "PECKING FOR:\n" + default_target + "\n\n\n" + menu_text();
    // Searching backwards from position 0 tests for a prefix without scanning the rest.
    EXPECT_EQ(text.str().rfind(head, 0), 0u) << text.str();
    EXPECT_NE(text.str().find("\nsearch word length = 208\npecks per second  = "),
              std::string::npos);
}

TEST(Lifecycle, KeysFromAPipeOutputToTheTerminal) {
    pty_session pty(PECKSIM_BINARY, {.env = plain_locale, .input = "n0"});
    auto before = pty.found_settings();
    // Piped keys are not echoed, so the answer's text follows the question's line directly.
    pty.expect("(Y/N)\r\nPECKING FOR:\r\n");
    pty.expect(tty_menu_end);
    pty.expect("pecks per second  = ");
    expect_exit(pty.wait(), 1);
    EXPECT_TRUE(same_settings(pty.settings(), before));
}

} // namespace
} // namespace pecksim::testing
