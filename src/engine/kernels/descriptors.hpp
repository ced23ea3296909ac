#pragma once

// One descriptor per instruction set of the kernels, slowest first:
//   (name, family, target, select)
// - family: the processors it is built for: any, x86 or aarch64;
// - target: the target string its unit is built with, which is also what it
//   requires of the processor (checked at run time, feature by feature);
// - select: how its step finds a set bit by its rank: table, pdep, or
//   pdep_where_fast (a step of each, the table picking one per processor);
//   every processor with AVX-512 has a fast pdep.
// The build's list of kernels, the table, the units' entry points and the
// tests' list all follow from these lines; CMake reads them, so each stays on
// one line.
#define PECKSIM_ISA_plain (plain, any, "", table)
#define PECKSIM_ISA_sse2 (sse2, x86, "sse2,popcnt", table)
#define PECKSIM_ISA_avx2 (avx2, x86, "avx2,popcnt,bmi,bmi2", pdep_where_fast)
#define PECKSIM_ISA_avx512 (avx512, x86, "avx2,avx512f,avx512bw,popcnt,bmi,bmi2", pdep)
#define PECKSIM_ISA_neon (neon, aarch64, "", table)

// A descriptor's fields by the instruction set's name, itself a macro
// (PECKSIM_KERNEL_ISA) or a name; the levels between expand it first.
#define PECKSIM_ISA_APPLY(m, fields) m fields
#define PECKSIM_ISA_FIELDS(name) PECKSIM_ISA_FIELDS_OF(name)
#define PECKSIM_ISA_FIELDS_OF(name) PECKSIM_ISA_##name
#define PECKSIM_ISA_TARGET_FIELD(name, family, target, select) target
#define PECKSIM_ISA_SELECT_FIELD(name, family, target, select) select
#define PECKSIM_ISA_TARGET(name)                                                                   \
    PECKSIM_ISA_APPLY(PECKSIM_ISA_TARGET_FIELD, PECKSIM_ISA_FIELDS(name))
#define PECKSIM_ISA_SELECT(name)                                                                   \
    PECKSIM_ISA_APPLY(PECKSIM_ISA_SELECT_FIELD, PECKSIM_ISA_FIELDS(name))
