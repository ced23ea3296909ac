// Both built programs with each kernel of the table in turn (PECKSIM_KERNEL),
// held to the same exact figures; a kernel this processor cannot run is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "analysis/seeds_by_cost.hpp"
#include "analysis/target_odds.hpp"
#include "engine/kernel.hpp"
#include "support/odds_runs.hpp"
#include "support/process.hpp"
#include "support/reference_typist.hpp"
#include "support/test_machine.hpp"

namespace pecksim::testing {
namespace {

// Kernels this processor cannot run are listed too, so their tests appear by name and are reported
// as skipped by SetUp.
std::vector<std::string> kernel_names() {
    std::vector<std::string> names;
    for (const auto& k : kernels()) {
        names.emplace_back(k.name);
    }
    return names;
}

// The names in the order of the table, separated by a comma and a space, exactly as the refusal
// messages are expected to list them.
std::string built_names() {
    std::string names;
    for (const auto& k : kernels()) {
        names += (names.empty() ? "" : ", ") + std::string(k.name);
    }
    return names;
}

std::string setting(const std::string& name) {
    return "PECKSIM_KERNEL=" + name;
}

// The input stays null for runs that are given nothing to read; only a word list passed as
// --words=- needs it.
program_result odds_with(const std::string& kernel, const std::vector<std::string>& args,
                         const char* input = nullptr) {
    return run_piped(PECKSIM_ODDS_BINARY,
                     {.args = args, .env = {"TZ=UTC", setting(kernel)}, .input = input});
}

// pecksim with its clock held at `clock`, asked for `word`.
program_result pecksim_with(const std::string& kernel, std::int64_t clock,
                            const std::string& word) {
    // The input answers the first question with y and then gives the word. It is a named string
    // because run_piped receives a pointer into it, which must stay valid for the whole call.
    const auto input = "y\n" + word + "\n";
    return run_piped(PECKSIM_FIXED_CLOCK_BINARY,
                     {.env = {"PECKSIM_TEST_CLOCK=" + std::to_string(clock), setting(kernel)},
                      .input = input.c_str()},
                     600);
}

class EveryKernel : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        for (const auto& k : kernels()) {
            if (k.name == GetParam() && !k.usable) {
                // A skip in SetUp keeps the test body from running, so the bodies below can take
                // the kernel as usable.
                GTEST_SKIP() << "this processor cannot run the " << k.name << " kernel";
            }
        }
    }
};

TEST_P(EveryKernel, PecksimOddsGivesEverySeedAsTheReferenceTypesIt) {
    auto run = odds_with(GetParam(), {"--all", "cat"});
    ASSERT_EQ(exit_status(run), 0) << run.err;
    EXPECT_EQ(run.err, "");
    auto lines = lines_of(run.out);
    // One line comes before the 65536 seeds, so seed s is on line s + 1. The sum seed + 1u is
    // taken in unsigned int and does not wrap at 65535.
    ASSERT_EQ(lines.size(), 65537u);
    for (std::uint16_t seed : {0, 1, 21581, 65535}) {
        SCOPED_TRACE(seed);
        auto ref = reference_typing(seed, "cat", 100'000'000);
        ASSERT_TRUE(ref.matched);
        // A run that matches comes all the way: its closest is the match.
        const auto pecks = std::to_string(ref.counted);
        // The expected fields are the seed, the draws, the pecks, the letters matched at the
        // closest (all 3 of cat) and the pecks at that point.
        EXPECT_EQ(lines[seed + 1u], std::to_string(seed) + "," + std::to_string(ref.draws) + "," +
                                        pecks + ",3," + pecks);
    }
}

TEST_P(EveryKernel, PecksimMatchesAfterThePecksTheReferenceAndTheAnalysisGive) {
    struct row {
        const char* word;
        std::int64_t clock;
    };
    // Up to three letters the first thread pecks alone; beyond, the pecking threads too.
    for (const row r : {row{"k", 1797936205}, row{"cAt", 1000000}, row{"Ab3", 65535}}) {
        SCOPED_TRACE(r.word);
        // The seed is the low 16 bits of the clock: 1797936205 gives 21581 and 1000000 gives
        // 16960.
        auto ref =
            reference_typing(static_cast<std::uint16_t>(r.clock & 0xffff), r.word, 100'000'000);
        ASSERT_TRUE(ref.matched);
        auto run = pecksim_with(GetParam(), r.clock, r.word);
        EXPECT_EQ(exit_status(run), 0) << run.err;
        EXPECT_EQ(shown_count(run.out), std::to_string(ref.counted));
    }
    // For the longer word the expected counts come from the analysis instead of the reference
    // typist.
    auto a = analysis::analyse("hello", testing::test_machine());
    const auto seeds = analysis::seeds_by_cost(a);
    // The quickest start, and the first one past a few of the threads' stretches.
    const auto later = std::find_if(seeds.begin(), seeds.end(),
                                    [&](auto s) { return a.runs[s].draws > 20'000'000; });
    ASSERT_NE(later, seeds.end());
    for (std::uint16_t seed : {seeds.front(), *later}) {
        SCOPED_TRACE(seed);
        // 1797849088 is a multiple of 65536, so adding the seed makes it the low 16 bits of the
        // clock.
        auto run = pecksim_with(GetParam(), 1797849088 + seed, "hello");
        EXPECT_EQ(exit_status(run), 0) << run.err;
        EXPECT_EQ(shown_count(run.out), std::to_string(a.runs[seed].pecks));
    }
}

// The kernel's name becomes part of the test's name, and GoogleTest accepts only letters, digits
// and underscores there, without duplicates.
INSTANTIATE_TEST_SUITE_P(Kernels, EveryKernel, ::testing::ValuesIn(kernel_names()),
                         [](const auto& info) { return info.param; });

// What each program says to a setting it cannot follow, before it does anything else.
// Every seed, how close each run of a target never typed comes, and a list of
// words, as the portable kernel gives them; its answers are worked out once.
TEST(EveryKernelAlike, EachGivesThePortableKernelsAnswers) {
    const char* list = "cat\nhello\nk\nab\nQ7\npecksims\n";
    const std::vector<std::vector<std::string>> asked = {
        {"--all", "cat"},
        {"--all", "ourfather"}, // never typed: the CSV tells how close each run comes
        {"--at=1797936205", "--all", "--words=-"},
    };
    std::vector<std::string> portable;
    for (const auto& args : asked) {
        // The list is fed only to the run whose last argument is --words=-, so that argument has
        // to stay last in its row. The loop over the other kernels relies on the same order.
        auto run = odds_with("plain", args, args.back() == "--words=-" ? list : nullptr);
        ASSERT_EQ(exit_status(run), 0) << run.err;
        portable.push_back(run.out);
    }
    for (const auto& k : kernels()) {
        if (!k.usable || std::string(k.name) == "plain") {
            continue;
        }
        SCOPED_TRACE(k.name);
        for (std::size_t i = 0; i < asked.size(); ++i) {
            SCOPED_TRACE(asked[i].back());
            auto run = odds_with(k.name, asked[i], asked[i].back() == "--words=-" ? list : nullptr);
            ASSERT_EQ(exit_status(run), 0) << run.err;
            // Comparing inside EXPECT_TRUE keeps a failure short; EXPECT_EQ would print both
            // outputs, which have a line for every seed.
            EXPECT_TRUE(run.out == portable[i]) << "the output differs";
        }
    }
}

TEST(KernelSetting, OneThatCannotBeHadIsRefusedOnOneLineWithStatusTwo) {
    struct row {
        std::string value;
        std::string why;
    };
    // Names are matched with their case, so PLAIN is refused. In the third row the escape and the
    // newline must be shown as \e and \n and the long value cut short, which keeps the message on
    // one line and the control sequence away from the terminal.
    std::vector<row> rows = {
        {"avx", "PECKSIM_KERNEL='avx' names no kernel of this build (" + built_names() + ")"},
        {"PLAIN", "PECKSIM_KERNEL='PLAIN' names no kernel of this build (" + built_names() + ")"},
        {"\x1b[2J\n" + std::string(40, 'x'),
         "PECKSIM_KERNEL='\\e[2J\\nxxxxxxxxxxx...' names no kernel of this build (" +
             built_names() + ")"},
    };
    // A kernel that is in the table but cannot run here gets a different message. Where the
    // processor runs them all, this adds no rows.
    for (const auto& k : kernels()) {
        if (!k.usable) {
            rows.push_back({k.name, setting(k.name) + ": this processor cannot run that kernel"});
        }
    }
    for (const auto& r : rows) {
        SCOPED_TRACE(r.value);
        auto odds = odds_with(r.value, {"hello"});
        EXPECT_EQ(exit_status(odds), 2);
        EXPECT_EQ(odds.out, "");
        EXPECT_EQ(odds.err, "pecksim-odds: " + r.why + "\n");
        for (const char* binary : {PECKSIM_BINARY, PECKSIM_FIXED_CLOCK_BINARY}) {
            SCOPED_TRACE(binary);
            // Answers are waiting on the input, yet nothing may appear on the output: the setting
            // has to be refused before the first question is asked.
            auto run = run_piped(binary, {.env = {setting(r.value)}, .input = "y\nk\n"});
            EXPECT_EQ(exit_status(run), 2);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, "pecksim: " + r.why + "\n");
        }
    }
    // Help and version still answer.
    auto help = odds_with("avx", {"--help"});
    EXPECT_EQ(exit_status(help), 0);
    EXPECT_EQ(help.err, "");
}

TEST(KernelSetting, PecksimRefusesOneOnATerminalAndLeavesTheTerminalAlone) {
    pty_session pty(PECKSIM_BINARY, {.env = {setting("avx")}, .errors_on_terminal = true});
    auto status = pty.wait();
    // WEXITSTATUS has a meaning only after a normal exit, so WIFEXITED is tested first.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    EXPECT_TRUE(same_settings(pty.settings(), pty.found_settings()));
    // The terminal turns the newline into \r\n. Comparing everything that is left also shows that
    // nothing but the message was written.
    EXPECT_EQ(pty.rest(), "pecksim: PECKSIM_KERNEL='avx' names no kernel of this build (" +
                              built_names() + ")\r\n");
}

TEST(KernelSetting, AnEmptyOneIsNoSetting) {
    // The variable is present in the environment with nothing after its equals sign, which must
    // act as if it were not set at all.
    auto run = pecksim_with("", 1797936205, "k");
    EXPECT_EQ(exit_status(run), 0) << run.err;
    // 21581 is the low 16 bits of the clock reading above, so the two have to be changed together.
    EXPECT_EQ(shown_count(run.out),
              std::to_string(reference_typing(21581, "k", 1'000'000).counted));
    EXPECT_EQ(exit_status(odds_with("", {"--all", "k"})), 0);
}

} // namespace
} // namespace pecksim::testing
