// How close the runs come, as the built pecksim-odds tells it: its CSV held
// to the blocks the reference types, and its report to its CSV.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "simulation/words.hpp"
#include "support/odds_runs.hpp"
#include "support/process.hpp"
#include "support/reference_blocks.hpp"

namespace pecksim::testing {
namespace {

// A row of --all: seed,draws,pecks,closest,closest_pecks.
struct csv_row {
    // Kept as text, because both fields are empty for a start that never matches, and the tests
    // look for exactly that.
    std::string draws, pecks;
    // The length of the longest prefix of the target that a block of the run spells: 2 for "Pq9x!"
    // means "Pq".
    std::size_t closest = 0;
    std::uint64_t closest_pecks = 0;
};

// Splitting at commas keeps an empty field in the middle of a row but loses an empty last one, so
// such a row fails the count of five. The seed is dropped, as callers know it from the row's
// place. ASSERT macros cannot stand in a function that returns a value, so a bad row adds a
// failure and the caller goes on with zeros.
csv_row row_of(const std::string& line) {
    std::vector<std::string> f;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, ',');) {
        f.push_back(field);
    }
    if (f.size() != 5) {
        ADD_FAILURE() << "not five fields: " << line;
        return {};
    }
    return {f[1], f[2], std::stoul(f[3]), std::stoull(f[4])};
}

TEST(OddsProgram, AllLeavesTheMatchEmptyAndTellsHowCloseARunComesThatNeverMatches) {
    // The default prayer never matches, nor a target with a byte no peck produces.
    struct row {
        std::vector<std::string> args;
        std::string target;
    };
    const row rows[] = {{{"--all"}, pecksim::default_target},
                        {{"--all", "caf\xc3\xa9"}, "caf\xc3\xa9"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.target);
        auto run = odds(r.args);
        ASSERT_EQ(exit_status(run), 0) << run.err;
        auto lines = lines_of(run.out);
        ASSERT_EQ(lines.size(), 65537u);
        std::vector<csv_row> rows_of(65536);
        for (std::size_t s = 0; s < 65536; ++s) {
            ASSERT_EQ(lines[s + 1].rfind(std::to_string(s) + ",,,", 0), 0u) << lines[s + 1];
            rows_of[s] = row_of(lines[s + 1]);
            ASSERT_LT(rows_of[s].closest, typable(r.target) + 1);
            // A block is as many pecks as the target has bytes, and one more that compares them:
            // five bytes are compared at pecks 6, 12, 18 and so on. The division below is exact
            // only because of this.
            ASSERT_EQ(rows_of[s].closest_pecks % (r.target.size() + 1), 0u);
        }
        // The runs that come closest soonest, stepped by the reference.
        std::vector<std::uint16_t> order(65536);
        for (std::size_t s = 0; s < 65536; ++s) {
            order[s] = static_cast<std::uint16_t>(s);
        }
        // Longest prefix first, then fewest pecks. Seeds equal in both may come in any order.
        std::sort(order.begin(), order.end(), [&](auto x, auto y) {
            const auto &a = rows_of[x], &b = rows_of[y];
            return a.closest != b.closest ? a.closest > b.closest
                                          : a.closest_pecks < b.closest_pecks;
        });
        for (std::size_t i = 0; i < 3; ++i) {
            const auto seed = order[i];
            SCOPED_TRACE(seed);
            const auto& c = rows_of[seed];
            std::uint64_t draws = 0;
            // The quotient is the number of the block: 18 pecks at five bytes is block 3. An empty
            // string is the answer wanted.
            EXPECT_EQ(first_block_to_spell(seed, r.target, c.closest_pecks / (r.target.size() + 1),
                                           c.closest, draws),
                      "");
        }
    }
}

TEST(OddsProgram, TheReportTellsHowCloseTheRunsComeAsTheCsvDoes) {
    // Five characters: some starts type them, some never do.
    const std::string target = "Pq9x!";
    auto csv = odds({"--all", "--", target});
    auto report = odds({"--at=1797936205", "--", target});
    ASSERT_EQ(exit_status(csv), 0) << csv.err;
    ASSERT_EQ(exit_status(report), 0) << report.err;
    auto lines = lines_of(csv.out);
    ASSERT_EQ(lines.size(), 65537u);
    // One slot for each closeness from 0 to 5; the check in the loop keeps the index inside it.
    std::vector<std::size_t> count(target.size() + 1);
    std::size_t matching = 0;
    for (std::size_t s = 0; s < 65536; ++s) {
        auto r = row_of(lines[s + 1]);
        ASSERT_LE(r.closest, target.size());
        ++count[r.closest];
        matching += r.draws.empty() ? 0 : 1;
    }
    ASSERT_LT(matching, 65536u) << "some start must never type it";
    // The loop above counted 65,536 rows, so some slot is above zero and both searches stop inside
    // the vector.
    auto most = count.size() - 1;
    while (count[most] == 0) {
        --most;
    }
    std::size_t least = 0;
    while (count[least] == 0) {
        ++least;
    }
    auto chars = [&](std::size_t k) {
        return std::to_string(k) + " of 5 characters" +
               (k == 0 ? std::string() : ", \"" + target.substr(0, k) + "\"");
    };
    // Seed 21581 is the low 16 bits of the clock given to the report, and the header moves its row
    // down by one.
    const auto own = row_of(lines[21581 + 1]);
    std::vector<std::string> expected{
        "  closest any start comes: " + chars(most) + ";\n",
        "  closest every start comes: " + chars(least) + ".\n",
    };
    // A closeness between the two ends has its row in the report even if no start stops there.
    for (auto k = least; k <= most; ++k) {
        expected.push_back("           " + std::to_string(k) + " |");
    }
    if (own.draws.empty()) {
        expected.push_back("  It comes closest with " + chars(own.closest) + ",\n");
    }
    for (const auto& line : expected) {
        EXPECT_NE(report.out.find(line), std::string::npos) << line << "\n" << report.out;
    }
}

} // namespace
} // namespace pecksim::testing
