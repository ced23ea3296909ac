#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/engine.hpp"

namespace pecksim {

// Stretches of the upcoming sequence classified apart, each from its own
// jumped state, on other threads: what a segment holds does not depend on the
// phase it starts in, so only taking the results in order needs the engine.

// Starts of blocks a segment may hold are kept up to this many; a segment with
// more is stepped batch by batch, which only a target of one or two letters needs.
inline constexpr std::size_t segment_starts = 512;

// What every segment of one split shares. Segment i starts i whole segments
// after `state`.
struct segment_plan {
    batch_engine target; // its target and first two characters, read only
    segment_fn segment;  // the kernel's own loop
    const bool* abandon; // read as an atomic: the segment is no longer wanted
    std::uint32_t state;
    std::uint32_t batches; // per segment
};

// One segment, whatever its phase: its counted pecks, and the first
// characters whose following pecks spell the rest of the target.
struct segment_result {
    std::uint32_t counted;
    std::uint32_t found;                  // may exceed segment_starts: then not all are kept
    std::uint32_t rank[segment_starts];   // among the segment's counted pecks, rising
    std::uint32_t batch[segment_starts];  // the batch to step each one from: the one before its own
    std::uint32_t before[segment_starts]; // the segment's counted pecks before that batch
};

// Where the engine stands between batches: enough to go back and step a
// segment that was passed over whole.
struct engine_point {
    std::uint32_t state;
    std::uint32_t phase;
    std::uint64_t drawn;
    std::uint64_t counted;
    replay_mark latest;
    replay_mark earlier;
};

inline engine_point point_of(const batch_engine& e) {
    return {e.state, e.phase, e.drawn, e.counted, e.latest, e.earlier};
}
void go_back(batch_engine& e, const engine_point& p);

// Segments may be split off only while no match is known to be under way.
inline bool splittable(const batch_engine& e) {
    return e.match_at == 0;
}
segment_plan split(const batch_engine& e, const kernel& k, std::uint32_t batches,
                   const bool* abandon);

// A segment's counted pecks before the batch at hand, and its starts found so far.
struct segment_tally {
    std::uint32_t counted;
    std::uint32_t found;
    std::uint32_t batch;   // the batch at hand
    std::uint32_t earlier; // counted pecks before the batch before it
};

// Keeps those of a batch's first characters that the pecks after them
// complete as the target: given the followers that the second character
// accepts, or (for a target of one letter) all of them. The kernels' segment
// loops call these for the batches that may hold one.
void look_at_starts(const segment_plan& plan, const batch_masks& m, const followers& next,
                    std::uint32_t batch_state, segment_tally& t, segment_result& out);
void look_at_each_start(const segment_plan& plan, const batch_masks& m, std::uint32_t batch_state,
                        segment_tally& t, segment_result& out);

// Classifies segment `index` of the plan.
void classify_segment(const segment_plan& plan, std::uint64_t index, segment_result& out);

// Counts the segment that follows the engine's draws, as one long batch, up to
// the batch that holds the first of its block starts that may match: the
// batches passed over, all of them when none may. None when it has more
// starts than it kept.
std::uint32_t pass_over(batch_engine& e, const segment_plan& plan, const segment_result& r);

// The plan and the result slots a crew's workers write.
struct segment_ring {
    explicit segment_ring(std::size_t slots) : results(slots) {}
    segment_plan plan{};
    std::vector<segment_result> results;
    bool abandon = false; // set, as an atomic, when the results are no longer wanted
};

inline void classify_into(void* ring, std::uint64_t task, std::size_t slot) {
    auto& r = *static_cast<segment_ring*>(ring);
    classify_segment(r.plan, task, r.results[slot]);
}

// A crew runs numbered tasks on its threads, task t into slot t % slots(),
// while the owner takes them in order: wait_done(t), then release(t).
// This one has no threads: pecking stays on the calling thread.
struct no_crew {
    using work_fn = void (*)(void* ctx, std::uint64_t task, std::size_t slot);
    unsigned size() const { return 0; }
    std::size_t slots() const { return 0; }
    void start(work_fn, void*) {}
    bool wait_done(std::uint64_t, std::chrono::microseconds) { return false; }
    void release(std::uint64_t) {}
    void stop() {}
};

// The calling thread pecks alone for a lead of batches before the crew joins,
// where a match is expected within a few million draws: long enough that it
// almost always comes in the lead, sooner than the crew's first segment would
// come back. A longer target has no lead.
inline constexpr std::uint32_t lead_from_target = ~std::uint32_t{0};
std::uint32_t lead_for(const batch_engine& e);

struct split_options {
    std::uint32_t lead = lead_from_target; // batches
    std::uint32_t batches = 4096;          // per segment: about a million draws
    // Pecking stops, as at a key, after this many draws (in whole batches).
    std::uint64_t limit = ~std::uint64_t{0};
};

// How long the owner waits for a segment before it tests the keyboard again.
inline constexpr std::chrono::microseconds key_test_interval{200};
inline constexpr std::chrono::microseconds no_wait{0};
// While the owner pecks, batches between its looks for the first segment.
inline constexpr std::uint32_t looks_every = 16;

// Pecks like peck_batched, with the crew classifying segments ahead.
template <class Crew> class split_typist {
  public:
    explicit split_typist(Crew& crew, split_options o = {})
        : crew(crew), ring(crew.slots()), opts(o) {}

    // Pecks until `key_waiting()` is true, a match, or the draw limit; true on a match.
    template <class KeyWaiting>
    bool Peck(words& prayer, KeyWaiting&& key_waiting, const kernel& k = best_kernel()) {
        batch_stepper t{prayer, k};
        auto most = opts.limit / batch_draws;
        std::uint64_t lead = opts.lead == lead_from_target ? lead_for(t.Engine()) : opts.lead;
        lead = most < lead ? most : lead;
        auto got = step(t, lead, key_waiting);
        if (got == outcome::done && crew.size() > 0 && splittable(t.Engine())) {
            got = split_up(t, most - lead, key_waiting);
        }
        if (got == outcome::done) {
            got = step(t, most - t.Drawn() / batch_draws, key_waiting);
        }
        t.Settle();
        drawn = t.Drawn();
        return got == outcome::matched;
    }

    // The draws the last Peck made.
    std::uint64_t Drawn() const { return drawn; }

  private:
    enum class outcome { done, key, matched };

    template <class KeyWaiting>
    static outcome step(batch_stepper& t, std::uint64_t batches, KeyWaiting& key_waiting) {
        for (std::uint64_t b = 0; b < batches; ++b) {
            if (key_waiting()) {
                return outcome::key;
            }
            if (t.Step()) {
                return outcome::matched;
            }
        }
        return outcome::done;
    }

    // Takes segments in order while they can be passed over whole; `done`
    // when the draws left call for single batches.
    template <class KeyWaiting>
    outcome split_up(batch_stepper& t, std::uint64_t batches, KeyWaiting& key_waiting) {
        auto& e = t.Engine();
        ring.plan = split(e, t.Kernel(), opts.batches, &ring.abandon);
        ring.abandon = false;
        crew.start(&classify_into, &ring);
        auto before = point_of(e);
        std::uint64_t passed = 0;
        std::uint32_t own = 0; // batches of the first segment pecked here
        auto got = outcome::done;
        bool passed_last = false; // the draws ran out just after a segment passed over whole
        while ((passed + 1) * opts.batches <= batches) {
            if (key_waiting()) {
                got = outcome::key;
                break;
            }
            // Until the first segment comes back this thread pecks it itself,
            // so that draws are made however soon one key follows another.
            bool pecking_here = passed == 0 && own < opts.batches;
            if (!(pecking_here ? own % looks_every == 0 && crew.wait_done(0, no_wait)
                               : crew.wait_done(passed, key_test_interval))) {
                if (pecking_here) {
                    if (t.Step()) {
                        got = outcome::matched;
                        break;
                    }
                    ++own;
                    if (!splittable(e)) {
                        // A match is under way: single batches reach it.
                        break;
                    }
                }
                continue;
            }
            if (own == opts.batches) {
                crew.release(0);
                own = 0;
                ++passed;
                continue;
            }
            if (own != 0) {
                go_back(e, before);
                own = 0;
            }
            auto now = point_of(e);
            auto whole = pass_over(e, ring.plan, ring.results[passed % ring.results.size()]);
            crew.release(passed);
            if (whole < opts.batches) {
                // The batch with the start that may match is stepped, from here.
                break;
            }
            before = now;
            ++passed;
            passed_last = (passed + 1) * opts.batches > batches;
        }
        __atomic_store_n(&ring.abandon, true, __ATOMIC_RELAXED);
        crew.stop();
        if ((got == outcome::key || passed_last) && passed > 0) {
            // The last segment passed over is stepped again, so that the
            // replay marks lie within it and Settle replays a batch or two,
            // not the whole segment one draw at a time.
            go_back(e, before);
            step(t, opts.batches, never);
        }
        return got;
    }

    static bool never() { return false; }

    Crew& crew;
    segment_ring ring;
    split_options opts;
    std::uint64_t drawn = 0;
};

} // namespace pecksim
