#pragma once

// The unit's entry points, on its classifier: included last in its target
// region, so that they are built with the unit's instruction set.

#include "engine/kernels/entry_points.hpp"
#include "engine/kernels/generic/engine_step-inl.hpp"

// A unit with registers wider than 128 bits defines this to clean their upper
// halves on the way out: left dirty, they slow the caller's SSE code for the
// rest of the thread (several times over on Zen 5), and the compiler's own
// cleaning misses a path of the step.
#ifndef PECKSIM_KERNEL_LEAVE
#define PECKSIM_KERNEL_LEAVE()
#endif

// Defines, at namespace scope, the entry points of the unit PECKSIM_KERNEL_ISA
// names on the type Classifier of the unit's own namespace; its descriptor
// says how the step finds set bits by their rank (masks-inl.hpp).
#define PECKSIM_DEFINE_KERNEL_ENTRY_POINTS(Classifier)                                             \
    PECKSIM_DEFINE_KERNEL_ENTRY_POINTS_IN(PECKSIM_KERNEL_ISA, Classifier,                          \
                                          PECKSIM_ISA_SELECT(PECKSIM_KERNEL_ISA))
// Levels between, so that the names are expanded before they are pasted.
#define PECKSIM_DEFINE_KERNEL_ENTRY_POINTS_IN(isa, Classifier, select)                             \
    PECKSIM_DEFINE_KERNEL_ENTRY_POINTS_AS(isa, Classifier, select)
#define PECKSIM_DEFINE_KERNEL_ENTRY_POINTS_AS(isa, Classifier, select)                             \
    namespace pecksim {                                                                            \
    PECKSIM_KERNEL_ENTRY_POINTS(isa);                                                              \
    void classify_##isa(draw_lanes& l, const first_char& f, batch_masks& out) {                    \
        isa::Classifier::classify(l, f, out);                                                      \
        PECKSIM_KERNEL_LEAVE();                                                                    \
    }                                                                                              \
    PECKSIM_DEFINE_STEPS_##select(isa, Classifier)                                                 \
    }

#define PECKSIM_DEFINE_STEP(name, isa, Classifier, Select)                                         \
    bool name(batch_engine& e, std::uint32_t batches) {                                            \
        const bool stopped = isa::step_with<isa::Classifier, isa::Select>(e, batches);             \
        PECKSIM_KERNEL_LEAVE();                                                                    \
        return stopped;                                                                            \
    }
#define PECKSIM_DEFINE_STEPS_table(isa, Classifier)                                                \
    PECKSIM_DEFINE_STEP(step_##isa, isa, Classifier, table_select)
#define PECKSIM_DEFINE_STEPS_pdep(isa, Classifier)                                                 \
    PECKSIM_DEFINE_STEP(step_##isa, isa, Classifier, pdep_select)
#define PECKSIM_DEFINE_STEPS_pdep_where_fast(isa, Classifier)                                      \
    PECKSIM_DEFINE_STEP(step_##isa, isa, Classifier, table_select)                                 \
    PECKSIM_DEFINE_STEP(step_##isa##_pdep, isa, Classifier, pdep_select)
