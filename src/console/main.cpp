#include "console/driver.hpp"
#include "console/host_like.hpp"
#include "platform/crew.hpp"
#include "platform/host.hpp"

static_assert(pecksim::host_like<pecksim::platform::host>);

int main() {
    pecksim::platform::host host;
    pecksim::platform::crew crew{pecksim::platform::pecking_threads()};
    return pecksim::run(host, crew);
}
