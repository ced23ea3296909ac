/*
 * Finds by arithmetic, without walking the draws, where seeds stand on the cycle and when a run
 * meets a window. cycle_places turns a state into a position, and placed_seeds sorts the seeds by
 * it. order_windows sorts the windows by meeting key, first_meeting searches that order for a
 * run's block, and reach turns the block into draws and pecks.
 */
#include "analysis/cycle.hpp"

#include <algorithm>

#include "simulation/peckers.hpp"

namespace pecksim::analysis {

namespace {

// x^-1 modulo m, for x prime to m.
std::uint64_t inverse_mod(std::uint64_t x, std::uint64_t m) {
    // Extended Euclid, keeping r = t * x (mod m) for both pairs, so t0 is the inverse once r0 is
    // 1. For x = 3, m = 7, t0 ends at -2, which the last line lifts to 5.
    std::int64_t r0 = static_cast<std::int64_t>(m), r1 = static_cast<std::int64_t>(x % m);
    std::int64_t t0 = 0, t1 = 1;
    while (r1 != 0) {
        auto k = r0 / r1;
        r0 = std::exchange(r1, r0 - k * r1);
        t0 = std::exchange(t1, t0 - k * t1);
    }
    auto mm = static_cast<std::int64_t>(m);
    return static_cast<std::uint64_t>(((t0 % mm) + mm) % mm);
}

} // namespace

period_facts period_of(std::size_t length) {
    auto g = std::gcd(std::uint64_t{length} + 1, cycle_counted);
    return {g, cycle_counted / g, (std::uint64_t{length} + 1) / g};
}

outcome first_peck(std::uint16_t seed) {
    std::uint32_t s = seed;
    std::uint64_t n = 0;
    do {
        s = next_state(s);
        ++n;
    } while (!is_counted(code_of(s)));
    return {n, 1};
}

cycle_places::cycle_places() {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        auto n = std::uint64_t{1} << i;
        auto add = jump_ahead(0, n);
        // A jump is affine: its image of 0 is the addend, and its image of 1 less that is the
        // multiplier.
        steps[i] = {jump_ahead(1, n) - add, add};
    }
}

std::uint32_t cycle_places::of(std::uint32_t state) const {
    std::uint32_t at = 0;
    std::uint32_t p = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // Step i leaves the bits below i alone and flips bit i, so bits settled earlier stay
        // settled; this needs the rising order.
        if (((at ^ state) >> i & 1u) != 0) {
            at = steps[i].mul * at + steps[i].add;
            p |= std::uint32_t{1} << i;
        }
    }
    return p;
}

low_half_places cycle_places::of_low_half(std::uint32_t low) const {
    const auto d = ((jump_ahead(low, half_values) - low) >> 16) & 0x7fffu;
    // Newton's iteration doubles the bits of the inverse that are right: 1, 2, 4, 8, 16.
    std::uint32_t inverse = d;
    for (int i = 0; i < 4; ++i) {
        inverse *= 2u - d * inverse;
    }
    return {of(low), inverse & 0x7fffu};
}

std::vector<placed_seed> placed_seeds(const machine& on) {
    std::vector<placed_seed> seeds(seed_count);
    const cycle_places places;
    on.run_each(seed_count, 4096, [&](std::size_t s) {
        auto x = static_cast<std::uint16_t>(s);
        seeds[s] = {places.of(x), x};
    });
    std::sort(seeds.begin(), seeds.end(),
              [](const placed_seed& a, const placed_seed& b) { return a.position < b.position; });
    return seeds;
}

meeting meeting_of(std::size_t length) {
    auto facts = period_of(length);
    // Modulo 1 the only residue is 0, so no inverse is worked out.
    return {facts.classes, facts.blocks,
            facts.blocks == 1 ? 0 : inverse_mod(facts.repeat_cycles, facts.blocks)};
}

meeting_order order_windows(std::size_t length, const std::vector<window>& windows) {
    meeting_order o{meeting_of(length), {}};
    o.keyed.reserve(windows.size());
    for (std::size_t i = 0; i < windows.size(); ++i) {
        o.keyed.emplace_back(o.m.key(windows[i].first), static_cast<std::uint32_t>(i));
    }
    std::sort(o.keyed.begin(), o.keyed.end());
    return o;
}

std::pair<std::uint64_t, std::uint32_t> first_meeting(const meeting_order& o, std::uint64_t r) {
    const auto& m = o.m;
    auto cls = r % m.g;
    // The run's own key within its class; r = cycle_counted gives the same as r = 0.
    auto own = m.key(r) - cls * m.blocks;
    auto lo = std::lower_bound(o.keyed.begin(), o.keyed.end(), std::pair{cls * m.blocks, 0u});
    auto hi = std::lower_bound(lo, o.keyed.end(), std::pair{(cls + 1) * m.blocks, 0u});
    if (lo == hi) {
        return {0, none};
    }
    auto at = std::lower_bound(lo, hi, std::pair{cls * m.blocks + own, 0u});
    // Past the class's last key the order wraps to its first.
    if (at == hi) {
        at = lo;
    }
    auto order = at->first - cls * m.blocks;
    // Adding blocks first keeps the unsigned difference from wrapping: with 10 blocks, own 7 and
    // order 2 give block 5.
    return {(order + m.blocks - own) % m.blocks, at->second};
}

outcome reach(std::size_t length, std::uint64_t block, std::uint64_t r, std::uint32_t position,
              std::uint32_t trigger) {
    auto pecks = (block + 1) * (length + 1);
    auto last = r + pecks - 1;
    // Each time the counted index passes the cycle's end adds a whole cycle of draws, which also
    // covers a trigger lying before `position`.
    return {last / cycle_counted * cycle_draws + trigger - position, pecks};
}

} // namespace pecksim::analysis
