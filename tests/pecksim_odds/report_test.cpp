// The report for people in-process, at rates no machine at hand reaches.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "analysis/target_odds.hpp"
#include "pecksim_odds/closeness_report.hpp"
#include "pecksim_odds/format.hpp"
#include "pecksim_odds/report.hpp"
#include "pecksim_odds/text_report.hpp"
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
        analysis::target_odds a;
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

namespace pecksim::odds {
namespace {

// A text of one line, "abcdefghij", whose every start types two letters of it,
// with `passages` distinct passages of that length found.
std::string text_report_with(std::size_t passages) {
    text_input text;
    text.bytes = 11;
    text.letters = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    text.lines.number.push_back(1);
    text.lines.first_letter.push_back(0);
    text.lines.start_at.push_back(text.lines.starts.add("abcdefghij", 10));
    analysis::text_odds odds;
    odds.runs.assign(analysis::seed_count, analysis::passage_run{2, {40, 30}, "ab"});
    odds.windows = {0, 1000, 100};
    odds.starts = {0, analysis::seed_count, analysis::seed_count};
    for (std::size_t i = 0; i < passages; ++i) {
        odds.longest_passages.emplace_back(std::string{char('a' + i), char('b' + i)}, i);
    }
    std::ostringstream out;
    write_text_report(out, text, odds, {1797936205, 1e9});
    return out.str();
}

TEST(TextReport, TheLongestPassagesAreAHandfulAndHowManyMore) {
    struct row {
        std::size_t passages;
        const char* after_fifth; // what follows the fifth passage's line
    };
    const row rows[] = {
        {5, "65,536 starts type a passage of 2 letters"},
        {6, "  and 1 more; --all lists every start's passage\n"},
        {40, "  and 35 more; --all lists every start's passage\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.passages);
        const auto report = text_report_with(r.passages);
        const auto fifth = report.find("\n  ef  line 1: abcdefghij\n");
        ASSERT_NE(fifth, std::string::npos) << report;
        const auto after = report.substr(report.find('\n', fifth + 1) + 1);
        EXPECT_TRUE(after.starts_with(r.after_fifth)) << after;
        EXPECT_EQ(report.find("  fg  line"), std::string::npos) << report;
    }
}

} // namespace
} // namespace pecksim::odds
