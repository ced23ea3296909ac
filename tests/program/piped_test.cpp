// The built program with redirected input: keys and the word share one stream.
#include <gtest/gtest.h>

#include <string>

#include "support/process.hpp"
#include "transcript.hpp"

namespace pecksim::testing {
namespace {

constexpr std::int32_t at = 1000000;
const std::vector<std::string> fixed_clock = {"PECKSIM_TEST_CLOCK=1000000"};

program_result run_fixed(const char* input) {
    return run_piped(PECKSIM_FIXED_CLOCK_BINARY, {.env = fixed_clock, .input = input});
}

std::string default_announcement() {
    return std::string("PECKING FOR:\n") + default_target + "\n\n\n";
}

TEST(Piped, QuitAfterWordLeavesTheRestOfTheLineToTheKeys) {
    // The newline that ended the word is a key with no action, then '0' quits.
    auto run = run_fixed("y\nab\n0");
    std::string expected = opening + "enter string to search for. \n" + "PECKING FOR:\nab\n\n\n" +
                           menu_text() + menu_text() + report(at, at, 0, 2, 0);
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(exit_status(run), 1);
}

TEST(Piped, MatchReportsTheExactCountAndEndsAtTheEndOfInput) {
    auto run = run_fixed("y\nk\n");
    auto pecks = pecks_to_match(at, "k");
    std::string expected = opening + "enter string to search for. \n" + "PECKING FOR:\nk\n\n\n" +
                           menu_text() + menu_text() + "word matched in " + std::to_string(pecks) +
                           " trys.\n0 seconds\n" + report(at, at, pecks, 1, pecks);
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(exit_status(run), 0);
}

TEST(Piped, MenuKeysAnswerInOrder) {
    auto run = run_fixed("n1234560");
    std::string expected =
        opening + default_announcement() + menu_text() + "\n\nrunning for 0 seconds.\n" +
        menu_text() + "\n\n\n0 pecks so far\n" + menu_text() +
        "\n\n\ncurrent random word = \n\n\n\n" + menu_text() + "\n\n\n" + default_target +
        "\n\n\n" + menu_text() + "\n\n\npecksim has been running for 0 seconds.\n" +
        report(at, at, 0, 208, 0) + "\n\n" + menu_text() + menu_text() + report(at, at, 0, 208, 0);
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(exit_status(run), 1);
}

TEST(Piped, AnswersOtherThanYesKeepTheDefaultTarget) {
    for (const char* input : {"n0", "N0", "\n0", "x0"}) {
        SCOPED_TRACE(input);
        auto run = run_fixed(input);
        EXPECT_EQ(run.out,
                  opening + default_announcement() + menu_text() + report(at, at, 0, 208, 0));
        EXPECT_EQ(exit_status(run), 1);
    }
}

TEST(Piped, WordTakesTheBlanksBeforeItAndLeavesWhatFollows) {
    // " world" reaches the keys: six keys without action, then the 'w','o'... none act;
    // the final '0' quits.
    auto run = run_fixed("y  hello world0");
    std::string expected = opening + "enter string to search for. \n" + "PECKING FOR:\nhello\n\n\n";
    for (int i = 0; i < 7; ++i) {
        expected += menu_text();
    }
    expected += report(at, at, 0, 5, 0);
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(exit_status(run), 1);
}

TEST(Piped, OverlongWordIsCutAndNoneOfItArrivesAsKeys) {
    std::string word(600, '1');
    auto input = "y" + word + " 0";
    auto run = run_fixed(input.c_str());
    std::string expected = opening + "enter string to search for. \n" + "PECKING FOR:\n" +
                           std::string(499, '1') + "\n\n\n" + menu_text() + menu_text() +
                           report(at, at, 0, 499, 0);
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(exit_status(run), 1);
}

TEST(Piped, EndOfInputIsNoKeyAndEndsTheWaitAfterAMatch) {
    // The word ends at the end of input; pecking then finds no key until the
    // match, and the wait for a key after it returns at once.
    auto run = run_fixed("yq");
    auto pecks = pecks_to_match(at, "q");
    EXPECT_EQ(run.out, opening + "enter string to search for. \n" + "PECKING FOR:\nq\n\n\n" +
                           menu_text() + "word matched in " + std::to_string(pecks) +
                           " trys.\n0 seconds\n" + report(at, at, pecks, 1, pecks));
    EXPECT_EQ(exit_status(run), 0);
}

TEST(Piped, EndOfInputBeforeAWordKeepsTheTargetAndPecksOn) {
    // Nothing can end this run but a match of the prayer: it must be pecking,
    // not stuck in a read, when it is stopped.
    for (const char* input : {"y", "y \n\t", ""}) {
        SCOPED_TRACE(input);
        std::string asked = *input == 'y' ? "enter string to search for. \n" : "";
        auto expected = opening + asked + default_announcement() + menu_text();
        auto run = run_piped_until(PECKSIM_FIXED_CLOCK_BINARY, {.env = fixed_clock, .input = input},
                                   expected);
        EXPECT_EQ(run.out, expected);
        EXPECT_EQ(run.status, -1);
    }
}

TEST(Piped, NoStandardInputAtAll) {
    auto expected = opening + default_announcement() + menu_text();
    auto run = run_piped_until(PECKSIM_FIXED_CLOCK_BINARY, {.env = fixed_clock}, expected);
    EXPECT_EQ(run.out, expected);
}

TEST(Piped, SameClockSecondPecksTheSameCodes) {
    auto a = run_fixed("y\nkq\n");
    auto b = run_fixed("y\nkq\n");
    EXPECT_EQ(a.out, b.out);
    EXPECT_EQ(exit_status(a), 0);
}

TEST(Piped, RealClockRunsAndQuits) {
    auto run = run_piped(PECKSIM_BINARY, {.input = "n0"});
    EXPECT_EQ(exit_status(run), 1);
    EXPECT_EQ(run.out.rfind(opening + default_announcement() + menu_text(), 0), 0u);
    EXPECT_NE(run.out.find("search word length = 208\npecks per second  = "), std::string::npos);
}

} // namespace
} // namespace pecksim::testing
