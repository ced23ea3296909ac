#pragma once

// The one loop of the vector kernels over a batch's mask words; each unit
// gives it the primitives of its instruction set.

#include "engine/jump_tables.hpp"
#include "engine/kernel.hpp"
#include "engine/kernels/generic/kernel_isa.hpp"

namespace pecksim::PECKSIM_KERNEL_ISA {
namespace {

// What a unit's Isa type holds, all static and inlined:
// - chains: the lanes in registers with the loop's constants, from
//   load(lanes) and back with store(lanes, chains), which leaves the lanes of
//   the draws after the batch;
// - step_words: the mask words the chains hold, and advance(chains, place),
//   which jumps them that many words on, reading the carries from `place`;
// - codes: the code bytes of word j of those, code_bytes(chains, j);
// - pattern, from prepare(byte_pattern): a first character as the unit's
//   compares want it;
// - counted_bits(codes) and first_bits<Kind>(codes, pattern, counted), the
//   word's masks (counted is the word's counted mask, for a unit whose
//   compares find codes that do not count);
// - fills_registers, optional: true when the chains leave no registers for a
//   loop around this one.
template <class Isa> struct lane_loop {
    static constexpr bool fills_registers = requires { requires Isa::fills_registers; };

    template <byte_pattern::kind_t Kind, bool Both = false,
              byte_pattern::kind_t Kind2 = byte_pattern::one>
    [[gnu::always_inline]] static void run_lanes(draw_lanes& l, const byte_pattern& p,
                                                 batch_masks& out, const byte_pattern* p2 = nullptr,
                                                 batch_masks* also = nullptr) {
        auto chains = Isa::load(l);
        const auto pattern = Isa::prepare(p);
        const auto pattern2 = Isa::prepare(Both ? *p2 : p);
        unsigned at = l.at;
        // Unrolled, so that the words' table places and mask slots are constants.
#pragma GCC unroll 4
        for (std::size_t w = 0; w < batch_words; w += Isa::step_words) {
#pragma GCC unroll 2
            for (std::size_t j = 0; j < Isa::step_words; ++j) {
                const auto y = Isa::code_bytes(chains, j);
                const std::uint64_t counted = Isa::counted_bits(y);
                out.counted[w + j] = counted;
                if constexpr (Kind == byte_pattern::none) {
                    out.first[w + j] = 0;
                } else {
                    out.first[w + j] = Isa::template first_bits<Kind>(y, pattern, counted);
                }
                if constexpr (Both) {
                    also->first[w + j] = Isa::template first_bits<Kind2>(y, pattern2, counted);
                }
            }
            Isa::advance(chains, at);
            at = (at + Isa::step_words * lane_draws) & 0xffffu;
        }
        Isa::store(l, chains);
        l.at = static_cast<std::uint16_t>(at);
        l.state = jump(l.state, batch_draws);
    }
};

} // namespace
} // namespace pecksim::PECKSIM_KERNEL_ISA
