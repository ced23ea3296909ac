#pragma once

// The one loop of the vector kernels over a batch's mask words; each unit
// gives it the primitives of its instruction set.

#include <concepts>
#include <cstdint>

#include "engine/jump_tables.hpp"
#include "engine/kernel.hpp"
#include "engine/kernels/generic/kernel_isa.hpp"

namespace pecksim::PECKSIM_KERNEL_ISA {
namespace {

// What a unit's Isa type gives the loop, all static and inlined:
// - chains: a word's lanes in registers with the loop's constants, from
//   load(lanes), and back with store(lanes, chains);
// - advance(chains, place), which jumps them a word on, reading the carries
//   from `place`, and next_batch(chains, place), which ends a batch that
//   began at `place`: the chains then hold the next batch's first word;
// - codes: the word's code bytes, code_bytes(chains), or where a jump of
//   the chains spans `step_words` words, code_bytes_at<S>(chains) for the
//   S-th word of the jump, advance(chains, place) coming after the last;
// - pattern, from prepare(byte_pattern): a first character as the unit's
//   compares want it;
// - counted_bits(codes) and first_bits<Kind>(codes, pattern, counted), the
//   word's masks (counted is the word's counted mask, for a unit whose
//   compares find codes that do not count).
// Optional: fills_registers, true when the chains leave no registers for a
// loop around this one; group, how many batches the batch step classifies at
// a time, the lanes kept in registers (1 where that is no faster); and
// steps_groups, true when the step passes groups of batches in one loop
// (group_step-inl.hpp), where the unit's Select deposits bits by rank.
template <class Isa>
concept lane_isa = requires(const draw_lanes& from, draw_lanes& to, typename Isa::chains& c,
                            const typename Isa::codes& y, const typename Isa::pattern& p,
                            const byte_pattern& b, unsigned place, std::uint64_t counted) {
    { Isa::load(from) } -> std::same_as<typename Isa::chains>;
    Isa::store(to, c);
    Isa::advance(c, place);
    Isa::next_batch(c, place);
    { Isa::prepare(b) } -> std::same_as<typename Isa::pattern>;
    { Isa::counted_bits(y) } -> std::same_as<std::uint64_t>;
    { Isa::template first_bits<byte_pattern::one>(y, p, counted) } -> std::same_as<std::uint64_t>;
    { Isa::template first_bits<byte_pattern::two>(y, p, counted) } -> std::same_as<std::uint64_t>;
}
&&(
    requires(const typename Isa::chains& c) {
        { Isa::code_bytes(c) } -> std::same_as<typename Isa::codes>;
    } ||
    requires(const typename Isa::chains& c) {
        { Isa::template code_bytes_at<0>(c) } -> std::same_as<typename Isa::codes>;
        Isa::step_words;
    });

// Jumps each of the chains of a unit that keeps them as c.g[], from
// Isa::chain_count vectors of Isa::lanes lanes, with the multiplier c.mul and
// Isa::next(chain, mul, carries): the chains one by one, each a constant, so
// that the carries are read at constant offsets from one place.
template <class Isa, std::size_t V = 0>
[[gnu::always_inline]] inline void jump_each(typename Isa::chains& c, const std::uint16_t* carry) {
    if constexpr (V < Isa::chain_count) {
        c.g[V] = Isa::next(c.g[V], c.mul, carry + V * Isa::lanes);
        jump_each<Isa, V + 1>(c, carry);
    }
}

template <lane_isa Isa> struct lane_loop {
    static constexpr bool fills_registers = requires { requires Isa::fills_registers; };
    static constexpr bool steps_groups = requires { requires Isa::steps_groups; };
    static constexpr std::uint32_t group = [] {
        if constexpr (requires { Isa::group; }) {
            return Isa::group;
        } else {
            return 1u;
        }
    }();

    // Words of a batch each jump of the chains spans.
    static constexpr std::size_t step_words = [] {
        if constexpr (requires { Isa::step_words; }) {
            return Isa::step_words;
        } else {
            return std::size_t{1};
        }
    }();
    static_assert(batch_words % step_words == 0);

    template <std::size_t S>
    [[gnu::always_inline]] static typename Isa::codes codes_at(const typename Isa::chains& c) {
        if constexpr (requires { Isa::step_words; }) {
            return Isa::template code_bytes_at<S>(c);
        } else {
            return Isa::code_bytes(c);
        }
    }

    // fn(w, codes) for each word w of the batch whose first lane is at
    // `place`, the chains jumped on past it. Each word is a constant, so that
    // its registers, table places and mask slots are.
    template <std::size_t W = 0, class Fn>
    [[gnu::always_inline]] static void each_word(typename Isa::chains& c, unsigned place, Fn& fn) {
        if constexpr (W < batch_words) {
            fn(W, codes_at<W % step_words>(c));
            if constexpr ((W + 1) % step_words == 0) {
                Isa::advance(c, (place + (W + 1 - step_words) * lane_draws) & 0xffffu);
            }
            each_word<W + 1>(c, place, fn);
        }
    }

    // `batches` batches one after another into out[0] and on (with `Both`,
    // also[0] and on), the lanes kept in registers from one to the next.
    template <byte_pattern::kind_t Kind, bool Both = false,
              byte_pattern::kind_t Kind2 = byte_pattern::one>
    [[gnu::always_inline]] static void
    run_batches(draw_lanes& l, const byte_pattern& p, batch_masks* out, std::uint32_t batches,
                const byte_pattern* p2 = nullptr, batch_masks* also = nullptr) {
        auto chains = Isa::load(l);
        const auto pattern = Isa::prepare(p);
        const auto pattern2 = Isa::prepare(Both ? *p2 : p);
        unsigned at = l.at;
        for (std::uint32_t b = 0; b < batches; ++b) {
            if constexpr (step_words == 1) {
                // Unrolled, so that the words' table places and mask slots
                // are constants; a loop, not each_word, so that the steps
                // around it inline it whole (measured: 5 % faster there).
#pragma GCC unroll 4
                for (std::size_t w = 0; w < batch_words; ++w) {
                    masks_into<Kind, Both, Kind2>(Isa::code_bytes(chains), pattern, pattern2,
                                                  out[b], also, b, w);
                    Isa::advance(chains, (at + w * lane_draws) & 0xffffu);
                }
            } else {
                auto word = [&](std::size_t w, const typename Isa::codes& y) {
                    masks_into<Kind, Both, Kind2>(y, pattern, pattern2, out[b], also, b, w);
                };
                each_word(chains, at, word);
            }
            Isa::next_batch(chains, at);
            at = (at + batch_draws) & 0xffffu;
            l.state = jump(l.state, batch_draws);
        }
        Isa::store(l, chains);
        l.at = static_cast<std::uint16_t>(at);
    }

    // Word w of batch b's masks, from its codes.
    template <byte_pattern::kind_t Kind, bool Both, byte_pattern::kind_t Kind2>
    [[gnu::always_inline]] static void
    masks_into(const typename Isa::codes& y, const typename Isa::pattern& pattern,
               const typename Isa::pattern& pattern2, batch_masks& out, batch_masks* also,
               std::uint32_t b, std::size_t w) {
        const std::uint64_t counted = Isa::counted_bits(y);
        out.counted[w] = counted;
        if constexpr (Kind == byte_pattern::none) {
            out.first[w] = 0;
        } else {
            out.first[w] = Isa::template first_bits<Kind>(y, pattern, counted);
        }
        if constexpr (Both) {
            also[b].first[w] = Isa::template first_bits<Kind2>(y, pattern2, counted);
        }
    }

    // Up to `batches` batches one after another, the lanes in registers
    // throughout: each word's masks go to word(w, counted, first, second)
    // (with `Both`, second from the second pattern, else 0) and each batch's
    // end to end(), which returns true to stop after it. The lanes are left
    // past the last batch, all but their state, which the caller keeps.
    template <byte_pattern::kind_t Kind, bool Both, byte_pattern::kind_t Kind2, class Word,
              class End>
    [[gnu::always_inline]] static void run_group(draw_lanes& l, const byte_pattern& p,
                                                 const byte_pattern& p2, std::uint32_t batches,
                                                 Word& word, End& end) {
        auto chains = Isa::load(l);
        const auto pattern = Isa::prepare(p);
        const auto pattern2 = Isa::prepare(p2);
        unsigned at = l.at;
        auto masks = [&](std::size_t w, const typename Isa::codes& y) {
            const std::uint64_t counted = Isa::counted_bits(y);
            std::uint64_t first = 0;
            if constexpr (Kind != byte_pattern::none) {
                first = Isa::template first_bits<Kind>(y, pattern, counted);
            }
            std::uint64_t second = 0;
            if constexpr (Both) {
                second = Isa::template first_bits<Kind2>(y, pattern2, counted);
            }
            word(w, counted, first, second);
        };
        for (std::uint32_t b = 0; b < batches; ++b) {
            each_word(chains, at, masks);
            Isa::next_batch(chains, at);
            at = (at + batch_draws) & 0xffffu;
            if (end()) {
                break;
            }
        }
        Isa::store(l, chains);
        l.at = static_cast<std::uint16_t>(at);
    }

    // The batch the lanes hold, and the lanes moved on to the next one.
    template <byte_pattern::kind_t Kind, bool Both = false,
              byte_pattern::kind_t Kind2 = byte_pattern::one>
    [[gnu::always_inline]] static void run_lanes(draw_lanes& l, const byte_pattern& p,
                                                 batch_masks& out, const byte_pattern* p2 = nullptr,
                                                 batch_masks* also = nullptr) {
        run_batches<Kind, Both, Kind2>(l, p, &out, 1, p2, also);
    }
};

} // namespace
} // namespace pecksim::PECKSIM_KERNEL_ISA
