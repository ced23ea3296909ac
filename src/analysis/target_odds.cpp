#include "analysis/target_odds.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

#include "analysis/closeness.hpp"
#include "analysis/cycle.hpp"
#include "analysis/cycle_walk.hpp"
#include "analysis/machine.hpp"
#include "analysis/target.hpp"
#include "engine/engine.hpp"
#include "engine/jump_tables.hpp"
#include "engine/kernel.hpp"
#include "simulation/peckers.hpp"
#include "simulation/words.hpp"

namespace pecksim::analysis {

namespace {

// ---- Short targets, stepped.

// A run of the program's own batched pecking from `seed`, given up after
// `limit` draws.
outcome step_run(step_fn step, std::string_view target, std::uint16_t seed, std::uint64_t limit) {
    auto e = make_engine(target, seed);
    while (!step(e, 1)) {
        if (e.drawn >= limit) {
            return {};
        }
    }
    return {e.drawn, e.counted};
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
    std::vector<near_window> near; // the windows that spell the least kept or more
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
    std::string_view folded;
    std::uint32_t cap = 0;   // the characters that can be typed, at least 2
    std::uint32_t least = 0; // the fewest a kept window spells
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
void take_candidate(follower& f, const low_half_places& places, std::uint32_t s,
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
    auto chars = spelled_from(f.in.folded, next, f.in.cap);
    const auto at = [&] {
        auto p = places.of(s);
        return p == 0 ? cycle_draws : std::uint64_t{p};
    };
    if (chars >= f.in.least) {
        out.near.push_back({s, static_cast<std::uint32_t>(at()), chars});
    }
    if (f.in.cap < f.in.target.size()) {
        return; // it can never match
    }
    auto n = f.follow(next, 2);
    if (n != 0) {
        std::uint64_t position = at();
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
// one such state, so no walk over the cycle is needed to find them.
void find_matches(const target_input& in, const cycle_places& places, std::uint32_t from,
                  std::uint32_t to, matches_found& out) {
    follower f{in, out.longest};
    const auto& first = in.first;
    const auto states = first.high.size();
    if (from < to && states != 0) {
        out.longest = std::max<std::size_t>(out.longest, 1);
    }
    for (auto low = from; low < to; ++low) {
        const auto here = places.of_low_half(low);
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
                        take_candidate(f, here, first.high[i] | low, out);
                    }
                }
            }
        }
    }
}

// ---- The three ways to the answer.

// An empty target matches at the first counted peck.
void first_pecks(target_odds& a) {
    for (std::size_t seed = 0; seed < seed_count; ++seed) {
        a.runs[seed] = first_peck(static_cast<std::uint16_t>(seed));
    }
}

// Short targets match within thousands of draws from nearly every start: each
// run is stepped, up to the draws after which it has compared every block it
// ever will.
void step_every_run(target_odds& a, const machine& on) {
    auto limit = (a.period.repeat_cycles + 1) * cycle_draws;
    on.run_each(seed_count, 256, [&](std::size_t seed) {
        a.runs[seed] =
            step_run(on.kernel().step, a.target, static_cast<std::uint16_t>(seed), limit);
    });
    auto any = std::any_of(a.runs.begin(), a.runs.end(), [](auto r) { return r.matches(); });
    a.longest_prefix = any ? a.target.size() : 0;
}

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
    return queries;
}

// Each seed's first match: its block gives the pecks, and the window's
// trigger, in the cycle the unrolled pecks reach, the draws.
void place_matches(target_odds& a, const std::vector<placed_seed>& seeds,
                   const std::vector<std::uint64_t>& counts, const std::vector<window>& windows) {
    const auto len = a.target.size();
    const auto order = order_windows(len, windows);
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        auto r = counts[i];
        auto [block, win] = first_meeting(order, r % cycle_counted);
        if (win == none) {
            continue;
        }
        a.runs[seeds[i].seed] = reach(len, block, r, seeds[i].position, windows[win].trigger);
    }
}

std::vector<found_match> find_all_matches(const target_input& target, const machine& on,
                                          std::size_t& longest, std::vector<near_window>& near) {
    const auto parts = on.tasks();
    const cycle_places places;
    std::vector<matches_found> found(parts);
    on.run(parts, [&](std::size_t i) {
        find_matches(target, places, static_cast<std::uint32_t>(half_values * i / parts),
                     static_cast<std::uint32_t>(half_values * (i + 1) / parts), found[i]);
    });
    for (const auto& f : found) {
        near.insert(near.end(), f.near.begin(), f.near.end());
    }
    return matches_in_order(found, longest);
}

// The matches and the windows that come close, from one search of the
// first-character states and one walk over the cycle. A target that cannot
// be typed whole is searched for its first `cap` characters alone.
void match_and_count(target_odds& a, const compared_target& t, std::uint32_t cap,
                     const machine& on) {
    const auto seeds = placed_seeds(on);
    target_input target{a.target, make_engine(a.target, 0),
                        {},       t.folded,
                        cap,      least_kept(t.text, cap, a.period.classes)};
    target.first = first_states_of(target.whole);
    std::size_t longest = 0;
    std::vector<near_window> near;
    const auto matches = find_all_matches(target, on, longest, near);

    auto queries = queries_of(seeds, matches);
    const auto near_from = queries.size();
    for (std::size_t i = 0; i < near.size(); ++i) {
        queries.push_back({near[i].position - 1, static_cast<std::uint32_t>(near_from + i)});
    }
    const auto counts = count_through(std::move(queries), on);
    const std::vector<std::uint64_t> seed_r(counts.begin(), counts.begin() + seed_count);
    const std::vector<std::uint64_t> near_first(
        counts.begin() + static_cast<std::ptrdiff_t>(near_from), counts.end());
    a.closest = place_closeness({t.folded, cap, target.least, seeds, seed_r, near, near_first}, on);
    if (!t.producible()) {
        return;
    }
    std::vector<window> windows;
    windows.reserve(matches.size());
    for (std::size_t i = 0; i < matches.size(); ++i) {
        windows.push_back({counts[seed_count + i], matches[i].trigger});
    }
    a.windows = static_cast<std::int64_t>(windows.size());
    a.longest_prefix = longest;
    place_matches(a, seeds, seed_r, windows);
}

// A run that matches comes all the way; a stepped one that does not, as
// close as its own blocks come.
void close_stepped_runs(target_odds& a, const compared_target& t) {
    const auto length = static_cast<std::uint32_t>(t.length());
    a.closest.assign(seed_count, closeness{});
    for (std::size_t s = 0; s < seed_count; ++s) {
        if (a.runs[s].matches()) {
            a.closest[s] = {length, a.runs[s]};
        } else {
            a.closest[s] = step_closeness(t.folded, length, static_cast<std::uint16_t>(s),
                                          length - 1, a.period.blocks);
        }
    }
}

} // namespace

target_odds analyse(std::string_view target, const machine& on) {
    const auto compared = compared_as_pecksim(target);
    target_odds a;
    a.target = compared.text;
    a.period = period_of(a.target.size());
    a.runs.assign(seed_count, outcome{});
    a.unproducible_at = compared.unproducible_at;
    if (!compared.producible()) {
        // As close as the characters before the first that cannot be typed.
        const auto cap = static_cast<std::uint32_t>(a.unproducible_at);
        if (cap < 2) {
            a.closest = step_every_closeness(compared.folded, cap, cap, on);
        } else {
            match_and_count(a, compared, cap, on);
        }
        return a;
    }
    if (a.target.empty()) {
        first_pecks(a);
        close_stepped_runs(a, compared);
    } else if (a.target.size() <= 2) {
        step_every_run(a, on);
        close_stepped_runs(a, compared);
    } else {
        match_and_count(a, compared, static_cast<std::uint32_t>(a.target.size()), on);
    }
    return a;
}

} // namespace pecksim::analysis
