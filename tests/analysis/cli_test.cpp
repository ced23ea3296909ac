// The built pecksim-odds as its users meet it: options, errors, the CSV and
// the report.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "support/reference_typist.hpp"
#include "support/run_with_args.hpp"

namespace pecksim::testing {
namespace {

// Passed to every run below. The report prints a clock reading as a date and time, so the expected
// 2026-12-22 10:43:25 holds only when the zone is fixed and not taken from the machine.
const std::vector<std::string> utc = {"TZ=UTC"};

program_result odds(const std::vector<std::string>& args) {
    return run_with_args(PECKSIM_ODDS_BINARY, args, utc);
}

// std::getline drops the newline, and a newline at the very end adds no empty last line. A CSV of
// a header and 65,536 seeds therefore gives 65,537 entries, and empty text gives none.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST(OddsProgram, HelpAndVersionGoToStandardOutput) {
    auto help = odds({"--help"});
    EXPECT_EQ(exit_status(help), 0);
    // rfind with position 0 can only find the text at the very start, so a result of 0 means the
    // output begins with it.
    EXPECT_EQ(help.out.rfind("Usage: pecksim-odds [OPTION]... [WORD]\n", 0), 0u) << help.out;
    // The last phrase spans a line break, so wrapping the help text differently fails this test
    // even when its words are unchanged.
    for (const char* mentioned : {"--at", "--all", "--help", "--version", "before\nits question"}) {
        EXPECT_NE(help.out.find(mentioned), std::string::npos) << mentioned;
    }
    EXPECT_EQ(help.err, "");

    auto version = odds({"--version"});
    EXPECT_EQ(exit_status(version), 0);
    EXPECT_EQ(version.out.rfind("pecksim-odds (pecksim) 2.01\n", 0), 0u) << version.out;
    EXPECT_EQ(version.err, "");
}

TEST(OddsProgram, UsageErrorsSayWhatIsWrongOnOneLineAndExitTwo) {
    struct row {
        std::vector<std::string> args;
        const char* problem;
    };
    // Each row must keep its own wording. "--at" at the end has no argument, while "--at=" has an
    // empty one, which is refused as a reading. Twenty nines do not fit in 64 bits, so the reading
    // must be refused and not wrapped. A blank inside a quoted argument is an error because
    // pecksim ends a typed word at white space.
    const row rows[] = {
        {{"--bogus"}, "pecksim-odds: unrecognized option '--bogus'"},
        {{"-x", "cat"}, "pecksim-odds: invalid option -- 'x'"},
        {{"--at"}, "pecksim-odds: option '--at' requires an argument"},
        {{"--at", "12x"}, "pecksim-odds: invalid clock reading '12x' for --at"},
        {{"--at="}, "pecksim-odds: invalid clock reading '' for --at"},
        {{"--at", "99999999999999999999"},
         "pecksim-odds: invalid clock reading '99999999999999999999' for --at"},
        {{"cat", "dog"}, "pecksim-odds: extra operand 'dog': pecksim reads one word"},
        {{"two words"}, "pecksim-odds: 'two words' holds a blank: pecksim reads one word"},
        {{"--all", "tab\there"}, "pecksim-odds: 'tab\there' holds a blank: pecksim reads one word"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.problem);
        auto run = odds(r.args);
        EXPECT_EQ(exit_status(run), 2);
        EXPECT_EQ(run.out, "");
        // The whole of standard error is compared, so any further line, or a missing hint, fails.
        EXPECT_EQ(run.err,
                  std::string(r.problem) + "\nTry 'pecksim-odds --help' for more information.\n");
    }
}

TEST(OddsProgram, AllGivesEverySeedInOrderAsTheReferenceTypesIt) {
    auto run = odds({"--all", "cat"});
    ASSERT_EQ(exit_status(run), 0) << run.err;
    auto lines = lines_of(run.out);
    ASSERT_EQ(lines.size(), 65537u);
    EXPECT_EQ(lines[0], "seed,draws,pecks");
    for (std::uint16_t seed : {0, 1, 2, 21581, 65535}) {
        SCOPED_TRACE(seed);
        // The last argument bounds the draws stepped. Three letters take about 4 * 47.5^3, or
        // 428,700 counted pecks, on average, so the bound leaves ample room and the assertion
        // below reports a run that still has no match.
        auto ref = reference_typing(seed, "cat", 100'000'000);
        ASSERT_TRUE(ref.matched);
        EXPECT_EQ(lines[seed + 1u], std::to_string(seed) + "," + std::to_string(ref.draws) + "," +
                                        std::to_string(ref.counted));
    }
    // Only five seeds are stepped above, so this holds the order of all the others. The comma
    // belongs to the prefix, as otherwise the row of seed 10 would pass for that of seed 1.
    for (std::size_t s = 0; s < 65536; ++s) {
        ASSERT_EQ(lines[s + 1].rfind(std::to_string(s) + ",", 0), 0u) << lines[s + 1];
    }
}

TEST(OddsProgram, AllLeavesBothFieldsEmptyForARunThatNeverMatches) {
    // The default prayer never matches; a byte no peck produces is answered at once.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--all"}, std::vector<std::string>{"--all", "caf\xc3\xa9"}}) {
        auto run = odds(args);
        ASSERT_EQ(exit_status(run), 0) << run.err;
        auto lines = lines_of(run.out);
        ASSERT_EQ(lines.size(), 65537u);
        for (std::size_t s = 0; s < 65536; ++s) {
            // The whole line is compared, so a 0 written in either field would fail: a run without
            // a match has no count at all.
            ASSERT_EQ(lines[s + 1], std::to_string(s) + ",,");
        }
    }
}

TEST(OddsProgram, TheReportTellsTheRunStartedAtTheGivenSecond) {
    // 1797936205 holds the seed 21581 in its low 16 bits.
    auto run = odds({"--at=1797936205", "k"});
    ASSERT_EQ(exit_status(run), 0) << run.err;
    // One letter takes 2 * 47.5 = 95 counted pecks on average, far fewer than the million draws
    // allowed here.
    auto ref = reference_typing(21581, "k", 1'000'000);
    ASSERT_TRUE(ref.matched);
    // Pieces of the report, with the two counts taken from the reference typist and not written in
    // by hand. In the formula, 95 is the number of codes from 32 to 126, halved because a letter
    // matches in either case, and L + 1 is the number of counted pecks each block uses up.
    for (const std::string& expected :
         {std::string("target: 1 character\n  k\n"),
          std::string("A run started at 2026-12-22 10:43:25 (clock 1797936205, seed 21581)\n"),
          "  matches after " + std::to_string(ref.counted) + " counted pecks and " +
              std::to_string(ref.draws) + " draws,",
          "  \"word matched in " + std::to_string(ref.counted) + " trys.\"",
          std::string("Over all 65,536 starts: 65,536 match, 0 never do.\n"),
          std::string("(L+1)(95/2)^L, with L = 1.\n"),
          std::string("Start pecksim at one of these seconds for the soonest match:\n"),
          std::string("Counted pecks to the match over the starts")}) {
        EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\nin\n" << run.out;
    }
    for (const auto& line : lines_of(run.out)) {
        EXPECT_LE(line.size(), 80u) << line;
    }
}

// One row for each reason a run can fail: the target is nowhere in the cycle, it holds a byte that
// cannot be pecked, or it occurs only where this run never compares.
TEST(OddsProgram, TheReportSaysWhyARunNeverMatches) {
    struct row {
        std::vector<std::string> args;
        const char* why;
        const char* starts;
    };
    const char* none = "Over all 65,536 starts: 0 match, 65,536 never do.\n";
    // The first row names no word and so gets the default prayer. In the second, the report counts
    // characters from 1, so the byte at index 2 is character 3. In the third, hello uses 6 counted
    // pecks a block, and 1,606,287,360 / 6 = 267,714,560 blocks; the 32,514 starts that match and
    // the 33,022 that do not add up to 65,536.
    const row rows[] = {
        {{"--at", "0"},
         "  never matches: the target occurs nowhere in the cycle of 2^31 draws;\n"
         "  at most its first 5 characters appear in a row there.\n",
         none},
        {{"--at", "0", "ab\x01"},
         "  never matches: character 3 of the target is the byte 1,\n"
         "  which no peck produces (only 32 to 126).\n",
         none},
        // hello occurs in the cycle, but not in the class of seed 0's blocks.
        {{"--at", "0", "hello"},
         "  never matches: the run repeats after 1 cycle of 2^31 draws, by then\n"
         "  having compared only 267,714,560 distinct blocks, none of them the target.\n",
         "Over all 65,536 starts: 32,514 match, 33,022 never do.\n"},
    };
    for (const auto& r : rows) {
        auto run = odds(r.args);
        ASSERT_EQ(exit_status(run), 0) << run.err;
        EXPECT_NE(run.out.find(r.why), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(r.starts), std::string::npos) << run.out;
        for (const auto& line : lines_of(run.out)) {
            EXPECT_LE(line.size(), 80u) << line;
        }
    }
}

TEST(OddsProgram, AWordIsCutToItsFirst499CharactersBeforeAnythingElse) {
    // The byte no peck produces lies beyond the cut, so the target can be pecked.
    auto run = odds({"--at=0", std::string(500, 'a') + "\x01"});
    ASSERT_EQ(exit_status(run), 0) << run.err;
    EXPECT_NE(run.out.find("target: 499 characters\n"), std::string::npos) << run.out;
    // Both checks are needed to show the order of the steps. Had the byte at index 500 been looked
    // at before the cut to 499, the report would blame that byte; instead the target is searched
    // for and not found.
    EXPECT_EQ(run.out.find("no peck produces"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("never matches: the target occurs nowhere"), std::string::npos);
}

TEST(OddsProgram, OnATerminalTheReportArrivesWhole) {
    // A terminal in place of a pipe: the same report must come through, apart from its line ends.
    // The pieces below are taken from several parts of it, so a lost stretch of output is likely
    // to show.
    auto run = run_on_pty(PECKSIM_ODDS_BINARY, {"--at=1797936205", "zQ"}, utc);
    EXPECT_EQ(exit_status(run), 0);
    // The terminal turns each line end into CR LF.
    for (const char* expected :
         {"target: 2 characters\r\n  zQ\r\n",
          "A run started at 2026-12-22 10:43:25 (clock 1797936205, seed 21581)\r\n",
          "Over all 65,536 starts: 65,536 match, 0 never do.\r\n", "(L+1)(95/2)^L, with L = 2.\r\n",
          "Counted pecks to the match over the starts, from (log scale):\r\n"}) {
        EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\nin\n" << run.out;
    }
}

TEST(OddsProgram, OutputThatCannotBeWrittenEndsWithAFailureStatus) {
    // The CSV, the report and the help text each have to notice the failed write.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--all", "k"}, std::vector<std::string>{"--at=5", "k"},
          std::vector<std::string>{"--help"}}) {
        auto run = run_with_args(PECKSIM_ODDS_BINARY, args, utc, out_to::closed_pipe);
        // Writing to a pipe that nobody reads raises SIGPIPE, which by default kills the process.
        // The program has to outlive it to print its message and return 1.
        EXPECT_TRUE(WIFEXITED(run.status)) << "ended by a signal";
        EXPECT_EQ(exit_status(run), 1);
        EXPECT_EQ(run.err, "pecksim-odds: write error on standard output\n");
    }
}

} // namespace
} // namespace pecksim::testing
