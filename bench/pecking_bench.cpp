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
    bench_console con;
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

// Kernels by benchmark argument; one this build or processor lacks falls back
// to the best one it has, and says so in the label.
kernel_kind kernel_of(std::int64_t arg) {
    auto kind = static_cast<kernel_kind>(arg);
    if (kind == kernel_kind::avx2 && !avx2_usable()) {
        return best_kernel();
    }
    if (kind == kernel_kind::sse2 && !sse2_usable()) {
        return kernel_kind::plain;
    }
    return kind;
}

const char* name_of(kernel_kind kind) {
    switch (kind) {
    case kernel_kind::plain:
        return "plain";
    case kernel_kind::sse2:
        return "sse2";
    case kernel_kind::avx2:
        return "avx2";
    }
    return "?";
}

// The batched path with a chosen kernel, counting its draws exactly.
void BM_Batched(benchmark::State& st) {
    words w{1};
    set_up(st, w);
    auto kind = kernel_of(st.range(1));
    st.SetLabel(std::to_string(w.Length()) + " letters, " + name_of(kind));
    std::uint64_t draws = 0;
    for (auto _ : st) {
        typist t{w, kind};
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
BENCHMARK(BM_Batched)->ArgsProduct({{0, 1, 2, 3}, {0, 1, 2}});

// The kernel alone, its lanes carried from batch to batch as the step carries
// them: with first-character masks ('o', 'O'), and counted masks only.
void BM_KernelOnly(benchmark::State& st) {
    auto kind = kernel_of(st.range(0));
    lanes_fn kernel = lanes_plain;
#if defined(PECKSIM_HAVE_SSE2_KERNEL)
    if (kind == kernel_kind::sse2) {
        kernel = lanes_sse2;
    }
#endif
#if defined(PECKSIM_HAVE_AVX2_KERNEL)
    if (kind == kernel_kind::avx2) {
        kernel = lanes_avx2;
    }
#endif
    bool first = st.range(1) != 0;
    draw_lanes l;
    seed_lanes(l, 1);
    batch_masks m{};
    for (auto _ : st) {
        kernel(l, first ? 'o' : no_code, first ? 'O' : no_code, m);
        benchmark::DoNotOptimize(m);
    }
    st.SetLabel(std::string(name_of(kind)) + (first ? ", first characters" : ", counted only"));
    report(st, static_cast<std::uint64_t>(st.iterations()) * batch_draws);
}
BENCHMARK(BM_KernelOnly)->ArgsProduct({{0, 1, 2}, {0, 1}});

} // namespace

BENCHMARK_MAIN();
