// The built pecksim-odds as its users meet it: options, errors, the CSV and
// the report.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "support/odds_runs.hpp"
#include "support/process.hpp"
#include "support/reference_typist.hpp"
#include "support/sanitizers.hpp"

namespace pecksim::testing {
namespace {

// AddressSanitizer reserves terabytes of address space for its shadow, so a
// limit on memory stops it before the program starts, and its operator new
// reports a failed allocation and aborts instead of throwing std::bad_alloc.
constexpr bool address_sanitizer = sanitized_build;

// pecksim-odds started by a shell that first sets `limit` (a ulimit command).
program_result odds_under(const std::string& limit, const std::vector<std::string>& args) {
    // The shell takes the word after the command string as $0 and the rest as "$@", so the
    // program's path and arguments reach it word for word, blanks and escapes included, without
    // quoting here. The && keeps the program from running without its limit if ulimit fails, and
    // exec puts the program in the shell's place, so the status returned is the program's own.
    std::vector<std::string> line = {"-c", limit + R"( && exec "$0" "$@")", PECKSIM_ODDS_BINARY};
    line.insert(line.end(), args.begin(), args.end());
    return run_piped("/bin/sh", {.args = line, .env = utc});
}

TEST(OddsProgram, HelpAndVersionGoToStandardOutput) {
    auto help = odds({"--help"});
    EXPECT_EQ(exit_status(help), 0);
    // rfind with position 0 can match only at the very start, so 0 means that the text begins with
    // this line; anywhere else it gives npos. The tests below use the same idiom for prefixes.
    EXPECT_EQ(help.out.rfind("Usage: pecksim-odds [OPTION]... [WORD]\n", 0), 0u) << help.out;
    // The last string holds a line break, so it also pins where the help text wraps.
    for (const char* mentioned : {"--at", "--all", "--help", "--version", "before\nits question"}) {
        EXPECT_NE(help.out.find(mentioned), std::string::npos) << mentioned;
    }
    EXPECT_EQ(help.err, "");

    auto version = odds({"--version"});
    EXPECT_EQ(exit_status(version), 0);
    // The version number is spelled out here, so this line has to change together with the
    // program's.
    EXPECT_EQ(version.out.rfind("pecksim-odds (pecksim) 2.01\n", 0), 0u) << version.out;
    EXPECT_EQ(version.err, "");
}

// Each row gives the arguments and the first line of the message; the loop adds the hint that
// follows every usage error. The rows with control characters also check that the message shows
// them as escapes.
TEST(OddsProgram, UsageErrorsSayWhatIsWrongOnOneLineAndExitTwo) {
    struct row {
        std::vector<std::string> args;
        const char* problem;
    };
    // The option rows turn on getopt_long's prefix rule: --al fits --all alone and is taken as
    // that, --a fits both --at and --all, and the empty name in --=x fits every option. A short
    // option is a single byte, so of the two bytes after the dash in the \xc3\xa9 row only the
    // first is named.
    const row rows[] = {
        // getopt_long's own words.
        {{"--bogus"}, "pecksim-odds: unrecognized option '--bogus'"},
        {{"--bogus=1"}, "pecksim-odds: unrecognized option '--bogus=1'"},
        {{"-x", "cat"}, "pecksim-odds: invalid option -- 'x'"},
        {{"--at"}, "pecksim-odds: option '--at' requires an argument"},
        {{"--all=1"}, "pecksim-odds: option '--all' doesn't allow an argument"},
        {{"--al=1"}, "pecksim-odds: option '--all' doesn't allow an argument"},
        {{"--help=1"}, "pecksim-odds: option '--help' doesn't allow an argument"},
        {{"--version=x"}, "pecksim-odds: option '--version' doesn't allow an argument"},
        {{"--a"}, "pecksim-odds: option '--a' is ambiguous; possibilities: '--at' '--all'"},
        {{"--a=5"}, "pecksim-odds: option '--a=5' is ambiguous; possibilities: '--at' '--all'"},
        {{"--=x"},
         "pecksim-odds: option '--=x' is ambiguous; possibilities: '--at' '--all' "
         "'--help' '--version' '--words' '--text'"},
        {{"--text"}, "pecksim-odds: option '--text' requires an argument"},
        // SECONDS is digits alone, from 0 to the last reading of a signed 32-bit clock.
        {{"--at", "12x"}, "pecksim-odds: invalid clock reading '12x' for --at"},
        {{"--at="}, "pecksim-odds: invalid clock reading '' for --at"},
        {{"--at", " 5"}, "pecksim-odds: invalid clock reading ' 5' for --at"},
        {{"--at", "5 "}, "pecksim-odds: invalid clock reading '5 ' for --at"},
        {{"--at", "+5"}, "pecksim-odds: invalid clock reading '+5' for --at"},
        {{"--at", "-5"}, "pecksim-odds: invalid clock reading '-5' for --at"},
        {{"--at", "0x10"}, "pecksim-odds: invalid clock reading '0x10' for --at"},
        {{"--at", "2147483648"},
         "pecksim-odds: clock reading '2147483648' for --at is out of range: pecksim reads 0 to "
         "2147483647"},
        {{"--at", "9223372036854775807"},
         "pecksim-odds: clock reading '9223372036854775807' for --at is out of range: pecksim "
         "reads 0 to 2147483647"},
        {{"--at", "99999999999999999999"},
         "pecksim-odds: clock reading '99999999999999999999' for --at is out of range: pecksim "
         "reads 0 to 2147483647"},
        {{"cat", "dog"}, "pecksim-odds: extra operand 'dog': pecksim reads one word"},
        {{"two words"}, "pecksim-odds: 'two words' holds a blank: pecksim reads one word"},
        // Text from the command line is shown, never obeyed.
        {{"--all", "tab\there"},
         "pecksim-odds: 'tab\\there' holds a blank: pecksim reads one word"},
        {{"line\nbreak"}, "pecksim-odds: 'line\\nbreak' holds a blank: pecksim reads one word"},
        {{"cat", "\x1b[2J\x7f\\"},
         "pecksim-odds: extra operand '\\e[2J\\x7f\\\\': pecksim reads one word"},
        {{"--\x1b[2J"}, "pecksim-odds: unrecognized option '--\\e[2J'"},
        {{"--a\x07"}, "pecksim-odds: unrecognized option '--a\\a'"},
        {{"-\x01"}, "pecksim-odds: invalid option -- '\\x01'"},
        {{"-\xc3\xa9"}, "pecksim-odds: invalid option -- '\\xc3'"},
        {{"--at", "1\r"}, "pecksim-odds: invalid clock reading '1\\r' for --at"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.problem);
        auto run = odds(r.args);
        EXPECT_EQ(exit_status(run), 2);
        EXPECT_EQ(run.out, "");
        // The whole of standard error is compared, so a second message or a missing line end fails
        // as well.
        EXPECT_EQ(run.err,
                  std::string(r.problem) + "\nTry 'pecksim-odds --help' for more information.\n");
    }
}

TEST(OddsProgram, AtTakesEveryReadingOfPecksimsClock) {
    struct row {
        const char* at;
        const char* run;
    };
    // The seed is the clock reading modulo 65,536: 65537 leaves 1, and 2147483647, the last
    // reading allowed, leaves 65535. The dates expected are in UTC. Leading zeros are accepted,
    // and 007 is printed back as 7.
    const row rows[] = {
        {"0", "A run started at 1970-01-01 00:00:00 (clock 0, seed 0)\n"},
        {"007", "A run started at 1970-01-01 00:00:07 (clock 7, seed 7)\n"},
        {"65537", "A run started at 1970-01-01 18:12:17 (clock 65537, seed 1)\n"},
        {"2147483647", "A run started at 2038-01-19 03:14:07 (clock 2147483647, seed 65535)\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.at);
        auto run = odds({"--at", r.at, "k"});
        ASSERT_EQ(exit_status(run), 0) << run.err;
        EXPECT_NE(run.out.find(r.run), std::string::npos) << run.out;
        // The report has to fit a terminal 80 columns wide, for the longest clock reading too.
        for (const auto& line : lines_of(run.out)) {
            EXPECT_LE(line.size(), 80u) << line;
        }
    }
}

TEST(OddsProgram, TheReportShowsTheTargetsControlCharactersAsEscapes) {
    // Raw, these would clear the screen and ring the bell.
    const std::string word = "\x1b[2J\x07\x7f"
                             "a\\b";
    // The count of 9 is of the target's own characters: ESC, [, 2, J, BEL, DEL, a, backslash and
    // b. The escapes that show them take more columns but do not change it. The word's literal is
    // split after \x7f because a and b are hex digits and would be read as part of that escape.
    auto run = odds({"--at=0", word});
    ASSERT_EQ(exit_status(run), 0) << run.err;
    EXPECT_EQ(run.out.rfind("target: 9 characters\n  \\e[2J\\a\\x7fa\\\\b\n", 0), 0u) << run.out;
    // Bytes from 128 up fail here whether char is signed or not: signed they are below 32,
    // unsigned above 126.
    for (char c : run.out) {
        ASSERT_TRUE(c == '\n' || (c >= 32 && c <= 126)) << static_cast<int>(c);
    }
}

// The word holds a title-setting sequence, a screen clear, and the byte \x9b, which some terminals
// take as ESC and [ in one.
TEST(OddsProgram, OnATerminalNoControlFromTheCommandLineArrives) {
    // The report, and a message, each with the text shown; the terminal adds a CR to each line end.
    const std::string word = "\x1b]0;title\x07\x1b[2J\x9b"
                             "2J";
    struct row {
        std::vector<std::string> args;
        const char* shown;
    };
    // The first row is a report and the second a usage error, so their exit statuses differ; the
    // loop therefore asks only that the program exited by itself, and looks for the text within
    // all that the terminal received.
    const row rows[] = {
        {{"--at=0", word}, "  \\e]0;title\\a\\e[2J\\x9b2J\r\n"},
        {{"cat", word}, "extra operand '\\e]0;title\\a\\e[2J\\x9b2J'"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.shown);
        auto run = run_on_pty(PECKSIM_ODDS_BINARY, {.args = r.args, .env = utc});
        EXPECT_TRUE(WIFEXITED(run.status));
        EXPECT_NE(run.out.find(r.shown), std::string::npos) << run.out;
        // A CR is allowed here only because the terminal adds one to each line end; the word
        // itself holds none.
        for (char c : run.out) {
            ASSERT_TRUE(c == '\r' || c == '\n' || (c >= 32 && c <= 126)) << static_cast<int>(c);
        }
    }
}

// Typing all 65,536 runs out one draw at a time would take too long, so the figures are checked
// for five seeds, the first and last among them, and the remaining lines only for their seed and
// order.
TEST(OddsProgram, AllGivesEverySeedInOrderAsTheReferenceTypesIt) {
    auto run = odds({"--all", "cat"});
    ASSERT_EQ(exit_status(run), 0) << run.err;
    auto lines = lines_of(run.out);
    // One header line and one line for each of the 65,536 seeds.
    ASSERT_EQ(lines.size(), 65537u);
    EXPECT_EQ(lines[0], "seed,draws,pecks,closest,closest_pecks");
    for (std::uint16_t seed : {0, 1, 2, 21581, 65535}) {
        SCOPED_TRACE(seed);
        auto ref = reference_typing(seed, "cat", 100'000'000);
        // Without a match the reference has no figures to hold against the line, so the test stops
        // here.
        ASSERT_TRUE(ref.matched);
        // A run that matches comes all three characters close, at its match.
        EXPECT_EQ(lines[seed + 1u], std::to_string(seed) + "," + std::to_string(ref.draws) + "," +
                                        std::to_string(ref.counted) + ",3," +
                                        std::to_string(ref.counted));
    }
    for (std::size_t s = 0; s < 65536; ++s) {
        // The comma belongs to the prefix: without it, seed 1 would also accept a line that starts
        // with 10.
        ASSERT_EQ(lines[s + 1].rfind(std::to_string(s) + ",", 0), 0u) << lines[s + 1];
    }
}

// 1797936205 is 27,434 times 65,536 plus 21,581. The counts expected come from the reference
// typist's run with that seed, so the report is held against pecking one draw at a time and not
// against figures copied from its own output.
TEST(OddsProgram, TheReportTellsTheRunStartedAtTheGivenSecond) {
    // 1797936205 holds the seed 21581 in its low 16 bits.
    auto run = odds({"--at=1797936205", "k"});
    ASSERT_EQ(exit_status(run), 0) << run.err;
    auto ref = reference_typing(21581, "k", 1'000'000);
    ASSERT_TRUE(ref.matched);
    // The elements of a braced list in a range-for must all have one type, so the plain literals
    // are wrapped in std::string to stand beside the concatenated ones.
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
        // Each text is looked for on its own, so their order in the report is not checked.
        EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\nin\n" << run.out;
    }
    for (const auto& line : lines_of(run.out)) {
        EXPECT_LE(line.size(), 80u) << line;
    }
}

// The three rows are three different reasons: a target that is nowhere in the cycle, a byte that
// cannot be pecked, and a target that is in the cycle but never where this run's blocks start. The
// first row gives no word, so it tests the default target.
TEST(OddsProgram, TheReportSaysWhyARunNeverMatches) {
    struct row {
        std::vector<std::string> args;
        const char* why;
        const char* starts;
    };
    const char* none = "Over all 65,536 starts: 0 match, 65,536 never do.\n";
    // The third row's block count can be worked out: 2^32 draws count 3,212,574,720 pecks, half of
    // that is 1,606,287,360, and divided by 6, the L+1 of a five-letter target, it gives
    // 267,714,560. Its two counts of starts, 32,514 and 33,022, add up to 65,536.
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
    // The word is 501 bytes long; the cut to 499 drops the last a and the byte 1.
    ASSERT_EQ(exit_status(run), 0) << run.err;
    EXPECT_NE(run.out.find("target: 499 characters\n"), std::string::npos) << run.out;
    // If the search for bytes that cannot be pecked ran before the cut, this reason would be given
    // in place of the one expected below.
    EXPECT_EQ(run.out.find("no peck produces"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("never matches: the target occurs nowhere"), std::string::npos);
}

TEST(OddsProgram, OnATerminalTheReportArrivesWhole) {
    auto run = run_on_pty(PECKSIM_ODDS_BINARY, {.args = {"--at=1797936205", "zQ"}, .env = utc});
    EXPECT_EQ(exit_status(run), 0);
    // The terminal turns each line end into CR LF.
    for (const char* expected :
         {"target: 2 characters\r\n  zQ\r\n",
          "A run started at 2026-12-22 10:43:25 (clock 1797936205, seed 21581)\r\n",
          "Over all 65,536 starts: 65,536 match, 0 never do.\r\n", "(L+1)(95/2)^L, with L = 2.\r\n",
          "Counted pecks to the match over the starts, from (log scale):\r\n"}) {
        // The texts are spread over the report, so output that breaks off before the last of them
        // fails.
        EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\nin\n" << run.out;
    }
}

// The CSV, the report and the help text are each tried, since a failed write has to be noticed
// whichever of them is being printed.
TEST(OddsProgram, OutputThatCannotBeWrittenEndsWithAFailureStatus) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--all", "k"}, std::vector<std::string>{"--at=5", "k"},
          std::vector<std::string>{"--help"}}) {
        auto run = run_piped(PECKSIM_ODDS_BINARY,
                             {.args = args, .env = utc, .out = launch::output::closed_pipe});
        // Writing to a pipe that nobody reads raises SIGPIPE, which by default ends a process
        // without a word. The program has to outlive that signal to print its message and return
        // 1.
        EXPECT_TRUE(WIFEXITED(run.status)) << "ended by a signal";
        EXPECT_EQ(exit_status(run), 1);
        EXPECT_EQ(run.err, "pecksim-odds: write error on standard output\n");
    }
}

// The lines of a report that do not depend on the rate measured: spans, the
// soonest seconds, and where a row of the starts wraps do.
std::vector<std::string> rate_free_lines(const std::string& report) {
    // Lines with any of the marks are dropped whole, so a change within them goes unseen. The line
    // "A run started at ... (clock 1797936205, seed 21581)" is kept: its seed follows a comma and
    // a blank, which fits neither "(seed " nor " s, seed ".
    std::vector<std::string> kept;
    for (const auto& line : lines_of(report)) {
        bool timed = false;
        for (const char* mark :
             {"per second", "(seed ", " s, seed ", "  quickest", "  median", "  slowest"}) {
            timed = timed || line.find(mark) != std::string::npos;
        }
        if (!timed) {
            kept.push_back(line);
        }
    }
    return kept;
}

// Both outputs are first made without a limit and then again under each one. A run that gets few
// threads or none must still succeed, print the same results and say nothing about it on standard
// error.
TEST(OddsProgram, ThreadsThatCannotStartChangeNothingButTheTime) {
    if (under_emulator()) {
        GTEST_SKIP() << "the limits would hold the emulator, not the program";
    }
    struct row {
        const char* limit;
        bool with_sanitizer; // AddressSanitizer runs under it
    };
    // ulimit counts both limits in units of 1,024 bytes: the stack limit is 100 TiB and the
    // address space limit about 684 MiB.
    const row rows[] = {
        // A thread's stack takes the stack limit's size: none fits in the address space.
        {"ulimit -s 107374182400", true},
        // Some threads fit, and then no more.
        {"ulimit -v 700000", false},
    };
    const auto all = odds({"--all", "cat"});
    const auto report = odds({"--at=1797936205", "hello"});
    // These runs are the yardstick for the limited ones, so the test stops if either failed.
    ASSERT_EQ(exit_status(all), 0) << all.err;
    ASSERT_EQ(exit_status(report), 0) << report.err;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.limit);
        if (address_sanitizer && !r.with_sanitizer) {
            continue;
        }
        auto limited_all = odds_under(r.limit, {"--all", "cat"});
        EXPECT_EQ(exit_status(limited_all), 0);
        EXPECT_EQ(limited_all.err, "");
        // Compared with EXPECT_TRUE so that a failure prints the short message and not two texts
        // of 65,537 lines.
        EXPECT_TRUE(limited_all.out == all.out) << "the CSV differs";
        auto limited_report = odds_under(r.limit, {"--at=1797936205", "hello"});
        EXPECT_EQ(exit_status(limited_report), 0);
        EXPECT_EQ(limited_report.err, "");
        // Times and rates differ from run to run even without a limit, so the reports are compared
        // without the lines that depend on them.
        EXPECT_EQ(rate_free_lines(limited_report.out), rate_free_lines(report.out));
    }
}

TEST(OddsProgram, MemoryThatRunsOutEndsWithOneLineAndStatusOne) {
    if (address_sanitizer) {
        GTEST_SKIP() << "AddressSanitizer aborts where memory runs out";
    }
    if (under_emulator()) {
        GTEST_SKIP() << "the limit would hold the emulator, not the program";
    }
    // Room to start, not for the 65,536 runs' outcomes.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--all", "cat"}, std::vector<std::string>{"--at=5", "k"},
          std::vector<std::string>{"hello"}}) {
        // 640 KiB shared among 65,536 outcomes would be 10 bytes each, before anything else the
        // program keeps. On Linux this limit covers private writable mappings as well as the heap,
        // so large allocations that bypass the heap fail too.
        auto run = odds_under("ulimit -d 640", args);
        EXPECT_EQ(exit_status(run), 1) << run.status;
        // Nothing may be printed before the memory is had: a CSV header or the top of a report
        // ahead of the failure would show up here.
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "pecksim-odds: memory exhausted\n");
    }
}

} // namespace
} // namespace pecksim::testing
