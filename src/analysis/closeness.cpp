#include "analysis/closeness.hpp"

#include <algorithm>
#include <bit>

#include "analysis/cycle_walk.hpp"
#include "engine/jump_tables.hpp"
#include "engine/kernel.hpp"
#include "simulation/peckers.hpp"
#include "simulation/words.hpp"

namespace pecksim::analysis {

namespace {

// A class of the runs almost surely holds a kept window when it expects this
// many: none with odds of e^-12, one in 160,000. A class without one has its
// runs stepped, which costs a second at most; keeping the windows that spell
// two characters instead costs a tenth of a second on every such target.
constexpr double expected_in_class = 12.0;

// The state after the next counted draw from `s`, and the draws it took.
std::uint32_t next_counted(std::uint32_t s, std::uint64_t& drawn) {
    do {
        s = next_state(s);
        ++drawn;
    } while (!is_counted(code_of(s)));
    return s;
}

bool spells(std::uint32_t state, char folded) {
    return compared_case(code_of(state)) == static_cast<unsigned char>(folded);
}

// The draws of a walk up to its n-th counted draw (n at least 1).
struct nth_counted {
    static constexpr walk_codes codes = walk_codes::none;
    static constexpr bool runs_past_end = false;
    std::uint64_t n;
    std::uint64_t drawn = 0;

    bool pecks(const walked_batch& b, std::uint32_t /*from*/, std::uint32_t /*to*/) {
        if (n > b.count) {
            n -= b.count;
            return true;
        }
        for (std::size_t w = 0;; ++w) {
            auto bits = b.masks.counted[w];
            const auto here = sliced_bits::count(bits);
            if (n > here) {
                n -= here;
                continue;
            }
            for (; n > 1; --n) {
                bits &= bits - 1;
            }
            drawn = b.q + w * mask_bits + static_cast<unsigned>(std::countr_zero(bits)) + 1;
            return false;
        }
    }
};

// The draws from `state` up to its n-th counted draw (n at least 1), walked
// as a stretch that never ends.
std::uint64_t draws_to_counted(classify_fn classify, std::uint32_t state, std::uint64_t n) {
    const walk_plan plan{classify, {}};
    stretch open;
    open.to_batch = ~std::uint64_t{0} / batch_draws;
    nth_counted work{n};
    with_best_count([&](auto bits) __attribute__((always_inline)) {
        stretch_walker<decltype(bits), nth_counted>(plan, open, work, state).walk_all();
    });
    return work.drawn;
}

// The position of the comparing peck of the block whose first character
// `w.state` drew.
std::uint32_t trigger_of(classify_fn classify, const near_window& w, std::size_t length) {
    const auto drawn = draws_to_counted(classify, w.state, length);
    return static_cast<std::uint32_t>((w.position + drawn - 1) % cycle_draws + 1);
}

} // namespace

std::uint32_t least_kept(std::string_view target, std::uint32_t cap, std::uint64_t classes) {
    if (cap < 3) {
        return cap;
    }
    // A counted peck is each of 95 codes alike; a letter is two of them.
    auto expected = static_cast<double>(cycle_counted) / static_cast<double>(classes);
    for (std::size_t i = 0; i < 3; ++i) {
        const int c = static_cast<unsigned char>(target[i]);
        expected *= (other_case(c) != c ? 2.0 : 1.0) / 95.0;
    }
    return expected >= expected_in_class ? 3 : 2;
}

std::uint32_t spelled_from(std::string_view folded, std::uint32_t second, std::uint32_t cap) {
    std::uint32_t k = 2;
    std::uint64_t drawn = 0;
    for (auto s = second; k < cap; ++k) {
        s = next_counted(s, drawn);
        if (!spells(s, folded[k])) {
            break;
        }
    }
    return k;
}

closeness step_closeness(std::string_view folded, std::uint32_t cap, std::uint16_t seed,
                         std::uint32_t ceiling, std::uint64_t blocks) {
    const auto length = folded.size();
    std::uint32_t s = seed;
    std::uint64_t draws = 0;
    closeness best;
    for (std::uint64_t j = 0; j < blocks; ++j) {
        std::uint32_t spelled = 0;
        bool on = true;
        for (std::size_t i = 0; i < length; ++i) {
            s = next_counted(s, draws);
            on = on && i < cap && spells(s, folded[i]);
            spelled += on ? 1 : 0;
        }
        s = next_counted(s, draws);
        if (j == 0 || spelled > best.chars) {
            best = {spelled, {draws, (j + 1) * (length + 1)}};
        }
        if (best.chars >= ceiling) {
            break;
        }
    }
    return best;
}

std::vector<closeness> place_closeness(const closeness_input& in, const machine& on) {
    const auto length = in.folded.size();
    const auto m = meeting_of(length);
    std::vector<std::uint32_t> best(m.g, 0);
    for (std::size_t i = 0; i < in.near.size(); ++i) {
        auto& b = best[in.near_first[i] % m.g];
        b = std::max(b, in.near[i].chars);
    }
    // The windows that come closest in their class, met as matches are.
    std::vector<window> closest;
    std::vector<std::uint32_t> of;
    for (std::size_t i = 0; i < in.near.size(); ++i) {
        if (in.near[i].chars == best[in.near_first[i] % m.g]) {
            closest.push_back({in.near_first[i], 0});
            of.push_back(static_cast<std::uint32_t>(i));
        }
    }
    const auto classify = on.kernel().classify;
    on.run_each(closest.size(), 256, [&](std::size_t k) {
        closest[k].trigger = trigger_of(classify, in.near[of[k]], length);
    });
    const auto order = order_windows(length, closest);
    std::vector<closeness> out(seed_count);
    on.run_each(seed_count, 256, [&](std::size_t i) {
        const auto& seed = in.seeds[i];
        const auto r = in.seed_r[i];
        const auto cls = r % cycle_counted % m.g;
        if (best[cls] == 0) {
            // No kept window: the class spells fewer than the least kept.
            out[seed.seed] = step_closeness(in.folded, in.cap, seed.seed, in.least - 1, m.blocks);
            return;
        }
        auto [block, win] = first_meeting(order, r % cycle_counted);
        out[seed.seed] = {best[cls], reach(length, block, r, seed.position, closest[win].trigger)};
    });
    return out;
}

std::vector<closeness> step_every_closeness(std::string_view folded, std::uint32_t cap,
                                            std::uint32_t ceiling, const machine& on) {
    const auto blocks = period_of(folded.size()).blocks;
    std::vector<closeness> out(seed_count);
    on.run_each(seed_count, 256, [&](std::size_t s) {
        out[s] = step_closeness(folded, cap, static_cast<std::uint16_t>(s), ceiling, blocks);
    });
    return out;
}

} // namespace pecksim::analysis
