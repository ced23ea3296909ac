// pecksim-odds --words in bounded memory: the built program's peak resident
// memory, as the system counts it, for lists whose size once set it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "analysis/target_odds.hpp"
#include "support/list_file.hpp"
#include "support/odds_runs.hpp"
#include "support/sanitizers.hpp"
#include "support/test_machine.hpp"

namespace pecksim::testing {
namespace {

// A sanitizer build's memory is not the program's: these tests are labelled
// `memory` and run from a build without sanitizers.
const std::string at = "--at=1797936205"; // seed 21581

// This is a macro because GTEST_SKIP returns from the function it stands in. Inside a helper
// function it would leave only the helper, and the test would run on.
#define SKIP_UNLESS_MEMORY_SHOWS()                                                                 \
    if (sanitized_build) {                                                                         \
        GTEST_SKIP() << "a sanitizer build's memory is not the program's: run it without one";     \
    }                                                                                              \
    if (under_emulator()) {                                                                        \
        GTEST_SKIP() << "the emulator's memory would be counted with the program's";               \
    }

TEST(WordsMemory, EveryFourLetterWordInUnder512MiBWithEachWordsOwnAnswer) {
    SKIP_UNLESS_MEMORY_SHOWS();
    std::string text;
    std::vector<std::string> words;
    for (char a = 'a'; a <= 'z'; ++a) {
        for (char b = 'a'; b <= 'z'; ++b) {
            for (char c = 'a'; c <= 'z'; ++c) {
                for (char d = 'a'; d <= 'z'; ++d) {
                    words.push_back({a, b, c, d});
                    text += words.back() + "\n";
                }
            }
        }
    }
    list_file list(text);
    // Under `ulimit -v 700000` on every core: what the threads reserve for
    // themselves, beyond what they use, must not count against it.
    auto r = run_piped(
        PECKSIM_ODDS_BINARY,
        {.args = {at, "--all", "--words=" + list.path}, .env = utc, .address_space_kb = 700'000},
        3600);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_LT(r.peak_kib, 512 * mib);
    auto rows = lines_of(r.out);
    ASSERT_EQ(rows.size(), words.size() + 1);
    for (std::size_t i = 0; i < words.size(); ++i) {
        ASSERT_EQ(rows[i + 1].substr(0, 5), words[i] + ",") << i;
    }
    // Words from all over the list, with and without windows in the cycle.
    for (std::size_t i = 0; i < words.size(); i += 22'853) {
        SCOPED_TRACE(words[i]);
        auto a = analysis::analyse(words[i], testing::test_machine(4));
        std::size_t starts = 0;
        for (const auto& run : a.runs) {
            starts += run.matches() ? 1 : 0;
        }
        const auto& chosen = a.runs[21581];
        auto expected = words[i] + "," + std::to_string(starts) + ",";
        if (chosen.matches()) {
            expected += std::to_string(chosen.pecks) + "," + std::to_string(chosen.draws);
        } else {
            expected += ",";
        }
        EXPECT_EQ(rows[i + 1], expected);
    }
}

// Lines in the file, read a block at a time.
std::size_t lines_in(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::size_t n = 0;
    std::vector<char> block(std::size_t{1} << 16);
    // The last, partly filled block makes read() fail but leaves gcount() above zero, so the
    // second condition still counts it. The next read gets nothing and ends the loop. Newlines are
    // counted, so an unended last line would not be.
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
        n += static_cast<std::size_t>(std::count(block.data(), block.data() + in.gcount(), '\n'));
    }
    return n;
}

TEST(WordsMemory, AnEndlessLineOrAFloodOfLinesKeepsMemoryBounded) {
    SKIP_UNLESS_MEMORY_SHOWS();
    using namespace std::string_literals;
    struct row {
        const char* what;
        std::string pattern;
        std::uint64_t bytes;
        bool all; // --all, its CSV to a file
        std::vector<std::string> shown;
    };
    // 268,435,456 bytes, four times the 64 MiB allowed below, so a program that held the whole
    // endless line would go over the limit.
    constexpr std::uint64_t many = std::uint64_t{256} << 20;
    const std::string flood = "cat\nk\nhello\nAB\ndog\n"; // 5 lines
    // The first two patterns have no newline, so all their bytes are one line. The flood is 19
    // bytes for 5 lines, and its total is a whole number of patterns, so the last line is
    // complete.
    const row rows[] = {
        {"one line",
         "e",
         many,
         false,
         {"1 line, 1 distinct target", "1 line is longer than 499 characters"}},
        {"NULs", "\0"s, many, false, {"1 line, 1 distinct target", "1 line holds a NUL"}},
        {"5 million lines",
         flood,
         flood.size() * 1'000'000,
         false,
         {"5,000,000 lines, 5 distinct targets"}},
        {"5 million lines, as CSV", flood, flood.size() * 1'000'000, true, {}},
    };
    for (const auto& [what, pattern, bytes, all, shown] : rows) {
        SCOPED_TRACE(what);
        list_file csv("");
        launch how{.args = {at, "--words=-"}, .env = utc};
        if (all) {
            how.args.push_back("--all");
            how.out = launch::output::file;
            how.out_file = csv.path;
        }
        // Only the pattern and a length are handed over, so the test never builds the whole input
        // as a string.
        how.input_pattern = pattern;
        how.input_bytes = bytes;
        auto r = run_piped(PECKSIM_ODDS_BINARY, how, 3600);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_LT(r.peak_kib, 64 * mib);
        for (const auto& part : shown) {
            EXPECT_NE(r.out.find(part), std::string::npos) << part << "\nin:\n" << r.out;
        }
        if (all) {
            // Repeated targets still get a row each: 5,000,000 lines and one heading, though only
            // five targets are distinct.
            EXPECT_EQ(lines_in(csv.path), 5'000'001u);
        }
    }
}

} // namespace
} // namespace pecksim::testing
