// How close the runs come, as the README prints it for the default prayer and
// for hello, held against the analysis.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "analysis/target_odds.hpp"
#include "simulation/words.hpp"
#include "support/test_machine.hpp"

namespace {

using pecksim::analysis::target_odds;

// An unreadable file is recorded as a failure but still yields an empty string, so the caller goes
// on and must cope with finding nothing in it.
std::string read_text(const std::string& name) {
    std::ifstream in(std::string(PECKSIM_SOURCE_DIR) + "/" + name);
    EXPECT_TRUE(in.good()) << "cannot read " << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string grouped(std::uint64_t n) {
    auto digits = std::to_string(n);
    // Commas go in from the right, so earlier positions stay valid: 1234567 becomes 1234,567 and
    // then 1,234,567. The index is signed so that numbers under three digits start below zero and
    // skip the loop; stopping at 0 keeps 123456 from gaining a leading comma.
    for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3) {
        digits.insert(static_cast<std::size_t>(at), 1, ',');
    }
    return digits;
}

// The lines the README must hold for a target's closeness, from the analysis.
std::vector<std::string> closeness_lines(const target_odds& a, std::uint16_t seed_at) {
    const auto length = a.target.size();
    // One slot for each prefix length from 0 to the whole target, hence the extra one.
    std::vector<std::size_t> count(length + 1);
    for (const auto& c : a.closest) {
        ++count[c.chars];
    }
    // Both scans rely on at least one start having been counted; with none, nothing would stop
    // them at the ends of the table.
    auto most = length;
    while (count[most] == 0) {
        --most;
    }
    std::size_t least = 0;
    while (count[least] == 0) {
        ++least;
    }
    std::size_t quickest = 0;
    for (std::size_t s = 0; s < a.closest.size(); ++s) {
        const auto& c = a.closest[s];
        // Seed 0 is only a provisional choice: the first seed to reach the greatest length
        // displaces it if it falls short. The strict comparison leaves ties in draws to the lowest
        // seed.
        if (c.chars == most && (a.closest[quickest].chars != most ||
                                c.block.draws < a.closest[quickest].block.draws)) {
            quickest = s;
        }
    }
    const auto& q = a.closest[quickest].block;
    const auto of = " of " + std::to_string(length) + " characters, \"";
    // The caller looks for each piece separately, so neither their order nor their adjacency is
    // checked. The wait in seconds wraps at 65,536: from seed 21581, seed 100 comes round after
    // 44,055 s.
    std::vector<std::string> lines{
        "  closest any start comes: " + std::to_string(most) + of + a.target.substr(0, most) +
            "\";",
        "  from " + grouped(count[most]) + " starts, the quickest of them:",
        "  quickest  " + grouped(q.pecks) + " counted pecks, " + grouped(q.draws) + " draws, ",
        "(seed " + std::to_string(quickest) + ")",
        ", in " + grouped((quickest - seed_at) & 0xffff) + " s\n",
        "  closest every start comes: " + std::to_string(least) + of + a.target.substr(0, least) +
            "\".",
    };
    // Lengths in between that no start stops at still get a row, with a count of 0.
    for (auto k = least; k <= most; ++k) {
        lines.push_back("           " + std::to_string(k) + " |");
        lines.push_back(std::string(" ").append(grouped(count[k])).append("\n"));
    }
    return lines;
}

TEST(Closeness, TheReadmeTellsHowCloseThePrayerAndHelloComeAsTheAnalysisDoes) {
    // The low 16 bits, 21581, serve both as the index into the runs and as the origin of the
    // waits.
    const std::uint16_t seed_at = 1797936205 & 0xffff;
    const auto readme = read_text("README.md");
    const auto from = readme.find("### How close it comes");
    ASSERT_NE(from, std::string::npos);
    // Only another level-three heading ends the section; without one it runs to the end of the
    // file.
    const auto section = readme.substr(from, readme.find("\n### ", from + 1) - from);
    const auto prayer =
        pecksim::analysis::analyse(pecksim::default_target, pecksim::testing::test_machine());
    const auto& own = prayer.closest[seed_at].block;
    auto expected = closeness_lines(prayer, seed_at);
    expected.push_back("  It comes closest with " + std::to_string(prayer.closest[seed_at].chars) +
                       " of 208 characters, \"" +
                       prayer.target.substr(0, prayer.closest[seed_at].chars) + "\",\n");
    expected.push_back("  first after " + grouped(own.pecks) + " counted pecks and " +
                       grouped(own.draws) + " draws,\n");
    for (const auto& line : expected) {
        EXPECT_NE(section.find(line), std::string::npos) << "missing: " << line;
    }
    // The hello example before it tells the same of its runs.
    const auto hello = pecksim::analysis::analyse("hello", pecksim::testing::test_machine());
    // Only the text ahead of the section is searched, so the prayer's figures cannot stand in for
    // those of hello.
    for (const auto& line : closeness_lines(hello, seed_at)) {
        EXPECT_NE(readme.substr(0, from).find(line), std::string::npos) << "missing: " << line;
    }
}

} // namespace
