/*
 * Exercises the words typist: gathering counted pecks into a block, comparing it with the target,
 * showing the scrap, reporting statistics and asking for a new target. Chk4Wrd returns 0 while the
 * block fills; the peck after a full block triggers the comparison, is itself dropped, and yields
 * 1 for a match or -1 for a miss. Most tests set ch, pecks or the target directly, so their
 * results do not depend on the generator. What the typist prints or reads goes through std::cout
 * and std::cin, which captured_streams redirects for as long as it lives.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "simulation/words.hpp"
#include "support/captured_streams.hpp"
#include "support/expected_text.hpp"

namespace {

using pecksim::words;
using pecksim::testing::captured_streams;
using pecksim::testing::prayer_text;
using pecksim::testing::prompt;
using pecksim::testing::report;
using pecksim::testing::word_prompt;

// Hands each code in `pecks` to Chk4Wrd as a counted peck.
std::vector<int> feed(words& w, std::string_view pecks) {
    // Bypasses GetPeck, so no draw is taken and the peck count does not move; just the block and
    // the match result change.
    std::vector<int> results;
    for (char c : pecks) {
        w.ch = static_cast<std::int8_t>(c);
        results.push_back(w.Chk4Wrd());
    }
    return results;
}

std::string scrap_of(const words& w) {
    // The capture lives for this call alone, and output() hands back a copy before the real
    // streams return.
    captured_streams streams;
    w.ShowScrap();
    return streams.output();
}

std::string target_of(const words& w) {
    captured_streams streams;
    w.ShowWord();
    return streams.output();
}

TEST(Words, StartsWithThePrayer) {
    words w{0};
    EXPECT_EQ(prayer_text.size(), 208u);
    EXPECT_EQ(target_of(w), std::string(prayer_text) + "\n");
    EXPECT_EQ(std::string_view(w.goldword), prayer_text);
    EXPECT_EQ(w.wrdlngth, 0);
    EXPECT_EQ(w.HowManyPecks(), 0u);
}

TEST(Words, CheckFillsComparesAndStartsAgain) {
    struct Case {
        const char* target;
        std::string_view pecks;
        std::vector<int> results;
    };
    // Signs such as [ and {, 0x5B and 0x7B, differ in bit 0x20 just as the two cases of a letter
    // do. So do 1 and 0x11. A fold that cleared this bit for every code would turn those expected
    // misses into matches.
    const Case cases[] = {
        // An empty target matches at the first peck, and again at every further one.
        {"", "x", {1}},
        {"", "xy", {1, 1}},
        {"ab", "Abx", {0, 0, 1}},
        {"ab", "abA", {0, 0, 1}},
        // The b that finds the block x a full is dropped; the next block is z a.
        {"ab", "xabzab", {0, 0, -1, 0, 0, -1}},
        {"ab", "xababq", {0, 0, -1, 0, 0, 1}},
        {"AB", "abq", {0, 0, 1}},
        {"AB", "aBq", {0, 0, 1}},
        {"Az", "aZ!", {0, 0, 1}},
        // Only letters fold.
        {"[", "{q", {0, -1}},
        {"[", "[q", {0, 1}},
        {"{", "[q", {0, -1}},
        {"@", "`q", {0, -1}},
        {"`", "@q", {0, -1}},
        {"^", "~q", {0, -1}},
        {"1", "\x11q", {0, -1}},
        {"7 a", "7 A?", {0, 0, 0, 1}},
        {"7 a", "7_A?", {0, 0, 0, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("target \"") + c.target + "\" pecks \"" + std::string(c.pecks) +
                     "\"");
        words w{0};
        w.set_target(c.target);
        EXPECT_EQ(feed(w, c.pecks), c.results);
    }
}

TEST(Words, EachComparisonTakesLengthPlusOnePecks) {
    const std::size_t lengths[] = {1, 3, 208, 499};
    for (auto length : lengths) {
        SCOPED_TRACE(length);
        words w{0};
        std::string target(length, 'q');
        w.set_target(target.c_str());
        for (int cycle = 0; cycle < 3; ++cycle) {
            // The # fills the block and also serves as the extra peck that triggers the
            // comparison. It is no letter, so folding cannot turn it into q.
            auto results = feed(w, std::string(length, '#') + "#");
            ASSERT_EQ(results.size(), length + 1);
            for (std::size_t i = 0; i < length; ++i) {
                ASSERT_EQ(results[i], 0) << "cycle " << cycle << " peck " << i;
            }
            EXPECT_EQ(results[length], -1) << "cycle " << cycle;
            // A miss empties the block at once, which is why the next cycle can start without any
            // reset.
            EXPECT_EQ(w.wrdlngth, 0);
        }
        // A block that fills with the target's letters, in the other case, matches.
        std::string upper(length, 'Q');
        EXPECT_EQ(feed(w, upper + "#").back(), 1);
        EXPECT_EQ(w.match, 1);
        // Unlike a miss, a match leaves wrdlngth at the full length.
        EXPECT_EQ(w.wrdlngth, static_cast<std::int16_t>(length));
    }
}

// Codes no counted peck can be, and bytes that only look like letters once folded wrongly.
TEST(Words, TargetOutsideThePrintableCodesNeverMatches) {
    // 0x1f and 0x7f lie just outside the codes 32 to 126 on either side. 0xe1 and 0xc1 would
    // become a and A if their top bit were lost, and would then match.
    const char* targets[] = {"\x1f", "\x7f", "a\x01", "\xe1", "\xc1", "\x80"};
    for (auto target : targets) {
        SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(target[0])));
        words w{4242};
        w.set_target(target);
        int misses = 0;
        for (int i = 0; i < 200000; ++i) {
            // Chk4Wrd is meant for counted pecks only, so codes below 32 are skipped here as well.
            if (w.GetPeck() == 0) {
                continue;
            }
            auto result = w.Chk4Wrd();
            ASSERT_NE(result, 1) << "peck " << i;
            misses += result == -1 ? 1 : 0;
        }
        // Guards against passing without any comparison. About 150,000 of the pecks count, and a
        // comparison takes two or three of them, so the misses run to tens of thousands.
        EXPECT_GT(misses, 1000);
    }
}

TEST(Words, ScrapShowsTheCurrentBlockOverTheLastOne) {
    struct Case {
        std::string_view pecks;
        std::string_view scrap;
    };
    // The target has 4 characters, so pecks 5 and 10 trigger comparisons and are not stored. In
    // the last case the block matches, yet stays on show in the case it was pecked in.
    const Case cases[] = {
        {"", ""},
        // Before the first comparison: what has been gathered so far.
        {"xy", "xy"},
        {"xyzw", "xyzw"},
        // The fifth peck is dropped by the miss; the block stays on show.
        {"xyzwv", "xyzw"},
        {"xyzwv1", "1yzw"},
        {"xyzwv12", "12zw"},
        {"xyzwv123", "123w"},
        {"xyzwv1234", "1234"},
        {"xyzwv1234!", "1234"},
        {"xyzwv1234!5", "5234"},
        {"xyzwvAbCd#", "AbCd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pecks));
        words w{0};
        w.set_target("abcd");
        feed(w, c.pecks);
        EXPECT_EQ(scrap_of(w), c.scrap);
    }
}

TEST(Words, StatsReportIsExact) {
    words w{0};
    // The span from -5 to 7 is 12 seconds, and 4294967295 / 12 is 357913941.25, which is cut to a
    // whole number.
    w.pecks = 4294967295u;
    captured_streams streams;
    w.Stats(-5, 7);
    EXPECT_EQ(streams.output(), " 2.01 8oct95\n"
                                "start seconds = -5\n"
                                "stop seconds = 7\n"
                                "factor = 0\n"
                                "pecks = 4294967295\n"
                                "search word length = 208\n"
                                "pecks per second  = 357913941\n");
}

TEST(Words, StatsCountsPecksPastTheCountersWrap) {
    words w{0};
    w.pecks = 2649115479u;
    // One wrap stands for 2^32 pecks: 4294967296 + 2649115479 = 6944082775. With start and stop
    // equal there is no span to divide by, so the rate is the full count, and it too must not be
    // cut to 32 bits.
    w.wraps = 1;
    captured_streams streams;
    w.Stats(1797936205, 1797936205);
    EXPECT_EQ(streams.output(), " 2.01 8oct95\n"
                                "start seconds = 1797936205\n"
                                "stop seconds = 1797936205\n"
                                "factor = 0\n"
                                "pecks = 6944082775\n"
                                "search word length = 208\n"
                                "pecks per second  = 6944082775\n");
}

TEST(Words, StatsRateAndReadings) {
    constexpr auto min = std::numeric_limits<std::int32_t>::min();
    constexpr auto max = std::numeric_limits<std::int32_t>::max();
    struct Case {
        std::int32_t start, stop;
        std::uint32_t pecks;
        const char* target;
        std::uint32_t rate;
    };
    // Has to outlive the cases, which keep only a pointer to its characters.
    const std::string longest(499, 'w');
    // A null target keeps the prayer, while "" sets an empty one. The rate is rounded down: 41
    // pecks in 20 seconds give 2. From 100 back to 99 the unsigned span is 4294967295 seconds, so
    // one peck fewer than that gives 0.
    const Case cases[] = {
        {100, 101, 12345u, nullptr, 12345u},
        {-10, 10, 41u, "hello", 2u},
        // A clock set back: the difference read unsigned is huge.
        {100, 99, 4294967294u, "", 0u},
        {100, 99, 4294967295u, "", 1u},
        // Within the first second the rate is the peck count itself.
        {817000000, 817000000, 777u, nullptr, 777u},
        {0, 0, 0u, nullptr, 0u},
        {min, min, 4294967295u, nullptr, 4294967295u},
        // Readings that wrap: the spans are 1 and 2^32 - 1 seconds.
        {max, min, 99u, nullptr, 99u},
        {min, max, 4294967295u, nullptr, 1u},
        {-3600, -1800, 3600u, longest.c_str(), 2u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + " to " + std::to_string(c.stop));
        words w{0};
        if (c.target != nullptr) {
            w.set_target(c.target);
        }
        w.pecks = c.pecks;
        auto length = std::strlen(w.goldword);
        captured_streams streams;
        w.Stats(c.start, c.stop);
        EXPECT_EQ(streams.output(), report(c.start, c.stop, c.pecks, length, c.rate));
    }
}

// Answers the question with one key and counts how often it was asked.
struct one_key {
    int code;
    int reads = 0;
    // Gives the same key however often it is asked, so a repeated question shows up in reads
    // instead of hanging the test.
    int getch() {
        ++reads;
        return code;
    }
};

TEST(Words, NewWordKeepsThePrayerUnlessToldYes) {
    // 'y' - 32 + 1 is Z and 'y' + 1 is z, the codes right after the two accepted keys.
    const int keys[] = {'n', 'N', '\r', '\n', ' ', 0, 3, 'x', 'j', 'y' - 32 + 1, 'y' + 1, 255, -1};
    for (auto key : keys) {
        SCOPED_TRACE(key);
        words w{0};
        one_key answer{key};
        captured_streams streams("hello\n");
        w.NewWord(answer);
        EXPECT_EQ(answer.reads, 1);
        EXPECT_EQ(streams.output(), prompt);
        EXPECT_EQ(std::string_view(w.goldword), prayer_text);
        // The waiting word must still be there: a refusal may not consume anything from std::cin.
        EXPECT_EQ(streams.rest_of_input(), "hello\n");
    }
}

TEST(Words, NewWordReadsOneWordAfterYes) {
    // The letters run through the alphabet, so a target taken from the wrong place in the word
    // would not equal the expected prefix.
    const std::string long_word = [] {
        std::string s;
        for (int i = 0; i < 600; ++i) {
            s.push_back(static_cast<char>('a' + i % 26));
        }
        return s;
    }();
    struct Case {
        int key;
        std::string input;
        std::string target;
        std::string rest;
    };
    // The target holds 499 characters, so inputs of 499, 500 and 600 letters cover an exact fit,
    // one letter too many and far too many. The white space that ends a word stays unread, as the
    // expected rest shows.
    const Case cases[] = {
        {'y', "  hello world", "hello", " world"},
        {'Y', "  hello world", "hello", " world"},
        {'y', "\t\n\v\f\r hi\tthere", "hi", "\tthere"},
        {'y', "MiXeD!#~{[\n", "MiXeD!#~{[", "\n"},
        {'y', "k", "k", ""},
        // Nothing before the input ends: the target stays.
        {'y', "", std::string(prayer_text), ""},
        {'y', " \n\t ", std::string(prayer_text), ""},
        // A word longer than the target holds is cut, and the rest of it is gone.
        {'y', long_word, long_word.substr(0, 499), ""},
        {'y', long_word + " next", long_word.substr(0, 499), " next"},
        {'y', long_word.substr(0, 500) + "\n", long_word.substr(0, 499), "\n"},
        {'y', long_word.substr(0, 499) + " x", long_word.substr(0, 499), " x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.substr(0, 40));
        words w{0};
        one_key answer{c.key};
        captured_streams streams(c.input);
        w.NewWord(answer);
        EXPECT_EQ(answer.reads, 1);
        EXPECT_EQ(streams.output(), std::string(prompt) + std::string(word_prompt));
        EXPECT_EQ(std::string(w.goldword), c.target);
        // Reads the buffer directly, so it works even when std::cin has already reached the end of
        // its input.
        EXPECT_EQ(streams.rest_of_input(), c.rest);
        // Nests a second capture inside this one; on leaving, it puts back the buffers it found,
        // which are those of the outer capture.
        EXPECT_EQ(target_of(w), c.target + "\n");
    }
}

// The new target's length is what the blocks are cut to.
TEST(Words, BlocksFollowTheNewTarget) {
    words w{0};
    one_key answer{'y'};
    {
        captured_streams streams("Hi there");
        w.NewWord(answer);
    }
    // Just Hi is taken from the input, so a comparison falls on every third peck, not on every
    // 209th as with the prayer. The first block, hx, misses and hI matches.
    EXPECT_EQ(feed(w, "hx?hI?"), (std::vector<int>{0, 0, -1, 0, 0, 1}));
    captured_streams streams;
    w.Stats(0, 1);
    EXPECT_NE(streams.output().find("search word length = 2\n"), std::string::npos);
}

} // namespace
