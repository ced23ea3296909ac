// A real word list through pecksim-odds --words, and the sweep's answers
// held against pecksim itself with its clock held.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "analysis/target_odds.hpp"
#include "analysis/word_sweep.hpp"
#include "support/odds_runs.hpp"
#include "support/process.hpp"
#include "support/test_machine.hpp"

namespace pecksim::testing {
namespace {

// Debian's wamerican, which scripts/test installs.
const char* const american = "/usr/share/dict/american-english";

// The last three fields of a CSV row, whose first may be quoted.
std::vector<std::string> answer_fields(const std::string& row) {
    std::vector<std::string> f;
    auto end = row.size();
    for (int i = 0; i < 3; ++i) {
        auto comma = row.rfind(',', end - 1);
        f.insert(f.begin(), row.substr(comma + 1, end - comma - 1));
        end = comma;
    }
    return f;
}

TEST(WordList, TheWholeAmericanListInOnePassAgreesWithTheAnalysisOfEachWord) {
    std::ifstream in(american);
    ASSERT_TRUE(in) << american << " is missing: install Debian's wamerican (scripts/test does)";
    std::vector<std::string> words;
    for (std::string line; std::getline(in, line);) {
        words.push_back(line);
    }
    ASSERT_GT(words.size(), 100000u);

    auto r = run_piped(PECKSIM_ODDS_BINARY,
                       {.args = {"--at=1797936205", "--all", std::string("--words=") + american},
                        .env = {"TZ=UTC"}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    auto rows = lines_of(r.out);
    ASSERT_EQ(rows.size(), words.size() + 1);

    // A word of each length that the list has, from 1 to 8, picked the same way
    // each time, and the longest ones the report names.
    std::map<std::size_t, std::size_t> sample;
    for (std::size_t i = 0; i < words.size(); i += 997) {
        sample.try_emplace(words[i].size(), i);
    }
    std::vector<std::size_t> picked;
    for (auto [len, i] : sample) {
        if (len <= 8) {
            picked.push_back(i);
        }
    }
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i] == "operetta" || words[i] == "Sousa's" || words[i] == "a") {
            picked.push_back(i);
        }
    }
    for (auto i : picked) {
        SCOPED_TRACE(::testing::Message() << "line " << i + 1 << " '" << words[i] << "'");
        auto a = analysis::analyse(words[i], testing::test_machine());
        std::size_t starts = 0;
        for (const auto& run : a.runs) {
            starts += run.matches() ? 1 : 0;
        }
        const auto& run = a.runs[1797936205 & 0xffff];
        auto f = answer_fields(rows[i + 1]);
        EXPECT_EQ(rows[i + 1].substr(0, words[i].size()), words[i]);
        EXPECT_EQ(f[0], std::to_string(starts));
        EXPECT_EQ(f[1], run.matches() ? std::to_string(run.pecks) : "");
        EXPECT_EQ(f[2], run.matches() ? std::to_string(run.draws) : "");
    }
}

TEST(WordList, PecksimStartedAtTheSecondShowsTheSweptCount) {
    const std::vector<std::string> words = {"k", "Q", "%a", "o'", "cAt", "Ab3", "zz"};
    const std::int64_t clocks[] = {40000};
    for (auto clock : clocks) {
        auto swept = analysis::sweep_words(words, static_cast<std::uint16_t>(clock & 0xffff),
                                           testing::test_machine());
        for (std::size_t i = 0; i < words.size(); ++i) {
            SCOPED_TRACE(::testing::Message() << "'" << words[i] << "' at clock " << clock);
            const auto& run = swept[i].chosen;
            ASSERT_TRUE(run.matches());
            // A guard for this table, so that a slow start shows here rather than as a hang.
            ASSERT_LT(run.draws, 400'000'000u);
            const auto input = "y\n" + words[i] + "\n";
            auto piped = run_piped(
                PECKSIM_FIXED_CLOCK_BINARY,
                {.env = {"PECKSIM_TEST_CLOCK=" + std::to_string(clock)}, .input = input.c_str()},
                600);
            EXPECT_EQ(exit_status(piped), 0);
            EXPECT_EQ(shown_count(piped.out), std::to_string(run.pecks));
        }
    }
}

} // namespace
} // namespace pecksim::testing
