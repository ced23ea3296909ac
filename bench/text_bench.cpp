#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "analysis/machine.hpp"
#include "analysis/target_odds.hpp"
#include "analysis/text_index.hpp"
#include "analysis/text_sweep.hpp"
#include "simulation/words.hpp"

namespace {

using namespace pecksim;

// The machine of range(0) threads (0: all the machine has).
analysis::machine machine_of(const benchmark::State& st) {
    return {chosen_kernel(), st.range(0) == 0 ? std::thread::hardware_concurrency()
                                              : static_cast<unsigned>(st.range(0))};
}

// The King James Bible as Debian's bible-kjv prints it whole: its letters.
std::vector<std::uint8_t> bible_letters() {
    std::vector<std::uint8_t> letters;
    auto* in = popen("bible gen1:1-rev22:21 2>/dev/null", "r");
    if (in == nullptr) {
        return letters;
    }
    for (int c; (c = std::fgetc(in)) != EOF;) {
        if (auto s = analysis::letter_symbol(static_cast<unsigned char>(c)); s != 0) {
            letters.push_back(s);
        }
    }
    (void)pclose(in);
    return letters;
}

// The Bible's letters, or none with the benchmark marked skipped.
std::vector<std::uint8_t> bible_or_skip(benchmark::State& st) {
    auto letters = bible_letters();
    if (letters.empty()) {
        st.SkipWithError("bible prints nothing: install bible-kjv");
    }
    return letters;
}

// The yardstick: the analysis of one target, the default, on as many threads.
void BM_AnalyseDefault(benchmark::State& st) {
    const auto on = machine_of(st);
    for (auto _ : st) {
        auto a = analysis::analyse(default_target, on);
        benchmark::DoNotOptimize(a.runs.data());
    }
    st.SetLabel(std::to_string(on.threads()) + " threads");
}
BENCHMARK(BM_AnalyseDefault)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole Bible as pecksim-odds --text takes it: its index, then the sweep.
void BM_TextBible(benchmark::State& st) {
    const auto letters = bible_or_skip(st);
    if (letters.empty()) {
        return;
    }
    const auto on = machine_of(st);
    for (auto _ : st) {
        const analysis::text_index index(letters, on);
        auto odds = analysis::sweep_text(index, on);
        benchmark::DoNotOptimize(odds.runs.data());
    }
    st.SetLabel(std::to_string(letters.size()) + " letters, " + std::to_string(on.threads()) +
                " threads");
}
BENCHMARK(BM_TextBible)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The two alternately, so that each meets the machine as the other does, on
// all its threads: the Bible's time over the single analysis's, as `ratio`.
void BM_TextBibleAlongside(benchmark::State& st) {
    const auto letters = bible_or_skip(st);
    if (letters.empty()) {
        return;
    }
    const analysis::machine on{chosen_kernel(), std::thread::hardware_concurrency()};
    using clock = std::chrono::steady_clock;
    clock::duration text{}, single{};
    for (auto _ : st) {
        auto t0 = clock::now();
        auto a = analysis::analyse(default_target, on);
        benchmark::DoNotOptimize(a.runs.data());
        auto t1 = clock::now();
        const analysis::text_index index(letters, on);
        auto o = analysis::sweep_text(index, on);
        benchmark::DoNotOptimize(o.runs.data());
        auto t2 = clock::now();
        single += t1 - t0;
        text += t2 - t1;
    }
    st.counters["ratio"] =
        std::chrono::duration<double>(text).count() / std::chrono::duration<double>(single).count();
    st.SetLabel(std::to_string(on.threads()) + " threads");
}
BENCHMARK(BM_TextBibleAlongside)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// The index alone, built before the sweep.
void BM_TextIndexBible(benchmark::State& st) {
    const auto letters = bible_or_skip(st);
    if (letters.empty()) {
        return;
    }
    const auto on = machine_of(st);
    for (auto _ : st) {
        const analysis::text_index index(letters, on);
        benchmark::DoNotOptimize(index.letters());
    }
}
BENCHMARK(BM_TextIndexBible)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
