// The program with its clock held still at PECKSIM_TEST_CLOCK, so a run is
// deterministic: the seed and every reported time follow from that one value.
#include <cstdint>
#include <cstdlib>

#include "console/driver.hpp"
#include "platform/console.hpp"

namespace {
struct fixed_clock_console : pecksim::platform::console {
    std::int32_t now = 0;
    std::int32_t time() const { return now; }
};
} // namespace

int main() {
    fixed_clock_console con;
    if (const char* at = std::getenv("PECKSIM_TEST_CLOCK")) {
        con.now = static_cast<std::int32_t>(std::strtoll(at, nullptr, 10));
    }
    return pecksim::run(con);
}
