// The built program on a pseudo-terminal: single keys, echo only for the word,
// and the terminal's settings the same after every ending as before.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <sys/wait.h>
#include <thread>

#include "support/process.hpp"
#include "transcript.hpp"

namespace pecksim::testing {
namespace {

// The terminal sends each newline as a carriage return and a newline, so expected text "a\n" has
// to be compared as "a\r\n".
std::string crlf(std::string text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

class Terminal : public ::testing::Test {
  protected:
    pty_session pty{PECKSIM_BINARY, {.env = {"LANG=C", "LC_ALL=C"}}};
    // Must stay declared after `pty`: members are initialized in order of declaration, and this
    // one reads from it.
    termios before = pty.found_settings();

    void quit_and_check_restored() {
        pty.send("0");
        pty.expect("pecks per second  = ");
        pty.expect("\r\n");
        // The settings are compared only after the program has ended, so that its last change to
        // them is already made.
        int status = pty.wait();
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_TRUE(same_settings(pty.settings(), before));
    }
};

TEST_F(Terminal, MenuKeysAnswerWithoutEnterAndAreNotEchoed) {
    pty.expect("(Y/N)\r\n");
    EXPECT_TRUE(becomes(pty, in_key_mode));
    pty.send("n");
    pty.expect(tty_menu_end);

    pty.send("2");
    auto shown = pty.expect(" pecks so far\r\n");
    EXPECT_EQ(shown.rfind("\r\n\r\n\r\n", 0), 0u) << shown;
    // The digits start at 6, after three "\r\n" pairs, and must run up to the 15 characters of "
    // pecks so far\r\n". For a count of 0 the text has 22 characters and the first non-digit is at
    // 7, which is 22 - 15.
    EXPECT_EQ(shown.find_first_not_of("0123456789", 6), shown.size() - 15) << shown;
    EXPECT_EQ(pty.expect(tty_menu_end), crlf(menu_text()));

    // A key without action, and one that arrives as three codes, bring only menus.
    pty.send("6");
    // `expect` returns everything since the last match, so an echoed "6" would make this
    // comparison fail.
    EXPECT_EQ(pty.expect(tty_menu_end), crlf(menu_text()));
    pty.send("\x1b[A");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pty.expect(tty_menu_end), crlf(menu_text()));
    }
    quit_and_check_restored();
}

TEST_F(Terminal, WordIsTypedWithEchoAndTheRestOfItsLineNeverActsAsKeys) {
    pty.expect("(Y/N)\r\n");
    pty.send("y");
    pty.expect("enter string to search for. \r\n");
    // The mode changes only after the prompt is out, so typing sooner could send the word while
    // echo is still off.
    ASSERT_TRUE(becomes(pty, in_line_mode));
    // "0" on the word's line stays with the stream: it must not quit.
    pty.send("zzzzzzzz 0\n");
    EXPECT_EQ(pty.expect("PECKING FOR:\r\n"), "zzzzzzzz 0\r\nPECKING FOR:\r\n");
    pty.expect("zzzzzzzz\r\n");
    pty.expect(tty_menu_end);
    EXPECT_TRUE(becomes(pty, in_key_mode));
    // Had the rest of the line reached the keys, a menu or the closing report would show up in
    // these 300 ms.
    EXPECT_EQ(pty.drain(300), "");
    pty.send("4");
    EXPECT_EQ(pty.expect(tty_menu_end), crlf("\n\n\nzzzzzzzz\n\n\n" + menu_text()));
    quit_and_check_restored();
}

TEST_F(Terminal, MatchWaitsForOneKeyAndRestoresTheTerminal) {
    pty.expect("(Y/N)\r\n");
    pty.send("Y");
    pty.expect("enter string to search for. \r\n");
    ASSERT_TRUE(becomes(pty, in_line_mode));
    pty.send("k\n");
    pty.expect("word matched in ");
    pty.expect("pecks per second  = ");
    pty.expect("\r\n");
    EXPECT_TRUE(becomes(pty, in_wait_mode));
    // With WNOHANG, 0 means that the child is still running.
    EXPECT_EQ(waitpid(pty.child(), nullptr, WNOHANG), 0) << "it must wait for a key";
    pty.send("x");
    int status = pty.wait();
    ASSERT_TRUE(WIFEXITED(status));
    // A match ends with status 0, whereas quitting with "0" gives 1.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(same_settings(pty.settings(), before));
}

TEST(TerminalMark, TriangleOnUtf8AndTheByteOtherwise) {
    struct {
        const char* locale;
        std::string mark;
    } cases[] = {{"C.UTF-8", "\u25BA"}, {"C", "\x10"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        pty_session pty(PECKSIM_BINARY, {.env = {std::string("LC_ALL=") + c.locale}});
        pty.expect("(Y/N)\r\n");
        pty.send("n");
        // Reads past the blank lines before the menu, so that the next `expect` returns the menu
        // alone and can be compared whole.
        pty.expect("\r\n\r\n\r\n");
        EXPECT_EQ(pty.expect(tty_menu_end), crlf(menu_text(c.mark)));
        pty.send("0");
        pty.expect("pecks per second  = ");
        pty.wait();
    }
}

} // namespace
} // namespace pecksim::testing
