// The AVX-512 forms of the fillers (kernels.h): the tone lookup of 32
// pixels at a time from the 256-entry table held in eight registers, the
// parts of the sums known ahead of the Floyd-Steinberg, multi-level and
// noise-modulated chains, and the passes behind the noise- and
// history-modulated chains (their errors and error rows). Each function is
// compiled for AVX-512 F, BW and VL alone (a target attribute), and taken
// only where the processor has them.
#include <cstddef>
#include <cstdint>

#include "halftone/engine/kernels.h"

#if defined(QZ_X86_64_FORMS)
#include <immintrin.h>

namespace halftone {

namespace {

// GCC's own widening intrinsics start from a deliberately undefined value,
// which its flow analysis then reports; nothing here reads one.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#define QZ_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl")))

// The tone table in eight registers; entries 64q to 64q + 63 are picked by
// an index's low six bits from the pair (t[2q], t[2q + 1]), and bits 6 and
// 7 pick the pair.
struct ToneRegisters {
  __m512i t[8];
};
QZ_AVX512 inline ToneRegisters LoadTone(const uint16_t* tone) {
  ToneRegisters r;
  for (int k = 0; k < 8; ++k) r.t[k] = _mm512_loadu_si512(tone + 32 * k);
  return r;
}
// The tone of 32 input values (as 16-bit lanes).
QZ_AVX512 inline __m512i ToneOf(const ToneRegisters& r, __m512i v) {
  const __m512i q0 = _mm512_permutex2var_epi16(r.t[0], v, r.t[1]);
  const __m512i q1 = _mm512_permutex2var_epi16(r.t[2], v, r.t[3]);
  const __m512i q2 = _mm512_permutex2var_epi16(r.t[4], v, r.t[5]);
  const __m512i q3 = _mm512_permutex2var_epi16(r.t[6], v, r.t[7]);
  const __mmask32 b6 = _mm512_test_epi16_mask(v, _mm512_set1_epi16(64));
  const __mmask32 b7 = _mm512_test_epi16_mask(v, _mm512_set1_epi16(128));
  const __m512i lo = _mm512_mask_blend_epi16(b6, q0, q1);
  const __m512i hi = _mm512_mask_blend_epi16(b6, q2, q3);
  return _mm512_mask_blend_epi16(b7, lo, hi);
}
QZ_AVX512 inline __mmask32 Lanes(int32_t left) { return left >= 32 ? ~__mmask32{0} : (__mmask32{1} << left) - 1u; }

QZ_AVX512 void FillBasesAvx512(const uint16_t* tone, const uint8_t* in, const int16_t* cell, int32_t count,
                               uint16_t* out) {
  const ToneRegisters t = LoadTone(tone);
  const __m512i window = _mm512_set1_epi16(static_cast<int16_t>(kSumWindow - 1));
  for (int32_t i = 0; i < count; i += 32) {
    const __mmask32 m = Lanes(count - i);
    const __m512i v = _mm512_cvtepu8_epi16(_mm256_maskz_loadu_epi8(m, in + i));
    const __m512i c = _mm512_maskz_loadu_epi16(m, cell + i);
    const __m512i sum = _mm512_and_si512(_mm512_add_epi16(ToneOf(t, v), c), window);
    _mm512_mask_storeu_epi16(out + i, m, _mm512_add_epi16(sum, sum));
  }
}

QZ_AVX512 void FillAheadAvx512(const uint16_t* tone, const uint8_t* in, const int16_t* cell, int32_t count,
                               uint32_t* out) {
  const ToneRegisters t = LoadTone(tone);
  const __m512i base = _mm512_set1_epi32(kAheadBase);
  for (int32_t i = 0; i < count; i += 32) {
    const __mmask32 m = Lanes(count - i);
    const __m512i v = _mm512_cvtepu8_epi16(_mm256_maskz_loadu_epi8(m, in + i));
    const __m512i tv = ToneOf(t, v);
    const __m512i c = _mm512_maskz_loadu_epi16(m, cell + i);
    // Widened to 32 bits: the tone unsigned, the cell signed.
    const __m512i lo = _mm512_add_epi32(_mm512_add_epi32(_mm512_cvtepu16_epi32(_mm512_castsi512_si256(tv)),
                                                         _mm512_cvtepi16_epi32(_mm512_castsi512_si256(c))),
                                        base);
    const __m512i hi = _mm512_add_epi32(_mm512_add_epi32(_mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(tv, 1)),
                                                         _mm512_cvtepi16_epi32(_mm512_extracti64x4_epi64(c, 1))),
                                        base);
    _mm512_mask_storeu_epi32(out + i, static_cast<__mmask16>(m), lo);
    _mm512_mask_storeu_epi32(out + i + 16, static_cast<__mmask16>(m >> 16), hi);
  }
}

// The first `left` of 16 lanes (none for left <= 0).
QZ_AVX512 inline __mmask16 Lanes16(int32_t left) {
  if (left <= 0) return 0;
  return left >= 16 ? static_cast<__mmask16>(0xFFFFu) : static_cast<__mmask16>((1u << left) - 1u);
}

QZ_AVX512 void FillNoiseAheadAvx512(const uint16_t* tone, const uint8_t* in, const int16_t* cell, int32_t count,
                                    int32_t* sums, uint32_t* zero, uint32_t zeroBits, NoiseAheadRange* range) {
  const ToneRegisters t = LoadTone(tone);
  const __m512i bits = _mm512_set1_epi32(static_cast<int32_t>(zeroBits));
  __m512i least = _mm512_set1_epi32(INT32_MAX), most = _mm512_set1_epi32(INT32_MIN), mostAtZero = most;
  for (int32_t i = 0; i < count; i += 32) {
    const __mmask32 m = Lanes(count - i);
    const __m256i bytes = _mm256_maskz_loadu_epi8(m, in + i);
    const __m512i tv = ToneOf(t, _mm512_cvtepu8_epi16(bytes));
    const __m512i c = _mm512_maskz_loadu_epi16(m, cell + i);
    const __mmask32 z = _mm256_mask_cmpeq_epi8_mask(m, bytes, _mm256_setzero_si256());
    // Widened to 32 bits: the tone unsigned, the cell signed; 16 pixels a half.
    const __m512i half[2] = {_mm512_add_epi32(_mm512_cvtepu16_epi32(_mm512_castsi512_si256(tv)),
                                              _mm512_cvtepi16_epi32(_mm512_castsi512_si256(c))),
                             _mm512_add_epi32(_mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(tv, 1)),
                                              _mm512_cvtepi16_epi32(_mm512_extracti64x4_epi64(c, 1)))};
    for (int k = 0; k < 2; ++k) {
      const auto mk = static_cast<__mmask16>(m >> (16 * k));
      const auto zk = static_cast<__mmask16>(z >> (16 * k));
      _mm512_mask_storeu_epi32(sums + i + 16 * k, mk, half[k]);
      _mm512_mask_storeu_epi32(zero + i + 16 * k, mk, _mm512_maskz_mov_epi32(zk, bits));
      least = _mm512_mask_min_epi32(least, mk, least, half[k]);
      most = _mm512_mask_max_epi32(most, mk, most, half[k]);
      mostAtZero = _mm512_mask_max_epi32(mostAtZero, zk, mostAtZero, half[k]);
    }
  }
  range->least = _mm512_reduce_min_epi32(least);
  range->most = _mm512_reduce_max_epi32(most);
  range->mostAtZero = _mm512_reduce_max_epi32(mostAtZero);
}

// The errors of 16 kept values (32-bit lanes): the low half less the value
// of the level.
QZ_AVX512 inline __m512i ErrorsOfKept(__m512i v, __m128i shift, __m512i mask, __m512i values) {
  const __m512i sum = _mm512_srai_epi32(_mm512_slli_epi32(v, 16), 16);
  const __m512i level = _mm512_and_si512(_mm512_srl_epi32(v, shift), mask);
  return _mm512_sub_epi32(sum, _mm512_permutexvar_epi32(level, values));
}

// 32 errors of two vectors of 16 (32-bit lanes) as 16-bit lanes in pixel
// order: the saturating pack, its 64-bit groups put back in order.
QZ_AVX512 inline __m512i PackErrors(__m512i a, __m512i b) {
  return _mm512_permutexvar_epi64(_mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7), _mm512_packs_epi32(a, b));
}

QZ_AVX512 void NoiseErrorsAvx512(const uint32_t* kept, int32_t count, unsigned levelShift, unsigned levelMask,
                                 const int32_t* values, int16_t* errors) {
  const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(16 + levelShift));
  const __m512i mask = _mm512_set1_epi32(static_cast<int32_t>(levelMask));
  const __m512i table = _mm512_loadu_si512(values);
  for (int32_t i = 0; i < count; i += 32) {
    const int32_t left = count - i;
    const __m512i a = ErrorsOfKept(_mm512_maskz_loadu_epi32(Lanes16(left), kept + i), shift, mask, table);
    const __m512i b = ErrorsOfKept(_mm512_maskz_loadu_epi32(Lanes16(left - 16), kept + i + 16), shift, mask, table);
    // Errors lie within -256..255, so the saturating pack keeps them.
    _mm512_mask_storeu_epi16(errors + i, Lanes(left), PackErrors(a, b));
  }
}

QZ_AVX512 int32_t CodedErrorsAvx512(const int32_t* sums, const uint32_t* history, int32_t count, unsigned shift,
                                    const int32_t* values, int32_t bias, int16_t* errors) {
  const __m512i table = _mm512_loadu_si512(values);
  const __m512i fifteen = _mm512_set1_epi32(15), low = _mm512_set1_epi32(256), outer = _mm512_set1_epi32(~511);
  const __m512i minus = _mm512_set1_epi32(bias);
  const __m128i by = _mm_cvtsi32_si128(static_cast<int>(shift));
  __m512i outside = _mm512_setzero_si512();
  for (int32_t i = 0; i < count; i += 32) {
    const int32_t left = count - i;
    __m512i e[2];
    for (int k = 0; k < 2; ++k) {
      const __mmask16 m = Lanes16(left - 16 * k);
      const __m512i h = _mm512_maskz_loadu_epi32(m, history + i + 16 * k);
      const __m512i s = _mm512_maskz_loadu_epi32(m, sums + i + 16 * k);
      const __m512i value = _mm512_permutexvar_epi32(_mm512_and_si512(_mm512_srl_epi32(h, by), fifteen), table);
      e[k] = _mm512_sub_epi32(_mm512_sub_epi32(_mm512_srai_epi32(s, 4), minus), value);
      outside = _mm512_or_si512(outside, _mm512_maskz_and_epi32(m, _mm512_add_epi32(e[k], low), outer));
    }
    // Saturating: a line with an error beyond 16 bits is not taken anyway.
    _mm512_mask_storeu_epi16(errors + i, Lanes(left), PackErrors(e[0], e[1]));
  }
  return _mm512_reduce_or_epi32(outside);
}

QZ_AVX512 void ErrorRowAvx512(const int16_t* errors, int32_t from, int32_t to, int d, int16_t* below) {
  const __m512i even = _mm512_set1_epi16(~1);
  const __m512i reversed = _mm512_set_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                            21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
  for (int32_t n = from; n < to; n += 32) {
    const int32_t left = to - n;
    const __mmask32 m = Lanes(left);
    const __m512i e0 = _mm512_maskz_loadu_epi16(m, errors + n);
    const __m512i e1 = _mm512_maskz_loadu_epi16(m, errors + n - 1);
    const __m512i e2 = _mm512_maskz_loadu_epi16(m, errors + n - 2);
    const __m512i three = _mm512_and_si512(_mm512_add_epi16(_mm512_slli_epi16(e1, 1), e1), even);
    const __m512i five = _mm512_add_epi16(_mm512_slli_epi16(e2, 2), e2);
    const __m512i r = _mm512_add_epi16(_mm512_add_epi16(e0, three), five);
    if (d > 0) {
      _mm512_mask_storeu_epi16(below + n, m, r);
    } else {
      // Lane k goes to below[-(n + k)]: reversed, the block ends at below[-n].
      const __mmask32 top = left >= 32 ? ~__mmask32{0} : ~((__mmask32{1} << (32 - left)) - 1u);
      _mm512_mask_storeu_epi16(below - n - 31, top, _mm512_permutexvar_epi16(reversed, r));
    }
  }
}

QZ_AVX512 void NoiseCellsAvx512(const int16_t* errors, int32_t from, int32_t to, ptrdiff_t d, int16_t* cells) {
  const __m512i even = _mm512_set1_epi16(~1);
  for (int32_t y = from; y < to; y += 32) {
    const __mmask32 m = Lanes(to - y);
    const __m512i e0 = _mm512_maskz_loadu_epi16(m, errors + y);
    const __m512i e1 = _mm512_maskz_loadu_epi16(m, errors + y + d);
    const __m512i e2 = _mm512_maskz_loadu_epi16(m, errors + y + 2 * d);
    const __m512i five = _mm512_add_epi16(_mm512_slli_epi16(e2, 2), e2);
    const __m512i nine = _mm512_and_si512(_mm512_add_epi16(_mm512_slli_epi16(e1, 3), e1), even);
    const __m512i seventeen = _mm512_add_epi16(_mm512_slli_epi16(e0, 4), e0);
    _mm512_mask_storeu_epi16(cells + y, m, _mm512_add_epi16(_mm512_add_epi16(five, nine), seventeen));
  }
}

}  // namespace

void AddAvx512Forms(RowKernels* k) {
  k->bases = FillBasesAvx512;
  k->ahead = FillAheadAvx512;
  k->noiseAhead = FillNoiseAheadAvx512;
  k->noiseErrors = NoiseErrorsAvx512;
  k->noiseCells = NoiseCellsAvx512;
  k->codedErrors = CodedErrorsAvx512;
  k->errorRow = ErrorRowAvx512;
}

}  // namespace halftone

#else

namespace halftone {
void AddAvx512Forms(RowKernels*) {}
}  // namespace halftone

#endif
