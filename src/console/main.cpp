#include <iostream>

#include "console/driver.hpp"
#include "console/host_like.hpp"
#include "engine/kernel.hpp"
#include "platform/crew.hpp"
#include "platform/host.hpp"

static_assert(pecksim::host_like<pecksim::platform::host>);

int main() {
    // A kernel that cannot be had ends the run before the terminal is touched.
    if (const auto& refusal = pecksim::kernel_refusal(); !refusal.empty()) {
        std::cerr << "pecksim: " << refusal << '\n';
        return 2;
    }
    // The kernel and the threads of the whole run, chosen once.
    const auto& kernel = pecksim::chosen_kernel();
    pecksim::platform::host host;
    pecksim::platform::crew crew{pecksim::platform::pecking_threads()};
    return pecksim::run(host, kernel, crew);
}
