#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/jump_tables.hpp"

namespace pecksim {

inline constexpr std::size_t mask_bits = 64;
inline constexpr std::size_t batch_words = batch_draws / mask_bits;

// One batch: bit i of word w stands for draw 64 w + i after the given state.
struct batch_masks {
    std::uint64_t counted[batch_words]; // the draw's code is 32 or more
    std::uint64_t first[batch_words];   // the code counts and is one of the two wanted codes
};

// Codes are compared as 16-bit values; this one no draw produces. A kernel
// asked for it leaves the first-character masks empty without computing them.
inline constexpr std::uint16_t no_code = 0xffff;

// How the vector kernels find the wanted codes among doubled codes (even
// bytes): (y | set) == equal finds two codes that differ in bit 5 alone, or
// one code; a code no draw produces becomes the odd 0xff, which is never found.
struct byte_pattern {
    enum kind_t { none, one, two } kind;
    std::uint8_t set;
    std::uint8_t equal;
    std::uint8_t equal2; // the second code, when kind is two
};

// The codes a kernel looks for, worked out once for every batch.
struct first_char {
    std::uint16_t want;
    std::uint16_t alt;
    byte_pattern pattern;
};

first_char make_first_char(std::uint16_t want, std::uint16_t alt);

struct batch_engine;

// Classifies the batch the lanes hold and moves them on to the next one.
using classify_fn = void (*)(draw_lanes& l, const first_char& f, batch_masks& out);
// Up to `batches` batches of the engine, fewer at a match; true when the last
// draw completed a match.
using step_fn = bool (*)(batch_engine& e, std::uint32_t batches);

// One way of classifying draws. Every kernel gives the same masks; they differ
// in the instructions they need.
struct kernel {
    const char* name;
    bool usable; // this processor can run it
    classify_fn classify;
    step_fn step;
};

// Every kernel this build has, the portable one first; worked out once per process.
std::span<const kernel> kernels();

// What a setting of PECKSIM_KERNEL asks for: a kernel of the table by its name.
struct kernel_choice {
    const kernel* chosen = nullptr; // null when refused
    std::string refusal;            // why, in one line, when refused
};
// `setting` is the variable's value, null when it is unset; unset or empty,
// it picks the fastest kernel this processor can run.
kernel_choice choose_kernel(const char* setting);
// Why this process's PECKSIM_KERNEL cannot be had, or empty: the programs
// refuse to start on it.
const std::string& kernel_refusal();
// The kernel the programs run: the one PECKSIM_KERNEL names, else (unset, or
// refused) the fastest this processor can run.
const kernel& chosen_kernel();

} // namespace pecksim
