/*
 * Builds the low-half tables at compile time and seeds the 64 lanes from them; jumps of any length
 * use repeated squaring instead.
 */
#include "engine/jump_tables.hpp"

namespace pecksim {

namespace {

constexpr half_tables make_half_tables() {
    half_tables t{};
    std::uint32_t lo = 0;
    for (std::size_t p = 0; p < half_values; ++p) {
        t.place[lo] = static_cast<std::uint16_t>(p);
        lo = next_state(lo) & 0xffffu;
    }
    fill_carries(t.carry, lane_draws, lane_draws);
    return t;
}

} // namespace

constexpr half_tables halves = make_half_tables();

std::uint32_t jump_ahead(std::uint32_t state, std::uint64_t n) {
    // The step s -> a s + c composed with itself by squaring.
    std::uint32_t a = rand_multiplier;
    std::uint32_t c = rand_increment;
    for (; n != 0; n >>= 1) {
        if ((n & 1u) != 0) {
            state = a * state + c;
        }
        // Needs the old a, so it precedes the squaring: two steps add a c + c.
        c = a * c + c;
        a *= a;
    }
    return state;
}

void seed_lanes(draw_lanes& l, std::uint32_t state) {
    l.state = state;
    // The first lane is one draw past the state; place 65535 wraps to 0.
    l.at = static_cast<std::uint16_t>(halves.place[state & 0xffffu] + 1u);
    for (std::size_t d = 0; d < lane_draws; ++d) {
        l.hi[d] = static_cast<std::uint16_t>((jump(state, d + 1) >> 15) & 0xfffeu);
    }
}

} // namespace pecksim
