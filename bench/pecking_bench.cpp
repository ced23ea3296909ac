#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "console/driver.hpp"
#include "engine/engine.hpp"
#include "simulation/words.hpp"
#include "yardstick.hpp"

namespace {

using namespace pecksim;
using namespace pecksim::bench;

void set_up(benchmark::State& st, words& w) {
    w.set_target(targets[st.range(0)]);
    w.match = 0;
    st.SetLabel(std::to_string(w.target_length()) + " letters");
}

// A keyboard whose key test costs what the real one's does: one relaxed load.
// A key "arrives" after `limit` tests, so that each run ends.
struct bench_keyboard {
    std::atomic<int> waiting{0};
    std::uint64_t tests = 0;
    std::uint64_t limit = 0;
    int kbhit() { return waiting.load(std::memory_order_relaxed) != 0 || ++tests > limit; }
};

BENCHMARK(BM_BareRecurrence);

// One reference peck; a match starts the scrap again so that pecking goes on.
inline void reference_peck(words& w) {
    if (w.GetPeck() != 0 && w.Chk4Wrd() > 0) {
        w.wrdlngth = 0;
    }
}

// The reference step: GetPeck and, when it counts, Chk4Wrd.
void BM_ReferenceStep(benchmark::State& st) {
    words w{1};
    set_up(st, w);
    constexpr int n = 1 << 16;
    for (auto _ : st) {
        for (int i = 0; i < n; ++i) {
            reference_peck(w);
        }
        benchmark::DoNotOptimize(w.pecks);
    }
    report(st, static_cast<std::uint64_t>(st.iterations()) * n);
}
BENCHMARK(BM_ReferenceStep)->DenseRange(0, 3);

// The serial poll: one key test per reference step.
void BM_SerialPoll(benchmark::State& st) {
    words w{1};
    set_up(st, w);
    bench_keyboard con;
    constexpr std::uint64_t n = 1 << 16;
    for (auto _ : st) {
        con.tests = 0;
        con.limit = n;
        while (!con.kbhit()) {
            reference_peck(w);
        }
    }
    report(st, static_cast<std::uint64_t>(st.iterations()) * n);
}
BENCHMARK(BM_SerialPoll)->DenseRange(0, 3);

// The poll as the program runs it: peck_alone_until_key, a key test between groups
// of batches.
void BM_ProgramPoll(benchmark::State& st) {
    words w{1};
    set_up(st, w);
    bench_keyboard con;
    constexpr std::uint64_t keys_after = 1 << 10; // about a million draws per key
    constexpr std::uint64_t group_draws = std::uint64_t{batches_per_key_test} * batch_draws;
    std::uint64_t draws = 0;
    for (auto _ : st) {
        con.tests = 0;
        con.limit = keys_after;
        auto from = rand_state();
        if (peck_alone_until_key(w, con)) {
            // A match cut the last group short: the key was tested before each
            // group, so the others were whole, and only that one's draws are
            // stepped to count them (pausing the timer would cost more).
            auto whole = (con.tests - 1) * group_draws;
            draws += whole;
            for (auto s = jump_ahead(from, whole); s != rand_state(); s = next_state(s)) {
                ++draws;
            }
            w.wrdlngth = 0;
        } else {
            draws += keys_after * group_draws;
        }
    }
    report(st, draws);
}
BENCHMARK(BM_ProgramPoll)->DenseRange(0, 3);

// The batched path with one kernel of the table, counting its draws exactly.
void BM_Batched(benchmark::State& st, const kernel* k) {
    words w{1};
    set_up(st, w);
    st.SetLabel(std::to_string(w.target_length()) + " letters, " + k->name);
    std::uint64_t draws = 0;
    for (auto _ : st) {
        batch_stepper t{w, *k};
        // In groups, as the program steps between key tests.
        for (std::uint32_t b = 0; b < (1u << 12); b += batches_per_key_test) {
            if (t.next_batches(batches_per_key_test)) {
                break;
            }
        }
        t.settle();
        draws += t.draws();
        w.wrdlngth = w.match != 0 ? 0 : w.wrdlngth;
        w.match = 0;
    }
    report(st, draws);
}

// One benchmark of each kind for every kernel of the table this processor runs.
void register_kernel_benchmarks() {
    for (const auto& k : kernels()) {
        if (!k.usable) {
            continue;
        }
        auto name = std::string(k.name);
        benchmark::RegisterBenchmark(("BM_Batched/" + name).c_str(), BM_Batched, &k)
            ->DenseRange(0, 3);
        benchmark::RegisterBenchmark(("BM_KernelOnly/" + name).c_str(), BM_KernelOnly, &k)
            ->DenseRange(0, 1);
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    register_kernel_benchmarks();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
