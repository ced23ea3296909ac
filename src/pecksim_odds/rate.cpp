#include "pecksim_odds/rate.hpp"

#include <chrono>
#include <cstdint>
#include <string>

#include "pecking/split_typist.hpp"
#include "platform/crew.hpp"
#include "simulation/words.hpp"

namespace pecksim::odds {

double pecking_rate(std::string_view target, double seconds) {
    using clock = std::chrono::steady_clock;
    // An empty target matches at once, so its runs say nothing of the rate.
    const std::string text{target.empty() ? std::string_view{default_target} : target};
    // The crew pecksim would start: it starts what threads it can get, down to
    // none, and then the calling thread pecks alone.
    platform::crew crew{platform::pecking_threads()};
    split_typist<platform::crew> typist{crew};
    const auto start = clock::now();
    const auto until = start + std::chrono::duration<double>(seconds);
    // The clock is read now and then only: a reading costs as much as a batch.
    unsigned calls = 0;
    bool over = false;
    auto time_is_up = [&] {
        if (++calls % 64 == 0) {
            over = clock::now() >= until;
        }
        return over;
    };
    std::uint64_t drawn = 0;
    // A short target matches within the time: then the next seed's run goes on.
    for (std::int32_t seed = 0; !time_is_up(); ++seed) {
        words w{seed};
        w.set_target(text.c_str());
        typist.peck(w, time_is_up);
        drawn += typist.draws();
    }
    return static_cast<double>(drawn) / std::chrono::duration<double>(clock::now() - start).count();
}

} // namespace pecksim::odds
