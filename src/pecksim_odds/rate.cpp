#include "pecksim_odds/rate.hpp"

#include <chrono>
#include <cstdint>
#include <string>

#include "pecking/split_typist.hpp"
#include "platform/crew.hpp"
#include "simulation/words.hpp"

namespace pecksim::odds {

namespace {
// Starting a run costs what thousands of draws take: below 65,536 draws
// a run, on average, that shows in the rate.
constexpr std::uint64_t short_run_draws = std::uint64_t{1} << 16;
} // namespace

measured_rate pecking_rate(std::string_view target, double seconds) {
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
    std::uint64_t runs = 0;
    // A short target matches within the time: then the next seed's run goes on.
    for (std::int32_t seed = 0; !time_is_up(); ++seed) {
        words w{seed};
        w.set_target(text.c_str());
        typist.peck(w, time_is_up);
        drawn += typist.draws();
        ++runs;
    }
    measured_rate r;
    r.draws_per_second =
        static_cast<double>(drawn) / std::chrono::duration<double>(clock::now() - start).count();
    // A target whose match is due within the lead is pecked alone there; a
    // run now and then outlasts the lead and calls the crew in.
    words probe{0};
    probe.set_target(text.c_str());
    r.alone = crew.size() > 0 && lead_for(batch_stepper{probe}.engine()) != 0;
    r.short_runs = runs > 1 && drawn / runs < short_run_draws;
    return r;
}

std::string why_slower(const measured_rate& r) {
    std::string why;
    if (r.alone) {
        why += "  (one thread's rate: pecksim pecks a target this short alone, its match\n"
               "  due before more threads would help";
    }
    if (r.short_runs) {
        why += why.empty() ? "  (" : ";\n  ";
        why += "its runs end so soon that starting each takes much of the time";
    }
    return why.empty() ? why : why + ")\n";
}

} // namespace pecksim::odds
