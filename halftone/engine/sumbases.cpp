// The vector fillers of the bases of a line's sums in sixteenths (see
// BaseFiller): the tone lookup of 32 pixels at a time from the 256-entry
// table held in eight registers, the cell added and the sum taken mod 8192
// and doubled. Chosen once, where the processor has the instructions.
#include <atomic>

#include "halftone/engine/diffusion.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace halftone {

namespace {

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx512f,avx512bw,avx512vl"))) void FillBasesAvx512(const uint16_t* tone, const uint8_t* in,
                                                                  const int16_t* cell, int32_t count,
                                                                  uint16_t* out) {
  // Entries 64q to 64q + 63 are picked by an index's low six bits from the
  // pair (t[2q], t[2q + 1]); bits 6 and 7 pick the pair.
  __m512i t[8];
  for (int k = 0; k < 8; ++k) t[k] = _mm512_loadu_si512(tone + 32 * k);
  const __m512i bit6 = _mm512_set1_epi16(64), bit7 = _mm512_set1_epi16(128);
  const __m512i window = _mm512_set1_epi16(static_cast<int16_t>(kSumWindow - 1));
  for (int32_t i = 0; i < count; i += 32) {
    const int32_t left = count - i;
    const __mmask32 m = left >= 32 ? ~__mmask32{0} : (__mmask32{1} << left) - 1u;
    const __m512i v = _mm512_cvtepu8_epi16(_mm256_maskz_loadu_epi8(m, in + i));
    const __m512i q0 = _mm512_permutex2var_epi16(t[0], v, t[1]);
    const __m512i q1 = _mm512_permutex2var_epi16(t[2], v, t[3]);
    const __m512i q2 = _mm512_permutex2var_epi16(t[4], v, t[5]);
    const __m512i q3 = _mm512_permutex2var_epi16(t[6], v, t[7]);
    const __mmask32 b6 = _mm512_test_epi16_mask(v, bit6);
    const __mmask32 b7 = _mm512_test_epi16_mask(v, bit7);
    const __m512i lo = _mm512_mask_blend_epi16(b6, q0, q1);
    const __m512i hi = _mm512_mask_blend_epi16(b6, q2, q3);
    const __m512i tv = _mm512_mask_blend_epi16(b7, lo, hi);
    const __m512i c = _mm512_maskz_loadu_epi16(m, cell + i);
    const __m512i sum = _mm512_and_si512(_mm512_add_epi16(tv, c), window);
    _mm512_mask_storeu_epi16(out + i, m, _mm512_add_epi16(sum, sum));
  }
}
#endif

std::atomic<bool> fillerAllowed{true};

BaseFiller Choose() {
#if defined(__x86_64__) && defined(__GNUC__)
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vl")) {
    return FillBasesAvx512;
  }
#endif
  return nullptr;
}

}  // namespace

BaseFiller ChosenBaseFiller() {
  static const BaseFiller chosen = Choose();
  return fillerAllowed.load(std::memory_order_relaxed) ? chosen : nullptr;
}

void AllowBaseFiller(bool allowed) { fillerAllowed.store(allowed, std::memory_order_relaxed); }

}  // namespace halftone
