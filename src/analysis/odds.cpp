#include "analysis/odds.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstring>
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

classify_fn best_classifier() {
    return best_kernel().classify;
}

// A run of the program's own batched pecking from `seed`, given up after
// `limit` draws.
outcome step_run(std::string_view target, std::uint16_t seed, std::uint64_t limit) {
    auto e = make_engine(target, seed);
    const auto step = best_kernel().step;
    while (!step(e, 1)) {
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

// ---- Where the target matches.

// A match found from the state that draws its first character.
struct found_match {
    std::uint32_t position; // of that draw, 1 to 2^31
    std::uint32_t trigger;  // position of the counted draw that sets off its comparison
};

struct matches_found {
    std::size_t longest = 0;
    std::vector<found_match> matches;
};

// The first-character states are taken this many at a time.
constexpr std::size_t state_block = 16;

// The states that draw the first character: a draw is bits 16 to 30 of the
// state, so each high half that gives it makes one with every low half. The
// state k draws after high | low is mul_k * high + jump(low, k); the first
// term's low half is 0, so its bits 16 to 31 add to those of the second with
// no carry in.
struct first_states {
    std::vector<std::uint32_t> high;
    // Bits 16 to 31 of mul_k * high, for k = 1 to 3, in whole blocks.
    std::array<std::vector<std::uint16_t>, 3> ahead;
};

first_states first_states_of(const batch_engine& e) {
    first_states f;
    for (std::uint32_t d = 0; d <= rand_max; ++d) {
        auto code = static_cast<int>(d % peck_codes);
        if (code == e.want[0] || code == e.alt[0]) {
            auto h = d << 16;
            f.high.push_back(h);
            for (std::size_t k = 0; k < f.ahead.size(); ++k) {
                f.ahead[k].push_back(static_cast<std::uint16_t>((jumps.mul[k + 1] * h) >> 16));
            }
        }
    }
    // Whole blocks: the marks past the last state are read by no one.
    for (auto& a : f.ahead) {
        a.resize((f.high.size() + state_block - 1) / state_block * state_block);
    }
    return f;
}

struct target_input {
    std::string_view target;
    batch_engine whole; // the target as the engine compares it
    first_states first;
};

// A candidate's first characters match: the engine's verify says whether the
// rest does. A prefix longer than the longest so far is looked for the same
// way, with the target cut to one character more than that.
struct follower {
    const target_input& in;
    std::size_t& longest;
    batch_engine prefix{}; // the target's first `prefix.len` characters

    // The draws from `s` to the trigger when the target matches from a
    // candidate whose first `pos` characters matched with their last draw
    // leaving `s`; else 0.
    std::uint64_t follow(std::uint32_t s, std::uint32_t pos) {
        const auto length = in.target.size();
        longest = std::max<std::size_t>(longest, pos);
        while (longest < length - 1) {
            if (prefix.len != longest + 1) {
                prefix = make_engine(in.target.substr(0, longest + 1), 0);
            }
            if (verify(prefix, s, pos) == 0) {
                return 0;
            }
            ++longest;
        }
        auto n = verify(in.whole, s, pos);
        if (n != 0) {
            longest = length;
        }
        return n;
    }
};

// The first character drawn by `s`, taken by its next counted peck.
void take_candidate(follower& f, const std::array<affine, 31>& steps, std::uint32_t s,
                    matches_found& out) {
    auto next = next_state(s);
    std::uint32_t drawn = 1;
    while (!is_counted(code_of(next))) {
        next = next_state(next);
        ++drawn;
    }
    auto code = code_of(next);
    if (code != f.in.whole.want[1] && code != f.in.whole.alt[1]) {
        return;
    }
    auto n = f.follow(next, 2);
    if (n != 0) {
        auto p = position_of(s, steps);
        std::uint64_t position = p == 0 ? cycle_draws : p;
        auto trigger = (position + drawn + n - 1) % cycle_draws + 1;
        out.matches.push_back(
            {static_cast<std::uint32_t>(position), static_cast<std::uint32_t>(trigger)});
    }
}

// Marks each of the block of first-character states from `at` with low half
// `low` whose next counted peck may be the second character: it is within the
// next three draws, or none of them counts. Plain 16-bit arithmetic with no
// branch, which a compiler vectorises: nearly every state is let down by that
// peck. 128 = 1 (mod 127), so two sums of a draw's base-128 digits leave a
// number below 130 of its code's class, which is the code when it counts.
void mark_candidates(const first_states& f, std::size_t at, const std::uint16_t (&after)[3],
                     std::uint16_t want, std::uint16_t alt, std::uint8_t (&marks)[state_block]) {
    constexpr auto draw_bits = static_cast<std::uint16_t>(rand_max);
    auto digits = [](std::uint16_t x) { return static_cast<std::uint16_t>((x >> 7) + (x & 127)); };
    auto code = [&](std::size_t k, std::size_t i) {
        return digits(
            digits(static_cast<std::uint16_t>((f.ahead[k][at + i] + after[k]) & draw_bits)));
    };
    auto counts = [](std::uint16_t c) { return c >= first_counted && c < peck_codes; };
    for (std::size_t i = 0; i < state_block; ++i) {
        auto c0 = code(0, i);
        auto c1 = code(1, i);
        auto c2 = code(2, i);
        auto c = counts(c0) ? c0 : counts(c1) ? c1 : c2;
        marks[i] = static_cast<std::uint8_t>(!counts(c) | (c == want) | (c == alt));
    }
}

// Every state of the cycle whose low half lies in [from, to) and whose draw is
// the first character, taken by its next counted peck: only the few that give
// the second character are followed. Every first character of the cycle is
// one such state, so no pass over the cycle is needed to find them.
void find_matches(const target_input& in, const std::array<affine, 31>& steps, std::uint32_t from,
                  std::uint32_t to, matches_found& out) {
    follower f{in, out.longest};
    const auto& first = in.first;
    const auto states = first.high.size();
    if (from < to && states != 0) {
        out.longest = std::max<std::size_t>(out.longest, 1);
    }
    for (auto low = from; low < to; ++low) {
        const std::uint16_t after[3] = {static_cast<std::uint16_t>(jump(low, 1) >> 16),
                                        static_cast<std::uint16_t>(jump(low, 2) >> 16),
                                        static_cast<std::uint16_t>(jump(low, 3) >> 16)};
        for (std::size_t at = 0; at < states; at += state_block) {
            std::uint8_t marks[state_block];
            mark_candidates(first, at, after, in.whole.want[1], in.whole.alt[1], marks);
            // Read eight marks at a time: a mark is one bit, the low one of its byte,
            // and byte k of the word is mark k on a little-endian processor.
            static_assert(std::endian::native == std::endian::little);
            for (std::size_t w = 0; w < state_block / 8; ++w) {
                std::uint64_t eight;
                std::memcpy(&eight, marks + 8 * w, sizeof eight);
                for (; eight != 0; eight &= eight - 1) {
                    auto i = at + 8 * w + static_cast<std::size_t>(std::countr_zero(eight)) / 8;
                    if (i < states) {
                        take_candidate(f, steps, first.high[i] | low, out);
                    }
                }
            }
        }
    }
}

// ---- The pass over the cycle, which counts its pecks.

// The counted draws at positions 1 to `through`, for query `id`.
struct count_query {
    std::uint32_t through;
    std::uint32_t id;
};

// A share of the cycle's batches, passed over as one task, and the queries
// that fall in it.
struct stretch {
    std::uint64_t from_batch = 0;
    std::uint64_t to_batch = 0;
    std::size_t first_query = 0;
    std::size_t end_query = 0;
    std::uint64_t counted = 0; // counted draws in the stretch
};

struct pass_input {
    classify_fn classify;
    first_char none; // no first character: the counted masks alone
    const std::vector<count_query>* queries;
    std::vector<std::uint64_t>* counts; // by query id, from the stretch's start
};

// Counts every batch's pecks with `count`, and for each query those up to it.
template <class Count>
[[gnu::always_inline]] inline void pass_stretch(const pass_input& in, stretch& st, Count count) {
    const auto& queries = *in.queries;
    auto& counts = *in.counts;
    auto q = st.from_batch * batch_draws;
    auto next = st.first_query;
    auto next_at = next < st.end_query ? std::uint64_t{queries[next].through} : ~std::uint64_t{0};
    draw_lanes lanes;
    seed_lanes(lanes, jump_ahead(0, q));
    for (auto b = st.from_batch; b < st.to_batch; ++b, q += batch_draws) {
        batch_masks m;
        in.classify(lanes, in.none, m);
        while (next_at < q + batch_draws) {
            counts[queries[next].id] =
                st.counted + counted_below(m, static_cast<unsigned>(next_at - q));
            ++next;
            next_at =
                next < st.end_query ? std::uint64_t{queries[next].through} : ~std::uint64_t{0};
        }
        st.counted += count(m);
    }
}

struct popcount_batch {
    [[gnu::always_inline]] unsigned operator()(const batch_masks& m) const {
        return static_cast<unsigned>(
            __builtin_popcountll(m.counted[0]) + __builtin_popcountll(m.counted[1]) +
            __builtin_popcountll(m.counted[2]) + __builtin_popcountll(m.counted[3]));
    }
};

using stretch_fn = void (*)(const pass_input& in, stretch& st);

#if defined(__x86_64__) || defined(__i386__)
// The build's own instructions may lack a popcount, whose library call costs
// more than the kernel's pass: the four words are counted side by side,
// sharing the last steps.
struct bit_sliced_batch {
    [[gnu::always_inline]] unsigned operator()(const batch_masks& m) const {
        constexpr std::uint64_t m1 = 0x5555555555555555u;
        constexpr std::uint64_t m2 = 0x3333333333333333u;
        constexpr std::uint64_t m4 = 0x0f0f0f0f0f0f0f0fu;
        constexpr std::uint64_t m8 = 0x00ff00ff00ff00ffu;
        auto nibbles = [](std::uint64_t x) { // each 4 bits: their count, at most 4
            x -= (x >> 1) & m1;
            return (x & m2) + ((x >> 2) & m2);
        };
        auto a = nibbles(m.counted[0]) + nibbles(m.counted[1]); // at most 8
        auto b = nibbles(m.counted[2]) + nibbles(m.counted[3]);
        auto bytes = ((a & m4) + ((a >> 4) & m4)) + ((b & m4) + ((b >> 4) & m4)); // at most 32
        auto fields = (bytes & m8) + ((bytes >> 8) & m8); // 16 bits each, at most 64
        return static_cast<unsigned>((fields * 0x0001000100010001u) >> 48);
    }
};

void run_stretch_portable(const pass_input& in, stretch& st) {
    pass_stretch(in, st, bit_sliced_batch{});
}

// Built for the popcount instruction, and called only where the processor has it.
__attribute__((target("popcnt"))) void run_stretch_popcnt(const pass_input& in, stretch& st) {
    pass_stretch(in, st, popcount_batch{});
}

stretch_fn stretch_pass() {
    return __builtin_cpu_supports("popcnt") != 0 ? run_stretch_popcnt : run_stretch_portable;
}
#else
void run_stretch_portable(const pass_input& in, stretch& st) {
    pass_stretch(in, st, popcount_batch{});
}

stretch_fn stretch_pass() {
    return run_stretch_portable;
}
#endif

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

// What the pass and the matches give, on the cycle's own counts.
struct joined_pass {
    std::vector<window> windows;
    std::vector<std::uint64_t> seed_index; // counted draws up to each seed, in position order
};

// The matches, in the order of the cycle: found by low halves, they come in another.
std::vector<found_match> matches_in_order(const std::vector<matches_found>& parts,
                                          std::size_t& longest) {
    std::vector<found_match> all;
    for (const auto& p : parts) {
        all.insert(all.end(), p.matches.begin(), p.matches.end());
        longest = std::max(longest, p.longest);
    }
    std::sort(all.begin(), all.end(),
              [](const found_match& x, const found_match& y) { return x.position < y.position; });
    return all;
}

// A seed's counted index counts the draws up to its position; a match's, those
// before its first character. Ids: the seeds, then the matches.
std::vector<count_query> queries_of(const std::vector<placed_seed>& seeds,
                                    const std::vector<found_match>& matches) {
    std::vector<count_query> queries;
    queries.reserve(seeds.size() + matches.size());
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        queries.push_back({seeds[i].position, static_cast<std::uint32_t>(i)});
    }
    for (std::size_t i = 0; i < matches.size(); ++i) {
        queries.push_back({matches[i].position - 1, static_cast<std::uint32_t>(seeds.size() + i)});
    }
    std::sort(queries.begin(), queries.end(), [](const count_query& x, const count_query& y) {
        return x.through < y.through || (x.through == y.through && x.id < y.id);
    });
    return queries;
}

// Each stretch counted from its own start: the ones before it are added.
joined_pass join(const std::vector<stretch>& stretches, const std::vector<count_query>& queries,
                 std::vector<std::uint64_t>& counts, const std::vector<found_match>& matches) {
    std::uint64_t counted = 0;
    std::size_t answered = 0;
    for (const auto& st : stretches) {
        for (auto i = st.first_query; i < st.end_query; ++i) {
            counts[queries[i].id] += counted;
        }
        answered += st.end_query - st.first_query;
        counted += st.counted;
    }
    if (counted != cycle_counted || answered != queries.size()) {
        throw std::logic_error("the pass did not cover the cycle");
    }
    joined_pass j;
    j.seed_index.assign(counts.begin(), counts.begin() + seed_count);
    j.windows.reserve(matches.size());
    for (std::size_t i = 0; i < matches.size(); ++i) {
        j.windows.push_back({counts[seed_count + i], matches[i].trigger});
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

// More tasks than threads, so that a thread slowed by other work holds up less.
std::size_t tasks_for(const workers& w) {
    return std::size_t{w.threads} * 4;
}

std::vector<found_match> find_all_matches(const target_input& target, const workers& w,
                                          std::size_t& longest) {
    const auto parts = tasks_for(w);
    const auto steps = power_steps();
    std::vector<matches_found> found(parts);
    in_parallel(parts, w.threads, w.start, [&](std::size_t i) {
        find_matches(target, steps, static_cast<std::uint32_t>(half_values * i / parts),
                     static_cast<std::uint32_t>(half_values * (i + 1) / parts), found[i]);
    });
    return matches_in_order(found, longest);
}

// The cycle's batches in `parts` stretches, each with the queries it answers.
std::vector<stretch> stretches_of(const std::vector<count_query>& queries, std::size_t parts) {
    constexpr std::uint64_t batches = cycle_draws / batch_draws;
    auto below = [&](std::uint64_t at) {
        auto it =
            std::lower_bound(queries.begin(), queries.end(), at,
                             [](const count_query& x, std::uint64_t y) { return x.through < y; });
        return static_cast<std::size_t>(it - queries.begin());
    };
    std::vector<stretch> stretches(parts);
    for (std::size_t i = 0; i < parts; ++i) {
        auto& st = stretches[i];
        st.from_batch = batches * i / parts;
        st.to_batch = batches * (i + 1) / parts;
        st.first_query = below(st.from_batch * batch_draws);
        st.end_query = below(st.to_batch * batch_draws);
    }
    return stretches;
}

void pass_over_cycle(analysis& a, const workers& w) {
    const auto seeds = placed_seeds(w.threads, w.start);
    target_input target{a.target, make_engine(a.target, 0), {}};
    target.first = first_states_of(target.whole);
    std::size_t longest = 0;
    const auto matches = find_all_matches(target, w, longest);

    const auto queries = queries_of(seeds, matches);
    std::vector<std::uint64_t> counts(queries.size());
    const pass_input in{best_classifier(), make_first_char(no_code, no_code), &queries, &counts};
    auto stretches = stretches_of(queries, tasks_for(w));
    const auto run_stretch = stretch_pass();
    in_parallel(stretches.size(), w.threads, w.start,
                [&](std::size_t i) { run_stretch(in, stretches[i]); });

    const auto joined = join(stretches, queries, counts, matches);
    a.windows = static_cast<std::int64_t>(joined.windows.size());
    a.longest_prefix = longest;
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
        c += static_cast<unsigned>(std::popcount(m.counted[w] & keep));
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
