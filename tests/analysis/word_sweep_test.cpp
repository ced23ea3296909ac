// The sweep of many targets in one pass, held against the analysis of each
// target on its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "analysis/target_odds.hpp"
#include "analysis/word_sweep.hpp"
#include "pecksim_odds/progress.hpp"
#include "support/test_machine.hpp"

namespace pecksim::analysis {
namespace {

// What the sweep tells of one target, worked out from every seed's run.
word_odds from_analysis(const target_odds& a, std::uint16_t seed) {
    word_odds w;
    bool any = false;
    for (std::size_t s = 0; s < a.runs.size(); ++s) {
        const auto& run = a.runs[s];
        if (!run.matches()) {
            continue;
        }
        ++w.starts;
        if (!any || run.draws < w.quickest.draws) {
            w.quickest = run;
            w.quickest_seed = static_cast<std::uint16_t>(s);
            any = true;
        }
    }
    w.chosen = a.runs[seed];
    return w;
}

void expect_same(const word_odds& swept, const word_odds& alone) {
    EXPECT_EQ(swept.starts, alone.starts);
    EXPECT_EQ(swept.quickest.pecks, alone.quickest.pecks);
    EXPECT_EQ(swept.quickest.draws, alone.quickest.draws);
    if (alone.starts != 0) {
        EXPECT_EQ(swept.quickest_seed, alone.quickest_seed);
    }
    EXPECT_EQ(swept.chosen.pecks, alone.chosen.pecks);
    EXPECT_EQ(swept.chosen.draws, alone.chosen.draws);
}

// Each way the sweep takes: one, two and three characters followed by class,
// longer targets by their windows (with g = L + 1 and with g < L + 1), case
// twins and repeats, a byte no peck produces, an overlong target and the
// empty one.
const std::vector<std::string> table = {
    "Q",
    "[",
    "zQ",
    "'s",
    "cAt",
    "a'b",
    "ABcd",
    "abcd",
    "hello",
    "HeLLo",
    "smiles",
    "pecksims",
    "caf\xc3\xa9",
    "k",
    "K",
    "",
    std::string(600, 'e'),
};

TEST(WordSweep, EveryTargetAsItsOwnAnalysisTellsIt) {
    const std::uint16_t seeds[] = {65535};
    std::vector<target_odds> alone;
    for (const auto& t : table) {
        alone.push_back(analyse(t, testing::test_machine()));
    }
    for (auto seed : seeds) {
        auto swept = sweep_words(table, seed, testing::test_machine());
        ASSERT_EQ(swept.size(), table.size());
        for (std::size_t i = 0; i < table.size(); ++i) {
            SCOPED_TRACE(::testing::Message() << "target '" << table[i].substr(0, 20) << "' ("
                                              << table[i].size() << ") seed " << seed);
            expect_same(swept[i], from_analysis(alone[i], seed));
        }
    }
}

// Everything written to a pipe until its writer closes.
std::string drained(int fd) {
    std::string got;
    char buf[256];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) {
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

TEST(ProgressLine, ShownAfterItsDelayThenErased) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    sweep_progress progress;
    progress.parts = 4;
    progress.done = 1;
    {
        odds::progress_line line(fds[1], progress, std::chrono::milliseconds(0), "sweeping");
        // Stopped only once the line is there: no race with its thread.
        char first = 0;
        ASSERT_EQ(read(fds[0], &first, 1), 1);
        EXPECT_EQ(first, '\r');
        line.stop();
    }
    close(fds[1]);
    auto rest = drained(fds[0]);
    close(fds[0]);
    ASSERT_EQ(rest.rfind("sweeping: 25%", 0), 0u) << rest;
    // Erased: blanks over the whole line and back to its start.
    std::string erase(1, '\r');
    erase.append(13, ' ');
    erase += '\r';
    ASSERT_GE(rest.size(), erase.size());
    EXPECT_EQ(rest.substr(rest.size() - erase.size()), erase);
}

TEST(ProgressLine, WorkThatEndsBeforeTheDelayShowsNothing) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    sweep_progress progress;
    { odds::progress_line line(fds[1], progress, std::chrono::hours(1), "sweeping"); }
    close(fds[1]);
    EXPECT_EQ(drained(fds[0]), "");
    close(fds[0]);
}

} // namespace
} // namespace pecksim::analysis
