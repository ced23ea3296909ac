#pragma once

#include <cstdint>

#include "engine/kernel.hpp"

// The two entry points of kernel unit `isa`, which the table calls: the
// table declares them with this, and the unit defines them with
// PECKSIM_DEFINE_KERNEL_ENTRY_POINTS, which declares them with it too.
#define PECKSIM_KERNEL_ENTRY_POINTS(isa)                                                           \
    void classify_##isa(draw_lanes& l, const first_char& f, batch_masks& out);                     \
    bool step_##isa(batch_engine& e, std::uint32_t batches)

#if defined(PECKSIM_KERNEL_AVX2)
namespace pecksim {
// The AVX2 unit's step with its block starts found by pdep, for processors
// where pdep is fast.
bool step_avx2_pdep(batch_engine& e, std::uint32_t batches);
} // namespace pecksim
#endif
