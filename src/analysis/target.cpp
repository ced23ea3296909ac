/*
 * Brings a target into the form the comparison works on. The text is first cut to text_size - 1
 * characters, and both the folded copy and the unproducible index come from that cut text, so
 * their positions agree.
 */
#include "analysis/target.hpp"

#include <algorithm>

#include "simulation/peckers.hpp"
#include "simulation/words.hpp"

namespace pecksim::analysis {

compared_target compared_as_pecksim(std::string_view given) {
    compared_target t;
    t.text = std::string(given.substr(0, text_size - 1));
    t.folded = folded(t.text);
    t.unproducible_at = first_unproducible(t.text);
    // Asked of the whole text as given, so a blank past the cut still counts.
    t.holds_blank = holds_blank(given);
    return t;
}

bool holds_blank(std::string_view text) {
    return std::any_of(text.begin(), text.end(), is_blank);
}

std::string folded(std::string_view text) {
    std::string out(text);
    for (auto& c : out) {
        c = static_cast<char>(compared_case(static_cast<unsigned char>(c)));
    }
    return out;
}

int first_unproducible(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!is_counted(static_cast<unsigned char>(text[i]))) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

} // namespace pecksim::analysis
