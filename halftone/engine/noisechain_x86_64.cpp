// The hand-laid x86-64 form of the 2-bit noise chain's loop
// (NoiseChain2Pixels in noisefast.cpp is its C++ form, the same loop):
// one index for every buffer, the tables from one base at the level table
// (whose load the next pixel waits on is a cycle quicker without a
// displacement on some processors), the flags of S's subtraction for its
// truncation, 33 i as 32 i + i added last (two cycles after i, where a
// multiply and two adds took five): 36 instructions a pixel (38 right to
// left), where the compiled loop spilled its pointers and took 46.
#include <cstddef>
#include <cstdint>

#include "halftone/engine/kernels.h"
#include "halftone/engine/noisework.h"

#if defined(QZ_X86_64_FORMS)

namespace halftone {

// The byte offsets and scales the loop's text takes as they are.
static_assert(offsetof(NoiseStep2, base) == 0 && offsetof(NoiseStep2, here) == 8 && offsetof(NoiseStep2, after) == 16 &&
              offsetof(NoiseStep2, step) == 24);
static_assert(sizeof(NoiseStep2) == 32, "an entry is found from 32 x h");
static_assert(sizeof(NoiseFast2::level16[0]) == 1 && sizeof(NoiseFast2::values) == 8);
static_assert(sizeof(*NoiseChain2State::noise) == 8, "the noise of a position: the words at 0 and 8");
static_assert(sizeof(int32_t) == 4 && sizeof(uint32_t) == 4, "the buffers' entries: 4 bytes");

template <int kDir>
void NoiseChain2PixelsX86(const NoiseFast2& fast, const int32_t* aheadAt, uint32_t* keptAt, intptr_t t,
                          NoiseChain2State* state) {
  constexpr ptrdiff_t kSteps = kChain2Steps<kDir>;
  const auto* const base = reinterpret_cast<const uint8_t*>(&fast) + kChain2Levels;
  uint32_t wsum = state->wsum, share = state->share, before = state->before;
  uintptr_t h = state->history;
  const uint64_t* noise = state->noise;
  uintptr_t level16, d, sum, i;
  uintptr_t thr = state->threshold;  // the lanes are formed in its register
#define QZ_CHAIN2_HEAD                                                                         \
  "1:\n\t"                                                                                     \
  "movl %k[w], %k[d]\n\t" /* D + 2^16 = W - input 0's lift - (L - 2^16) */                     \
  "subl (%[k],%[t],4), %k[d]\n\t"                                                              \
  "subl %k[thr], %k[d]\n\t"                                                                    \
  "shrl $6, %k[d]\n\t"                                                                         \
  "movzbl (%[f],%[d]), %k[c]\n\t" /* 16 x the level */                                         \
  "movl %k[w], %k[s]\n\t"                                                                      \
  "subl %k[sh], %k[s]\n\t" /* S = W - 33 v(k); its sign for the truncation */                  \
  "leal 63(%q[s]), %k[i]\n\t"                                                                  \
  "cmovnsl %k[s], %k[i]\n\t"                                                                   \
  "sarl $6, %k[i]\n\t"                    /* i = trunc(S / 64) */                              \
  "movq %c[st]+8(%[f],%[h]), %q[thr]\n\t" /* the next pixel's L: base + its noise, its lane */ \
  "andq (%[np]), %q[thr]\n\t"                                                                  \
  "movq %c[st]+16(%[f],%[h]), %[d]\n\t"                                                        \
  "andq 8(%[np]), %[d]\n\t"                                                                    \
  "addq %[d], %q[thr]\n\t"                                                                     \
  "addq %c[st](%[f],%[h]), %q[thr]\n\t"                                                        \
  "shrq %%cl, %q[thr]\n\t"                                                                     \
  "orl $-65536, %k[thr]\n\t"                                                                   \
  "movq %c[vals](%[f]), %q[sh]\n\t" /* its 33 v(k) */                                          \
  "shrq %%cl, %q[sh]\n\t"                                                                      \
  "movzwl %w[sh], %k[sh]\n\t"                                                                  \
  "addq %c[st]+24(%[f],%[h]), %[np]\n\t" /* the next pixel's noise position */
#define QZ_CHAIN2_TAIL(next, step)                              \
  "movw %w[i], (%[k],%[t],4)\n\t" /* kept: i and the history */ \
  "movw %w[h], 2(%[k],%[t],4)\n\t"                              \
  "andl $63, %k[b]\n\t" /* W' = P' + F + 33 i */                \
  "addl " next                                                  \
  "(%[a],%[t],4), %k[b]\n\t"                                    \
  "movl %k[i], %k[w]\n\t"                                       \
  "shll $5, %k[w]\n\t"                                          \
  "addl %k[i], %k[w]\n\t"                                       \
  "addl %k[b], %k[w]\n\t"                                       \
  "movl %k[s], %k[b]\n\t" step                                  \
  "\n\t"                                                        \
  "jnz 1b"
#define QZ_CHAIN2_OPERANDS                                                                        \
  : [w] "+r"(wsum), [thr] "+r"(thr), [sh] "+r"(share), [b] "+r"(before), [h] "+r"(h),               \
    [np] "+r"(noise), [t] "+r"(t), [c] "=&c"(level16), [d] "=&r"(d), [s] "=&r"(sum), [i] "=&r"(i)   \
  : [a] "r"(aheadAt), [k] "r"(keptAt), [f] "r"(base), [st] "i"(kSteps - kChain2Levels),             \
    [vals] "i"(static_cast<ptrdiff_t>(offsetof(NoiseFast2, values)) - kChain2Levels)                \
  : "cc", "memory"
  if constexpr (kDir > 0) {
    asm volatile(QZ_CHAIN2_HEAD
                 "shlq $2, %[h]\n\t" /* the history: shifted, the level at the low end */
                 "andq $0x1FE0, %[h]\n\t"
                 "leaq (%[h],%%rcx,2), %[h]\n\t" QZ_CHAIN2_TAIL("4", "addq $1, %[t]") QZ_CHAIN2_OPERANDS);
  } else {
    asm volatile(QZ_CHAIN2_HEAD
                 "shrq $2, %[h]\n\t" /* the history: shifted, the level at the high end */
                 "andq $-32, %[h]\n\t"
                 "movq %%rcx, %[d]\n\t"
                 "shlq $7, %[d]\n\t"
                 "orq %[d], %[h]\n\t" QZ_CHAIN2_TAIL("-4", "subq $1, %[t]") QZ_CHAIN2_OPERANDS);
  }
#undef QZ_CHAIN2_HEAD
#undef QZ_CHAIN2_TAIL
#undef QZ_CHAIN2_OPERANDS
  state->wsum = wsum;
  state->threshold = static_cast<uint32_t>(thr);
  state->share = share;
  state->before = before;
  state->history = h;
  state->noise = noise;
}

template void NoiseChain2PixelsX86<-1>(const NoiseFast2&, const int32_t*, uint32_t*, intptr_t, NoiseChain2State*);
template void NoiseChain2PixelsX86<+1>(const NoiseFast2&, const int32_t*, uint32_t*, intptr_t, NoiseChain2State*);

void AddHandLaidForms(RowKernels* k) {
  k->noiseChain2[0] = NoiseChain2PixelsX86<-1>;
  k->noiseChain2[1] = NoiseChain2PixelsX86<+1>;
}

}  // namespace halftone

#else

namespace halftone {
void AddHandLaidForms(RowKernels*) {}
}  // namespace halftone

#endif
