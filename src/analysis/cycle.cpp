#include "analysis/cycle.hpp"

#include <algorithm>
#include <numeric>
#include <stdexcept>

#include "simulation/peckers.hpp"

namespace pecksim::odds {

namespace {

// x^-1 modulo m, for x prime to m.
std::uint64_t inverse_mod(std::uint64_t x, std::uint64_t m) {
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

// Answers the queries of one stretch, sorted, as its batches go by.
struct query_answers {
    const count_query* queries;
    std::size_t next;
    std::size_t end;
    std::uint64_t* counts; // by query id, from the stretch's start
    std::uint64_t next_at = through(next);

    std::uint64_t through(std::size_t i) const {
        return i < end ? std::uint64_t{queries[i].through} : ~std::uint64_t{0};
    }

    template <class Bits>
    [[gnu::always_inline]] void operator()(const batch_view& b, Bits /*bits*/) {
        while (next_at < b.q + batch_draws) {
            counts[queries[next].id] =
                b.counted + counted_below<Bits>(b.masks, static_cast<unsigned>(next_at - b.q));
            next_at = through(++next);
        }
    }
};

// One stretch's pass, built for each way of counting.
struct query_pass {
    classify_fn classify;
    stretch& st;
    query_answers& work;

    template <class Bits> [[gnu::always_inline]] void operator()(Bits bits) {
        pass_stretch(classify, st, work, bits);
    }
};

// Queries in the order of `through`, by its two 16-bit halves: the windows
// that come close are queried by the hundred thousand. Queries through the
// same draw get the same count, so their order among themselves is free.
void sort_by_through(std::vector<count_query>& queries) {
    std::vector<count_query> other(queries.size());
    for (unsigned shift : {0u, 16u}) {
        std::vector<std::size_t> at(half_values + 1);
        for (const auto& q : queries) {
            ++at[((q.through >> shift) & 0xffffu) + 1];
        }
        std::partial_sum(at.begin(), at.end(), at.begin());
        for (const auto& q : queries) {
            other[at[(q.through >> shift) & 0xffffu]++] = q;
        }
        queries.swap(other);
    }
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
        steps[i] = {jump_ahead(1, n) - add, add};
    }
}

std::uint32_t cycle_places::of(std::uint32_t state) const {
    std::uint32_t at = 0;
    std::uint32_t p = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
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
    constexpr std::size_t chunk = 4096;
    on.run(seed_count / chunk, [&](std::size_t c) {
        for (auto s = c * chunk; s < (c + 1) * chunk; ++s) {
            auto x = static_cast<std::uint16_t>(s);
            seeds[s] = {places.of(x), x};
        }
    });
    std::sort(seeds.begin(), seeds.end(),
              [](const placed_seed& a, const placed_seed& b) { return a.position < b.position; });
    return seeds;
}

std::vector<stretch> cut_cycle(std::size_t parts) {
    std::vector<stretch> stretches(parts);
    for (std::size_t i = 0; i < parts; ++i) {
        stretches[i].from_batch = cycle_batches * i / parts;
        stretches[i].to_batch = cycle_batches * (i + 1) / parts;
    }
    return stretches;
}

void check_whole_cycle(std::uint64_t counted) {
    if (counted != cycle_counted) {
        throw std::logic_error("the pass did not cover the cycle");
    }
}

batch_walk::batch_walk(classify_fn classify, std::uint64_t from_batch) : classify(classify) {
    seed_lanes(lanes, jump_ahead(0, from_batch * batch_draws));
}

void counted_codes::code_all(std::uint32_t state) {
    for (std::size_t at = 1; at <= batch_draws; ++at) {
        // draw_of is never negative: its code, as code_of has it, in unsigned terms.
        all[at] = static_cast<std::uint8_t>(static_cast<unsigned>(draw_of(jump(state, at))) %
                                            static_cast<unsigned>(peck_codes));
    }
}

std::vector<std::uint64_t> count_through(std::vector<count_query> queries, const machine& on) {
    sort_by_through(queries);
    auto below = [&](std::uint64_t at) {
        auto it =
            std::lower_bound(queries.begin(), queries.end(), at,
                             [](const count_query& x, std::uint64_t y) { return x.through < y; });
        return static_cast<std::size_t>(it - queries.begin());
    };
    auto stretches = cut_cycle(on.tasks());
    std::vector<std::uint64_t> counts(queries.size());
    const auto classify = on.kernel().classify;
    on.run(stretches.size(), [&](std::size_t i) {
        auto& st = stretches[i];
        query_answers work{queries.data(), below(st.from_batch * batch_draws),
                           below(st.to_batch * batch_draws), counts.data()};
        with_best_count(query_pass{classify, st, work});
    });
    // Each stretch counted from its own start: the ones before it are added.
    const auto before = join_counts(stretches);
    std::size_t answered = 0;
    for (std::size_t s = 0; s < stretches.size(); ++s) {
        const auto from = below(stretches[s].from_batch * batch_draws);
        const auto to = below(stretches[s].to_batch * batch_draws);
        for (auto i = from; i < to; ++i) {
            counts[queries[i].id] += before[s];
        }
        answered += to - from;
    }
    if (answered != queries.size()) {
        throw std::logic_error("the pass did not answer every query");
    }
    return counts;
}

meeting meeting_of(std::size_t length) {
    auto facts = period_of(length);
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
    auto own = m.key(r) - cls * m.blocks;
    auto lo = std::lower_bound(o.keyed.begin(), o.keyed.end(), std::pair{cls * m.blocks, 0u});
    auto hi = std::lower_bound(lo, o.keyed.end(), std::pair{(cls + 1) * m.blocks, 0u});
    if (lo == hi) {
        return {0, none};
    }
    auto at = std::lower_bound(lo, hi, std::pair{cls * m.blocks + own, 0u});
    if (at == hi) {
        at = lo;
    }
    auto order = at->first - cls * m.blocks;
    return {(order + m.blocks - own) % m.blocks, at->second};
}

outcome reach(std::size_t length, std::uint64_t block, std::uint64_t r, std::uint32_t position,
              std::uint32_t trigger) {
    auto pecks = (block + 1) * (length + 1);
    auto last = r + pecks - 1;
    return {last / cycle_counted * cycle_draws + trigger - position, pecks};
}

} // namespace pecksim::odds
