#pragma once

// The unit's entry points, on its classifier: included last in its target
// region, so that they are built with the unit's instruction set.

#include "engine/kernel_entry_points.hpp"
#include "engine/kernels/generic/engine_step-inl.hpp"

// Defines, at namespace scope, the entry points of the unit PECKSIM_KERNEL_ISA
// names on the type Classifier of the unit's own namespace; the step finds
// set bits by their rank with Select (masks-inl.hpp).
#define PECKSIM_DEFINE_KERNEL_ENTRY_POINTS(Classifier)                                             \
    PECKSIM_DEFINE_KERNEL_ENTRY_POINTS_SELECTING(Classifier, table_select)
#define PECKSIM_DEFINE_KERNEL_ENTRY_POINTS_SELECTING(Classifier, Select)                           \
    PECKSIM_DEFINE_KERNEL_ENTRY_POINTS_IN(PECKSIM_KERNEL_ISA, Classifier, Select)
// A level between, so that the name is expanded before it is pasted.
#define PECKSIM_DEFINE_KERNEL_ENTRY_POINTS_IN(isa, Classifier, Select)                             \
    PECKSIM_DEFINE_KERNEL_ENTRY_POINTS_AS(isa, Classifier, Select)
#define PECKSIM_DEFINE_KERNEL_ENTRY_POINTS_AS(isa, Classifier, Select)                             \
    namespace pecksim {                                                                            \
    PECKSIM_KERNEL_ENTRY_POINTS(isa);                                                              \
    void classify_##isa(draw_lanes& l, const first_char& f, batch_masks& out) {                    \
        isa::Classifier::classify(l, f, out);                                                      \
    }                                                                                              \
    bool step_##isa(batch_engine& e, std::uint32_t batches) {                                      \
        return isa::step_with<isa::Classifier, isa::Select>(e, batches);                           \
    }                                                                                              \
    }
