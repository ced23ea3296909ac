#pragma once

// A target as pecksim compares it, which every answer of pecksim-odds starts
// from: the one- and many-target analyses, their reports and the checks of
// their input.

#include <cstdint>
#include <string>
#include <string_view>

namespace pecksim::analysis {

struct compared_target {
    std::string text;   // the first 499 characters, as given
    std::string folded; // each character as the comparison folds it
    // The first character that no peck produces, or -1.
    int unproducible_at = -1;
    // The text as given holds a blank: pecksim ends its word there, so never
    // pecks for it.
    bool holds_blank = false;

    std::size_t length() const { return text.size(); }
    // L + 1: a block takes L pecks, and the one after them compares it.
    std::uint64_t block_pecks() const { return std::uint64_t{text.size()} + 1; }
    bool producible() const { return unproducible_at < 0; }
};

compared_target compared_as_pecksim(std::string_view given);

// pecksim ends a typed word at any of these.
bool holds_blank(std::string_view text);

// Each character as the comparison folds it: the one case of a letter.
std::string folded(std::string_view text);

// The first character no peck produces, or -1.
int first_unproducible(std::string_view text);

} // namespace pecksim::analysis
