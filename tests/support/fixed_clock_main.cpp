// The program with its clock held still at PECKSIM_TEST_CLOCK, so a run is
// deterministic: the seed and every reported time follow from that one value.
#include <cstdint>
#include <cstdlib>
#include <iostream>

#include "console/driver.hpp"
#include "console/host_like.hpp"
#include "engine/kernel.hpp"
#include "platform/crew.hpp"
#include "platform/host.hpp"

namespace {
struct fixed_clock_host : pecksim::platform::host {
    std::int32_t now = 0;
    std::int32_t time() const { return now; }
};
static_assert(pecksim::host_like<fixed_clock_host>);
} // namespace

int main() {
    // As the program refuses a kernel that cannot be had, so that no test of
    // a kernel runs another.
    if (const auto& refusal = pecksim::kernel_refusal(); !refusal.empty()) {
        std::cerr << "pecksim: " << refusal << '\n';
        return 2;
    }
    fixed_clock_host host;
    if (const char* at = std::getenv("PECKSIM_TEST_CLOCK")) {
        host.now = static_cast<std::int32_t>(std::strtoll(at, nullptr, 10));
    }
    // Pecking threads as the program has them, so that its matches are held to the same figures.
    pecksim::platform::crew crew{pecksim::platform::pecking_threads()};
    return pecksim::run(host, pecksim::chosen_kernel(), crew);
}
