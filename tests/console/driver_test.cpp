/*
 * Plays whole console runs against scripted keys and clock readings, and compares the captured
 * output with text built from a reference typist. A run takes its seed from its first clock
 * reading, so the reference can repeat it from the same seed. The number of pecks between two key
 * tests is left to the run, so a test lets it finish first, turns the generator state noted when a
 * key was read into a number of draws, and asks the reference for its count and scrap after that
 * many. The tests at the end call the key handler and the pecking loop directly.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "console/driver.hpp"
#include "console/host_like.hpp"
#include "console/scripted_host.hpp"
#include "support/captured_streams.hpp"
#include "support/expected_menu.hpp"
#include "support/expected_text.hpp"
#include "support/reference_typist.hpp"

namespace {

using pecksim::testing::captured_streams;
using pecksim::testing::menu_text;
using pecksim::testing::never;
using pecksim::testing::prayer_text;
using pecksim::testing::reference_generator;
using pecksim::testing::reference_run;
using pecksim::testing::reference_typing;
using pecksim::testing::report;
using pecksim::testing::scripted_host;
using pecksim::testing::scripted_key;

constexpr std::int32_t clock_at = 1'000'000'000;
// The seed is the low 16 bits of the clock: 1,000,000,000 is 0x3B9ACA00, so these runs start from
// 0xCA00, which is 51712.
constexpr auto seed_at = static_cast<std::uint16_t>(clock_at & 0xffff);

// Everything the run prints before its first menu.
std::string opening(std::string_view target, bool asked) {
    std::string text = "\nPecksim, version  2.01 8oct95\n\n";
    text += pecksim::testing::prompt;
    if (asked) {
        text += pecksim::testing::word_prompt;
    }
    text += "PECKING FOR:\n";
    text += target;
    text += "\n\n\n";
    return text;
}

// The first key answers the target question; "y" with `word` as the typed line.
std::vector<scripted_key> script(std::string_view word, std::vector<scripted_key> keys) {
    // The answer goes in front, so it is key 0 and the first key a test gives is key 1 for
    // draws_at_key. The word itself does not pass through these keys: run_with must be given the
    // same word to put it on the input.
    keys.insert(keys.begin(), scripted_key{word.empty() ? 'n' : 'y'});
    return keys;
}

struct outcome {
    int status;
    std::string out;
    std::string rest;
};

outcome run_with(scripted_host& host, std::string_view word) {
    // An empty word leaves the input empty, without even an end of line. The capture ends when
    // this function returns, so output and leftover input are copied into the outcome before that.
    captured_streams streams(word.empty() ? std::string() : std::string(word) + "\n");
    int status = pecksim::run(host, pecksim::chosen_kernel());
    return {status, streams.output(), streams.rest_of_input()};
}

std::string_view target_for(std::string_view word) {
    return word.empty() ? prayer_text : word;
}

// How many draws the generator has made from `seed` to reach `state`. The driver
// may test the keyboard less often than it pecks, so the tests ask the generator
// how far the typist got and hold every report to exactly that many draws:
// up to a group of batches for each of thousands of key tests.
std::uint64_t draws_to(std::uint16_t seed, std::uint32_t state) {
    reference_generator gen{seed};
    // The check comes before the draw, so a state still equal to the seeded one gives 0. The first
    // visit to a state wins, which makes the answer right only for runs shorter than the
    // generator's cycle.
    for (std::uint64_t n = 0; n <= 256 * scripted_host::poll_limit; ++n) {
        if (gen.state == state) {
            return n;
        }
        gen.next();
    }
    // ADD_FAILURE fails the test and goes on, since the ASSERT macros cannot be used in a function
    // that returns a value. The 0 only lets the caller finish.
    ADD_FAILURE() << "the generator never reaches state " << state;
    return 0;
}

// Draws made when key `i` of the script was read.
std::uint64_t draws_at_key(const scripted_host& host, std::uint16_t seed, std::size_t i) {
    // A run that ended early has read fewer keys than the test asks about. That becomes a failure
    // here and not a read past the end of the vector.
    if (i >= host.generator_at_getch.size()) {
        ADD_FAILURE() << "key " << i << " was never read";
        return 0;
    }
    return draws_to(seed, host.generator_at_getch[i]);
}

TEST(Run, QuitAtTheFirstMenuIsExactFromBannerToReport) {
    scripted_host host(script("", {{'0'}}), {clock_at});
    auto result = run_with(host, "");
    // The opening and the report are spelled out and not taken from opening() and report(), so
    // this test also pins the wording that other tests build with those helpers. 208 is the length
    // of the prayer, the target when the question is answered with n.
    const std::string expected = std::string("\n"
                                             "Pecksim, version  2.01 8oct95\n"
                                             "\n"
                                             "would you like to search for something\t"
                                             "besides the lord's prayer? (Y/N)\n"
                                             "PECKING FOR:\n") +
                                 std::string(prayer_text) + "\n\n\n" + menu_text() +
                                 " 2.01 8oct95\n"
                                 "start seconds = 1000000000\n"
                                 "stop seconds = 1000000000\n"
                                 "factor = 0\n"
                                 "pecks = 0\n"
                                 "search word length = 208\n"
                                 "pecks per second  = 0\n";
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(result.status, 1);
    // The two keys are the n of the question and the 0 that quits. The 0 is already waiting at the
    // first key test, so one test is made and no peck.
    EXPECT_EQ(host.keys_read(), 2u);
    EXPECT_EQ(host.kbhits, 1u);
    EXPECT_EQ(host.polling_begun, 1);
    // Seed before any output, start after the target's blank lines, stop after the menu.
    const auto start_at = static_cast<std::streamoff>(opening(prayer_text, false).size());
    EXPECT_EQ(host.output_at_time,
              (std::vector<std::streamoff>{
                  0, start_at, start_at + static_cast<std::streamoff>(menu_text().size())}));
    // The seed and the start are both read before polling begins, and no key test comes earlier
    // than that.
    EXPECT_EQ(host.clock_reads_at_polling, 2u);
    EXPECT_EQ(host.kbhits_at_polling, 0u);
}

TEST(Run, SeedsFromTheFirstReadingAndPecksWhileNoKeyWaits) {
    // 7 and 65536 + 7 share their low 16 bits and give the same seed, while -1 gives 65535. The
    // host gets a single reading, which serves as seed, start and stop.
    const std::int32_t readings[] = {clock_at, 7, -1, 65536 + 7};
    for (auto now : readings) {
        SCOPED_TRACE(now);
        const auto seed = static_cast<std::uint16_t>(now & 0xffff);
        scripted_host host(script("", {{'0', 500}}), {now});
        auto result = run_with(host, "");
        auto draws = draws_at_key(host, seed, 1);
        EXPECT_GE(draws, 500u) << "at least one peck per keyboard test";
        auto ref = reference_typing(seed, prayer_text, draws);
        // Start and stop are equal, and for a span of 0 seconds the rate shown is the count
        // itself, so ref.counted stands in the report twice.
        EXPECT_EQ(result.out, opening(prayer_text, false) + menu_text() +
                                  report(now, now, ref.counted, 208, ref.counted));
        EXPECT_EQ(result.status, 1);
        // 500 tests find nothing and one more finds the 0.
        EXPECT_EQ(host.kbhits, 501u);
    }
}

// A key that comes after a number of empty key tests, and the text it must bring. The output
// member is a plain function pointer, so the lambdas in the table can capture nothing and get the
// run and the target as arguments.
struct key_case {
    const char* name;
    int key;
    std::uint64_t after;
    std::string_view word; // typed after "y"; empty for the prayer
    std::string (*output)(const reference_run& ref, std::string_view target);
};

std::string scrap_report(const reference_run& ref, std::string_view) {
    return "\n\n\ncurrent random word = \n\n" + ref.scrap + "\n\n";
}

// The host has one reading to give, so the time of the key equals the start and the rate is again
// the whole count.
std::string stats_report(const reference_run& ref, std::string_view target) {
    return "\n\n\npecksim has been running for 0 seconds.\n" +
           report(clock_at, clock_at, ref.counted, target.size(), ref.counted) + "\n\n";
}

// The numbers are empty key tests before the key, which set a lower bound on the draws and not
// their exact number. A typed word must still be unmatched when its key is read, which the test
// asserts.
const key_case key_cases[] = {
    {"time", '1', 10, "",
     [](const reference_run&, std::string_view) {
         return std::string("\n\nrunning for 0 seconds.\n");
     }},
    {"pecks", '2', 300, "",
     [](const reference_run& ref, std::string_view) {
         return "\n\n\n" + std::to_string(ref.counted) + " pecks so far\n";
     }},
    {"pecks at once", '2', 0, "",
     [](const reference_run&, std::string_view) { return std::string("\n\n\n0 pecks so far\n"); }},
    {"scrap before any peck", '3', 0, "", scrap_report},
    {"scrap still filling", '3', 100, "", scrap_report},
    {"scrap after misses", '3', 40, "qwerty", scrap_report},
    {"scrap after many misses", '3', 2000, "Pecksim", scrap_report},
    {"word", '4', 20, "",
     [](const reference_run&, std::string_view target) {
         return "\n\n\n" + std::string(target) + "\n\n\n";
     }},
    {"typed word", '4', 20, "Hello!",
     [](const reference_run&, std::string_view target) {
         return "\n\n\n" + std::string(target) + "\n\n\n";
     }},
    {"stats", '5', 250, "", stats_report},
    {"stats of a typed word", '5', 50, "abc", stats_report},
};

TEST(Run, EachKeyReportsAndTheMenuFollows) {
    for (const auto& c : key_cases) {
        SCOPED_TRACE(c.name);
        auto target = target_for(c.word);
        scripted_host host(script(c.word, {{c.key, c.after}, {'0'}}), {clock_at});
        auto result = run_with(host, c.word);
        auto at_key = draws_at_key(host, seed_at, 1);
        EXPECT_GE(at_key, c.after);
        if (c.after == 0) {
            EXPECT_EQ(at_key, 0u) << "a key waiting at the first test comes before any peck";
        }
        // The quit key has no empty tests before it and is found at the very next one. The final
        // report therefore shows the same count as the answer to the key, and one reference run
        // serves for both.
        EXPECT_EQ(draws_at_key(host, seed_at, 2), at_key) << "no peck while the quit key waits";
        auto ref = reference_typing(seed_at, target, at_key);
        ASSERT_FALSE(ref.matched);
        EXPECT_EQ(result.out,
                  opening(target, !c.word.empty()) + menu_text() + c.output(ref, target) +
                      menu_text() +
                      report(clock_at, clock_at, ref.counted, target.size(), ref.counted));
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(host.keys_read(), 3u);
        // Reading the word stops at the end of line and leaves it in the input. For the prayer
        // nothing was put there.
        EXPECT_EQ(result.rest, c.word.empty() ? "" : "\n");
    }
}

TEST(Run, KeysWithoutActionBringOnlyTheMenu) {
    // Besides unused digits and letters, the list has the characters on either side of the digits,
    // / and :, the y and n of the target question, and 0, -1 and codes above 127.
    const int keys[] = {'6', '7', '8', '9', 'Q', 'q', 'W', 'w', 'E', 'e', ' ', '\r', '\n',
                        0,   3,   27,  '/', ':', 'y', 'n', 128, 176, 200, 255, -1};
    for (auto key : keys) {
        SCOPED_TRACE(key);
        scripted_host host(script("", {{key, 3}, {'0'}}), {clock_at});
        auto result = run_with(host, "");
        auto ref = reference_typing(seed_at, prayer_text, draws_at_key(host, seed_at, 2));
        EXPECT_EQ(result.out, opening(prayer_text, false) + menu_text() + menu_text() +
                                  report(clock_at, clock_at, ref.counted, 208, ref.counted));
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(host.output_at_time.size(), 3u) << "only the quit ending reads the clock";
    }
}

// A key that arrives as 0 and then a second code is handled as two keys. The 0 brings the menu
// alone, and the next code is answered as if typed by itself: the first run reports its pecks on
// '2', the second quits on '0'.
TEST(Run, TwoCodeKeyActsOnItsSecondCode) {
    {
        scripted_host host(script("", {{0, 5}, {'2'}, {'0'}}), {clock_at});
        auto result = run_with(host, "");
        auto ref = reference_typing(seed_at, prayer_text, draws_at_key(host, seed_at, 2));
        EXPECT_EQ(result.out, opening(prayer_text, false) + menu_text() + menu_text() + "\n\n\n" +
                                  std::to_string(ref.counted) + " pecks so far\n" + menu_text() +
                                  report(clock_at, clock_at, ref.counted, 208, ref.counted));
        EXPECT_EQ(result.status, 1);
    }
    {
        scripted_host host(script("", {{0, 5}, {'0'}}), {clock_at});
        auto result = run_with(host, "");
        auto ref = reference_typing(seed_at, prayer_text, draws_at_key(host, seed_at, 2));
        EXPECT_EQ(result.out, opening(prayer_text, false) + menu_text() + menu_text() +
                                  report(clock_at, clock_at, ref.counted, 208, ref.counted));
        EXPECT_EQ(result.status, 1);
    }
}

TEST(Run, HeldKeyReportsOncePerCode) {
    scripted_host host(script("", {{'2', 7}, {'2', 7}, {'2', 7}, {'0'}}), {clock_at});
    auto result = run_with(host, "");
    std::string expected = opening(prayer_text, false) + menu_text();
    std::uint64_t before = 0;
    for (std::size_t key = 1; key <= 3; ++key) {
        auto draws = draws_at_key(host, seed_at, key);
        // Seven empty tests lie before each key, with at least one peck after each of them, so the
        // draws must grow by 7 or more from key to key.
        EXPECT_GE(draws, before + 7) << "key " << key;
        before = draws;
        expected += "\n\n\n" +
                    std::to_string(reference_typing(seed_at, prayer_text, draws).counted) +
                    " pecks so far\n" + menu_text();
    }
    auto counted = reference_typing(seed_at, prayer_text, draws_at_key(host, seed_at, 4)).counted;
    expected += report(clock_at, clock_at, counted, 208, counted);
    EXPECT_EQ(result.out, expected);
    // Each of the three held keys takes 7 empty tests and one that finds it, which makes 24, and
    // the quit key takes one more.
    EXPECT_EQ(host.kbhits, 25u);
}

// Clock readings in turn: seed, start, the key's reading, the quit ending's reading.
TEST(Run, ElapsedSecondsFollowTheClock) {
    constexpr auto min = std::numeric_limits<std::int32_t>::min();
    constexpr auto max = std::numeric_limits<std::int32_t>::max();
    struct Case {
        int key;
        std::int32_t start, at_key, stop;
        const char* line;
        std::uint32_t rate_divisor; // final rate: pecks / this; 0 for none
    };
    // The seconds are the difference of two 32-bit readings modulo 2^32, shown as signed. From
    // 2147483600 to -2147483600 the clock passes its upper end, and the difference is 4294967296 -
    // 4294967200 = 96. The rate divides by the same difference taken as unsigned: a stop 5 seconds
    // before the start divides by 4294967291, which gives 0.
    const Case cases[] = {
        {'1', 1000, 1042, 1100, "running for 42 seconds.", 100},
        {'1', 1000, 990, 995, "running for -10 seconds.", 0},
        {'1', 2147483600, -2147483600, -2147483590, "running for 96 seconds.", 106},
        {'1', min, max, max, "running for -1 seconds.", 0},
        {'1', -1, max, max, "running for -2147483648 seconds.", 0},
        {'5', 1000, 1042, 1100, "pecksim has been running for 42 seconds.", 100},
        {'5', 1000, 990, 990, "pecksim has been running for -10 seconds.", 0},
        {'5', max, min, min, "pecksim has been running for 1 seconds.", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The first reading, 3, is only the seed. The reference must therefore start from 3 and
        // not from c.start.
        scripted_host host(script("", {{c.key, 400}, {'0'}}), {3, c.start, c.at_key, c.stop});
        auto result = run_with(host, "");
        auto ref = reference_typing(3, prayer_text, draws_at_key(host, 3, 1));
        auto rate = [&](std::uint32_t divisor) {
            return divisor == 0 ? 0u : ref.counted / divisor;
        };
        // This is the span in seconds that the pecks are divided by. It is subtracted as unsigned
        // because the signed difference of min and max would overflow, which is undefined.
        auto key_rate = static_cast<std::uint32_t>(c.at_key) - static_cast<std::uint32_t>(c.start);
        std::string key_output =
            c.key == '1' ? "\n\n" + std::string(c.line) + "\n"
                         : "\n\n\n" + std::string(c.line) + "\n" +
                               report(c.start, c.at_key, ref.counted, 208,
                                      key_rate == 0 ? ref.counted : ref.counted / key_rate) +
                               "\n\n";
        const auto before_key = opening(prayer_text, false) + menu_text();
        EXPECT_EQ(result.out, before_key + key_output + menu_text() +
                                  report(c.start, c.stop, ref.counted, 208, rate(c.rate_divisor)));
        ASSERT_EQ(host.output_at_time.size(), 4u);
        // '1' reads the clock before its output, '5' after its three end-of-lines.
        EXPECT_EQ(host.output_at_time[2],
                  static_cast<std::streamoff>(before_key.size()) + (c.key == '1' ? 0 : 3));
    }
}

TEST(Run, MatchReportsCountSecondsStatsAndWaitsForOneKey) {
    struct Case {
        std::string_view word;
        std::int32_t start, stop;
    };
    // The readings give spans of 0, 5, 12, -3, 1 and 50 seconds, and of 2 for the last word, whose
    // clock passes its upper end on the way.
    const Case cases[] = {
        {"k", clock_at, clock_at},
        {"K", 500, 505},
        {"ok", 500, 512},
        {"7", 500, 497},
        {"[", 0, 1},
        {"Zz", -100, -50},
        {"~", 2147483647, -2147483647},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.word));
        // The reference stops at its own match, with poll_limit as the most draws it may make. The
        // assertion that follows keeps a word too rare for that limit from being compared with an
        // unfinished run.
        auto ref = reference_typing(seed_at, c.word, scripted_host::poll_limit);
        ASSERT_TRUE(ref.matched);
        // No key test reports the x, so only the wait at the end of the run can take it.
        scripted_host host(script(c.word, {{'x', never}}), {clock_at, c.start, c.stop});
        auto result = run_with(host, c.word);
        auto span = static_cast<std::uint32_t>(c.stop) - static_cast<std::uint32_t>(c.start);
        auto secs = static_cast<std::int32_t>(span);
        EXPECT_EQ(result.out, opening(c.word, true) + menu_text() + "word matched in " +
                                  std::to_string(ref.counted) + " trys.\n" + std::to_string(secs) +
                                  " seconds\n" +
                                  report(c.start, c.stop, ref.counted, c.word.size(),
                                         span == 0 ? ref.counted : ref.counted / span));
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(host.keys_read(), 2u);
        EXPECT_EQ(draws_at_key(host, seed_at, 1), ref.draws) << "pecking stops at the match";
        EXPECT_EQ(host.kbhits_at_getch.back(), host.kbhits) << "the last key is read after pecking";
        // At least one draw goes with each key test, so there can be fewer tests than draws but
        // not more.
        EXPECT_LE(host.kbhits, ref.draws);
        EXPECT_EQ(result.rest, "\n");
    }
}

// A key seen at the last keyboard test before the match is answered first, and
// pecking goes on to the same match; a key that comes later is the one the
// ending waits for.
TEST(Run, KeyAroundTheMatch) {
    const std::string_view word = "ok";
    auto ref = reference_typing(seed_at, word, scripted_host::poll_limit);
    ASSERT_TRUE(ref.matched);
    const auto match_lines = "word matched in " + std::to_string(ref.counted) +
                             " trys.\n0 seconds\n" +
                             report(clock_at, clock_at, ref.counted, 2, ref.counted);
    std::uint64_t tests = 0;
    {
        // This run has no key to answer and measures how many key tests come before the match. The
        // two runs below place their key on either side of that number.
        scripted_host host(script(word, {{'x', never}}), {clock_at});
        auto result = run_with(host, word);
        EXPECT_EQ(result.out, opening(word, true) + menu_text() + match_lines);
        tests = host.kbhits;
    }
    ASSERT_GT(tests, 0u);
    {
        // With as many empty tests as the whole run makes, the 2 would be seen one test too late.
        // The match comes first and the ending takes the 2 as its key, so no peck count is printed
        // for it.
        scripted_host host(script(word, {{'2', tests}}), {clock_at});
        auto result = run_with(host, word);
        EXPECT_EQ(result.out, opening(word, true) + menu_text() + match_lines);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(host.keys_read(), 2u);
    }
    {
        // With one empty test fewer, the 2 is found at the last test before the match and is
        // answered. The x is left for the ending, which makes three keys together with the y.
        scripted_host host(script(word, {{'2', tests - 1}, {'x', never}}), {clock_at});
        auto result = run_with(host, word);
        auto at_key = reference_typing(seed_at, word, draws_at_key(host, seed_at, 1));
        EXPECT_FALSE(at_key.matched);
        EXPECT_LT(at_key.draws, ref.draws);
        EXPECT_EQ(result.out, opening(word, true) + menu_text() + "\n\n\n" +
                                  std::to_string(at_key.counted) + " pecks so far\n" + menu_text() +
                                  match_lines);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(host.keys_read(), 3u);
        // Answering a key must not draw from the generator: the match falls on the same draw as in
        // the run without a key.
        EXPECT_EQ(draws_at_key(host, seed_at, 2), ref.draws);
    }
}

TEST(Run, EmptyInputAfterYesKeepsThePrayer) {
    // The keys are written out because script() would answer n for an empty word. The input is
    // empty as well, so after the y there is no line to read and the target stays as it was.
    scripted_host host({{'y'}, {'4'}, {'0'}}, {clock_at});
    auto result = run_with(host, "");
    EXPECT_EQ(result.out, opening(prayer_text, true) + menu_text() + "\n\n\n" +
                              std::string(prayer_text) + "\n\n\n" + menu_text() +
                              report(clock_at, clock_at, 0, 208, 0));
}

TEST(Run, MenuMarkFollowsTheHostsTerminal) {
    struct {
        bool utf8;
        std::string_view mark;
    } cases[] = {{false, "\x10"}, {true, "\xe2\x96\xba"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        // The 7 has no action, so the menu is printed twice and the mark is checked both times:
        // the single byte 0x10, or three bytes on a UTF-8 terminal.
        scripted_host host(script("", {{'7'}, {'0'}}), {clock_at}, c.utf8);
        auto result = run_with(host, "");
        EXPECT_EQ(result.out, opening(prayer_text, false) + menu_text(c.mark) + menu_text(c.mark) +
                                  report(clock_at, clock_at, 0, 208, 0));
    }
}

// Calls the handler directly with each byte value but '1' to '5'. The result tells the caller
// whether to go on pecking, and '0' is the one code here that says no. The clock would give 77
// while stoptime starts at 5, so a reading that should not be taken would show in stoptime or in
// the host's list.
TEST(AnswerKey, OnlyTheDigitsZeroToFiveAct) {
    for (int code = 0; code < 256; ++code) {
        if (code >= '1' && code <= '5') {
            continue;
        }
        SCOPED_TRACE(code);
        pecksim::words w{0};
        scripted_host host({}, {77});
        std::int32_t stoptime = 5;
        captured_streams streams;
        bool go_on = pecksim::answer_key(static_cast<char>(code), w, host, 1, stoptime);
        EXPECT_EQ(go_on, code != '0');
        EXPECT_EQ(streams.output(), "");
        EXPECT_TRUE(host.output_at_time.empty());
        EXPECT_EQ(stoptime, 5);
    }
}

TEST(AnswerKey, PeckCountIsPrintedInFull) {
    // Past 2^32 the count goes on: the counter's wraps are counted too.
    const std::uint64_t counts[] = {65535u,      65536u,      2147483647u, 2147483648u,
                                    4294967295u, 4294967296u, 6944082775u, 0x1234'5678'9abcu};
    for (auto count : counts) {
        SCOPED_TRACE(count);
        pecksim::words w{0};
        // The full count is wraps * 2^32 + pecks. 6944082775 is one wrap and 2649115479 pecks, and
        // 4294967296 is one wrap and 0 pecks, where the low half alone would print as 0.
        w.pecks = static_cast<std::uint32_t>(count);
        w.wraps = static_cast<std::uint32_t>(count >> 32);
        scripted_host host({}, {77});
        std::int32_t stoptime = 5;
        captured_streams streams;
        EXPECT_TRUE(pecksim::answer_key('2', w, host, 1, stoptime));
        EXPECT_EQ(streams.output(), "\n\n\n" + std::to_string(count) + " pecks so far\n");
    }
}

TEST(AnswerKey, TimeKeysKeepTheirReading) {
    const char keys[] = {'1', '5'};
    for (auto key : keys) {
        SCOPED_TRACE(key);
        pecksim::words w{0};
        scripted_host host({}, {-77});
        std::int32_t stoptime = 5;
        captured_streams streams;
        // The start passed in is 1 and the clock reads -77, so the elapsed time shown is -77 - 1 =
        // -78. The reading itself comes back through stoptime.
        EXPECT_TRUE(pecksim::answer_key(key, w, host, 1, stoptime));
        EXPECT_EQ(stoptime, -77);
        EXPECT_NE(streams.output().find(" -78 seconds.\n"), std::string::npos);
    }
}

// The benchmarks peck with a key test and nothing else.
struct key_test_only {
    int kbhit() { return 1; }
};
// These are checked when the test is compiled. A type with nothing but kbhit must be enough for
// the pecking loop and must not pass for a full host. The requires expression only asks whether
// the call is valid and runs no pecks.
static_assert(pecksim::keyboard_like<key_test_only>);
static_assert(!pecksim::host_like<key_test_only>);
static_assert(requires(pecksim::words & w, key_test_only& keys) {
    pecksim::peck_alone_until_key(w, keys);
});

std::string scrap_of(const pecksim::words& w) {
    captured_streams streams;
    w.ShowScrap();
    return streams.output();
}

TEST(PeckUntilKey, LeavesTheTypistAsItsDrawsDo) {
    struct Case {
        const char* target;
        std::uint64_t after;
    };
    // A null target leaves the one that the constructor set. The numbers are again empty key tests
    // before the key, so the draws may be more, and the typed targets must not be matched within
    // them.
    const Case cases[] = {{nullptr, 0},    {nullptr, 1},  {nullptr, 2},     {nullptr, 1000},
                          {"quartz", 300}, {"quartz", 5}, {"Pecksim", 3000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.after);
        pecksim::words w{clock_at};
        if (c.target != nullptr) {
            w.set_target(c.target);
        }
        std::string_view target = w.goldword;
        scripted_host host({{'9', c.after}}, {clock_at});
        EXPECT_FALSE(pecksim::peck_alone_until_key(w, host));
        EXPECT_EQ(host.kbhits, c.after + 1);
        // The generator's state belongs to no words object. It has to be read here, before the
        // second typist is constructed below, because that seeds the generator again.
        auto draws = draws_to(seed_at, pecksim::rand_state());
        EXPECT_GE(draws, c.after);
        if (c.after == 0) {
            EXPECT_EQ(draws, 0u);
        }
        auto ref = reference_typing(seed_at, target, draws);
        ASSERT_FALSE(ref.matched);
        EXPECT_EQ(w.HowManyPecks(), ref.counted);
        // Only as many characters as the reference has typed are compared here. The whole scrap is
        // compared with that of the straight run further down.
        EXPECT_EQ(scrap_of(w).substr(0, ref.scrap.size()), ref.scrap);
        // Pecking on from here gives the same blocks as pecking straight through.
        pecksim::words straight{clock_at};
        straight.set_target(w.goldword);
        for (std::uint64_t i = 0; i < draws; ++i) {
            // Each call makes one draw, and 0 means that the draw gave no character. Such a draw
            // must not reach the word check, which goes with pecks alone.
            if (straight.GetPeck() != 0) {
                straight.Chk4Wrd();
            }
        }
        EXPECT_EQ(w.wrdlngth, straight.wrdlngth);
        EXPECT_EQ(scrap_of(w), scrap_of(straight));
    }
}

TEST(PeckUntilKey, StopsAtTheFirstMatch) {
    // Set directly, the empty string is a target of its own that the typist can match. In a whole
    // run an empty input keeps the prayer.
    const char* targets[] = {"", "e", "Ab"};
    for (auto target : targets) {
        SCOPED_TRACE(target);
        pecksim::words w{clock_at};
        w.set_target(target);
        // The script has no keys, so a match is the one thing that can end the loop with true.
        scripted_host host({}, {clock_at});
        EXPECT_TRUE(pecksim::peck_alone_until_key(w, host));
        auto ref = reference_typing(seed_at, target, scripted_host::poll_limit);
        ASSERT_TRUE(ref.matched);
        EXPECT_EQ(draws_to(seed_at, pecksim::rand_state()), ref.draws);
        EXPECT_EQ(w.HowManyPecks(), ref.counted);
        EXPECT_EQ(w.match, 1);
        EXPECT_TRUE(pecksim::testing::same_block(scrap_of(w), target));
    }
}

} // namespace
