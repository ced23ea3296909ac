/*
 * Turns what the passes over the stretches recorded into a target's answers: how many seeds reach
 * a match, the quickest match, and the chosen seed's. Short targets are answered class by class,
 * since a run meets only windows whose counted index agrees with its own modulo length plus one.
 * That walk takes the stretches in cycle order and carries an unmatched seed from one to the next.
 * The empty target needs no windows, and seeds can also be keyed and sorted by class for one
 * length.
 */
#include "analysis/word_answers.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace pecksim::analysis::word_parts {

namespace {

// Keeps the quicker of two matches: fewer draws, or the lower seed.
struct quickest_keeper {
    word_odds& odds;
    // Until the first offer, `odds.quickest` holds no match to compare with.
    bool any = false;

    void offer(const outcome& o, std::uint16_t seed) {
        // Ties go to the lower seed, so the order of offers doesn't matter: at 40 draws each, seed
        // 5 beats seed 9 either way round.
        if (!any || o.draws < odds.quickest.draws ||
            (o.draws == odds.quickest.draws && seed < odds.quickest_seed)) {
            odds.quickest = o;
            odds.quickest_seed = seed;
            any = true;
        }
    }
};

} // namespace

word_odds answer_short(const answer_inputs& cx, const entry& en) {
    const auto len = en.text.size();
    const auto g = len + 1;
    const auto m = meeting_of(len);
    const auto& seeds = cx.plan.seeds;
    word_odds odds;
    quickest_keeper keep{odds};
    auto meet = [&](std::size_t placed, std::uint64_t k, std::uint32_t trigger) {
        auto r = cx.j.r[placed];
        return reach(len, m.block(r % cycle_counted, k), r, seeds[placed].position, trigger);
    };
    // The track of a class of the cycle in stretch s, where it is another class.
    auto track_of = [&](std::size_t s, std::size_t cls) {
        // Stretches count from their own start, so the offset is taken off modulo g. With g = 3
        // and offset 7, cycle class 0 is local class 2: local index 2 is 9 on the cycle.
        auto local = (cls + g - cx.j.offset[s] % g) % g;
        return cx.plan.tracks.at(static_cast<std::uint32_t>(g), local, en.short_index);
    };
    for (std::size_t cls = 0; cls < g; ++cls) {
        std::size_t pending = none;
        std::uint64_t first = 0;
        std::uint32_t first_trigger = 0;
        bool any = false;
        for (std::size_t s = 0; s < cx.stretches.size(); ++s) {
            const auto t = track_of(s, cls);
            const auto& tr = cx.stretches[s].tracks[t];
            const auto off = cx.j.offset[s];
            if (tr.first != none) {
                if (!any) {
                    first = off + tr.first;
                    first_trigger = tr.first_trigger;
                    any = true;
                }
                if (pending != none) {
                    keep.offer(meet(pending, off + tr.first, tr.first_trigger),
                               seeds[pending].seed);
                    pending = none;
                }
                if (tr.best != none) {
                    keep.offer(meet(tr.best, off + tr.best_first, tr.best_trigger),
                               seeds[tr.best].seed);
                }
            }
            // A seed that still waits here replaces any earlier pending one, which would reach the
            // same window after more draws. `latest` is meaningful only with the flag set.
            const auto& latest = cx.stretches[s].latest[g][(cls + g - off % g) % g];
            if ((cx.stretches[s].waits[t] & seed_waits) != 0) {
                pending = latest.placed;
            }
        }
        if (!any) {
            continue;
        }
        // One window is enough for the whole class, as the cycle brings each of its seeds round to
        // it.
        odds.starts += cx.in_class[g][cls];
        // The last waiting seed wraps past the cycle's end to the class's first window.
        if (pending != none) {
            keep.offer(meet(pending, first, first_trigger), seeds[pending].seed);
        }
    }
    // The chosen run: its first window in its own stretch, or in the ones that follow.
    const auto chosen_r = cx.j.r[cx.plan.chosen];
    // g = len + 1 is never 0, which the analyzer cannot see past the loop above.
    const auto cls = chosen_r % cycle_counted % g; // NOLINT(clang-analyzer-core.DivideZero)
    const auto& own =
        cx.stretches[cx.chosen_stretch].chosen_first[track_of(cx.chosen_stretch, cls)];
    if (own.first != none) {
        odds.chosen = meet(cx.plan.chosen, cx.j.offset[cx.chosen_stretch] + own.first, own.trigger);
        return odds;
    }
    // The last step, n equal to the number of stretches, returns to the chosen seed's own stretch,
    // for windows that lie before the seed.
    for (std::size_t n = 1; n <= cx.stretches.size(); ++n) {
        auto s = (cx.chosen_stretch + n) % cx.stretches.size();
        const auto& tr = cx.stretches[s].tracks[track_of(s, cls)];
        if (tr.first != none) {
            odds.chosen = meet(cx.plan.chosen, cx.j.offset[s] + tr.first, tr.first_trigger);
            break;
        }
    }
    return odds;
}

keyed_seeds key_seeds(std::size_t len, const word_plan& plan, const joined& j) {
    keyed_seeds k{meeting_of(len), {}, {}};
    k.keyed.reserve(plan.seeds.size());
    for (std::size_t p = 0; p < plan.seeds.size(); ++p) {
        k.keyed.emplace_back(k.m.key(j.r[p] % cycle_counted), static_cast<std::uint32_t>(p));
    }
    // Placed indices follow the positions.
    std::sort(k.keyed.begin(), k.keyed.end());
    // The extra round, c = g, gives the end of the last class; a class without seeds begins where
    // the next one does.
    for (std::uint64_t c = 0; c <= k.m.g; ++c) {
        auto at = std::lower_bound(k.keyed.begin(), k.keyed.end(),
                                   std::pair<std::uint64_t, std::uint32_t>{c * k.m.blocks, 0});
        k.class_begin.push_back(static_cast<std::size_t>(at - k.keyed.begin()));
    }
    return k;
}

word_odds answer_empty(std::uint16_t seed) {
    word_odds odds;
    quickest_keeper keep{odds};
    for (std::size_t s = 0; s < seed_count; ++s) {
        auto run = first_peck(static_cast<std::uint16_t>(s));
        ++odds.starts;
        keep.offer(run, static_cast<std::uint16_t>(s));
    }
    odds.chosen = first_peck(seed);
    return odds;
}

} // namespace pecksim::analysis::word_parts
