#pragma once

// Read by the kernels and by the pecking threads' portable code alike;
// internal to each unit, as jump() is, so that a vector unit's copy never
// stands in for the portable one.

#include <cstddef>

#include "engine/kernel.hpp"

namespace pecksim {
namespace {

// The last first character before draw `q` of the batch (a bit number, up
// to the batch's end).
inline std::size_t first_before(const batch_masks& m, std::size_t q) {
    for (std::size_t w = batch_words; w-- > 0;) {
        if (w * mask_bits >= q) {
            continue;
        }
        auto f = m.first[w] & m.counted[w];
        if (q < (w + 1) * mask_bits) {
            f &= (std::uint64_t{1} << (q % mask_bits)) - 1;
        }
        if (f != 0) {
            return w * mask_bits + mask_bits - 1 - static_cast<unsigned>(__builtin_clzll(f));
        }
    }
    return 0; // not reached: every follower has a first character before it
}

} // namespace
} // namespace pecksim
