#pragma once

#include <cstddef>
#include <cstdint>

namespace pecksim::platform {

// The cores this process may run on: its affinity mask, so that `taskset` and
// container limits are honoured. At least 1.
unsigned usable_cores();

// Under a limit on the address space (`ulimit -v`) what each thread reserves
// for itself, a malloc arena of 64 MiB and a stack the size of `ulimit -s`,
// would count against it and decide whether a run fits. There the threads
// share one arena and take stacks of at most thread_stack_under_limit. To be
// called once, before any thread starts.
void share_reservations_under_limit();

inline constexpr std::size_t thread_stack_under_limit = std::size_t{2} << 20;

// The threads for a long piece of work: one a usable core, but under a limit
// on the address space no more than keep their stacks within a sixteenth of it.
unsigned work_threads();
// The same for a given core count, stack size and limit (0 for none).
unsigned work_threads(unsigned cores, std::size_t stack, std::uint64_t limit);

} // namespace pecksim::platform
