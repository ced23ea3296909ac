#include "simulation/batch.hpp"

#include <bit>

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

std::uint32_t code_of(std::uint32_t state) {
    return ((state >> 16) & 0x7fffu) % static_cast<std::uint32_t>(peck_codes);
}

} // namespace

typist::typist(words& prayer, classify_fn kernel)
    : prayer(prayer), kernel(kernel), len(static_cast<std::uint16_t>(prayer.Length())),
      modulus(len + 1), inverse((std::uint64_t{1} << 32) / modulus + 1), want{}, alt{},
      state(rand_state()), phase(static_cast<std::uint16_t>(prayer.wrdlngth)),
      pecks0(prayer.pecks), latest{state, phase, 0, 0}, earlier{state, phase, 0, 0} {
    for (std::uint32_t i = 0; i < len; ++i) {
        want[i] = static_cast<unsigned char>(prayer.goldword[i]);
        alt[i] = other_case(want[i]);
    }
    if (len > 0 && is_counted_code(want[0])) {
        want0 = want[0];
        alt0 = alt[0];
    }
    // The block already begun may be the one that matches.
    if ((phase > 0 || len == 0) && PrefixMatches()) {
        match_at = Verify(state, phase);
    }
}

bool typist::PrefixMatches() const {
    for (std::uint32_t i = 0; i < phase; ++i) {
        if (!Accepts(i, static_cast<unsigned char>(prayer.word[i]))) {
            return false;
        }
    }
    return true;
}

// Steps on from a block whose first `pos` characters match: the number of draws
// up to the comparison that finds the match, or 0 at the first wrong peck.
std::uint64_t typist::Verify(std::uint32_t s, std::uint32_t pos) const {
    for (std::uint64_t n = 1;; ++n) {
        s = s * rand_multiplier + rand_increment;
        auto code = code_of(s);
        if (code < first_counted) {
            continue;
        }
        if (pos == len) {
            return n;
        }
        if (!Accepts(pos, code)) {
            return 0;
        }
        ++pos;
    }
}

// Candidates are pecks of the target's first character; one is a block start
// when its rank among the counted pecks brings the phase to a multiple of L + 1.
// Returns the draws from the batch start to the end of a match, or 0.
std::uint64_t typist::Scan(std::uint64_t counted_mask, std::uint64_t first_mask,
                           std::size_t offset) const {
    for (auto f = first_mask; f != 0; f &= f - 1) {
        auto bit = static_cast<unsigned>(std::countr_zero(f));
        auto rank = static_cast<std::uint32_t>(
            std::popcount(counted_mask & ((std::uint64_t{1} << bit) - 1)));
        auto x = phase + rank;
        if (x != Quotient(x) * modulus) {
            continue;
        }
        auto after = offset + bit + 1;
        auto n = Verify(jump(state, after), 1);
        if (n != 0) {
            return after + n;
        }
    }
    return 0;
}

void typist::Account(std::uint64_t counted_mask, std::size_t offset) {
    auto c = static_cast<std::uint32_t>(std::popcount(counted_mask));
    auto x = phase + c;
    auto k = Quotient(x);
    if (k != 0) {
        mark m{jump(state, offset), phase, drawn + offset, counted};
        earlier = k >= 2 ? m : latest;
        latest = m;
    }
    phase = x - k * modulus;
    counted += c;
}

bool typist::Step() {
    std::uint64_t n = batch_draws;
    if (match_at != 0 && match_at - drawn < n) {
        n = match_at - drawn;
    }
    batch_masks m;
    kernel(state, want0, alt0, m);
    for (std::size_t w = 0; w < batch_words && w * mask_bits < n; ++w) {
        auto offset = w * mask_bits;
        auto cnt = m.counted[w];
        auto first = m.first[w] & cnt;
        if (first != 0 && match_at == 0) {
            auto hit = Scan(cnt, first, offset);
            if (hit != 0) {
                match_at = drawn + hit;
                n = hit < n ? hit : n;
            }
        }
        if (n - offset < mask_bits) {
            cnt &= (std::uint64_t{1} << (n - offset)) - 1;
        }
        Account(cnt, offset);
    }
    state = jump(state, n);
    drawn += n;
    return drawn == match_at;
}

// Mirrors Chk4Wrd for a peck whose comparison, if any, is known to miss unless
// it is the one that matched.
void typist::Place(bool matched) {
    auto& w = prayer;
    if (static_cast<std::uint32_t>(w.wrdlngth) != len) {
        w.word[w.wrdlngth] = static_cast<char>(w.ch);
        ++w.wrdlngth;
        return;
    }
    w.word[len] = '\0';
    if (matched) {
        w.match = 1;
    } else {
        w.wrdlngth = 0;
    }
}

// Replays from the start of the block before the current one (or from the
// start): that rewrites every scrap position the draws so far have touched.
void typist::Settle() {
    set_rand_state(earlier.state);
    prayer.pecks = pecks0 + static_cast<std::uint32_t>(earlier.counted);
    prayer.wrdlngth = static_cast<std::int16_t>(earlier.phase);
    for (auto i = earlier.drawn; i < drawn; ++i) {
        if (prayer.GetPeck() != 0) {
            Place(i + 1 == match_at);
        }
    }
    prayer.wraps += static_cast<std::uint32_t>((std::uint64_t{pecks0} + counted) >> 32);
}

} // namespace pecksim
