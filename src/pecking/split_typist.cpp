#include "pecking/split_typist.hpp"

namespace pecksim {

std::uint32_t lead_for(const batch_engine& e) {
    // A block of L letters matches with odds (2/95)^L and takes L + 1 counted
    // pecks, about 4/3 draws each; eight times the mean leaves a tail of e^-8.
    double draws = 8.0 * (e.len + 1) * 4.0 / 3.0;
    for (std::uint32_t i = 0; i < e.len && draws <= 0x1p23; ++i) {
        draws *= 95.0 / 2.0;
    }
    if (draws > 0x1p23) {
        // A match is unlikely before the crew's first segments come back, and
        // every draw made alone is made at a fraction of the crew's rate.
        return 0;
    }
    constexpr double least = 0x1p20 / batch_draws;
    auto batches = draws / batch_draws;
    return static_cast<std::uint32_t>(batches < least ? least : batches);
}

} // namespace pecksim
