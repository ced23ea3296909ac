// pecksim-odds --words as its users meet it: every line answered as the
// single-target analysis answers it, the report, the CSV, and the errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "pecksim_odds/report.hpp"
#include "support/list_file.hpp"
#include "support/odds_runs.hpp"
#include "support/sanitizers.hpp"

namespace pecksim::testing {
namespace {

// Runs pecksim-odds as a child process on word lists written to temporary files or piped in, and
// checks its output, errors and exit status. The CSV from --all is split into rows and fields, and
// in two tests is compared with what single() gets by running the program again for one word. The
// report is searched for fragments of its text. The clock given here fixes the seed at 21581,
// which single() looks up by number and the expected reports spell out, so these have to change
// together.
const std::string at = "--at=1797936205"; // seed 21581

// What pecksim-odds --all WORD says: the rows that match, and the row of seed 21581.
struct single_answer {
    std::size_t starts = 0;
    // Kept as the program's own text, so they compare with CSV fields without parsing. Both stay
    // empty when seed 21581 never matches the word, which is how an empty CSV field differs from a
    // zero.
    std::string pecks, draws;
};

// Does not check the exit status: a word the program refuses prints no rows, so the result is zero
// starts and two empty strings, just what the list's CSV should hold for that line. The -- keeps a
// word from being taken for an option.
single_answer single(const std::string& word) {
    auto r = odds({at, "--all", "--", word});
    single_answer s;
    auto rows = lines_of(r.out);
    // Starts at 1 to pass over the header row. With no output at all the loop does not run.
    for (std::size_t i = 1; i < rows.size(); ++i) {
        auto f = fields_of(rows[i]);
        // An empty second field marks a start that never matches, so counting the filled ones
        // gives the starts column.
        if (f.size() == 5 && !f[1].empty()) {
            ++s.starts;
        }
        // The columns here are draws and then pecks, the reverse of the --words CSV, so the two
        // fields are stored crosswise.
        if (f.size() == 5 && f[0] == "21581") {
            s.draws = f[1];
            s.pecks = f[2];
        }
    }
    return s;
}

TEST(WordsProgram, EveryLineIsAnsweredAsTheSingleTargetAnalysisAnswersIt) {
    // Every length from 1 to 9, letters in both cases, digits, punctuation, an
    // apostrophe, a byte no peck produces, case twins, an overlong line (shown
    // as the 499 characters pecksim keeps), the empty line and one with a
    // blank (which pecksim-odds WORD refuses: no rows).
    const std::vector<std::string> words = {
        "k",
        "Q",
        "7",
        "[",
        "zQ",
        "%a",
        "cAt",
        "a'b",
        "ABcd",
        "abcd",
        "dog's",
        "hello",
        "HeLLo",
        "ab1cd",
        "smiles",
        "zZ9#qq",
        "pecksim",
        "K.9]t'y",
        "pecksims",
        "wordsmith",
        "caf\xc3\xa9",
        std::string(600, 'e'),
        "",
        "two words",
    };
    // Every word gets its own newline, so the empty word becomes an empty line and still has its
    // row.
    std::string text;
    for (const auto& w : words) {
        text += w + "\n";
    }
    list_file list(text);
    auto r = odds({at, "--all", "--words=" + list.path});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    auto rows = lines_of(r.out);
    ASSERT_EQ(rows.size(), words.size() + 1);
    EXPECT_EQ(rows[0], "word,starts,pecks,draws");
    // Rows come in the order of the list with none dropped, so row i + 1 answers word i, after the
    // header.
    for (std::size_t i = 0; i < words.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "line '" << words[i].substr(0, 20) << "'");
        auto f = fields_of(rows[i + 1]);
        ASSERT_EQ(f.size(), 4u) << rows[i + 1];
        EXPECT_EQ(f[0], words[i].substr(0, 499));
        // Each word costs another full run of the program. The overlong word is passed here with
        // all its 600 characters, while the field above shows 499, and the figures must agree all
        // the same.
        auto s = single(words[i]);
        EXPECT_EQ(f[1], std::to_string(s.starts));
        EXPECT_EQ(f[2], s.pecks);
        EXPECT_EQ(f[3], s.draws);
    }
}

TEST(WordsProgram, TheCsvFromStandardInputQuotesWhatNeedsItAndKeepsEveryLine) {
    // Started straight, not by a shell, so that a cross build's emulator runs it.
    list_file list("k\n\"k\"\nk,\nK\nk");
    // The same letter comes in three bare forms, k, K and a second k. Duplicates and case twins
    // each keep a row of their own, with equal figures and the spelling of the list.
    auto r = run_piped(
        PECKSIM_ODDS_BINARY,
        {.args = {"--at=1797936205", "--all", "--words=-"}, .env = utc, .input_file = list.path});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    auto rows = lines_of(r.out);
    ASSERT_EQ(rows.size(), 6u) << r.out;
    EXPECT_EQ(rows[0], "word,starts,pecks,draws");
    EXPECT_EQ(rows[1], "k,65536,62,95");
    // CSV quoting doubles each quote inside a quoted field, so the three characters "k" become
    // seven. This row and the next are compared only up to the starts column, which leaves their
    // pecks and draws open.
    EXPECT_EQ(rows[2].rfind("\"\"\"k\"\"\",65536,", 0), 0u) << rows[2];
    EXPECT_EQ(rows[3].rfind("\"k,\",65536,", 0), 0u) << rows[3];
    // Case twins, and a last line without its newline.
    EXPECT_EQ(rows[4], "K,65536,62,95");
    EXPECT_EQ(rows[5], "k,65536,62,95");
}

TEST(WordsProgram, TheReportCountsTheLinesTargetsAndLengths) {
    // Six lines give four targets: hello and HELLO fold into one, the line with a blank is no
    // target, and k, the accented word and the empty line make three more. The accented word is
    // five bytes long, so it counts beside hello in the row for 5 characters, and it is the one
    // target typed from no start.
    list_file list("hello\nHELLO\nk\ncaf\xc3\xa9\n\none two\n");
    auto r = odds({at, "--words=" + list.path});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const char* expected[] = {
        "6 lines, 4 distinct targets as pecksim matches them\n",
        "  1 line holds a byte that no peck produces (only 32 to 126 do).\n",
        "  1 line holds a blank: pecksim ends its word at a blank, so it never\n",
        "  1 line is empty: the empty target, matched at the first counted peck.\n",
        "Of the 4 targets, pecksim types\n  3 from at least one of the 65,536 starts,\n"
        "  2 from every start, and 1 from none.\n",
        "  characters   targets   from some start   from every start\n"
        "           0         1                 1                  1\n"
        "           1         1                 1                  1\n"
        "           5         2                 1                  0\n",
        "The longest targets ever typed, 5 characters:\n"
        "  hello  32,514 starts, quickest: seed 34094, 23,184 counted pecks\n"
        "And the one of 1 character:\n",
        "A run started at 2026-12-22 10:43:25 (clock 1797936205, seed 21581)\n"
        "  would match 3 of the targets, these soonest:\n"
        "    (empty)  after 1 counted peck, 1 draw\n"
        "    k        after 62 counted pecks, 95 draws\n"
        "    hello    after 1,099,671,534 counted pecks, 1,470,161,914 draws\n",
    };
    // Each part is searched for on its own, so the order of the parts is not checked, but the line
    // breaks inside a part are.
    for (const char* part : expected) {
        EXPECT_NE(r.out.find(part), std::string::npos) << part << "\nin:\n" << r.out;
    }
    for (const auto& line : lines_of(r.out)) {
        EXPECT_LE(line.size(), 80u) << line;
    }
}

// However many targets share the longest length, the report lists a handful.
TEST(WordsProgram, TheLongestTargetsAreAHandfulAndHowManyMore) {
    struct row {
        std::size_t letters; // every word of the 26 letters up to this length
        const char* heading;
        const char* more;
    };
    const row rows[] = {
        {1,
         "The longest targets ever typed, 1 character, 26 of them;\n"
         "those typed from the most starts:\n",
         "  and 21 more; --all lists every line\n\nA run started"},
        {2,
         "The longest targets ever typed, 2 characters, 676 of them;\n"
         "those typed from the most starts:\n",
         "  and 671 more; --all lists every line\nAnd of 1 character, 5 of 26,"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.letters);
        std::string words;
        std::vector<std::string> shorter{""};
        // Each pass adds every letter to every word of the pass before, beginning with the empty
        // word. For two letters the list holds 26 + 676 = 702 lines, of which 676 share the
        // longest length; five are shown, which leaves 671 for the closing line.
        for (std::size_t len = 1; len <= r.letters; ++len) {
            std::vector<std::string> longer;
            for (const auto& w : shorter) {
                for (char c = 'a'; c <= 'z'; ++c) {
                    longer.push_back(w + c);
                    words += w + c + '\n';
                }
            }
            shorter = longer;
        }
        list_file list(words);
        auto out = odds({at, "--words=" + list.path});
        ASSERT_EQ(out.status, 0) << out.err;
        const auto heading = out.out.find(r.heading);
        ASSERT_NE(heading, std::string::npos) << out.out;
        // Cut right behind the heading, so that the newlines up to the closing line count the
        // listed rows and nothing else.
        const auto listed = out.out.substr(heading + std::strlen(r.heading));
        // Five rows, then the rest counted.
        const auto more = listed.find(r.more);
        ASSERT_NE(more, std::string::npos) << listed;
        EXPECT_EQ(
            std::count(listed.begin(), listed.begin() + static_cast<std::ptrdiff_t>(more), '\n'), 5)
            << listed;
        // Bounds the whole report, so a list of 702 lines cannot spill into it from some other
        // section.
        EXPECT_LT(lines_of(out.out).size(), 60u);
    }
}

TEST(WordsProgram, ALineIsTheWordPecksimTakesUpToItsFirstNul) {
    // pecksim's word ends at a NUL: a line is answered as what comes before it.
    struct row {
        std::string line;
        std::string taken; // as pecksim takes it
    };
    using namespace std::string_literals;
    // The s suffix matters: a string made from a plain literal would stop at the first NUL and
    // lose the bytes this test is about.
    const row rows[] = {
        {"cat\0"s, "cat"}, {"k\0zz"s, "k"}, {"Hel\0lo\0"s, "Hel"}, {"hello\0\xc3\xa9"s, "hello"},
        {"\0abc"s, ""},    {"\0"s, ""},
    };
    std::string text;
    for (const auto& r : rows) {
        text += r.line + "\n";
    }
    list_file list(text);
    auto r = odds({at, "--all", "--words=" + list.path});
    ASSERT_EQ(r.status, 0) << r.err;
    auto got = lines_of(r.out);
    ASSERT_EQ(got.size(), std::size(rows) + 1);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(::testing::Message() << "line '" << odds::visible(rows[i].line) << "'");
        auto f = fields_of(got[i + 1]);
        ASSERT_EQ(f.size(), 4u) << got[i + 1];
        // The word column repeats the whole line, NUL and all, though the figures beside it belong
        // to the shorter word.
        EXPECT_EQ(f[0], rows[i].line);
        // A program argument cannot carry a NUL, so the comparison run is given the part before
        // it.
        auto s = single(rows[i].taken);
        EXPECT_EQ(f[1], std::to_string(s.starts));
        EXPECT_EQ(f[2], s.pecks);
        EXPECT_EQ(f[3], s.draws);
    }
}

TEST(WordsProgram, TheReportSaysWhatTheOddLinesAre) {
    using namespace std::string_literals;
    struct row {
        std::string text;
        std::vector<std::string> shown;
        std::vector<std::string> not_shown;
    };
    // Begins in mid-sentence because the rows put different openings before it: "2 of them end",
    // "It ends" and "1 of them ends".
    const std::string crlf = " in CR, as the lines of a list with CR LF line ends do:\n"
                             "  the CR is a blank (tr -d '\\r' takes the CRs out).\n";
    const std::string nul = " a NUL: pecksim ends its word at a NUL, so the target is\n";
    // The counts follow from the folding of lines into targets. Cut at the NUL, cat, k and k are
    // two targets; cut at 499 characters, the lines of 600 and 499 letters are one. Lines ending
    // in CR hold a blank and make no target at all.
    const row rows[] = {
        {"cat\r\ndog\r\n",
         {"2 lines, 0 distinct targets",
          "  2 lines hold a blank: pecksim ends its word at a blank, so it never\n",
          "  2 of them end" + crlf},
         {}},
        {"cat\r\n", {"  1 line holds a blank", "  It ends" + crlf}, {}},
        {"a b\ncat\r\nk\n", {"  2 lines hold a blank", "  1 of them ends" + crlf}, {}},
        {"a b\n\tk\n", {"  2 lines hold a blank"}, {" in CR"}},
        // A CR that is not the line's last character is a blank like any other.
        {"a\rb\n", {"  1 line holds a blank"}, {" in CR"}},
        {"cat\0\nk\0x\nk\n"s,
         {"3 lines, 2 distinct targets",
          "  2 lines hold" + nul + "  what comes before the first in each.\n"},
         {"no peck produces"}},
        {"\0\n"s, {"  1 line holds" + nul + "  what comes before it.\n", "(empty)  after 1"}, {}},
        {std::string(600, 'e') + "\n" + std::string(499, 'e') + "\n",
         {"2 lines, 1 distinct target",
          "  1 line is longer than 499 characters: pecksim keeps the first 499.\n"},
         {}},
        {"hello\n", {"1 line, 1 distinct target"}, {" blank", " NUL", " in CR", "longer than"}},
    };
    for (const auto& [text, shown, not_shown] : rows) {
        SCOPED_TRACE(::testing::Message() << "list '" << odds::visible(text.substr(0, 20)) << "'");
        list_file list(text);
        auto r = odds({at, "--words=" + list.path});
        ASSERT_EQ(r.status, 0) << r.err;
        for (const auto& part : shown) {
            EXPECT_NE(r.out.find(part), std::string::npos) << part << "\nin:\n" << r.out;
        }
        // A note about odd lines must stay away when the list has none of that kind. The NUL row
        // also shows that a NUL is not reported as a byte no peck produces.
        for (const auto& part : not_shown) {
            EXPECT_EQ(r.out.find(part), std::string::npos) << part << "\nin:\n" << r.out;
        }
        for (const auto& line : lines_of(r.out)) {
            EXPECT_LE(line.size(), 80u) << line;
        }
    }
}

TEST(WordsProgram, AListBeyondTheMemoryBoundIsRefusedBeforeItIsSwept) {
    // 80,000 distinct targets of 100 characters, each drawn from the codes
    // that fold to no other: some 8 million states of the automaton, whose
    // tables would take more than 2 GiB.
    std::string codes;
    // Leaves 68 of the 94 printable characters after the blank. Without the small letters, no two
    // different lines can fold into the same target.
    for (char c = '!'; c <= '~'; ++c) {
        if (c < 'a' || c > 'z') {
            codes += c;
        }
    }
    // A fixed start gives the same list on every run. It must not be zero, since shifts and
    // exclusive ors would then yield zero for ever and every line would be the same.
    std::uint64_t x = 1;
    std::string text;
    for (int i = 0; i < 80'000; ++i) {
        for (int k = 0; k < 100; ++k) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            text += codes[x % codes.size()];
        }
        text += '\n';
    }
    list_file list(text);
    // The report and the CSV must both refuse the list, with nothing on standard output.
    for (const char* form : {"--at=5", "--all"}) {
        SCOPED_TRACE(form);
        auto r = odds({form, "--words=" + list.path});
        EXPECT_EQ(exit_status(r), 1) << r.err;
        EXPECT_EQ(r.out, "");
        const std::string begins =
            "pecksim-odds: " + list.path + ": more distinct targets than fit in ";
        // Only the two ends of the message are compared, so the number of MiB between them may
        // change without breaking the test.
        EXPECT_EQ(r.err.rfind(begins, 0), 0u) << r.err;
        EXPECT_TRUE(r.err.ends_with(" MiB of memory; split the list\n")) << r.err;
        if (!sanitized_build) {
            // Refused from the estimate, before the tables are made.
            EXPECT_LT(r.peak_kib, 256 * mib);
        }
    }
}

TEST(WordsProgram, AListThatCannotBeReadIsOneMessageAndStatusOne) {
    struct row {
        std::string file;
        std::string message;
    };
    const row rows[] = {
        {"/nonexistent/words", "pecksim-odds: /nonexistent/words: No such file or directory\n"},
        {"/", "pecksim-odds: /: Is a directory\n"},
        // A name from outside is shown, never obeyed.
        {"/nonexistent/\x1b[2J\n",
         "pecksim-odds: /nonexistent/\\e[2J\\n: No such file or directory\n"},
    };
    for (const auto& [file, message] : rows) {
        auto r = odds({"--words=" + file});
        EXPECT_EQ(exit_status(r), 1) << file;
        EXPECT_EQ(r.out, "") << file;
        // Compared whole, so a second line or a raw control byte from the file name would fail
        // here.
        EXPECT_EQ(r.err, message);
    }
    // Standard input is called so.
    auto piped = run_piped(PECKSIM_ODDS_BINARY, {.args = {"--words=-"}, .input_file = "/"});
    EXPECT_EQ(exit_status(piped), 1);
    EXPECT_EQ(piped.out, "");
    EXPECT_EQ(piped.err, "pecksim-odds: standard input: Is a directory\n");
}

TEST(WordsProgram, TheCsvWithoutRoomForItsLinesIsOneMessageAndStatusOne) {
    // The CSV's lines wait in a temporary file in TMPDIR; the report needs none.
    list_file list("k\n");
    // One directory does not exist and the other path is no directory, so making the temporary
    // file fails for two different reasons.
    for (const char* dir : {"/nonexistent", "/dev/null"}) {
        SCOPED_TRACE(dir);
        const std::vector<std::string> env = {"TZ=UTC", std::string("TMPDIR=") + dir};
        auto csv = run_piped(PECKSIM_ODDS_BINARY,
                             {.args = {at, "--all", "--words=" + list.path}, .env = env});
        EXPECT_EQ(exit_status(csv), 1);
        EXPECT_EQ(csv.out, "");
        // The system's reason follows the colon and differs between the two paths, so the test
        // checks the beginning and then that there is exactly one line.
        const std::string begins = std::string("pecksim-odds: a temporary file in ") + dir + ": ";
        EXPECT_EQ(csv.err.rfind(begins, 0), 0u) << csv.err;
        EXPECT_EQ(std::count(csv.err.begin(), csv.err.end(), '\n'), 1) << csv.err;
        // The same environment and list without --all must succeed, which shows that the report
        // does not depend on TMPDIR.
        auto report =
            run_piped(PECKSIM_ODDS_BINARY, {.args = {at, "--words=" + list.path}, .env = env});
        EXPECT_EQ(exit_status(report), 0) << report.err;
    }
}

// An endless list, or output past `ulimit -f`: the run ends at once, with one
// line that says why, status 1, and no file left behind.
TEST(WordsProgram, AFileThatCannotGrowEndsTheRunWithOneLineAndStatusOne) {
    struct limited {
        const char* name;
        std::vector<std::string> args;
        const char* pattern; // an endless list on standard input, or none
        std::string message;
    };
    const limited cases[] = {
        {"the temporary file",
         {at, "--all", "--words=-"},
         "cat\n",
         "pecksim-odds: the temporary file: File too large\n"},
        {"standard output",
         {at, "--all", "cat"},
         nullptr,
         "pecksim-odds: write error on standard output\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An array and not a pointer to a literal, because mkdtemp writes the name it chose over
        // the X's.
        char dir[] = "/tmp/pecksim-spool-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        const std::string out = std::string(dir) + "/out";
        // The size limit holds for each file the program writes, the temporary one and its output
        // alike. The endless list reaches it in the first; the 65,537 lines for cat, well over 64
        // KB, reach it in the second.
        launch how{.args = c.args,
                   .env = {"TZ=UTC", std::string("TMPDIR=") + dir},
                   .out = launch::output::file,
                   .out_file = out,
                   .file_size_kb = 64};
        if (c.pattern != nullptr) {
            how.input_pattern = c.pattern;
            // At 2 to the 50th bytes the input will not run out first, so it is the file limit
            // that ends the run.
            how.input_bytes = std::uint64_t{1} << 50;
        }
        auto r = run_piped(PECKSIM_ODDS_BINARY, how);
        EXPECT_EQ(exit_status(r), 1) << r.err; // not killed by SIGXFSZ
        EXPECT_EQ(r.err, c.message);
        // The output file is the test's own and goes first. rmdir removes only an empty directory,
        // so a temporary file left by the program makes the next check fail.
        unlink(out.c_str());
        EXPECT_EQ(rmdir(dir), 0) << "something was left in " << dir;
    }
}

TEST(WordsProgram, OnATerminalAProgressLineGivesWayToTheReport) {
    list_file list("hello\nk\ncat\n");
    auto r = run_on_pty(PECKSIM_ODDS_BINARY, {.args = {at, "--words=" + list.path}, .env = utc});
    ASSERT_EQ(exit_status(r), 0) << r.out;
    // The work may end within the second after which the line is shown; if it
    // was shown, it was erased before the report: blanks over it, back to its start.
    const std::string report = "3 lines, 3 distinct targets";
    auto begins = r.out.find(report);
    ASSERT_NE(begins, std::string::npos) << r.out;
    auto before = r.out.substr(0, begins);
    if (!before.empty()) {
        EXPECT_EQ(before.rfind("\rpecksim-odds: sweeping the cycle for 3 lines: ", 0), 0u)
            << before;
        // Looks for the carriage return before the final one. In "\rab\r  \r", 7 characters long,
        // the search from index 5 finds index 3; the first character after it that is no blank is
        // then at 6, the last, so only blanks lie between.
        auto last = before.rfind('\r', before.size() - 2);
        ASSERT_EQ(before.back(), '\r') << before;
        EXPECT_EQ(before.find_first_not_of(' ', last + 1), before.size() - 1) << before;
    }
    // The progress line shows a percentage, so a % after the report begins would mean it was drawn
    // again over the report.
    EXPECT_EQ(r.out.find('%', begins), std::string::npos) << r.out;
    // The terminal turns each newline into CR LF, hence the \r\n in the expected text.
    EXPECT_NE(r.out.find("  would match 3 of the targets, these soonest:\r\n", begins),
              std::string::npos)
        << r.out;
}

} // namespace
} // namespace pecksim::testing
