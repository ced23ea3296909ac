// The report for people in-process, at rates no machine at hand reaches.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "analysis/target_odds.hpp"
#include "pecksim_odds/closeness_report.hpp"
#include "pecksim_odds/format.hpp"
#include "pecksim_odds/report.hpp"
#include "simulation/words.hpp"
#include "support/test_machine.hpp"

namespace pecksim::odds {
namespace {

TEST(Report, EveryLineFitsEightyColumnsAtAnyRate) {
    // A slow machine, or one under an emulator, makes the spans long; hello's
    // slowest start takes 2.1 billion draws, and the prayer's runs come
    // closest after billions more.
    for (const char* target : {"hello", default_target}) {
        const auto a = analyse(target, testing::test_machine(4));
        for (double rate : {1.0, 3e4, 1.5e7, 4e8}) {
            SCOPED_TRACE("rate " + std::to_string(rate));
            std::ostringstream out;
            write_report(out, a, {1797936205, rate});
            std::istringstream lines(out.str());
            int count = 0;
            for (std::string line; std::getline(lines, line); ++count) {
                EXPECT_LE(line.size(), 80u) << line;
            }
            EXPECT_GT(count, 10);
        }
    }
}

TEST(Report, TextIsShownWithCStyleEscapes) {
    struct row {
        std::string text;
        const char* shown;
    };
    const row rows[] = {
        {"hello", "hello"},
        {" !~'\"", " !~'\""},
        {"a\\b", "a\\\\b"},
        {"\a\b\t\n\v\f\r", "\\a\\b\\t\\n\\v\\f\\r"},
        {"\x1b[2J", "\\e[2J"},
        {std::string("\0\x01\x1f", 3), "\\x00\\x01\\x1f"},
        {"\x7f\x80\xff", "\\x7f\\x80\\xff"},
        {"caf\xc3\xa9", "caf\\xc3\\xa9"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(visible(r.text), r.shown);
    }
}

TEST(Report, ATargetOfEscapesIsWrappedBetweenThemWithinEightyColumns) {
    // 499 bytes that show as four columns each, and one that shows as one:
    // a line holds 18 escapes, and the one-column character ends a line.
    std::string target(499, '\x01');
    target[18 * 5 - 1] = 'k';
    const auto a = analyse(target, testing::test_machine(1));
    std::ostringstream out;
    write_report(out, a, {0, 1e9});
    std::istringstream lines(out.str());
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "target: 499 characters");
    std::string shown;
    for (std::getline(lines, line); !line.empty(); std::getline(lines, line)) {
        ASSERT_EQ(line.rfind("  ", 0), 0u) << line;
        EXPECT_LE(line.size(), 2u + 72u) << line;
        EXPECT_EQ((line.size() - 2) % 4 == 0, line.back() != 'k') << line;
        shown += line.substr(2);
    }
    EXPECT_EQ(shown, visible(target));
}

TEST(Report, TheFirstAndLastReadingsOfPecksimsClockFitEightyColumns) {
    const auto a = analyse("ab", testing::test_machine(4));
    struct row {
        std::int64_t now;
        const char* run;
    };
    const row rows[] = {{0, " (clock 0, seed 0)\n"},
                        {max_clock, " (clock 2147483647, seed 65535)\n"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.run);
        // So slow a machine that the soonest matches are the latest seconds the list can name.
        std::ostringstream out;
        write_report(out, a, {r.now, 1e-6});
        EXPECT_NE(out.str().find(r.run), std::string::npos) << out.str();
        std::istringstream lines(out.str());
        for (std::string line; std::getline(lines, line);) {
            EXPECT_LE(line.size(), 80u) << line;
        }
    }
}

TEST(Report, TheLinesOfHowCloseARunComesAreWrappedAtBlanks) {
    struct row {
        std::string text;
        std::size_t indent;
        std::string lines;
    };
    const std::string words70(70, 'w');
    const row rows[] = {
        {"a b c", 2, "  a b c\n"},
        {words70 + " tail", 2, "  " + std::string(70, 'w') + " tail\n"},
        {words70 + " tail end", 4, "    " + std::string(70, 'w') + " tail\n    end\n"},
        {std::string(90, 'x') + " y", 2, "  " + std::string(90, 'x') + "\n  y\n"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(wrapped(r.text, r.indent), r.lines) << r.text;
    }
}

TEST(Report, ASpelledPrefixIsCutBetweenItsCharacters) {
    struct row {
        std::string target;
        std::size_t chars;
        std::string spelled;
    };
    const row rows[] = {
        {"hello", 0, "0 of 5 characters"},
        {"hello", 4, "4 of 5 characters, \"hell\""},
        {std::string(60, 'a'), 45, "45 of 60 characters, \"" + std::string(37, 'a') + "...\""},
        // Escapes of four columns: nine fit in 37, never part of a tenth.
        {std::string(60, '\x7f'), 45,
         "45 of 60 characters, \"" + visible(std::string(9, '\x7f')) + "...\""},
    };
    for (const auto& r : rows) {
        target_odds a;
        a.target = r.target;
        EXPECT_EQ(spelled(a, r.chars), r.spelled);
    }
}

TEST(Report, TheNextSecondForASeedIsTheFirstFromNowThatGivesIt) {
    const std::int64_t now = 1797936205; // seed 21581
    struct row {
        std::uint16_t seed;
        std::int64_t at;
    };
    const row rows[] = {{21581, now}, {21582, now + 1}, {21580, now + 65535}, {0, now + 43955}};
    for (const auto& r : rows) {
        EXPECT_EQ(next_second_of(now, r.seed), r.at) << r.seed;
        EXPECT_EQ(next_second_of(now, r.seed) & 0xffff, r.seed);
    }
}

} // namespace
} // namespace pecksim::odds
