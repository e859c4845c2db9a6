// The one switch over the fast forms of the colour and halftoning libraries'
// kernels. Every kernel has a C++ form; some also have forms for an
// instruction set (SSE2, which every x86-64 processor has; AVX2 and
// AVX-512, for the processors that have them) or a loop laid out by hand in
// x86-64 assembly. Which of them a transform or a halftoning plane takes is
// decided by the limit below and by what the processor has, once: the
// halftoning libraries choose once per plane at set-up and keep the choice
// in the plane's work; the colour libraries choose once per context when it
// is created and keep the choice in the context.
//
// The limit is the environment variable QZ_KERNEL_FORMS at the first use
// (its names below; anything else leaves the default, avx512), or what
// LimitKernelForms last set. Each level is named for what it allows in both
// libraries:
//   - baseline: the forms every processor of the target runs, as compiled
//     (on x86-64 with SSE2): halftoning's C++ forms and SSE2 ordered
//     dither; the colour libraries' misses in blocks by the C++ loop that
//     the vector forms stand for;
//   - scalar: also the scalar forms faster than those: halftoning's chains
//     laid out by hand in x86-64 assembly; the colour libraries' misses
//     pixel by pixel (without a vector form the one-pixel loop is the
//     faster);
//   - avx2, avx512: also the forms of that vector width and below:
//     halftoning's vector fillers (and from avx2 on ordered dither 32
//     pixels at a time); the colour libraries' misses of a block by that
//     vector form.
// "handlaid", the scalar level's former name, is still read as it.
#pragma once

#include <cstdint>

// The forms this build compiles: x86-64 builds with GCC or clang compile
// the SSE2 forms, the AVX2 and AVX-512 forms (each function compiled for
// its instruction set, taken only where the processor has it) and the
// hand-laid chains; the portable build (the CMake option QZ_PORTABLE) and
// every other target compile none, and every kernel then takes its C++
// form.
#if !defined(QZ_PORTABLE) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QZ_X86_64_FORMS 1
#endif

namespace libbase {

// Each level allows the forms of those before it.
enum class KernelForms : uint8_t {
  // "baseline": the C++ forms, as compiled for every processor of the
  // target (on x86-64 with SSE2, and the few instructions of the rows'
  // picks that halftone/engine/inline_x86_64.h lays out inline)
  kBaseline = 0,
  kScalar = 1,  // "scalar": also the scalar fast forms (see above)
  kAvx2 = 2,    // "avx2": also the AVX2 forms
  kAvx512 = 3,  // "avx512": also the AVX-512 forms
};
inline constexpr KernelForms kWidestKernelForms = KernelForms::kAvx512;

// The limit now: planes set up and contexts created from now on take no
// form above it (those made before keep theirs).
KernelForms KernelFormsLimit();
// Sets the limit (tests and benchmarks compare the forms): kBaseline turns
// off the scalar fast forms and every AVX2 and AVX-512 form, kScalar the
// AVX2 and AVX-512 forms, kAvx2 the AVX-512 forms.
void LimitKernelForms(KernelForms widest);

// "baseline", "scalar", "avx2", "avx512"; and the level of such a name, or
// of "handlaid" (false for any other).
const char* KernelFormsName(KernelForms forms);
bool KernelFormsNamed(const char* name, KernelForms* forms);

}  // namespace libbase
