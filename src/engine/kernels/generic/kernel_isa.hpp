#pragma once

// The generic kernel code, included by each kernel's translation unit so that
// it is built with that unit's instruction set: inside the target region of
// an x86 vector unit, and as it is by the plain and NEON units, which take
// the build's own.
// Everything in it has internal linkage, calls no library template and counts
// bits with the builtins: nothing built for a vector unit may stand in for
// portable code at link time. Each unit's copy is in the namespace it names
// for its instruction set, so that a profiler, a debugger or nm tells one
// kernel's step from another's.
#if !defined(PECKSIM_KERNEL_ISA)
#error "a kernel unit names its instruction set in PECKSIM_KERNEL_ISA first"
#endif
