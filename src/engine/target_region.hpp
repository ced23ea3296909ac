#pragma once

// Functions defined between PECKSIM_TARGET_REGION(isa) and
// PECKSIM_END_TARGET_REGION are built for that instruction set; code outside,
// library templates included, keeps the build's own. Include every header
// first: what they define must stay portable.
#define PECKSIM_PRAGMA(x) _Pragma(#x)
#if defined(__clang__)
#define PECKSIM_TARGET_REGION(isa)                                                                 \
    PECKSIM_PRAGMA(clang attribute push(__attribute__((target(isa))), apply_to = function))
#define PECKSIM_END_TARGET_REGION _Pragma("clang attribute pop")
#elif defined(__GNUC__)
#define PECKSIM_TARGET_REGION(isa) _Pragma("GCC push_options") PECKSIM_PRAGMA(GCC target(isa))
#define PECKSIM_END_TARGET_REGION _Pragma("GCC pop_options")
#else
#error "a compiler with target attributes is needed for the vector kernels"
#endif
