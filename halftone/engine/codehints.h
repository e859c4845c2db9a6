// Hints that shape the code the compiler lays out for the rows, never what
// it computes: a function kept out of line (its loop then has the registers
// to itself) or always inlined, and an optimisation barrier, after which
// the optimiser knows nothing of a value it held in a register, so that it
// cannot fold that value into what follows (no instruction is issued).
//
// Each hint was measured on the x86-64 forms, and the rows' files say what
// it buys there; so they take the same gate as those forms. A build without
// them (the portable build, other targets) compiles the C++ as written, with
// no hint and no asm statement.
#pragma once

#include "libbase/kernelforms.h"

#if defined(QZ_X86_64_FORMS)
#define QZ_NOINLINE __attribute__((noinline))
#define QZ_ALWAYS_INLINE __attribute__((always_inline))
// QZ_OPAQUE(x) or QZ_OPAQUE(x, y): one barrier over one or two lvalues.
#define QZ_OPAQUE_ONE(x) "+r"(x)
#define QZ_OPAQUE_TWO(x, y) "+r"(x), "+r"(y)
#define QZ_OPAQUE_PICK(one, two, form, ...) form
#define QZ_OPAQUE(...) asm("" : QZ_OPAQUE_PICK(__VA_ARGS__, QZ_OPAQUE_TWO, QZ_OPAQUE_ONE)(__VA_ARGS__))
#else
#define QZ_NOINLINE
#define QZ_ALWAYS_INLINE
#define QZ_OPAQUE(...) static_cast<void>(0)
#endif
