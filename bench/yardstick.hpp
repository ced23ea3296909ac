#pragma once

// What the pecking benchmarks share: their targets, their rate counter, and
// the yardstick every figure is stated against on a machine that varies.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "simulation/peckers.hpp"
#include "simulation/words.hpp"

namespace pecksim::bench {

// Targets by length; index 0 is the default 208-letter one.
inline const char* const targets[] = {default_target, "cat", "hello", "pecksims"};

inline void report(benchmark::State& st, std::uint64_t draws) {
    st.counters["draws/s"] =
        benchmark::Counter(static_cast<double>(draws), benchmark::Counter::kIsRate);
}

// The yardstick: the recurrence and the counting alone, one draw at a time,
// with no key test and no scrap.
inline void BM_BareRecurrence(benchmark::State& st) {
    std::uint32_t s = 1;
    std::uint32_t counted = 0;
    constexpr int n = 1 << 16;
    for (auto _ : st) {
        for (int i = 0; i < n; ++i) {
            s = next_state(s);
            counted += is_counted(code_of(s)) ? 1u : 0u;
        }
        benchmark::DoNotOptimize(counted);
    }
    report(st, static_cast<std::uint64_t>(st.iterations()) * n);
}

} // namespace pecksim::bench
