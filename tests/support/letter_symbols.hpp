#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/text_index.hpp"

namespace pecksim::analysis {

// A text as the index reads it, symbol by symbol.
inline std::vector<std::uint8_t> symbols(const std::string& letters) {
    std::vector<std::uint8_t> s;
    for (char c : letters) {
        s.push_back(letter_symbol(static_cast<unsigned char>(c)));
    }
    return s;
}

} // namespace pecksim::analysis
