// The analysis on the threads that can be had: a thread that cannot be
// started, or a task that fails, ends nothing but the work.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "analysis/parallel.hpp"
#include "analysis/target_odds.hpp"
#include "support/test_machine.hpp"

namespace pecksim::analysis {
namespace {

// The two exceptions a refused thread can end in. The tests go through both, because catching one
// type would let the other escape to the caller.
enum class refusal { system_error, bad_alloc };

// Gives `allowed` threads, then fails as std::thread does when no more can be had.
struct rationed_starter {
    unsigned allowed;
    refusal how;
    // Counts every request, the refused one included, so it stands at allowed + 1 after the first
    // refusal.
    unsigned asked = 0;

    thread_starter starter() {
        // The function holds a pointer to this object, so the starter must outlive the work it is
        // given to. The count is a plain integer, so requests must not come from two threads at
        // once.
        return [this](std::function<void()> body) {
            if (++asked > allowed) {
                if (how == refusal::bad_alloc) {
                    throw std::bad_alloc();
                }
                throw std::system_error(EAGAIN, std::generic_category(), "thread");
            }
            return std::thread(std::move(body));
        };
    }
};

// Only the rule is kept here. Each test round builds a new rationed_starter from it, so that asked
// begins at 0 again.
struct rationing {
    unsigned allowed;
    refusal how;
};

// With 0 allowed no thread is ever started, and the calling thread has to do the work itself.
const rationing rations[] = {{0, refusal::system_error},
                             {1, refusal::system_error},
                             {2, refusal::bad_alloc},
                             {0, refusal::bad_alloc}};

TEST(InParallel, EveryTaskRunsOnceOnTheThreadsThatStarted) {
    constexpr std::size_t tasks = 100;
    for (auto r : rations) {
        SCOPED_TRACE(::testing::Message() << r.allowed << " threads allowed");
        rationed_starter start{r.allowed, r.how};
        // One counter for each task: a task left out shows as 0 and one run twice as 2, where a
        // single total could hide both.
        std::vector<std::atomic<int>> runs(tasks);
        in_parallel(tasks, 6, start.starter(), [&](std::size_t i) { ++runs[i]; });
        EXPECT_EQ(start.asked, r.allowed + 1) << "it stops asking after the first refusal";
        for (std::size_t i = 0; i < tasks; ++i) {
            ASSERT_EQ(runs[i], 1) << i;
        }
    }
}

TEST(InParallel, ATasksFailureReachesTheCallerOnceEveryThreadHasEnded) {
    for (unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(::testing::Message() << threads << " threads");
        std::atomic<int> inside{0};
        // The count goes up on entry and down on both ways out, before the throw as well, so it is
        // 0 exactly when no task is under way.
        auto task = [&](std::size_t i) {
            ++inside;
            if (i == 7) {
                --inside;
                throw std::bad_alloc();
            }
            std::this_thread::yield();
            --inside;
        };
        EXPECT_THROW(in_parallel(10'000, threads, start_thread, task), std::bad_alloc);
        EXPECT_EQ(inside, 0) << "a thread still ran a task";
    }
}

TEST(Analysis, GivesTheSameAnswerOnWhateverThreadsStart) {
    // Stepped runs, and the pass over the cycle.
    for (const char* target : {"ab", "cat"}) {
        SCOPED_TRACE(target);
        const auto whole = analyse(target, testing::test_machine(4));
        for (auto r : rations) {
            SCOPED_TRACE(::testing::Message() << r.allowed << " threads allowed");
            rationed_starter start{r.allowed, r.how};
            const auto got = analyse(target, testing::test_machine(4, start.starter()));
            // Not held to allowed + 1 as above, since an analysis may hand out work more than
            // once. It is enough that a refusal was met.
            EXPECT_GT(start.asked, r.allowed) << "the starter was not used";
            EXPECT_EQ(got.windows, whole.windows);
            for (std::size_t s = 0; s < seed_count; ++s) {
                ASSERT_EQ(got.runs[s].draws, whole.runs[s].draws) << s;
                ASSERT_EQ(got.runs[s].pecks, whole.runs[s].pecks) << s;
            }
        }
    }
}

} // namespace
} // namespace pecksim::analysis
