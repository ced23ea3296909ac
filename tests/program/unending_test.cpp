// Runs that nothing but a signal can end: the target is never typed from the
// run's start and no key can come. Once the run has repeated itself, pecking
// on could change nothing, so it sleeps until the signal comes; where a key
// can still come, or the match is only far away, it pecks on.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/process.hpp"
#include "support/process_state.hpp"
#include "support/pty_quit.hpp"
#include "transcript.hpp"

namespace pecksim::testing {
namespace {

const std::vector<std::string> plain_locale = {"LANG=C", "LC_ALL=C"};
const std::vector<std::string> fixed_clock = {"LANG=C", "LC_ALL=C", "PECKSIM_TEST_CLOCK=1000000"};

std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        out += c == '\n' ? "\r\n" : std::string(1, c);
    }
    return out;
}

std::string announcement(const std::string& target) {
    return "PECKING FOR:\n" + target + "\n\n\n" + menu_text();
}

struct never_typed {
    const char* name;
    const char* binary;
    launch how;
    std::string shown; // all it writes, as written to a file
};

class Unending : public ::testing::Test {
  protected:
    std::string path = "/tmp/pecksim-unending-XXXXXX";
    void SetUp() override {
        int fd = mkstemp(path.data());
        ASSERT_GE(fd, 0);
        close(fd);
    }
    void TearDown() override { std::remove(path.c_str()); }
    std::string written() const {
        std::ifstream file(path, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
};

TEST_F(Unending, ARunThatNothingCanEndSleepsUntilASignalEndsIt) {
    const never_typed cases[] = {
        // As a user first meets it: the prayer, which no start ever types, and
        // input that ends at once; it repeats after eleven cycles of the codes.
        {"the prayer, input from /dev/null, output on the terminal",
         PECKSIM_BINARY,
         {.env = plain_locale, .input_file = "/dev/null"},
         opening + announcement(std::string(prayer_text))},
        // pecksim-odds --at 1000000 zzzzzzz: it occurs nowhere in the cycle. A
        // 7-letter run repeats after one cycle of 2^31 draws.
        {"a word never typed, input from a pipe, output to a file",
         PECKSIM_FIXED_CLOCK_BINARY,
         {.env = fixed_clock,
          .out = launch::output::file,
          .out_file = path,
          .input = "y\nzzzzzzz\n"},
         opening + std::string(word_prompt) + announcement("zzzzzzz") + menu_text()},
        // Alone on the main thread, which finds the end of input by itself.
        {"the same, without threads",
         PECKSIM_FIXED_CLOCK_BINARY,
         {.env = fixed_clock,
          .out = launch::output::file,
          .out_file = path,
          .input = "y\nzzzzzzz\n",
          .threads_refused = true},
         opening + std::string(word_prompt) + announcement("zzzzzzz") + menu_text()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.how.threads_refused && !threads_can_be_refused()) {
            continue; // no seccomp filter here, or an emulator that needs threads of its own
        }
        pty_session pty(c.binary, c.how);
        std::string on_terminal;
        if (c.how.out == launch::output::read) {
            on_terminal = pty.expect(crlf(c.shown));
        }
        ASSERT_TRUE(becomes_idle(pty.child())) << "it pecks on";
        kill(pty.child(), SIGTERM);
        int status = pty.wait();
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), SIGTERM);
        EXPECT_TRUE(same_settings(pty.settings(), pty.found_settings()));
        if (c.how.out == launch::output::read) {
            EXPECT_EQ(on_terminal + pty.drain(100), crlf(c.shown));
        } else {
            EXPECT_EQ(written(), c.shown);
        }
    }
}

TEST_F(Unending, AMatchManyCyclesAwayIsStillPeckedTo) {
    // pecksim-odds --at 1000000 banana: after 9,629,837,602 counted pecks and
    // 12,874,358,186 draws, in the sixth of the seven cycles after which a
    // 6-letter run repeats. A run that took one cycle for its whole period
    // would sleep before it.
    auto run = run_piped(PECKSIM_FIXED_CLOCK_BINARY, {.env = fixed_clock, .input = "y\nbanana\n"});
    EXPECT_NE(run.out.find(menu_text() + "word matched in 9629837602 trys.\n0 seconds\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(exit_status(run), 0);
}

std::uint64_t pecks_so_far(pty_session& pty) {
    pty.send("2");
    auto shown = pty.expect(" pecks so far\r\n");
    pty.expect(tty_menu_end);
    return std::stoull(shown.substr(shown.find_first_of("0123456789")));
}

TEST_F(Unending, KeysFromTheTerminalStillAnswerOnceTheRunHasRepeated) {
    pty_session pty(PECKSIM_FIXED_CLOCK_BINARY, {.env = fixed_clock});
    pty.expect("(Y/N)\r\n");
    ASSERT_TRUE(becomes(pty, in_key_mode));
    pty.send("y");
    pty.expect("enter string to search for. \r\n");
    ASSERT_TRUE(becomes(pty, in_line_mode));
    pty.send("zzzzzzz\n");
    pty.expect(tty_menu_end);
    // Past the counted pecks of one cycle of the codes, the whole period of a
    // 7-letter run: keys can still come, so it pecks on.
    constexpr std::uint64_t counted_in_a_cycle = 1'606'287'360;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(600);
    auto count = pecks_so_far(pty);
    while (count <= counted_in_a_cycle && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        count = pecks_so_far(pty);
    }
    ASSERT_GT(count, counted_in_a_cycle);
    // The count keeps growing, so it does not sleep.
    const auto later = std::chrono::steady_clock::now() + std::chrono::seconds(600);
    auto next = pecks_so_far(pty);
    while (next == count && std::chrono::steady_clock::now() < later) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        next = pecks_so_far(pty);
    }
    EXPECT_GT(next, count);
    quit_and_expect_restored(pty);
}

} // namespace
} // namespace pecksim::testing
