#pragma once

// What the pecking benchmarks share: their targets, their rate counter, and
// the yardstick every figure is stated against on a machine that varies.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "engine/kernel.hpp"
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

// The kernel alone, its lanes carried from batch to batch as the step carries
// them: with first-character masks ('o', 'O'), and counted masks only. What
// the step and the pecking threads make of the draws is stated against it.
inline void BM_KernelOnly(benchmark::State& st, const kernel* k) {
    bool first = st.range(0) != 0;
    auto f = first ? make_first_char('o', 'O') : make_first_char(no_code, no_code);
    draw_lanes l;
    seed_lanes(l, 1);
    batch_masks m{};
    for (auto _ : st) {
        k->classify(l, f, m);
        benchmark::DoNotOptimize(m);
    }
    st.SetLabel(std::string(k->name) + (first ? ", first characters" : ", counted only"));
    report(st, static_cast<std::uint64_t>(st.iterations()) * batch_draws);
}

} // namespace pecksim::bench
