// pecksim-odds --words as its users meet it: every line answered as the
// single-target analysis answers it, the report, the CSV, and the errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/odds_runs.hpp"

namespace pecksim::testing {
namespace {

const std::string at = "--at=1797936205"; // seed 21581

// A word list in a file of its own, removed with the fixture.
class list_file {
  public:
    explicit list_file(const std::string& text) {
        char name[] = "/tmp/pecksim-words-XXXXXX";
        int fd = mkstemp(name);
        EXPECT_GE(fd, 0);
        path = name;
        EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(fd);
    }
    ~list_file() { std::remove(path.c_str()); }
    list_file(const list_file&) = delete;
    list_file& operator=(const list_file&) = delete;

    std::string path;
};

// The fields of a CSV row without quoted fields.
std::vector<std::string> fields_of(const std::string& row) {
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (auto comma = row.find(','); comma != std::string::npos; comma = row.find(',', from)) {
        fields.push_back(row.substr(from, comma - from));
        from = comma + 1;
    }
    fields.push_back(row.substr(from));
    return fields;
}

// What pecksim-odds --all WORD says: the rows that match, and the row of seed 21581.
struct single_answer {
    std::size_t starts = 0;
    std::string pecks, draws;
};

single_answer single(const std::string& word) {
    auto r = odds({at, "--all", "--", word});
    single_answer s;
    auto rows = lines_of(r.out);
    for (std::size_t i = 1; i < rows.size(); ++i) {
        auto f = fields_of(rows[i]);
        if (f.size() == 5 && !f[1].empty()) {
            ++s.starts;
        }
        if (f.size() == 5 && f[0] == "21581") {
            s.draws = f[1];
            s.pecks = f[2];
        }
    }
    return s;
}

TEST(WordsProgram, EveryLineIsAnsweredAsTheSingleTargetAnalysisAnswersIt) {
    // Every length from 1 to 9, letters in both cases, digits, punctuation, an
    // apostrophe, a byte no peck produces, case twins, an overlong line, the
    // empty line and one with a blank (which pecksim-odds WORD refuses: no rows).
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
    for (std::size_t i = 0; i < words.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "line '" << words[i].substr(0, 20) << "'");
        auto f = fields_of(rows[i + 1]);
        ASSERT_EQ(f.size(), 4u) << rows[i + 1];
        EXPECT_EQ(f[0], words[i]);
        auto s = single(words[i]);
        EXPECT_EQ(f[1], std::to_string(s.starts));
        EXPECT_EQ(f[2], s.pecks);
        EXPECT_EQ(f[3], s.draws);
    }
}

TEST(WordsProgram, TheCsvFromStandardInputQuotesWhatNeedsItAndKeepsEveryLine) {
    // Started straight, not by a shell, so that a cross build's emulator runs it.
    list_file list("k\n\"k\"\nk,\nK\nk");
    auto r = run_piped(
        PECKSIM_ODDS_BINARY,
        {.args = {"--at=1797936205", "--all", "--words=-"}, .env = utc, .input_file = list.path});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    auto rows = lines_of(r.out);
    ASSERT_EQ(rows.size(), 6u) << r.out;
    EXPECT_EQ(rows[0], "word,starts,pecks,draws");
    EXPECT_EQ(rows[1], "k,65536,62,95");
    EXPECT_EQ(rows[2].rfind("\"\"\"k\"\"\",65536,", 0), 0u) << rows[2];
    EXPECT_EQ(rows[3].rfind("\"k,\",65536,", 0), 0u) << rows[3];
    // Case twins, and a last line without its newline.
    EXPECT_EQ(rows[4], "K,65536,62,95");
    EXPECT_EQ(rows[5], "k,65536,62,95");
}

TEST(WordsProgram, TheReportCountsTheLinesTargetsAndLengths) {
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
    for (const char* part : expected) {
        EXPECT_NE(r.out.find(part), std::string::npos) << part << "\nin:\n" << r.out;
    }
    for (const auto& line : lines_of(r.out)) {
        EXPECT_LE(line.size(), 80u) << line;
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
        EXPECT_EQ(r.err, message);
    }
    auto extra = odds({"--words=/nonexistent/words", "cat"});
    EXPECT_EQ(exit_status(extra), 2);
    EXPECT_EQ(extra.out, "");
    EXPECT_EQ(extra.err, "pecksim-odds: extra operand 'cat': --words reads the targets from "
                         "FILE\nTry 'pecksim-odds --help' for more information.\n");
    auto odd = odds({"--words=/nonexistent/words", "\x1b[2J"});
    EXPECT_EQ(exit_status(odd), 2);
    EXPECT_EQ(odd.err, "pecksim-odds: extra operand '\\e[2J': --words reads the targets from "
                       "FILE\nTry 'pecksim-odds --help' for more information.\n");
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
        auto last = before.rfind('\r', before.size() - 2);
        ASSERT_EQ(before.back(), '\r') << before;
        EXPECT_EQ(before.find_first_not_of(' ', last + 1), before.size() - 1) << before;
    }
    EXPECT_EQ(r.out.find('%', begins), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  would match 3 of the targets, these soonest:\r\n", begins),
              std::string::npos)
        << r.out;
}

} // namespace
} // namespace pecksim::testing
