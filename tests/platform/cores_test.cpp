// How many threads a long piece of work takes under a limit on the address space.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/cores.hpp"

namespace pecksim::platform {
namespace {

TEST(WorkThreads, StacksTakeNoMoreThanASixteenthOfTheLimitAndOneThreadAlwaysRuns) {
    constexpr std::uint64_t mib = std::uint64_t{1} << 20;
    struct row {
        unsigned cores;
        std::size_t stack;
        std::uint64_t limit;
        unsigned threads;
    };
    const row rows[] = {
        {13, 2 * mib, 0, 13},              // no limit: a thread a core
        {13, 2 * mib, 700'000 * 1024, 13}, // room for 21 stacks
        {64, 2 * mib, 700'000 * 1024, 21},
        {64, 8 * mib, 700'000 * 1024, 5},
        {4, 2 * mib, 6 * mib, 1}, // not even one stack's share: the calling thread alone
        {4, 0, 6 * mib, 4},       // a stack size not known: as without a limit
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message()
                     << r.cores << " cores, " << r.stack << " B stacks, " << r.limit << " B limit");
        EXPECT_EQ(work_threads(r.cores, r.stack, r.limit), r.threads);
    }
}

} // namespace
} // namespace pecksim::platform
