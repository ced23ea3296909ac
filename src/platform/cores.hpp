#pragma once

namespace pecksim::platform {

// The cores this process may run on: its affinity mask, so that `taskset` and
// container limits are honoured. At least 1.
unsigned usable_cores();

} // namespace pecksim::platform
