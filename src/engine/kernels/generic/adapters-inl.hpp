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
    // The loop for patterns of fixed kinds (with_kinds_fixed).
    template <byte_pattern::kind_t Kind, bool Both, byte_pattern::kind_t Kind2 = byte_pattern::one>
    [[gnu::always_inline]] static void lanes_for(draw_lanes& l, const byte_pattern& p,
                                                 batch_masks& out, const byte_pattern* p2,
                                                 batch_masks* also) {
        Lanes::template run_lanes<Kind, Both, Kind2>(l, p, out, p2, also);
    }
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

// Calls use(both), where both(lanes, masks, also) classifies the batch the
// lanes hold for the two characters as classify_both does, with the patterns'
// kinds fixed: a loop of batches inside `use` picks no loop in each.
template <class Classifier, class Use>
[[gnu::always_inline]] inline void with_kinds_fixed(const first_char& first,
                                                    const first_char& second, Use&& use) {
    if constexpr (requires(draw_lanes & l, batch_masks & m, const byte_pattern& p) {
                      Classifier::template lanes_for<byte_pattern::one, true>(l, p, m, &p, &m);
                  }) {
        auto pick = [&]<byte_pattern::kind_t Kind>() {
            const auto* p2 = &second.pattern;
            if (second.pattern.kind == byte_pattern::two) {
                use([&, p2](draw_lanes& l, batch_masks& m, batch_masks& also) {
                    Classifier::template lanes_for<Kind, true, byte_pattern::two>(l, first.pattern,
                                                                                  m, p2, &also);
                });
            } else {
                use([&, p2](draw_lanes& l, batch_masks& m, batch_masks& also) {
                    Classifier::template lanes_for<Kind, true, byte_pattern::one>(l, first.pattern,
                                                                                  m, p2, &also);
                });
            }
        };
        switch (first.pattern.kind) {
        case byte_pattern::none:
            pick.template operator()<byte_pattern::none>();
            break;
        case byte_pattern::one:
            pick.template operator()<byte_pattern::one>();
            break;
        default:
            pick.template operator()<byte_pattern::two>();
            break;
        }
    } else {
        use([&](draw_lanes& l, batch_masks& m, batch_masks& also) {
            classify_both<Classifier>(l, first, second, m, also);
        });
    }
}

} // namespace
} // namespace pecksim::PECKSIM_KERNEL_ISA
