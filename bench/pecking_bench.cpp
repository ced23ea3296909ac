#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>

#include "console/driver.hpp"
#include "simulation/batch.hpp"
#include "simulation/words.hpp"

namespace {

using namespace pecksim;

// Targets by length; index 0 is the default 208-letter one.
const char* const targets[] = {default_target, "cat", "hello", "pecksims"};

void set_up(benchmark::State& st, words& w) {
    w.SetTarget(targets[st.range(0)]);
    w.match = 0;
    st.SetLabel(std::to_string(w.Length()) + " letters");
}

void report(benchmark::State& st, std::uint64_t draws) {
    st.counters["draws/s"] =
        benchmark::Counter(static_cast<double>(draws), benchmark::Counter::kIsRate);
}

// A console whose key test costs what the real one's does: one relaxed load.
// A key "arrives" after `limit` tests, so that each run ends.
struct bench_console {
    std::atomic<int> waiting{0};
    std::uint64_t tests = 0;
    std::uint64_t limit = 0;
    int kbhit() { return waiting.load(std::memory_order_relaxed) != 0 || ++tests > limit; }
};

// The recurrence and the counting alone: no key test, no scrap.
void BM_BareRecurrence(benchmark::State& st) {
    std::uint32_t s = 1;
    std::uint32_t counted = 0;
    constexpr int n = 1 << 16;
    for (auto _ : st) {
        for (int i = 0; i < n; ++i) {
            s = s * rand_multiplier + rand_increment;
            counted += ((s >> 16) & 0x7fffu) % 127u >= 32u;
        }
        benchmark::DoNotOptimize(counted);
    }
    report(st, static_cast<std::uint64_t>(st.iterations()) * n);
}
BENCHMARK(BM_BareRecurrence);

// The reference step: GetPeck and, when it counts, Chk4Wrd.
void BM_ReferenceStep(benchmark::State& st) {
    words w{1};
    set_up(st, w);
    constexpr int n = 1 << 16;
    for (auto _ : st) {
        for (int i = 0; i < n; ++i) {
            if (w.GetPeck() != 0 && w.Chk4Wrd() > 0) {
                w.wrdlngth = 0;
            }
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
    bench_console con;
    constexpr std::uint64_t n = 1 << 16;
    for (auto _ : st) {
        con.tests = 0;
        con.limit = n;
        while (!con.kbhit()) {
            if (w.GetPeck() != 0 && w.Chk4Wrd() > 0) {
                w.wrdlngth = 0;
            }
        }
    }
    report(st, static_cast<std::uint64_t>(st.iterations()) * n);
}
BENCHMARK(BM_SerialPoll)->DenseRange(0, 3);

// The poll as the program runs it: peck_until_key, a key test between batches.
void BM_ProgramPoll(benchmark::State& st) {
    words w{1};
    set_up(st, w);
    bench_console con;
    constexpr std::uint64_t keys_after = 1 << 12; // about a million draws per key
    std::uint64_t draws = 0;
    for (auto _ : st) {
        con.tests = 0;
        con.limit = keys_after;
        auto from = rand_state();
        if (peck_until_key(w, con)) {
            // A match cut the last batch short: count the draws it made.
            st.PauseTiming();
            for (auto s = from; s != rand_state(); s = s * rand_multiplier + rand_increment) {
                ++draws;
            }
            w.wrdlngth = 0;
            st.ResumeTiming();
        } else {
            draws += keys_after * batch_draws;
        }
    }
    report(st, draws);
}
BENCHMARK(BM_ProgramPoll)->DenseRange(0, 3);

// The batched path with a chosen kernel, counting its draws exactly.
void batched(benchmark::State& st, bool avx2) {
    words w{1};
    set_up(st, w);
    std::uint64_t draws = 0;
    for (auto _ : st) {
        typist t{w, avx2};
        for (int b = 0; b < (1 << 12); ++b) {
            if (t.Step()) {
                break;
            }
        }
        t.Settle();
        draws += t.Drawn();
        w.wrdlngth = w.match != 0 ? 0 : w.wrdlngth;
        w.match = 0;
    }
    report(st, draws);
}

void BM_BatchedPortable(benchmark::State& st) {
    batched(st, false);
}
BENCHMARK(BM_BatchedPortable)->DenseRange(0, 3);

void BM_BatchedBest(benchmark::State& st) {
    batched(st, avx2_usable());
}
BENCHMARK(BM_BatchedBest)->DenseRange(0, 3);

// The kernel alone: classifying draws, no counting of blocks.
void BM_KernelOnly(benchmark::State& st) {
    classify_fn kernel = classify_portable;
#if defined(PECKSIM_HAVE_AVX2_KERNEL)
    if (st.range(0) != 0 && avx2_usable()) {
        kernel = classify_avx2;
    }
#endif
    std::uint32_t s = 1;
    batch_masks m{};
    for (auto _ : st) {
        kernel(s, 'o', 'O', m);
        benchmark::DoNotOptimize(m);
        s = jump(s, batch_draws);
    }
    st.SetLabel(st.range(0) == 0 ? "portable" : "best");
    report(st, static_cast<std::uint64_t>(st.iterations()) * batch_draws);
}
BENCHMARK(BM_KernelOnly)->DenseRange(0, 1);

} // namespace

BENCHMARK_MAIN();
