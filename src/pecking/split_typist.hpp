#pragma once

#include <chrono>
#include <cstdint>

#include "engine/engine.hpp"
#include "pecking/segments.hpp"
#include "simulation/words.hpp"

namespace pecksim {

// The calling thread pecks alone for a lead of batches before the crew joins,
// where a match is expected within a few million draws: long enough that it
// almost always comes in the lead, sooner than the crew's first segment would
// come back. A longer target has no lead.
inline constexpr std::uint32_t lead_from_target = ~std::uint32_t{0};
std::uint32_t lead_for(const batch_engine& e);

struct split_options {
    std::uint32_t lead = lead_from_target; // batches
    std::uint32_t batches = 16384;         // per segment: about four million draws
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
    bool peck(words& typist, KeyWaiting&& key_waiting, const kernel& k = chosen_kernel()) {
        batch_stepper t{typist, k};
        auto most = opts.limit / batch_draws;
        std::uint64_t lead = opts.lead == lead_from_target ? lead_for(t.engine()) : opts.lead;
        lead = most < lead ? most : lead;
        auto got = step(t, lead, key_waiting);
        if (got == poll_end::done && crew.size() > 0) {
            auto to_chunk = batches_to_chunk_start(t.engine(), opts.batches);
            to_chunk = most - lead < to_chunk ? most - lead : to_chunk;
            got = step(t, to_chunk, key_waiting);
            lead += to_chunk;
        }
        if (got == poll_end::done && crew.size() > 0 && splittable(t.engine())) {
            got = split_up(t, most - lead, key_waiting);
        }
        if (got == poll_end::done) {
            got = step(t, most - t.draws() / batch_draws, key_waiting);
        }
        t.settle();
        drawn = t.draws();
        return got == poll_end::matched;
    }

    // The draws the last peck made.
    std::uint64_t draws() const { return drawn; }
    // From the next peck on, it stops after `most` draws, in whole batches, as the
    // options' limit says.
    void limit_draws(std::uint64_t most) { opts.limit = most; }

  private:
    // How a stretch of pecking ended: its batches done, at a key, or at a match.
    enum class poll_end { done, key, matched };

    template <class KeyWaiting>
    static poll_end step(batch_stepper& t, std::uint64_t batches, KeyWaiting& key_waiting) {
        for (std::uint64_t b = 0; b < batches; b += batches_per_key_test) {
            if (key_waiting()) {
                return poll_end::key;
            }
            if (t.next_batches(next_group(batches - b))) {
                return poll_end::matched;
            }
        }
        return poll_end::done;
    }

    // Takes segments in order while they can be passed over whole; `done`
    // when the draws left call for single batches.
    template <class KeyWaiting>
    poll_end split_up(batch_stepper& t, std::uint64_t batches, KeyWaiting& key_waiting) {
        auto& e = t.engine();
        ring.plan = plan_segments(e, t.kernel_in_use(), opts.batches, &ring.abandon);
        ring.abandon = false;
        crew.start(&step_into, &ring);
        auto before = point_of(e);
        std::uint64_t passed = 0;
        std::uint32_t own = 0; // batches of the first segment pecked here
        auto got = poll_end::done;
        bool passed_last = false; // the draws ran out just after a segment passed over whole
        while ((passed + 1) * opts.batches <= batches) {
            if (key_waiting()) {
                got = poll_end::key;
                break;
            }
            // Until the first segment comes back this thread pecks it itself,
            // so that draws are made however soon one key follows another.
            bool pecking_here = passed == 0 && own < opts.batches;
            if (!(pecking_here ? own % looks_every == 0 && crew.wait_done(0, no_wait)
                               : crew.wait_done(passed, key_test_interval))) {
                if (pecking_here) {
                    if (t.next_batch()) {
                        got = poll_end::matched;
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
        if ((got == poll_end::key || passed_last) && passed > 0) {
            // The last segment passed over is stepped again, so that the
            // replay marks lie within it and settle replays a batch or two,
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
