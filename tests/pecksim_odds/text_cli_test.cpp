// pecksim-odds --text as its users meet it: the report and the CSV of a
// text, the same from a file and from standard input, the errors, the
// progress line on a terminal, and the whole King James Bible.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "support/list_file.hpp"
#include "support/odds_runs.hpp"
#include "support/reference_typist.hpp"

namespace pecksim::testing {
namespace {

const std::string at = "--at=1797936205"; // seed 21581

// The text's letters in order, in lower case.
std::string folded(const std::string& text) {
    std::string letters;
    for (char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            letters += static_cast<char>(c | 32);
        }
    }
    return letters;
}

// The first block of `len` letters that the run of `seed` compares.
std::string first_letter_block(std::uint16_t seed, std::size_t len) {
    reference_generator gen{seed};
    std::string block;
    for (;;) {
        const auto code = gen.next_code();
        if (code < 32) {
            continue;
        }
        if (block.size() < len) {
            block += static_cast<char>(code);
            continue;
        }
        if (folded(block).size() == len) {
            return block;
        }
        block.clear();
    }
}

const std::string fox = "The quick brown fox\njumps over the lazy dog.\n";

// Every row: a start's longest passage, one of the text's, the pecks at the
// comparing peck of a block of that many letters, and after at least as many draws.
TEST(TextProgram, EveryRowIsABlockOfThatRunThatSpellsAPassage) {
    list_file file(fox);
    auto r = odds({at, "--all", "--text=" + file.path});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const auto rows = lines_of(r.out);
    ASSERT_EQ(rows.size(), 65537u);
    EXPECT_EQ(rows[0], "seed,longest,pecks,passage,draws");
    const auto letters = folded(fox);
    for (std::size_t s = 0; s < 65536; ++s) {
        const auto f = fields_of(rows[s + 1]);
        ASSERT_EQ(f.size(), 5u) << rows[s + 1];
        ASSERT_EQ(f[0], std::to_string(s));
        const auto len = std::stoul(f[1]);
        const auto pecks = std::stoull(f[2]);
        ASSERT_EQ(f[3].size(), len) << rows[s + 1];
        ASSERT_NE(letters.find(f[3]), std::string::npos) << rows[s + 1];
        ASSERT_EQ(pecks % (len + 1), 0u) << rows[s + 1];
        ASSERT_GE(std::stoull(f[4]), pecks) << rows[s + 1];
    }
    // Standard input gives the same rows.
    auto piped =
        run_piped(PECKSIM_ODDS_BINARY,
                  {.args = {at, "--all", "--text=-"}, .env = utc, .input_file = file.path});
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, r.out);
}

// A text whose one long passage is a block that seed 21581 compares, on the
// third line, among bytes that are no letters: the report names its line and
// shows that line's words, escaped and cut to fit.
TEST(TextProgram, TheReportNamesTheLineWhereTheLongestPassageBegins) {
    const auto block = first_letter_block(21581, 12);
    const std::string long_tail(100, '!');
    const std::string text = "1 2 3\n\n  \x1b 9 " + block + " " + long_tail + "\nend of it\n";
    list_file file(text);
    auto r = odds({at, "--text=" + file.path});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto letters = folded(text);
    const auto passage = folded(block);
    const std::string head = "  " + passage + "  line 3: ";
    const std::string parts[] = {
        "text: " + std::to_string(text.size()) + " bytes read, " + std::to_string(letters.size()) +
            " letters kept\n",
        "The longest passage that some start types: 12 letters,\nthis one",
        head + ("\\e 9 " + block + " " + long_tail).substr(0, 80 - head.size()) + "\n",
        "A run started at 2026-12-22 10:43:25 (clock 1797936205, seed 21581)\n"
        "  types at longest 12 letters, " +
            passage + ",\n",
    };
    for (const auto& part : parts) {
        EXPECT_NE(r.out.find(part), std::string::npos) << part << "\nin:\n" << r.out;
    }
    for (const auto& line : lines_of(r.out)) {
        EXPECT_LE(line.size(), 80u) << line;
    }
}

TEST(TextProgram, ATextWithoutLettersIsAnsweredAsSuch) {
    const std::string texts[] = {"", "1234 !?\n\xc3\xa9\n"};
    for (const auto& text : texts) {
        list_file file(text);
        auto r = odds({at, "--text=" + file.path});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "text: " + std::to_string(text.size()) +
                             (text.size() == 1 ? " byte" : " bytes") +
                             " read, 0 letters kept\n(its ASCII letters in order, in either "
                             "case; every other byte dropped).\n\nThe text holds no letters: no "
                             "start types any of it.\n");
        auto csv = odds({at, "--all", "--text=" + file.path});
        ASSERT_EQ(csv.status, 0) << csv.err;
        const auto rows = lines_of(csv.out);
        ASSERT_EQ(rows.size(), 65537u);
        EXPECT_EQ(rows[1], "0,0,,,");
        EXPECT_EQ(rows[65536], "65535,0,,,");
    }
}

TEST(TextProgram, ATextThatCannotBeReadOrIsAskedForWronglyIsOneMessage) {
    struct row {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const row rows[] = {
        {{"--text=/nonexistent/text"},
         1,
         "pecksim-odds: /nonexistent/text: No such file or directory\n"},
        {{"--text=/"}, 1, "pecksim-odds: /: Is a directory\n"},
        {{"--text=/nonexistent/\x1b[2J\n"},
         1,
         "pecksim-odds: /nonexistent/\\e[2J\\n: No such file or directory\n"},
    };
    // One letter beyond the bound, in a text twice as long.
    list_file beyond(std::string(8'388'609, 'k') + std::string(8'388'609, '.'));
    auto big = odds({"--text=" + beyond.path});
    EXPECT_EQ(exit_status(big), 1);
    EXPECT_EQ(big.out, "");
    EXPECT_EQ(big.err, "pecksim-odds: " + beyond.path +
                           ": more than 8,388,608 letters, more than --text takes\n");
    // Standard input is called so.
    auto piped = run_piped(PECKSIM_ODDS_BINARY, {.args = {"--text=-"}, .input_file = beyond.path});
    EXPECT_EQ(exit_status(piped), 1);
    EXPECT_EQ(piped.out, "");
    EXPECT_EQ(
        piped.err,
        "pecksim-odds: standard input: more than 8,388,608 letters, more than --text takes\n");
    for (const auto& [args, status, message] : rows) {
        SCOPED_TRACE(message);
        auto r = odds(args);
        EXPECT_EQ(exit_status(r), status);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, message);
    }
}

TEST(TextProgram, OnATerminalAProgressLineGivesWayToTheReport) {
    list_file file(fox);
    auto r = run_on_pty(PECKSIM_ODDS_BINARY, {.args = {at, "--text=" + file.path}, .env = utc});
    ASSERT_EQ(exit_status(r), 0) << r.out;
    const std::string report = "text: 45 bytes read, 35 letters kept";
    auto begins = r.out.find(report);
    ASSERT_NE(begins, std::string::npos) << r.out;
    auto before = r.out.substr(0, begins);
    if (!before.empty()) {
        EXPECT_EQ(before.rfind("\rpecksim-odds: sweeping the cycle for a text of 35 letters: ", 0),
                  0u)
            << before;
        auto last = before.rfind('\r', before.size() - 2);
        ASSERT_EQ(before.back(), '\r') << before;
        EXPECT_EQ(before.find_first_not_of(' ', last + 1), before.size() - 1) << before;
    }
    EXPECT_EQ(r.out.find('%', begins), std::string::npos) << r.out;
}

// The whole King James Bible, as Debian's bible-kjv prints it: its letters
// counted as the reader counts them, each longest passage at the line where
// it first begins, and the memory the program took.
TEST(TextProgram, TheWholeBible) {
    list_file file("");
    const auto command = "bible gen1:1-rev22:21 > " + file.path;
    ASSERT_EQ(std::system(command.c_str()), 0) << "bible-kjv is needed: scripts/test installs it";
    std::ifstream in(file.path);
    std::stringstream whole;
    whole << in.rdbuf();
    const auto text = whole.str();
    ASSERT_GT(text.size(), 4'000'000u) << "bible-kjv is needed: scripts/test installs it";

    auto r = odds({at, "--text=" + file.path});
    ASSERT_EQ(r.status, 0) << r.err;
    rusage usage{};
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
    EXPECT_LT(usage.ru_maxrss, 1024L * 1024L) << "kilobytes at most, of the program or of bible";

    const auto letters = folded(text);
    auto group = [](std::size_t n) {
        auto d = std::to_string(n);
        for (auto i = d.size(); i > 3; i -= 3) {
            d.insert(i - 3, 1, ',');
        }
        return d;
    };
    EXPECT_NE(r.out.find("text: " + group(text.size()) + " bytes read, " + group(letters.size()) +
                         " letters kept\n"),
              std::string::npos)
        << r.out;
    // Each longest passage: "  passage  line N: words".
    const auto lines = lines_of(text);
    std::size_t shown = 0;
    for (const auto& row : lines_of(r.out)) {
        const auto mark = row.find("  line ");
        if (row.rfind("  ", 0) != 0 || mark == std::string::npos || row[2] == ' ') {
            continue;
        }
        ++shown;
        const auto passage = row.substr(2, mark - 2);
        const auto colon = row.find(": ", mark);
        auto number = row.substr(mark + 7, colon - mark - 7);
        number.erase(std::remove(number.begin(), number.end(), ','), number.end());
        const auto n = std::stoul(number);
        ASSERT_GE(n, 1u);
        ASSERT_LE(n, lines.size());
        const auto words = row.substr(colon + 2);
        EXPECT_NE(lines[n - 1].find(words), std::string::npos) << row;
        // It first begins on that line: among the letters of the lines before
        // it and its own.
        std::string up_to;
        for (std::size_t i = 0; i < n - 1; ++i) {
            up_to += lines[i];
        }
        const auto before = folded(up_to).size();
        const auto first = letters.find(passage);
        EXPECT_GE(first, before) << row;
        EXPECT_LT(first, before + folded(lines[n - 1]).size()) << row;
    }
    EXPECT_GT(shown, 0u) << r.out;

    // The README shows this report as the program printed it: every line but
    // those of the times at the measured rate.
    std::ifstream readme(std::string(PECKSIM_SOURCE_DIR) + "/README.md");
    std::stringstream doc;
    doc << readme.rdbuf();
    const auto begins = doc.str().find("```text\ntext: " + group(text.size()) + " bytes read");
    ASSERT_NE(begins, std::string::npos) << "the README's report of the Bible";
    const auto block = doc.str().substr(begins + 8, doc.str().find("```", begins + 8) - begins - 8);
    for (const auto& line : lines_of(block)) {
        if (line.find(" draws per second (measured here)") != std::string::npos) {
            continue;
        }
        EXPECT_NE(r.out.find(line + "\n"), std::string::npos) << "README: " << line;
    }
}

} // namespace
} // namespace pecksim::testing
