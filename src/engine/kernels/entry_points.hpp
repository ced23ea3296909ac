#pragma once

#include <cstdint>

#include "engine/kernel.hpp"
#include "engine/kernels/descriptors.hpp"

// The entry points of kernel unit `isa`, which the table calls: the table
// declares them with this, and the unit defines them with
// PECKSIM_DEFINE_KERNEL_ENTRY_POINTS, which declares them with it too. A
// unit whose select is pdep_where_fast has a second step, with pdep.
#define PECKSIM_KERNEL_ENTRY_POINTS(isa)                                                           \
    PECKSIM_KERNEL_ENTRY_POINTS_SELECTING(isa, PECKSIM_ISA_SELECT(isa))
#define PECKSIM_KERNEL_ENTRY_POINTS_SELECTING(isa, select)                                         \
    PECKSIM_KERNEL_ENTRY_POINTS_AS(isa, select)
#define PECKSIM_KERNEL_ENTRY_POINTS_AS(isa, select)                                                \
    void classify_##isa(draw_lanes& l, const first_char& f, batch_masks& out);                     \
    bool step_##isa(batch_engine& e, std::uint32_t batches);                                       \
    PECKSIM_MORE_STEPS_##select(isa)

#define PECKSIM_MORE_STEPS_table(isa)
#define PECKSIM_MORE_STEPS_pdep(isa)
#define PECKSIM_MORE_STEPS_pdep_where_fast(isa)                                                    \
    bool step_##isa##_pdep(batch_engine& e, std::uint32_t batches);

// The step the table takes for `isa`, where the processor's pdep is fast or not.
#define PECKSIM_KERNEL_STEP(isa, pdep_is_fast)                                                     \
    PECKSIM_KERNEL_STEP_SELECTING(isa, PECKSIM_ISA_SELECT(isa), pdep_is_fast)
#define PECKSIM_KERNEL_STEP_SELECTING(isa, select, fast) PECKSIM_KERNEL_STEP_AS(isa, select, fast)
#define PECKSIM_KERNEL_STEP_AS(isa, select, fast) PECKSIM_STEP_OF_##select(isa, fast)
#define PECKSIM_STEP_OF_table(isa, fast) step_##isa
#define PECKSIM_STEP_OF_pdep(isa, fast) step_##isa
#define PECKSIM_STEP_OF_pdep_where_fast(isa, fast) ((fast) ? step_##isa##_pdep : step_##isa)
