#include "analysis/odds.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <numeric>
#include <stdexcept>
#include <utility>

#include "analysis/cycle_meetings.hpp"
#include "analysis/parallel.hpp"
#include "engine/engine.hpp"
#include "engine/jump_tables.hpp"
#include "engine/kernel.hpp"
#include "simulation/peckers.hpp"
#include "simulation/words.hpp"

namespace pecksim::odds {

namespace {

// ---- The engine's pieces this analysis uses, all in one place.

lanes_fn best_lanes() {
    return best_kernel().lanes;
}

// A run of the program's own batched pecking from `seed`, given up after
// `limit` draws.
outcome step_run(std::string_view target, std::uint16_t seed, std::uint64_t limit) {
    auto e = make_engine(target, seed);
    const auto step = best_kernel().step;
    while (!step(e)) {
        if (e.drawn >= limit) {
            return {};
        }
    }
    return {e.drawn, e.counted};
}

int unproducible(std::string_view target) {
    for (std::size_t i = 0; i < target.size(); ++i) {
        if (!is_counted(static_cast<unsigned char>(target[i]))) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// ---- Places on the cycle.

struct affine {
    std::uint32_t mul;
    std::uint32_t add;
};

// The step of 2^i draws, for i from 0 to 30.
std::array<affine, 31> power_steps() {
    std::array<affine, 31> steps{};
    for (std::size_t i = 0; i < steps.size(); ++i) {
        auto n = std::uint64_t{1} << i;
        auto add = jump_ahead(0, n);
        steps[i] = {jump_ahead(1, n) - add, add};
    }
    return steps;
}

// The position of `state` on the cycle. The state modulo 2^(i+1) has period
// 2^(i+1), so each step of 2^i draws fixes one more bit.
std::uint32_t position_of(std::uint32_t state, const std::array<affine, 31>& steps) {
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

// ---- The pass over the cycle.

// A share of the cycle's batches, passed over as one task.
struct stretch {
    std::uint64_t from_batch = 0;
    std::uint64_t to_batch = 0;
    std::uint64_t counted = 0; // counted draws in the stretch
    std::size_t longest = 0;
    std::vector<window> windows;           // first counted from the stretch's start
    std::vector<std::uint64_t> seed_count; // counted draws up to each of its seeds
};

struct pass_input {
    std::string_view target;
    batch_engine whole; // the target as the engine compares it
    lanes_fn lanes;
    const std::vector<placed_seed>* seeds;
};

// A candidate's first characters match: the engine's verify says whether the
// rest does. A prefix longer than the stretch's longest is looked for the same
// way, with the target cut to one character more than that.
struct follower {
    const pass_input& in;
    stretch& st;
    batch_engine prefix{}; // the target's first `prefix.len` characters

    // The draws from `s` to the trigger when the target matches from a
    // candidate whose first `pos` characters matched with their last draw
    // leaving `s`; else 0.
    std::uint64_t follow(std::uint32_t s, std::uint32_t pos) {
        const auto length = in.target.size();
        st.longest = std::max<std::size_t>(st.longest, pos);
        while (st.longest < length - 1) {
            if (prefix.len != st.longest + 1) {
                prefix = make_engine(in.target.substr(0, st.longest + 1), 0);
            }
            if (verify(prefix, s, pos) == 0) {
                return 0;
            }
            ++st.longest;
        }
        auto n = verify(in.whole, s, pos);
        if (n != 0) {
            st.longest = length;
        }
        return n;
    }
};

unsigned ones(std::uint64_t m) {
    return static_cast<unsigned>(std::popcount(m));
}

unsigned batch_counted(const batch_masks& m) {
    return ones(m.counted[0]) + ones(m.counted[1]) + ones(m.counted[2]) + ones(m.counted[3]);
}

// The first counted draw of the batch at index `from` or later, or batch_draws.
unsigned next_counted(const batch_masks& m, unsigned from) {
    for (auto w = from / mask_bits; w < batch_words; ++w) {
        auto bits = m.counted[w];
        if (w == from / mask_bits) {
            bits &= ~std::uint64_t{0} << (from % mask_bits);
        }
        if (bits != 0) {
            return static_cast<unsigned>(w * mask_bits) +
                   static_cast<unsigned>(std::countr_zero(bits));
        }
    }
    return batch_draws;
}

// The batch at draw q of the cycle, whose draws follow `state`: each first
// character whose next counted peck the second accepts is followed. The masks
// tell where that peck is, so most candidates cost one jump and no stepping.
void look_at_batch(follower& f, const batch_masks& m, std::uint32_t state, std::uint64_t q) {
    const auto& whole = f.in.whole;
    for (std::size_t w = 0; w < batch_words; ++w) {
        const auto counted = m.counted[w];
        for (auto firsts = m.first[w] & counted; firsts != 0; firsts &= firsts - 1) {
            auto low = firsts & (0 - firsts);
            auto later = counted & ~(low | (low - 1)); // counted draws after it in the word
            auto after = static_cast<unsigned>(w * mask_bits) +
                         static_cast<unsigned>(std::countr_zero(low)) + 1;
            auto second = later != 0 ? static_cast<unsigned>(w * mask_bits) +
                                           static_cast<unsigned>(std::countr_zero(later))
                                     : next_counted(m, after);
            std::uint64_t n = 0;
            unsigned at = 0;
            if (second != batch_draws) {
                auto s = jump(state, second + 1);
                auto code = code_of(s);
                if (code != whole.want[1] && code != whole.alt[1]) {
                    continue;
                }
                n = f.follow(s, 2);
                at = second + 1;
            } else {
                n = f.follow(jump(state, after), 1);
                at = after;
            }
            if (n != 0) {
                auto index = f.st.counted + counted_below(m, after - 1);
                auto trigger = (q + at + n - 1) % cycle_draws + 1;
                f.st.windows.push_back({index, static_cast<std::uint32_t>(trigger)});
            }
        }
    }
}

void run_stretch(const pass_input& in, stretch& st) {
    const auto& seeds = *in.seeds;
    auto q = st.from_batch * batch_draws;
    auto next_seed =
        std::lower_bound(seeds.begin(), seeds.end(), q,
                         [](const placed_seed& a, std::uint64_t at) { return a.position < at; });
    auto last_seed =
        std::lower_bound(next_seed, seeds.end(), st.to_batch * batch_draws,
                         [](const placed_seed& a, std::uint64_t at) { return a.position < at; });
    st.seed_count.reserve(static_cast<std::size_t>(last_seed - next_seed));
    follower f{in, st};
    draw_lanes lanes;
    seed_lanes(lanes, jump_ahead(0, q));
    std::uint64_t any_first = 0;
    for (auto b = st.from_batch; b < st.to_batch; ++b, q += batch_draws) {
        auto state = lanes.state;
        batch_masks m;
        in.lanes(lanes, in.whole.first, m);
        for (; next_seed != seeds.end() && next_seed->position < q + batch_draws; ++next_seed) {
            auto before = counted_below(m, static_cast<unsigned>(next_seed->position - q));
            st.seed_count.push_back(st.counted + before);
        }
        any_first |= m.first[0] | m.first[1] | m.first[2] | m.first[3];
        look_at_batch(f, m, state, q);
        st.counted += batch_counted(m);
    }
    if (any_first != 0) {
        st.longest = std::max<std::size_t>(st.longest, 1);
    }
}

// ---- Which window a run meets first.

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

// The windows in the order of their keys: a run's first match is the cyclic
// successor of its own key within its class.
struct meeting_order {
    meeting m;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed; // (key, window)
};

meeting_order order_windows(std::size_t length, const std::vector<window>& windows) {
    meeting_order o{meeting_of(length), {}};
    o.keyed.reserve(windows.size());
    for (std::size_t i = 0; i < windows.size(); ++i) {
        o.keyed.emplace_back(o.m.key(windows[i].first), static_cast<std::uint32_t>(i));
    }
    std::sort(o.keyed.begin(), o.keyed.end());
    return o;
}

// The block of the first match of a run at counted index r, and its window.
std::pair<std::uint64_t, std::uint32_t> first_meeting(const meeting_order& o, std::uint64_t r) {
    const auto& m = o.m;
    auto cls = r % m.g;
    auto own = m.key(r) - cls * m.blocks;
    auto lo = std::lower_bound(o.keyed.begin(), o.keyed.end(), std::pair{cls * m.blocks, 0u});
    auto hi = std::lower_bound(lo, o.keyed.end(), std::pair{(cls + 1) * m.blocks, 0u});
    if (lo == hi) {
        return {0, UINT32_MAX};
    }
    auto at = std::lower_bound(lo, hi, std::pair{cls * m.blocks + own, 0u});
    if (at == hi) {
        at = lo;
    }
    auto order = at->first - cls * m.blocks;
    return {(order + m.blocks - own) % m.blocks, at->second};
}

// ---- The three ways to the answer.

// The threads the work is meant for, and where they come from. The work is
// split by `threads` alone, so the answer does not depend on how many start.
struct workers {
    unsigned threads;
    const thread_starter& start;
};

// An empty target matches at the first counted peck.
void first_pecks(analysis& a) {
    for (std::size_t seed = 0; seed < seed_count; ++seed) {
        auto s = static_cast<std::uint32_t>(seed);
        std::uint64_t n = 0;
        do {
            s = next_state(s);
            ++n;
        } while (!is_counted(code_of(s)));
        a.runs[seed] = {n, 1};
    }
}

// Short targets match within thousands of draws from nearly every start: each
// run is stepped, up to the draws after which it has compared every block it
// ever will.
void step_every_run(analysis& a, const workers& w) {
    auto limit = (a.period.repeat_cycles + 1) * cycle_draws;
    constexpr std::size_t chunk = 256;
    in_parallel(seed_count / chunk, w.threads, w.start, [&](std::size_t c) {
        for (auto seed = c * chunk; seed < (c + 1) * chunk; ++seed) {
            a.runs[seed] = step_run(a.target, static_cast<std::uint16_t>(seed), limit);
        }
    });
    auto any = std::any_of(a.runs.begin(), a.runs.end(), [](auto r) { return r.matches(); });
    a.longest_prefix = any ? a.target.size() : 0;
}

// The stretches' findings on the cycle's own counts: each stretch's counted
// indices start where the ones before it end.
struct joined_pass {
    std::vector<window> windows;
    std::vector<std::uint64_t> seed_index; // counted draws up to each seed, in position order
    std::size_t longest = 0;
};

joined_pass join(const std::vector<stretch>& stretches) {
    joined_pass j;
    std::uint64_t counted = 0;
    for (const auto& st : stretches) {
        for (auto w : st.windows) {
            j.windows.push_back({counted + w.first, w.trigger});
        }
        for (auto c : st.seed_count) {
            j.seed_index.push_back(counted + c);
        }
        counted += st.counted;
        j.longest = std::max(j.longest, st.longest);
    }
    if (counted != cycle_counted || j.seed_index.size() != seed_count) {
        throw std::logic_error("the pass did not cover the cycle");
    }
    return j;
}

// Each seed's first match: its block gives the pecks, and the window's
// trigger, in the cycle the unrolled pecks reach, the draws.
void place_matches(analysis& a, const std::vector<placed_seed>& seeds, const joined_pass& j) {
    const auto len = a.target.size();
    const auto order = order_windows(len, j.windows);
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        auto r = j.seed_index[i];
        auto [block, win] = first_meeting(order, r % cycle_counted);
        if (win == UINT32_MAX) {
            continue;
        }
        a.runs[seeds[i].seed] = reach(len, block, r, seeds[i].position, j.windows[win].trigger);
    }
}

void pass_over_cycle(analysis& a, const workers& w) {
    const auto seeds = placed_seeds(w.threads, w.start);
    const pass_input in{a.target, make_engine(a.target, 0), best_lanes(), &seeds};

    // More stretches than threads, so that a thread slowed by other work holds up less.
    constexpr std::uint64_t batches = cycle_draws / batch_draws;
    const std::size_t parts = std::size_t{w.threads} * 4;
    std::vector<stretch> stretches(parts);
    for (std::size_t i = 0; i < parts; ++i) {
        stretches[i].from_batch = batches * i / parts;
        stretches[i].to_batch = batches * (i + 1) / parts;
    }
    in_parallel(parts, w.threads, w.start, [&](std::size_t i) { run_stretch(in, stretches[i]); });

    const auto joined = join(stretches);
    a.windows = static_cast<std::int64_t>(joined.windows.size());
    a.longest_prefix = joined.longest;
    place_matches(a, seeds, joined);
}

} // namespace

std::vector<placed_seed> placed_seeds(unsigned threads, const thread_starter& start) {
    std::vector<placed_seed> seeds(seed_count);
    const auto steps = power_steps();
    constexpr std::size_t chunk = 4096;
    in_parallel(seed_count / chunk, threads, start, [&](std::size_t c) {
        for (auto s = c * chunk; s < (c + 1) * chunk; ++s) {
            auto x = static_cast<std::uint16_t>(s);
            seeds[s] = {position_of(x, steps), x};
        }
    });
    std::sort(seeds.begin(), seeds.end(),
              [](const placed_seed& a, const placed_seed& b) { return a.position < b.position; });
    return seeds;
}

meeting meeting_of(std::size_t length) {
    auto facts = period_of(length);
    return {facts.classes, facts.blocks,
            facts.blocks == 1 ? 0 : inverse_mod(facts.repeat_cycles, facts.blocks)};
}

outcome reach(std::size_t length, std::uint64_t block, std::uint64_t r, std::uint32_t position,
              std::uint32_t trigger) {
    auto pecks = (block + 1) * (length + 1);
    auto last = r + pecks - 1;
    return {last / cycle_counted * cycle_draws + trigger - position, pecks};
}

void run_tasks(std::size_t tasks, unsigned threads, const std::function<void(std::size_t)>& fn,
               const thread_starter& start) {
    in_parallel(tasks, threads, start, fn);
}

unsigned counted_below(const batch_masks& m, unsigned n) {
    unsigned c = 0;
    for (std::size_t w = 0; w < batch_words && n != 0; ++w) {
        auto take = std::min<unsigned>(n, mask_bits);
        auto keep = take == mask_bits ? ~std::uint64_t{0} : (std::uint64_t{1} << take) - 1;
        c += ones(m.counted[w] & keep);
        n -= take;
    }
    return c;
}

period_facts period_of(std::size_t length) {
    auto g = std::gcd(std::uint64_t{length} + 1, cycle_counted);
    return {g, cycle_counted / g, (std::uint64_t{length} + 1) / g};
}

analysis analyse(std::string_view target, unsigned threads, const thread_starter& start) {
    analysis a;
    a.target = std::string(target.substr(0, text_size - 1));
    a.period = period_of(a.target.size());
    a.runs.assign(seed_count, outcome{});
    a.unproducible_at = unproducible(a.target);
    const workers w{std::max(threads, 1u), start};
    if (a.unproducible_at >= 0) {
        return a;
    }
    if (a.target.empty()) {
        first_pecks(a);
    } else if (a.target.size() <= 2) {
        step_every_run(a, w);
    } else {
        pass_over_cycle(a, w);
    }
    return a;
}

} // namespace pecksim::odds
