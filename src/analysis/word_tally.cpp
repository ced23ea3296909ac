/*
 * Reduces each longer target's windows to a running answer as the walking threads deliver them.
 * Seeds are keyed for a length when its first window arrives; a search among them finds the seed
 * that meets a window soonest, and the target's tally keeps the best of those runs. Threads share
 * the tallies and seen bits under a set of locks, but the answers are read without one, so the
 * whole walk must be over first.
 */
#include "analysis/word_tally.hpp"

#include <algorithm>

#include "simulation/words.hpp"

namespace pecksim::analysis::word_parts {

namespace {

// Lengths past this have no window anywhere in the cycle but by a fluke: a
// memory estimate counts seeds keyed for this many lengths at most.
constexpr std::size_t lengths_with_windows = 16;

std::size_t seen_words(std::size_t length) {
    return static_cast<std::size_t>((period_of(length).classes + 63) / 64);
}

} // namespace

window_tally::window_tally(const word_plan& plan, const joined& j)
    : plan(plan), j(j), tallies(plan.entries.size()), seen_at(plan.entries.size() + 1),
      keyed(text_size), keyed_once(text_size) {
    // A longer target gets whole words of its own for its classes (65 classes take 2), a short one
    // none. Entries under different locks thus never write the same word.
    for (std::size_t e = 0; e < plan.entries.size(); ++e) {
        const auto& en = plan.entries[e];
        seen_at[e + 1] = seen_at[e] + (en.short_index == none ? seen_words(en.text.size()) : 0);
    }
    seen_bits.assign(seen_at.back(), 0);
}

std::size_t window_tally::memory(std::size_t entries, std::size_t lengths) {
    const auto keyed_bytes = seed_count * sizeof(std::pair<std::uint64_t, std::uint32_t>);
    return entries * (sizeof(target_tally) + sizeof(std::size_t) + sizeof(std::uint64_t)) +
           std::min(lengths, lengths_with_windows) * keyed_bytes;
}

const keyed_seeds& window_tally::keyed_for(std::size_t length) {
    // Threads that need the same length wait until one has built it. The pointer is not replaced
    // afterwards, so the reference outlasts the call.
    std::call_once(keyed_once[length], [&] {
        keyed[length] = std::make_unique<keyed_seeds>(key_seeds(length, plan, j));
    });
    return *keyed[length];
}

void window_tally::take(std::span<const hit> hits, std::uint64_t offset) {
    for (const auto& h : hits) {
        tally(h.entry, {offset + h.first, h.trigger});
    }
}

// Each window is met first by the seeds keyed just before it, the last of
// which (the latest at its counted index) is the quickest of them.
void window_tally::tally(std::uint32_t entry, const window& w) {
    const auto len = plan.entries[entry].text.size();
    const auto& ks = keyed_for(len);
    const auto& m = ks.m;
    const auto cls = w.first % m.g;
    const auto chosen_r = j.r[plan.chosen] % cycle_counted;
    const bool chosen = cls == chosen_r % m.g;
    const auto chosen_block = chosen ? m.block(chosen_r, w.first) : 0;
    const auto lo = ks.keyed.begin() + static_cast<std::ptrdiff_t>(ks.class_begin[cls]);
    const auto hi = ks.keyed.begin() + static_cast<std::ptrdiff_t>(ks.class_begin[cls + 1]);
    outcome run{};
    std::uint16_t seed = 0;
    if (lo != hi) {
        const auto key = m.key(w.first);
        auto at = std::upper_bound(lo, hi, std::pair{key, none});
        // With no key at or before the window's, the search wraps to the last seed of the class.
        // With 10 blocks, key 2 and a seed at 9, the distance is (2 + 10 - 9) % 10 = 3.
        if (at == lo) {
            at = hi;
        }
        --at;
        const auto placed = at->second;
        run = reach(len, (key + m.blocks - at->first) % m.blocks, j.r[placed],
                    plan.seeds[placed].position, w.trigger);
        seed = plan.seeds[placed].seed;
    }

    const std::lock_guard hold(locks[entry % locks.size()]);
    auto& t = tallies[entry];
    auto& seen = seen_bits[seen_at[entry] + cls / 64];
    const auto bit = std::uint64_t{1} << (cls % 64);
    // All seeds of a class count as starts at its first window; later windows there add none.
    if ((seen & bit) == 0) {
        seen |= bit;
        t.odds.starts += static_cast<std::uint32_t>(ks.class_begin[cls + 1] - ks.class_begin[cls]);
    }
    if (chosen && chosen_block < t.chosen_block) {
        t.chosen_block = chosen_block;
        t.chosen_trigger = w.trigger;
    }
    // Equal draws go to the smaller seed, so that the order in which threads deliver windows does
    // not matter.
    if (lo != hi && (!t.any || run.draws < t.odds.quickest.draws ||
                     (run.draws == t.odds.quickest.draws && seed < t.odds.quickest_seed))) {
        t.odds.quickest = run;
        t.odds.quickest_seed = seed;
        t.any = true;
    }
}

word_odds window_tally::answer(std::size_t entry) const {
    const auto& t = tallies[entry];
    auto odds = t.odds;
    if (t.chosen_block != ~std::uint64_t{0}) {
        odds.chosen = reach(plan.entries[entry].text.size(), t.chosen_block, j.r[plan.chosen],
                            plan.seeds[plan.chosen].position, t.chosen_trigger);
    }
    return odds;
}

} // namespace pecksim::analysis::word_parts
