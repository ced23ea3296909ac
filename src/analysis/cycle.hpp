#pragma once

// The cycle of the codes as every sweep over it meets it: where each seed
// stands on it, the cut of its batches into stretches that threads pass over,
// the pass itself, the join of the stretches' counts, and the block at which a
// run meets a window.

#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "analysis/machine.hpp"
#include "engine/jump_tables.hpp"
#include "engine/kernel.hpp"
#include "simulation/period.hpp"

namespace pecksim::odds {

// The cycle of the codes, as the generator's own rules give it.
inline constexpr std::uint64_t cycle_draws = draws_per_cycle;
inline constexpr std::uint64_t cycle_counted = counted_per_cycle;
// Seeds are the low 16 bits of a clock reading.
inline constexpr std::size_t seed_count = std::size_t{1} << 16;
inline constexpr std::uint64_t cycle_batches = cycle_draws / batch_draws;

// Where the run of one seed ends; pecks == 0 for a run that never matches.
// Both count from the start of pecking up to and including the draw that
// completes the match, without wrapping.
struct outcome {
    std::uint64_t draws = 0;
    std::uint64_t pecks = 0;
    bool matches() const { return pecks != 0; }
};

// How a run of an L-letter target is held by the cycle: it compares only the
// windows at its own counted index modulo `classes` and repeats after
// `repeat_cycles` cycles of draws, having compared `blocks` distinct blocks.
struct period_facts {
    std::uint64_t classes;       // gcd(L + 1, cycle_counted)
    std::uint64_t blocks;        // cycle_counted / classes
    std::uint64_t repeat_cycles; // (L + 1) / classes
};

period_facts period_of(std::size_t length);

// No index, no window, or not yet known.
inline constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();

// How far a sweep has come, for a progress line: parts done of `parts`.
struct sweep_progress {
    std::atomic<std::size_t> done{0};
    std::atomic<std::size_t> parts{0};
};

// A position past the cycle's last draw, as the same place on the cycle: 1 to 2^31.
inline std::uint32_t on_cycle(std::uint64_t position) {
    return static_cast<std::uint32_t>((position - 1) % cycle_draws + 1);
}

// The run of the empty target, which matches at the first counted peck.
outcome first_peck(std::uint16_t seed);

// ---- Places on the cycle.

// Positions count the draws of the cycle from the state 0 (mod 2^31): the draw
// at position q leaves the state that 0 reaches in q steps. A seed at
// position p draws from p + 1 on.
struct placed_seed {
    std::uint32_t position;
    std::uint16_t seed;
};

// The positions of the states that share one low half. 2^16 draws leave a
// state's low half as it is and add to its bits 16 to 30 one odd number d,
// the same for every state of that low half: so the state whose bits 16 to 30
// are y stands y d^-1 (mod 2^15) times 2^16 draws after the one whose are 0.
struct low_half_places {
    std::uint32_t base;    // position of the low half itself, bits 16 to 30 clear
    std::uint32_t inverse; // d^-1 modulo 2^15

    std::uint32_t of(std::uint32_t state) const {
        const auto y = (state >> 16) & 0x7fffu;
        return (base + ((y * inverse) << 16)) & 0x7fffffffu;
    }
};

// The position of any state, from the steps of 2^i draws.
class cycle_places {
  public:
    cycle_places();
    // The state modulo 2^(i+1) has period 2^(i+1), so each step fixes one more bit.
    std::uint32_t of(std::uint32_t state) const;
    // Those of the states whose low half is `low`, each at the cost of a multiply.
    low_half_places of_low_half(std::uint32_t low) const;

  private:
    struct affine {
        std::uint32_t mul;
        std::uint32_t add;
    };
    std::array<affine, 31> steps{};
};

// Every seed with its position, in the order of the positions.
std::vector<placed_seed> placed_seeds(const machine& on);

// ---- Counting set bits.

// The pass counts every batch's pecks: by the processor's instruction where it
// has one, else by sums of bit slices, never by the library's call, which
// costs more than the kernel's pass.
struct instruction_bits {
    [[gnu::always_inline]] static unsigned count(std::uint64_t x) {
        return static_cast<unsigned>(__builtin_popcountll(x));
    }
    [[gnu::always_inline]] static unsigned batch(const batch_masks& m) {
        return count(m.counted[0]) + count(m.counted[1]) + count(m.counted[2]) +
               count(m.counted[3]);
    }
};

struct sliced_bits {
    static constexpr std::uint64_t m1 = 0x5555555555555555u;
    static constexpr std::uint64_t m2 = 0x3333333333333333u;
    static constexpr std::uint64_t m4 = 0x0f0f0f0f0f0f0f0fu;
    static constexpr std::uint64_t m8 = 0x00ff00ff00ff00ffu;
    [[gnu::always_inline]] static std::uint64_t nibbles(std::uint64_t x) { // each 4 bits, at most 4
        x -= (x >> 1) & m1;
        return (x & m2) + ((x >> 2) & m2);
    }
    [[gnu::always_inline]] static unsigned count(std::uint64_t x) {
        x = nibbles(x);
        x = (x + (x >> 4)) & m4;
        return static_cast<unsigned>((x * 0x0101010101010101u) >> 56);
    }
    // The four words side by side, sharing the last steps.
    [[gnu::always_inline]] static unsigned batch(const batch_masks& m) {
        auto a = nibbles(m.counted[0]) + nibbles(m.counted[1]); // at most 8
        auto b = nibbles(m.counted[2]) + nibbles(m.counted[3]);
        auto bytes = ((a & m4) + ((a >> 4) & m4)) + ((b & m4) + ((b >> 4) & m4)); // at most 32
        auto fields = (bytes & m8) + ((bytes >> 8) & m8); // 16 bits each, at most 64
        return static_cast<unsigned>((fields * 0x0001000100010001u) >> 48);
    }
};

#if defined(__x86_64__) || defined(__i386__)
template <class Pass> [[gnu::target("popcnt")]] void with_instruction(Pass& pass) {
    pass(instruction_bits{});
}
template <class Pass> void with_slices(Pass& pass) {
    pass(sliced_bits{});
}
// Calls pass(bits) once, with the way of counting this processor does best.
// `pass` is built for each; it and what it calls with `bits` must be inlined
// ([[gnu::always_inline]]) to be built for the instruction.
template <class Pass> void with_best_count(Pass&& pass) {
    if (__builtin_cpu_supports("popcnt") != 0) {
        with_instruction(pass);
    } else {
        with_slices(pass);
    }
}
#else
template <class Pass> void with_best_count(Pass&& pass) {
    pass(instruction_bits{});
}
#endif

// Counted draws among the first `n` of a batch.
template <class Bits>
[[gnu::always_inline]] inline unsigned counted_below(const batch_masks& m, unsigned n) {
    unsigned c = 0;
    for (std::size_t w = 0; w < batch_words && n != 0; ++w) {
        auto take = n < mask_bits ? n : static_cast<unsigned>(mask_bits);
        auto keep = take == mask_bits ? ~std::uint64_t{0} : (std::uint64_t{1} << take) - 1;
        c += Bits::count(m.counted[w] & keep);
        n -= take;
    }
    return c;
}

// ---- Stretches and the pass over them.

// A share of the cycle's batches, passed over as one task.
struct stretch {
    std::uint64_t from_batch = 0;
    std::uint64_t to_batch = 0;
    std::uint64_t counted = 0; // counted draws in it, once passed
};

// The cycle's batches in `parts` stretches of nearly equal size, in order.
std::vector<stretch> cut_cycle(std::size_t parts);

// Throws std::logic_error unless `counted` is the whole cycle's.
void check_whole_cycle(std::uint64_t counted);

// The counted pecks before each stretch of a pass over the whole cycle, in order.
template <class Stretches> std::vector<std::uint64_t> join_counts(const Stretches& stretches) {
    std::vector<std::uint64_t> before;
    before.reserve(stretches.size());
    std::uint64_t counted = 0;
    for (const auto& st : stretches) {
        before.push_back(counted);
        counted += st.counted;
    }
    check_whole_cycle(counted);
    return before;
}

// The cycle's draws, a batch at a time from a given batch on, classified for
// their counted draws alone.
struct batch_walk {
    classify_fn classify;
    first_char no_first = make_first_char(no_code, no_code); // for the counted draws alone
    draw_lanes lanes{};

    batch_walk(classify_fn classify, std::uint64_t from_batch);
    // Classifies the next batch; the lanes move on to the one after.
    void next(batch_masks& m) { classify(lanes, no_first, m); }
};

// A batch as the pass hands it to a sweep's work.
struct batch_view {
    std::uint64_t q; // draws before it: its first draw is at position q + 1
    const batch_masks& masks;
    std::uint64_t counted;      // counted draws of the stretch before it
    std::uint32_t state_before; // the state its first draw follows
    std::uint32_t state_end;    // the state its last draw leaves
    bool past;                  // after the stretch's end, not counted in it
};

// Passes over a stretch: work(batch, bits) for each batch in order, and the
// stretch's counted draws. A work whose windows may end past the stretch has
// a `bool runs_on()`: while it holds, the batches after the stretch are
// handed over too, marked past. Call it within with_best_count, with its
// `bits`; `work` must be always inlined where it counts with them.
template <class Bits, class Work>
[[gnu::always_inline]] inline void pass_stretch(classify_fn classify, stretch& st, Work& work,
                                                Bits bits) {
    batch_walk walk(classify, st.from_batch);
    auto q = st.from_batch * batch_draws;
    st.counted = 0;
    auto next = [&](bool past) __attribute__((always_inline)) {
        const auto before = walk.lanes.state;
        batch_masks m;
        walk.next(m);
        work(batch_view{q, m, st.counted, before, walk.lanes.state, past}, bits);
        q += batch_draws;
        return Bits::batch(m);
    };
    for (auto b = st.from_batch; b < st.to_batch; ++b) {
        st.counted += next(false);
    }
    if constexpr (requires { work.runs_on(); }) {
        while (work.runs_on()) {
            next(true);
        }
    }
}

// The codes of a batch's counted draws, and the places in the batch (1 to
// batch_draws) where each was drawn, for a sweep that follows the pecks.
struct counted_codes {
    std::uint32_t count = 0;
    alignas(64) std::array<std::uint8_t, batch_draws + 1> all{}; // the next batch's codes, from 1
    std::array<std::uint8_t, batch_draws> codes{};
    // Written four at a time, whether or not so many are left (the array has
    // room), so that the loop seldom turns on how many remain.
    std::array<std::uint16_t, batch_draws + 4> places{};

    // Every draw's code, for the batch that follows `state`, in a loop the
    // compiler vectorises. Read a batch later, when its stores are long done:
    // read at once, each byte would wait for the vector store that holds it.
    void code_all(std::uint32_t state);

    // The counted draws of the batch whose codes code_all worked out.
    template <class Bits> [[gnu::always_inline]] void take(const batch_masks& m) {
        count = 0;
        for (std::size_t w = 0; w < batch_words; ++w) {
            const auto base = static_cast<unsigned>(w * mask_bits) + 1;
            auto* out = places.data() + count;
            for (auto bits = m.counted[w]; bits != 0; out += 4) {
                for (int i = 0; i < 4; ++i) {
                    out[i] = static_cast<std::uint16_t>(
                        base + static_cast<unsigned>(std::countr_zero(bits)));
                    bits &= bits - 1;
                }
            }
            count += Bits::count(m.counted[w]);
        }
        for (std::uint32_t j = 0; j < count; ++j) {
            codes[j] = all[places[j]];
        }
    }
};

// The counted draws at positions 1 to `through`, for query `id`.
struct count_query {
    std::uint32_t through;
    std::uint32_t id;
};

// Sorts the queries and answers each with one pass over the cycle: the result
// is indexed by id, which runs below queries.size().
std::vector<std::uint64_t> count_through(std::vector<count_query> queries, const machine& on);

// ---- Which window a run meets.

// A block on the cycle that matches the target.
struct window {
    std::uint64_t first;   // counted index of the first letter
    std::uint32_t trigger; // position of the counted draw that sets off its comparison
};

// A run starting at counted index r compares, in its block j, the window at
// r + j (L + 1) (mod C). So it meets exactly the windows k = r (mod g), window
// k in block ((k - r) / g) * inv (mod M): keyed by k' * inv within each class,
// a run meets the windows of its class in the cyclic order of their keys,
// starting from its own.
struct meeting {
    std::uint64_t g;      // classes
    std::uint64_t blocks; // M, distinct blocks a run compares
    std::uint64_t inv;    // ((L + 1) / g)^-1 modulo M

    std::uint64_t key(std::uint64_t k) const { return (k % g) * blocks + (k / g) * inv % blocks; }
    // The block in which a run at counted index r (mod C) meets window k of its class.
    std::uint64_t block(std::uint64_t r, std::uint64_t k) const {
        return (key(k) + blocks - key(r)) % blocks;
    }
};

meeting meeting_of(std::size_t length);

// Windows in the order of their keys: a run's first meeting is the cyclic
// successor of its own key within its class.
struct meeting_order {
    meeting m;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed; // (key, window)
};

meeting_order order_windows(std::size_t length, const std::vector<window>& windows);

// The block of the first meeting of a run at counted index r (mod C), and its
// window; none when its class has none.
std::pair<std::uint64_t, std::uint32_t> first_meeting(const meeting_order& o, std::uint64_t r);

// The run of an L-character target from counted index r (cycle_counted for a
// seed past the cycle's last counted draw) at `position`, meeting in block
// `block` the window whose comparison `trigger` sets off.
outcome reach(std::size_t length, std::uint64_t block, std::uint64_t r, std::uint32_t position,
              std::uint32_t trigger);

} // namespace pecksim::odds
