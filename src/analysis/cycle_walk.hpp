#pragma once

// The walk over a stretch of the cycle that every sweep rides on: it
// classifies the stretch's batches, notes the counted index of the positions
// it is given (the seeds', or any asked for), hands each batch's counted draws
// to a sweep's work, with their codes and places when it takes them, and runs
// on past the stretch's end while the work asks. The stretches' counts are
// joined into the cycle's.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

#include "analysis/count_bits.hpp"
#include "analysis/cycle.hpp"
#include "engine/jump_tables.hpp"
#include "engine/kernel.hpp"
#include "simulation/peckers.hpp"

namespace pecksim::analysis {

// ---- Stretches and their join.

// A share of the cycle's batches, walked as one task, and what the walk notes
// there.
struct stretch {
    std::uint64_t from_batch = 0;
    std::uint64_t to_batch = 0;
    std::uint64_t counted = 0;          // counted draws in it, once walked
    std::size_t first_noted = 0;        // index of the first noted position in it
    std::vector<std::uint32_t> noted_r; // counted index of each, from the stretch's start
};

// The cycle's batches in `parts` stretches of nearly equal size, in order.
template <class Stretch = stretch> std::vector<Stretch> cut_cycle(std::size_t parts) {
    std::vector<Stretch> stretches(parts);
    for (std::size_t i = 0; i < parts; ++i) {
        stretches[i].from_batch = cycle_batches * i / parts;
        stretches[i].to_batch = cycle_batches * (i + 1) / parts;
    }
    return stretches;
}

// The walks' counts on the cycle's own counts.
struct joined {
    std::vector<std::uint64_t> offset; // counted index of each stretch's first draw
    std::vector<std::uint64_t> r;      // counted index of each noted position
};

// Throws std::logic_error unless `counted` is the whole cycle's.
void check_whole_cycle(std::uint64_t counted);
// Takes in stretch s's noted positions, of `noted` in all; throws
// std::logic_error where they do not follow those of the stretches before.
void join_noted(joined& j, std::size_t s, const stretch& st, std::size_t noted);
// Throws std::logic_error unless every one of `noted` positions was noted.
void check_all_noted(const joined& j, std::size_t noted);

// The stretches of a walk over the whole cycle, in order, that noted `noted` positions.
template <class Stretches> joined join_stretches(const Stretches& stretches, std::size_t noted) {
    joined j;
    j.offset.reserve(stretches.size());
    j.r.reserve(noted);
    std::uint64_t counted = 0;
    for (std::size_t s = 0; s < stretches.size(); ++s) {
        j.offset.push_back(counted);
        counted += stretches[s].counted;
        join_noted(j, s, stretches[s], noted);
    }
    check_whole_cycle(counted);
    check_all_noted(j, noted);
    return j;
}

// ---- The walk.

// The cycle's draws, a batch at a time from a given state on, classified for
// their counted draws alone.
struct batch_walk {
    classify_fn classify;
    first_char no_first = make_first_char(no_code, no_code);
    draw_lanes lanes{};

    batch_walk(classify_fn classify, std::uint32_t state);
    // Classifies the next batch; the lanes move on to the one after.
    void next(batch_masks& m) { classify(lanes, no_first, m); }
};

// What codes a walk works out for its work: none, every draw's, or those of
// the counted draws with their places too.
enum class walk_codes { none, every, counted };

// The codes of a batch's draws, and those of its counted draws with the
// places in the batch (1 to batch_draws) where each was drawn, for a work that
// follows the pecks.
struct counted_codes {
    std::uint32_t count = 0;
    // Every draw's code, from 1: the batch's, and the next one's, worked out
    // a batch ahead. Read a batch later, when its stores are long done: read
    // at once, each byte would wait for the vector store that holds it.
    alignas(64) std::array<std::array<std::uint8_t, batch_draws + 1>, 2> every{};
    std::size_t now = 0; // which of `every` is the batch's
    // Written several at a time, whether or not so many are left (the arrays
    // have room), so that the loop seldom turns on how many remain.
    std::array<std::uint8_t, batch_draws + 64> codes{};
    std::array<std::uint16_t, batch_draws + 32> places{};

    // Every draw's code, for the batch after this one, which follows `state`,
    // in a loop the compiler vectorises.
    [[gnu::always_inline]] void code_all(std::uint32_t state) {
        auto* ahead = every[now ^ 1].data();
        for (std::size_t at = 1; at <= batch_draws; ++at) {
            // draw_of is never negative: its code, as code_of has it, in unsigned terms.
            ahead[at] = static_cast<std::uint8_t>(static_cast<unsigned>(draw_of(jump(state, at))) %
                                                  static_cast<unsigned>(peck_codes));
        }
    }
    // The next batch's codes as the batch's.
    void move_on() { now ^= 1; }
    const std::uint8_t* all() const { return every[now].data(); }

    // The counted draws of the batch whose codes code_all worked out.
    template <class Bits> [[gnu::always_inline]] void take(const batch_masks& m) {
#if defined(__x86_64__) || defined(__i386__)
        if constexpr (std::is_same_v<Bits, compress_bits>) {
            count = take_by_compress(m, all(), codes.data(), places.data());
            return;
        }
        if constexpr (std::is_same_v<Bits, wide_bits>) {
            count = take_by_shuffles(m, all(), codes.data(), places.data());
            return;
        }
#endif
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
        const auto* a = all();
        for (std::uint32_t j = 0; j < count; ++j) {
            codes[j] = a[places[j]];
        }
    }
};

// A batch as the walk hands it to a work.
struct walked_batch {
    std::uint64_t q; // draws before it: its first draw is at position q + 1
    const batch_masks& masks;
    const counted_codes& cc;       // its codes, as the work takes them
    std::uint32_t n;               // counted draws of the walk before it
    std::uint32_t count;           // its own
    std::uint32_t stretch_counted; // the stretch's counted draws, past its end; else none

    bool past() const { return stretch_counted != none; }
};

// What every walk of a sweep shares: the kernel, and the positions whose
// counted index each notes, in order.
struct walk_plan {
    classify_fn classify = nullptr;
    std::span<const std::uint32_t> noted;
};

// A walk over one stretch for `work`, which has
//   static constexpr walk_codes codes; static constexpr bool runs_past_end;
//   bool pecks(const walked_batch& b, std::uint32_t from, std::uint32_t to):
//     counted draws from to to of the batch; false once it wants no more;
// and may have
//   void note(std::size_t index, std::uint32_t r): noted position `index`
//     at counted index r, handed over before the draws from r on;
//   static void pecks_in_step(Bits, Work& x, const walked_batch& bx, Work& y,
//     const walked_batch& by): two whole batches within their stretches and
//     with nothing to note, for two walks in step.
// Built for each way of counting (`Bits`) within with_best_count; its steps
// are always inlined, so that they count with the instruction.
template <class Bits, class Work> class stretch_walker {
  public:
    // `state` is the one the stretch's first draw follows.
    stretch_walker(const walk_plan& plan, stretch& st, Work& work, std::uint32_t state)
        : plan(plan), st(st), work(work), walk(plan.classify, state),
          q(st.from_batch * batch_draws), to(st.to_batch * batch_draws) {
        const auto& noted = plan.noted;
        next_noted = static_cast<std::size_t>(std::lower_bound(noted.begin(), noted.end(), q) -
                                              noted.begin());
        st.first_noted = next_noted;
        st.noted_r.clear();
        st.counted = 0;
        if constexpr (Work::codes != walk_codes::none) {
            cc.code_all(walk.lanes.state);
        }
    }
    stretch_walker(const walk_plan& plan, stretch& st, Work& work)
        : stretch_walker(plan, st, work, jump_ahead(0, st.from_batch * batch_draws)) {}

    [[gnu::always_inline]] void walk_all() {
        while (step()) {
        }
        close();
    }

    // The steps of a walk, for two walked in step.

    // One batch; false once the walk is over.
    [[gnu::always_inline]] bool step() {
        prepare();
        return finish(pieces());
    }

    // Classifies the next batch, notes its positions, and codes its counted draws.
    [[gnu::always_inline]] void prepare() {
        walk.next(m);
        if (q < to) {
            const auto& noted = plan.noted;
            for (; next_noted < noted.size() && noted[next_noted] < q + batch_draws; ++next_noted) {
                st.noted_r.push_back(
                    n + counted_below<Bits>(m, static_cast<unsigned>(noted[next_noted] - q)));
            }
        }
        if constexpr (Work::codes != walk_codes::none) {
            cc.move_on();
            cc.code_all(walk.lanes.state);
        }
        if constexpr (Work::codes == walk_codes::counted) {
            cc.template take<Bits>(m);
            count = cc.count;
        } else {
            count = Bits::batch(m);
        }
    }

    walked_batch view() const { return {q, m, cc, n, count, stretch_counted}; }

    // This batch and that of `y`, both whole, to the works in step.
    void pecks_whole_with(stretch_walker& y) {
        Work::pecks_in_step(Bits{}, work, view(), y.work, y.view());
    }

    // Within the stretch, and nothing to note before the batch's last draw.
    bool whole() const {
        return stretch_counted == none &&
               (noted_upto == st.noted_r.size() || st.noted_r[noted_upto] >= n + count);
    }

    // The batch in pieces between its noted positions, each handed over
    // before the draws from it on; false once the work wants no more.
    bool pieces() {
        const auto b = view();
        if constexpr (!notes) {
            return work.pecks(b, 0, count);
        } else {
            bool more = true;
            for (std::uint32_t i = 0; i < count && more;) {
                for (; noted_upto < st.noted_r.size() && st.noted_r[noted_upto] <= n + i;
                     ++noted_upto) {
                    work.note(st.first_noted + noted_upto, st.noted_r[noted_upto]);
                }
                auto end = count;
                if (noted_upto < st.noted_r.size()) {
                    end = std::min(end, st.noted_r[noted_upto] - n);
                }
                more = work.pecks(b, i, end);
                i = end;
            }
            return more;
        }
    }

    // After a batch: false once the walk is over.
    bool finish(bool more) {
        n += count;
        if (!more) {
            return false;
        }
        q += batch_draws;
        if (q == to) {
            stretch_counted = n;
            return Work::runs_past_end;
        }
        return true;
    }

    void close() {
        if constexpr (notes) {
            for (; noted_upto < st.noted_r.size(); ++noted_upto) {
                work.note(st.first_noted + noted_upto, st.noted_r[noted_upto]);
            }
        }
        st.counted = stretch_counted == none ? n : stretch_counted;
    }

  private:
    static constexpr bool notes = requires(Work & w) { w.note(std::size_t{0}, 0u); };

    const walk_plan& plan;
    stretch& st;
    Work& work;
    batch_walk walk;
    std::uint64_t q;  // draws before the next batch
    std::uint64_t to; // the stretch's last draw
    std::size_t next_noted = 0;
    std::size_t noted_upto = 0;           // of the stretch's, those handed to the work
    std::uint32_t n = 0;                  // counted draws so far
    std::uint32_t count = 0;              // of the batch
    std::uint32_t stretch_counted = none; // once past its end
    batch_masks m;
    counted_codes cc; // the batch's counted draws
};

// Walks a stretch for `work`, counting the best way this processor has.
template <class Work> void walk_stretch(const walk_plan& plan, stretch& st, Work& work) {
    with_best_count([&](auto bits) __attribute__((always_inline)) {
        stretch_walker<decltype(bits), Work>(plan, st, work).walk_all();
    });
}

// Two walks at once: a work's steps, each waiting on the one before,
// overlap with those of the other.
template <class Walker> [[gnu::always_inline]] inline void walk_in_step(Walker& x, Walker& y) {
    bool mx = true, my = true;
    while (mx && my) {
        x.prepare();
        y.prepare();
        if (x.whole() && y.whole()) {
            x.pecks_whole_with(y);
            mx = x.finish(true);
            my = y.finish(true);
        } else {
            mx = x.finish(x.pieces());
            my = y.finish(y.pieces());
        }
    }
    while (mx && x.step()) {
    }
    while (my && y.step()) {
    }
    x.close();
    y.close();
}

// Walks two stretches in step.
template <class Work>
void walk_two(const walk_plan& plan, stretch& x, Work& wx, stretch& y, Work& wy) {
    with_best_count([&](auto bits) __attribute__((always_inline)) {
        using walker = stretch_walker<decltype(bits), Work>;
        walker a(plan, x, wx);
        walker b(plan, y, wy);
        walk_in_step(a, b);
    });
}

// ---- Counting through given positions.

// The counted draws at positions 1 to `through`, for query `id`.
struct count_query {
    std::uint32_t through;
    std::uint32_t id;
};

// Sorts the queries and answers each with one walk over the cycle: the result
// is indexed by id, which runs below queries.size().
std::vector<std::uint64_t> count_through(std::vector<count_query> queries, const machine& on);

} // namespace pecksim::analysis
