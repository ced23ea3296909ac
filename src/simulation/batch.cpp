#include "simulation/batch.hpp"

#include "simulation/batch_step.hpp"

namespace pecksim {

namespace {

// The other case of an ASCII letter; any other code is its own.
std::uint16_t other_case(std::uint16_t c) {
    if (c >= 'a' && c <= 'z') {
        return static_cast<std::uint16_t>(c - 32);
    }
    if (c >= 'A' && c <= 'Z') {
        return static_cast<std::uint16_t>(c + 32);
    }
    return c;
}

bool is_counted_code(std::uint16_t c) {
    return c >= first_counted && c < peck_codes;
}

bool prefix_matches(const batch_engine& e, const words& w) {
    for (std::uint32_t i = 0; i < e.phase; ++i) {
        if (!accepts(e, i, static_cast<unsigned char>(w.word[i]))) {
            return false;
        }
    }
    return true;
}

batch_engine engine_for(const words& w) {
    batch_engine e{};
    e.len = static_cast<std::uint16_t>(w.Length());
    e.modulus = e.len + 1;
    e.inverse = (std::uint64_t{1} << 32) / e.modulus + 1;
    e.starts = static_cast<std::uint32_t>((batch_draws + e.modulus - 1) / e.modulus);
    for (std::uint32_t i = 0; i < e.len; ++i) {
        e.want[i] = static_cast<unsigned char>(w.goldword[i]);
        e.alt[i] = other_case(e.want[i]);
    }
    e.want0 = no_code;
    e.alt0 = no_code;
    if (e.len > 0 && is_counted_code(e.want[0])) {
        e.want0 = e.want[0];
        e.alt0 = e.alt[0];
    }
    e.state = rand_state();
    e.phase = static_cast<std::uint16_t>(w.wrdlngth);
    e.latest = e.earlier = replay_mark{e.state, e.phase, 0, 0};
    seed_lanes(e.lanes, e.state);
    // The block already begun may be the one that matches.
    if ((e.phase > 0 || e.len == 0) && prefix_matches(e, w)) {
        e.match_at = verify(e, e.state, e.phase);
    }
    return e;
}

} // namespace

typist::typist(words& prayer, kernel_kind kind)
    : prayer(prayer), step(step_plain), pecks0(prayer.pecks), e(engine_for(prayer)) {
    switch (kind) {
    case kernel_kind::plain:
        break;
    case kernel_kind::sse2:
#if defined(PECKSIM_HAVE_SSE2_KERNEL)
        step = step_sse2;
#endif
        break;
    case kernel_kind::avx2:
#if defined(PECKSIM_HAVE_AVX2_KERNEL)
        step = step_avx2;
#endif
        break;
    }
}

// Mirrors Chk4Wrd for a peck whose comparison, if any, is known to miss unless
// it is the one that matched.
void typist::Place(bool matched) {
    auto& w = prayer;
    if (static_cast<std::uint32_t>(w.wrdlngth) != e.len) {
        w.word[w.wrdlngth] = static_cast<char>(w.ch);
        ++w.wrdlngth;
        return;
    }
    w.word[e.len] = '\0';
    if (matched) {
        w.match = 1;
    } else {
        w.wrdlngth = 0;
    }
}

// Replays from the start of the batch that holds the comparison before the
// latest one (or from the start): that rewrites every scrap position the
// draws so far have touched.
void typist::Settle() {
    set_rand_state(e.earlier.state);
    prayer.pecks = pecks0 + static_cast<std::uint32_t>(e.earlier.counted);
    prayer.wrdlngth = static_cast<std::int16_t>(e.earlier.phase);
    for (auto i = e.earlier.drawn; i < e.drawn; ++i) {
        if (prayer.GetPeck() != 0) {
            Place(i + 1 == e.match_at);
        }
    }
    prayer.wraps += static_cast<std::uint32_t>((std::uint64_t{pecks0} + e.counted) >> 32);
}

} // namespace pecksim
