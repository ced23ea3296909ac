#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pecking/split_typist.hpp"
#include "platform/cores.hpp"
#include "platform/crew.hpp"
#include "simulation/words.hpp"
#include "yardstick.hpp"

namespace {

using namespace pecksim;
using namespace pecksim::bench;

BENCHMARK(BM_BareRecurrence);

// The program's segment size.
constexpr std::uint32_t segment_batches = split_options{}.batches;

// A thread count as the program takes it: 1 is the main thread alone.
unsigned crew_size(unsigned threads) {
    return threads > 1 ? threads : 0;
}

// Pecking as the program pecks between keys, on `threads` cores: each poll
// of up to 2^32 draws ends early at a match, and the scrap starts again. The
// program's polls last until a key: a poll's start and end, which the crew
// spends partly idle, take a few per cent of one this long.
void BM_Pecking(benchmark::State& st, unsigned threads) {
    platform::crew crew{crew_size(threads)};
    split_typist<platform::crew> typist{
        crew, {lead_from_target, segment_batches, std::uint64_t{1} << 32}};
    words w{1};
    w.set_target(targets[st.range(0)]);
    w.match = 0;
    std::uint64_t draws = 0;
    for (auto _ : st) {
        if (typist.peck(w, [] { return false; })) {
            w.wrdlngth = 0;
            w.match = 0;
        }
        draws += typist.draws();
    }
    st.SetLabel(std::to_string(w.target_length()) + " letters, " + std::to_string(threads) +
                " threads");
    report(st, draws);
}

// One pecking thread's loop alone, on the calling thread: segments of the
// program's size stepped one after another, with no owner to take them.
// BM_Pecking on n threads against n times this is what the hand-off and the
// shared cores cost; this against BM_KernelOnly is what the loop adds.
void BM_SegmentLoop(benchmark::State& st) {
    words w{1};
    w.set_target(targets[st.range(0)]);
    w.match = 0;
    batch_stepper t{w};
    bool abandon = false;
    auto plan = plan_segments(t.engine(), t.kernel_in_use(), segment_batches, &abandon);
    auto result = std::make_unique<segment_result>();
    std::uint64_t index = 0;
    std::uint64_t batches = 0;
    for (auto _ : st) {
        step_segment(plan, index++, *result);
        // A segment is stepped as far as its first match.
        batches += result->stepped;
    }
    st.SetLabel(std::to_string(w.target_length()) + " letters, one thread");
    report(st, batches * batch_draws);
}

// The time to a five-letter match, over several start seconds: each
// iteration pecks from each seed to its match (or, for a seed whose run
// repeats without one, two whole periods).
void BM_TimeToMatch(benchmark::State& st, unsigned threads) {
    platform::crew crew{crew_size(threads)};
    split_typist<platform::crew> typist{
        crew, {lead_from_target, segment_batches, std::uint64_t{1} << 33}};
    std::uint64_t draws = 0;
    int matches = 0;
    for (auto _ : st) {
        for (std::int32_t start : {1797936205, 1797936206, 1797936207, 1797936208, 1797936209,
                                   1797936210, 1797936211, 1797936212}) {
            words w{start};
            w.set_target("hello");
            matches += typist.peck(w, [] { return false; }) ? 1 : 0;
            draws += typist.draws();
        }
    }
    // In the label, not a counter: the CSV output takes only the counters every row has.
    st.SetLabel("5 letters, 8 start seconds, " + std::to_string(threads) + " threads, " +
                std::to_string(matches) + " matches");
    report(st, draws);
}

void register_benchmarks() {
    // One core's kernel, the measure of what the threads make of their cores.
    benchmark::RegisterBenchmark(("BM_KernelOnly/" + std::string(chosen_kernel().name)).c_str(),
                                 BM_KernelOnly, &chosen_kernel())
        ->Arg(1);
    benchmark::RegisterBenchmark("BM_SegmentLoop", BM_SegmentLoop)->DenseRange(0, 3);
    std::vector<unsigned> counts = {1, 2, 4, 8};
    auto all = platform::usable_cores();
    if (std::find(counts.begin(), counts.end(), all) == counts.end()) {
        // Every core, as bench/threads-share compares them.
        counts.push_back(all);
    }
    for (unsigned n : counts) {
        auto name = std::to_string(n) + "_threads";
        benchmark::RegisterBenchmark(("BM_Pecking/" + name).c_str(), BM_Pecking, n)
            ->DenseRange(0, 3)
            ->UseRealTime();
    }
    std::vector<unsigned> matching = {1};
    if (all > 1) {
        matching.push_back(all);
    }
    for (unsigned n : matching) {
        auto name = std::to_string(n) + "_threads";
        benchmark::RegisterBenchmark(("BM_TimeToMatch/" + name).c_str(), BM_TimeToMatch, n)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    register_benchmarks();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
