#include "engine/engine.hpp"

#include <cstring>

namespace pecksim {

namespace {

bool accepts(const batch_engine& e, std::size_t pos, int code) {
    return code == e.want[pos] || code == e.alt[pos];
}

bool prefix_matches(const batch_engine& e, const words& w) {
    for (std::uint32_t i = 0; i < e.phase; ++i) {
        if (!accepts(e, i, static_cast<unsigned char>(w.word[i]))) {
            return false;
        }
    }
    return true;
}

void set_phase_sums(batch_engine& e) {
    std::uint64_t every = 0; // a block start every L + 1 pecks from the first
    for (std::uint32_t j = 0; j < mask_bits; j += e.modulus) {
        every |= std::uint64_t{1} << j;
    }
    std::uint32_t over = 0;
    std::uint32_t blocks = 0;
    for (std::size_t x = 0; x < phase_sums; ++x) {
        auto to_start = over == 0 ? 0 : e.modulus - over;
        e.starts_at[x] = to_start < mask_bits ? every << to_start : 0;
        e.phase_at[x] = static_cast<std::uint16_t>(over);
        e.blocks_at[x] = static_cast<std::uint16_t>(blocks);
        if (++over == e.modulus) {
            over = 0;
            ++blocks;
        }
    }
}

void set_target(batch_engine& e, std::string_view target) {
    e.len = static_cast<std::uint32_t>(target.size() < text_size ? target.size() : text_size - 1);
    e.modulus = e.len + 1;
    e.inverse = (std::uint64_t{1} << 32) / e.modulus + 1;
    set_phase_sums(e);
    for (std::uint32_t i = 0; i < e.len; ++i) {
        e.want[i] = static_cast<unsigned char>(target[i]);
        e.alt[i] = static_cast<std::uint16_t>(other_case(e.want[i]));
    }
    e.none = make_first_char(no_code, no_code);
    e.first = e.none;
    e.second = e.none;
    if (e.len > 0 && is_counted(e.want[0])) {
        e.first = make_first_char(e.want[0], e.alt[0]);
    }
    if (e.len > 1 && is_counted(e.want[1])) {
        e.second = make_first_char(e.want[1], e.alt[1]);
    }
}

void set_start(batch_engine& e, std::uint32_t state, std::uint32_t phase) {
    e.state = state;
    e.phase = phase;
    e.latest = e.earlier = replay_mark{e.state, e.phase, 0, 0};
    seed_lanes(e.lanes, e.state);
}

batch_engine engine_for(const words& w) {
    batch_engine e{};
    set_target(e, {w.goldword, static_cast<std::size_t>(w.target_length())});
    set_start(e, rand_state(), static_cast<std::uint32_t>(w.wrdlngth));
    // The block already begun may be the one that matches.
    if ((e.phase > 0 || e.len == 0) && prefix_matches(e, w)) {
        e.match_at = verify(e, e.state, e.phase);
    }
    return e;
}

} // namespace

batch_engine make_engine(std::string_view target, std::uint32_t state) {
    batch_engine e{};
    set_target(e, target);
    set_start(e, state, 0);
    if (e.len == 0) {
        e.match_at = verify(e, e.state, 0);
    }
    return e;
}

// Seldom called, so kept out of line, away from the batch step's registers.
std::uint64_t verify(const batch_engine& e, std::uint32_t state, std::uint32_t pos) {
    for (std::uint64_t n = 1;; ++n) {
        state = next_state(state);
        auto code = code_of(state);
        if (!is_counted(code)) {
            continue;
        }
        if (pos == e.len) {
            return n;
        }
        if (!accepts(e, pos, code)) {
            return 0;
        }
        ++pos;
    }
}

batch_stepper::batch_stepper(words& typist, const kernel& k)
    : typist(typist), kind(k), step(k.step), pecks0(typist.pecks), e(engine_for(typist)) {}

// Replays from the start of the batch that holds the comparison before the
// latest one (or from the start), through the object's own GetPeck and
// Chk4Wrd: that rewrites every scrap position the draws so far have touched,
// and the reference itself finds the match the batches found.
void batch_stepper::settle() {
    set_rand_state(e.earlier.state);
    auto upto = std::uint64_t{pecks0} + e.earlier.counted;
    typist.pecks = static_cast<std::uint32_t>(upto);
    typist.wraps += static_cast<std::uint32_t>(upto >> 32); // GetPeck counts the replay's own
    typist.wrdlngth = static_cast<std::int16_t>(e.earlier.phase);
    if (e.earlier.drawn != 0 && e.earlier.phase != 0) {
        // The block the replay enters began in draws never written back, and
        // the batches found that it misses: its comparison must miss too.
        typist.word[0] = '\0';
    }
    for (auto i = e.earlier.drawn; i < e.drawn; ++i) {
        if (typist.GetPeck() != 0 && typist.Chk4Wrd() > 0) {
            break;
        }
    }
}

first_char make_first_char(std::uint16_t want, std::uint16_t alt) {
    auto doubled = [](std::uint16_t c) {
        return static_cast<std::uint8_t>(is_counted(c) ? 2 * c : 0xff);
    };
    auto w = doubled(want);
    auto a = doubled(alt);
    auto diff = static_cast<std::uint8_t>(w ^ a);
    first_char f{want, alt, {byte_pattern::two, 0, w, a}};
    if (w == 0xff && a == 0xff) {
        f.pattern = {byte_pattern::none, 0, 0xff, 0xff};
    } else if (diff == 0 || diff == 0x40) {
        f.pattern = {byte_pattern::one, diff, static_cast<std::uint8_t>(w | diff), 0xff};
    }
    return f;
}

} // namespace pecksim
