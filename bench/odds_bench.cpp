#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <thread>

#include "analysis/machine.hpp"
#include "analysis/target_odds.hpp"
#include "analysis/word_sweep.hpp"
#include "engine/kernel.hpp"
#include "simulation/words.hpp"

namespace {

using namespace pecksim;

// The prayer and its start again, to 479 letters: L + 1 = 480 shares 480 with
// the cycle's counted pecks, the most classes of any length. And the same
// begun with three characters that are no letters: too few windows spell all
// three for each class to keep one, so those that spell two are kept, 178,000
// of them, for how close the runs come.
const std::string prayer3 = std::string(default_target) + default_target + default_target;
const std::string most_classes = prayer3.substr(0, 479);
const std::string most_kept = "~!?" + prayer3.substr(3, 476);

// Targets by length; the fourth is the default 208-letter one.
const char* const targets[] = {
    "cat", "hello", "pecksims", default_target, most_classes.c_str(), most_kept.c_str()};

// The machine of range(1) threads (0: all the machine has).
analysis::machine machine_of(const benchmark::State& st) {
    return {chosen_kernel(), st.range(1) == 0 ? std::thread::hardware_concurrency()
                                              : static_cast<unsigned>(st.range(1))};
}

// The yardstick: one core running the best kernel over the whole cycle of the
// codes, counted masks and first characters, with nothing done with them.
void BM_KernelCycle(benchmark::State& st) {
    const auto& k = chosen_kernel();
    const auto first = make_first_char('h', 'H');
    for (auto _ : st) {
        draw_lanes l;
        seed_lanes(l, 0);
        batch_masks m;
        std::uint64_t counted = 0;
        for (std::uint64_t b = 0; b < analysis::cycle_draws / batch_draws; ++b) {
            k.classify(l, first, m);
            counted += static_cast<std::uint64_t>(__builtin_popcountll(m.counted[0] ^ m.first[3]));
        }
        benchmark::DoNotOptimize(counted);
    }
    st.SetLabel(k.name);
}
BENCHMARK(BM_KernelCycle)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole analysis, every seed and how close it comes, by target length
// and thread count (0: all the machine has).
void BM_Analyse(benchmark::State& st) {
    const char* target = targets[st.range(0)];
    const auto on = machine_of(st);
    for (auto _ : st) {
        auto a = analysis::analyse(target, on);
        benchmark::DoNotOptimize(a.runs.data());
    }
    st.SetLabel(std::to_string(std::string(target).size()) + " letters, " +
                std::to_string(on.threads()) + " threads");
}
BENCHMARK(BM_Analyse)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {1, 2, 4, 8, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Short targets, whose runs are stepped one by one.
void BM_AnalyseShort(benchmark::State& st) {
    const std::string target(static_cast<std::size_t>(st.range(0)), 'k');
    const auto on = machine_of(st);
    for (auto _ : st) {
        auto a = analysis::analyse(target, on);
        benchmark::DoNotOptimize(a.runs.data());
    }
    st.SetLabel(std::to_string(target.size()) + " letters, " + std::to_string(on.threads()) +
                " threads");
}
BENCHMARK(BM_AnalyseShort)
    ->ArgsProduct({{0, 1, 2}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A whole word list in one sweep, by thread count: Debian's wamerican, as
// pecksim-odds --words takes it, every line.
void BM_AnalyseWords(benchmark::State& st) {
    std::ifstream in("/usr/share/dict/american-english");
    std::vector<std::string> words;
    for (std::string line; std::getline(in, line);) {
        words.push_back(line);
    }
    if (words.empty()) {
        st.SkipWithError("/usr/share/dict/american-english is missing: install wamerican");
        return;
    }
    const analysis::machine on{
        chosen_kernel(), static_cast<unsigned>(
                             st.range(0) == 0 ? std::thread::hardware_concurrency() : st.range(0))};
    for (auto _ : st) {
        auto odds = analysis::sweep_words(words, 21581, on);
        benchmark::DoNotOptimize(odds.data());
    }
    st.SetLabel(std::to_string(words.size()) + " lines, " + std::to_string(on.threads()) +
                " threads");
}
BENCHMARK(BM_AnalyseWords)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
