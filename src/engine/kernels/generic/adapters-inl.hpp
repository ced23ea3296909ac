#pragma once

// How the batch step calls a kernel's classifier: the adapters that pick a
// vector kernel's loop, and the masks of two characters from one pass.

#include "engine/jump_tables.hpp"
#include "engine/kernel.hpp"
#include "engine/kernels/generic/kernel_isa.hpp"

namespace pecksim::PECKSIM_KERNEL_ISA {
namespace {

// A vector kernel has one loop per pattern of the first character (Kind):
// Lanes::run_lanes<Kind, Both, Kind2>(lanes, pattern, masks, pattern2, also)
// fills the masks of the batch the lanes hold and moves the lanes on to the
// next one; with `Both`, the same code bytes are also held against a second
// pattern, of kind `Kind2`, into `also.first`. This picks the loop, so that
// the loop itself tests nothing.
template <class Lanes> struct pattern_classifier {
    using lanes = Lanes;
    // The lanes take up the registers a loop of several batches would need.
    static constexpr bool fills_registers = requires { requires Lanes::fills_registers; };
    // Batches the step classifies at a time, the lanes kept in registers.
    static constexpr std::uint32_t group = Lanes::group;
    // The loop for patterns of fixed kinds (with_kind_fixed, with_kinds_fixed),
    // over `batches` batches into out[0] and on.
    template <byte_pattern::kind_t Kind, bool Both = false,
              byte_pattern::kind_t Kind2 = byte_pattern::one>
    [[gnu::always_inline]] static void
    lanes_for(draw_lanes& l, const byte_pattern& p, batch_masks* out, std::uint32_t batches,
              const byte_pattern* p2 = nullptr, batch_masks* also = nullptr) {
        Lanes::template run_batches<Kind, Both, Kind2>(l, p, out, batches, p2, also);
    }
    [[gnu::always_inline]] static void classify(draw_lanes& l, const first_char& f,
                                                batch_masks& out) {
        switch (f.pattern.kind) {
        case byte_pattern::none:
            Lanes::template run_lanes<byte_pattern::none>(l, f.pattern, out);
            break;
        case byte_pattern::one:
            Lanes::template run_lanes<byte_pattern::one>(l, f.pattern, out);
            break;
        default: // byte_pattern::two, so that every path fills the masks
            Lanes::template run_lanes<byte_pattern::two>(l, f.pattern, out);
            break;
        }
    }
};

// A kernel whose lanes can also look for a second character in the same pass
// (Lanes::run_lanes<Kind, true, Kind2>): `also.first` gets its masks. The second
// pattern is of kind one or two: nothing to look for is one whose byte no
// draw gives.
template <class Lanes> struct paired_pattern_classifier : pattern_classifier<Lanes> {
    template <byte_pattern::kind_t Kind>
    [[gnu::always_inline]] static void with_second(draw_lanes& l, const byte_pattern& p,
                                                   const byte_pattern& p2, batch_masks& out,
                                                   batch_masks& also) {
        if (p2.kind == byte_pattern::two) {
            Lanes::template run_lanes<Kind, true, byte_pattern::two>(l, p, out, &p2, &also);
        } else {
            Lanes::template run_lanes<Kind, true, byte_pattern::one>(l, p, out, &p2, &also);
        }
    }
    [[gnu::always_inline]] static void classify_both(draw_lanes& l, const first_char& f,
                                                     const first_char& second, batch_masks& out,
                                                     batch_masks& also) {
        switch (f.pattern.kind) {
        case byte_pattern::none:
            with_second<byte_pattern::none>(l, f.pattern, second.pattern, out, also);
            break;
        case byte_pattern::one:
            with_second<byte_pattern::one>(l, f.pattern, second.pattern, out, also);
            break;
        default:
            with_second<byte_pattern::two>(l, f.pattern, second.pattern, out, also);
            break;
        }
    }
};

// The masks of both characters: in one pass where the classifier can, else in two.
template <class Classifier>
[[gnu::always_inline]] inline void classify_both(draw_lanes& l, const first_char& first,
                                                 const first_char& second, batch_masks& m,
                                                 batch_masks& also) {
    if constexpr (requires { Classifier::classify_both(l, first, second, m, also); }) {
        Classifier::classify_both(l, first, second, m, also);
    } else {
        auto again = l;
        Classifier::classify(l, first, m);
        Classifier::classify(again, second, also);
    }
}

// A classifier that fills the masks of both characters in one pass.
template <class Classifier>
concept pairs_characters = requires(draw_lanes& l, const first_char& f, batch_masks& m) {
    Classifier::classify_both(l, f, f, m, m);
};

// A classifier with a loop for each kind of pattern (pattern_classifier),
// whose lanes leave registers for a loop around it.
template <class Classifier>
concept has_fixed_loops = !Classifier::fills_registers &&
                          requires(draw_lanes & l, batch_masks* m, const byte_pattern& p) {
    Classifier::template lanes_for<byte_pattern::one>(l, p, m, 1);
};

// Batches the step classifies at a time (pattern_classifier::group), 1 for
// a classifier of one batch at a time.
template <class Classifier> constexpr std::uint32_t group_of() {
    if constexpr (has_fixed_loops<Classifier>) {
        return Classifier::group;
    } else {
        return 1;
    }
}

// Calls pick<Kind>() for the kind of pattern `p`, and returns what it returns.
template <class Pick>
[[gnu::always_inline]] inline auto by_kind(const byte_pattern& p, Pick&& pick) {
    switch (p.kind) {
    case byte_pattern::none:
        return pick.template operator()<byte_pattern::none>();
    case byte_pattern::one:
        return pick.template operator()<byte_pattern::one>();
    default:
        return pick.template operator()<byte_pattern::two>();
    }
}

// Returns use(some), where some(lanes, masks, n) classifies the n batches
// the lanes hold next into masks[0] and on, as Classifier::classify does,
// with the pattern's kind fixed: a loop of batches inside `use` then picks no
// loop in each.
template <class Classifier, class Use>
[[gnu::always_inline]] inline auto with_kind_fixed(const first_char& first, Use&& use) {
    if constexpr (has_fixed_loops<Classifier>) {
        return by_kind(first.pattern, [&]<byte_pattern::kind_t Kind>() {
            return use([&](draw_lanes& l, batch_masks* m, std::uint32_t n) {
                Classifier::template lanes_for<Kind>(l, first.pattern, m, n);
            });
        });
    } else {
        return use([&](draw_lanes& l, batch_masks* m, std::uint32_t n) {
            for (std::uint32_t b = 0; b < n; ++b) {
                Classifier::classify(l, first, m[b]);
            }
        });
    }
}

// Returns use(both), where both(lanes, masks, also, n) classifies the n
// batches the lanes hold next for the two characters as classify_both does,
// into masks[0] and also[0] and on, the kinds fixed.
template <class Classifier, class Use>
[[gnu::always_inline]] inline auto with_kinds_fixed(const first_char& first,
                                                    const first_char& second, Use&& use) {
    if constexpr (has_fixed_loops<Classifier>) {
        return by_kind(first.pattern, [&]<byte_pattern::kind_t Kind>() {
            const auto* p2 = &second.pattern;
            if (second.pattern.kind == byte_pattern::two) {
                return use([&, p2](draw_lanes& l, batch_masks* m, batch_masks* also,
                                   std::uint32_t n) {
                    Classifier::template lanes_for<Kind, true, byte_pattern::two>(l, first.pattern,
                                                                                  m, n, p2, also);
                });
            }
            return use([&, p2](draw_lanes& l, batch_masks* m, batch_masks* also, std::uint32_t n) {
                Classifier::template lanes_for<Kind, true, byte_pattern::one>(l, first.pattern, m,
                                                                              n, p2, also);
            });
        });
    } else {
        return use([&](draw_lanes& l, batch_masks* m, batch_masks* also, std::uint32_t n) {
            for (std::uint32_t b = 0; b < n; ++b) {
                classify_both<Classifier>(l, first, second, m[b], also[b]);
            }
        });
    }
}

} // namespace
} // namespace pecksim::PECKSIM_KERNEL_ISA
