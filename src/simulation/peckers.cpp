/*
 * Zeroes a typist's counters and reseeds the generator all typists share.
 */
#include "simulation/peckers.hpp"

namespace pecksim {

peckers::peckers(std::int32_t now) : pecks(0), ch(0), factor(0), wraps(0) {
    randomize(now);
}

} // namespace pecksim
