// The vector fillers of the error-diffusion rows: the parts of a line's
// sums known ahead of the chain (see BaseFiller, AheadFiller and
// NoiseAheadFiller), the tone lookup of 32 pixels at a time from the
// 256-entry table held in eight registers; and the passes behind the
// noise- and history-modulated chains (their errors and error rows).
// The widest the processor has is chosen once. With AVX2 alone the tone
// is looked up a pixel at a time, which pays only in the noise row's pass
// (it also finds the bounds of the sums); the Floyd-Steinberg and
// multi-level rows, whose chains leave room for the reads, ran slower with
// a pass of gathered tones ahead (multi-level at 0.56 of the floor against
// 0.69 on an AVX2 machine), so they have no AVX2 filler.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "halftone/engine/diffusion.h"
#include "halftone/engine/noisediffusion.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace halftone {

namespace {

#if defined(__x86_64__) && defined(__GNUC__)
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
QZ_AVX512 inline __mmask32 Lanes(int32_t left) {
  return left >= 32 ? ~__mmask32{0} : (__mmask32{1} << left) - 1u;
}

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
    const __m512i lo = _mm512_add_epi32(
        _mm512_add_epi32(_mm512_cvtepu16_epi32(_mm512_castsi512_si256(tv)),
                         _mm512_cvtepi16_epi32(_mm512_castsi512_si256(c))),
        base);
    const __m512i hi = _mm512_add_epi32(
        _mm512_add_epi32(_mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(tv, 1)),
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
    const __m512i half[2] = {
        _mm512_add_epi32(_mm512_cvtepu16_epi32(_mm512_castsi512_si256(tv)),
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
  const __m512i reversed = _mm512_set_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                                            20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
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

// The same passes with AVX2 (8 lanes of 32 bits or 16 of 16 bits); AVX2
// has no byte or word masks, so a block's last lanes are read and written
// through a small buffer.
#define QZ_AVX2 __attribute__((target("avx2")))

// Lane k is all ones when k < left.
QZ_AVX2 inline __m256i Valid8(int32_t left) {
  return _mm256_cmpgt_epi32(_mm256_set1_epi32(left), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}
// The first `left` (of 8) bytes at p as 32-bit lanes, the rest 0.
QZ_AVX2 inline __m256i Bytes8(const uint8_t* p, int32_t left) {
  if (left >= 8) return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
  uint8_t b[8] = {};
  if (left > 0) std::memcpy(b, p, static_cast<size_t>(left));
  return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b)));
}
// The first `left` (of 8) signed 16-bit values at p as 32-bit lanes.
QZ_AVX2 inline __m256i Cells8(const int16_t* p, int32_t left) {
  if (left >= 8) return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  int16_t b[8] = {};
  if (left > 0) std::memcpy(b, p, 2 * static_cast<size_t>(left));
  return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b)));
}
// The first `left` (of 16) 16-bit values at p, the rest 0; and the store
// of the first `left` lanes.
QZ_AVX2 inline __m256i Load16(const int16_t* p, int32_t left) {
  if (left >= 16) return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  alignas(32) int16_t b[16] = {};
  if (left > 0) std::memcpy(b, p, 2 * static_cast<size_t>(left));
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(b));
}
// The same for 32-bit values (8 lanes). (The processor's own masked loads
// and stores are slow on some processors, so only a block's last lanes
// take the buffer.)
template <typename T>
QZ_AVX2 inline __m256i Load8(const T* p, int32_t left) {
  static_assert(sizeof(T) == 4);
  if (left >= 8) return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  alignas(32) T b[8] = {};
  if (left > 0) std::memcpy(b, p, 4 * static_cast<size_t>(left));
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(b));
}
template <typename T>
QZ_AVX2 inline void Store8(T* p, __m256i v, int32_t left) {
  static_assert(sizeof(T) == 4);
  if (left >= 8) return _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
  alignas(32) T b[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(b), v);
  std::memcpy(p, b, 4 * static_cast<size_t>(left));
}
template <typename T>
QZ_AVX2 inline void Store16(T* p, __m256i v, int32_t left) {
  static_assert(sizeof(T) == 2);
  if (left >= 16) return _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
  alignas(32) T b[16];
  _mm256_store_si256(reinterpret_cast<__m256i*>(b), v);
  std::memcpy(p, b, 2 * static_cast<size_t>(left));
}
// 16 values of two vectors of 8 (32-bit lanes) as 16-bit lanes in pixel
// order: the saturating pack, its 64-bit groups put back in order.
QZ_AVX2 inline __m256i Pack16(__m256i a, __m256i b) {
  return _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8);
}

QZ_AVX2 inline int32_t ReduceMin(__m256i v) {
  __m128i x = _mm_min_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  x = _mm_min_epi32(x, _mm_shuffle_epi32(x, 0x4E));
  return _mm_cvtsi128_si32(_mm_min_epi32(x, _mm_shuffle_epi32(x, 0xB1)));
}
QZ_AVX2 inline int32_t ReduceMax(__m256i v) {
  __m128i x = _mm_max_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  x = _mm_max_epi32(x, _mm_shuffle_epi32(x, 0x4E));
  return _mm_cvtsi128_si32(_mm_max_epi32(x, _mm_shuffle_epi32(x, 0xB1)));
}

// tone[in[i]] for i = 0..count - 1 (at most kToneRun), and zeros after up
// to a whole block of 8: scalar lookups, eight from one 64-bit read of the
// input and stored four to a 64-bit word (a gather of 8 lanes costs about
// twice as much on the AVX2 processors measured).
constexpr int32_t kToneRun = 256;
inline void TonesOf(const uint16_t* tone, const uint8_t* in, int32_t count, uint16_t* out) {
  int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    uint64_t w;
    std::memcpy(&w, in + i, sizeof w);
    uint64_t t[2];
    for (int h = 0; h < 2; ++h) {
      const uint64_t q = w >> (32 * h);
      t[h] = uint64_t{tone[q & 255u]} | (uint64_t{tone[(q >> 8) & 255u]} << 16) |
             (uint64_t{tone[(q >> 16) & 255u]} << 32) | (uint64_t{tone[(q >> 24) & 255u]} << 48);
    }
    std::memcpy(out + i, t, sizeof t);
  }
  for (; i < count; ++i) out[i] = tone[in[i]];
  for (; (i & 7) != 0; ++i) out[i] = 0;
}

QZ_AVX2 void FillNoiseAheadAvx2(const uint16_t* tone, const uint8_t* in, const int16_t* cell, int32_t count,
                                int32_t* sums, uint32_t* zero, uint32_t zeroBits, NoiseAheadRange* range) {
  const __m256i bits = _mm256_set1_epi32(static_cast<int32_t>(zeroBits));
  const __m256i high = _mm256_set1_epi32(INT32_MAX), low = _mm256_set1_epi32(INT32_MIN);
  __m256i least = high, most = low, mostAtZero = low;
  alignas(32) uint16_t tones[kToneRun];
  for (int32_t c = 0; c < count; c += kToneRun) {
    const int32_t m = std::min(kToneRun, count - c);
    TonesOf(tone, in + c, m, tones);
    for (int32_t k = 0; k < m; k += 8) {
      const int32_t i = c + k, left = count - i;
      const __m256i v = Bytes8(in + i, left);
      const __m256i t = _mm256_cvtepu16_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(tones + k)));
      const __m256i p = _mm256_add_epi32(t, Cells8(cell + i, left));
      __m256i z = _mm256_cmpeq_epi32(v, _mm256_setzero_si256());
      if (left >= 8) {
        least = _mm256_min_epi32(least, p);
        most = _mm256_max_epi32(most, p);
      } else {
        // The lanes beyond the line count for nothing.
        const __m256i valid = Valid8(left);
        z = _mm256_and_si256(z, valid);
        least = _mm256_min_epi32(least, _mm256_blendv_epi8(high, p, valid));
        most = _mm256_max_epi32(most, _mm256_blendv_epi8(low, p, valid));
      }
      Store8(sums + i, p, left);
      Store8(zero + i, _mm256_and_si256(z, bits), left);
      mostAtZero = _mm256_max_epi32(mostAtZero, _mm256_blendv_epi8(low, p, z));
    }
  }
  range->least = ReduceMin(least);
  range->most = ReduceMax(most);
  range->mostAtZero = ReduceMax(mostAtZero);
}

QZ_AVX2 inline __m256i ErrorsOfKept8(__m256i v, __m128i shift, __m256i mask, __m256i values) {
  const __m256i sum = _mm256_srai_epi32(_mm256_slli_epi32(v, 16), 16);
  const __m256i level = _mm256_and_si256(_mm256_srl_epi32(v, shift), mask);
  return _mm256_sub_epi32(sum, _mm256_permutevar8x32_epi32(values, level));
}

QZ_AVX2 void NoiseErrorsAvx2(const uint32_t* kept, int32_t count, unsigned levelShift, unsigned levelMask,
                             const int32_t* values, int16_t* errors) {
  const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(16 + levelShift));
  const __m256i mask = _mm256_set1_epi32(static_cast<int32_t>(levelMask));
  const __m256i table = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values));
  for (int32_t i = 0; i < count; i += 16) {
    const int32_t left = count - i;
    const __m256i a = ErrorsOfKept8(Load8(kept + i, left), shift, mask, table);
    const __m256i b = ErrorsOfKept8(Load8(kept + i + 8, left - 8), shift, mask, table);
    // Errors lie within -256..255, so the saturating pack keeps them.
    Store16(errors + i, Pack16(a, b), left);
  }
}

QZ_AVX2 int32_t CodedErrorsAvx2(const int32_t* sums, const uint32_t* history, int32_t count, unsigned shift,
                                const int32_t* values, int32_t bias, int16_t* errors) {
  const __m256i lower = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values));
  const __m256i upper = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + 8));
  const __m256i fifteen = _mm256_set1_epi32(15), seven = _mm256_set1_epi32(7);
  const __m256i low = _mm256_set1_epi32(256), outer = _mm256_set1_epi32(~511);
  const __m256i minus = _mm256_set1_epi32(bias);
  const __m128i by = _mm_cvtsi32_si128(static_cast<int>(shift));
  __m256i outside = _mm256_setzero_si256();
  for (int32_t i = 0; i < count; i += 16) {
    const int32_t left = count - i;
    __m256i e[2];
    for (int k = 0; k < 2; ++k) {
      const __m256i valid = Valid8(left - 8 * k);
      const __m256i h = Load8(history + i + 8 * k, left - 8 * k);
      const __m256i s = Load8(sums + i + 8 * k, left - 8 * k);
      const __m256i code = _mm256_and_si256(_mm256_srl_epi32(h, by), fifteen);
      const __m256i value = _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(lower, code),
                                               _mm256_permutevar8x32_epi32(upper, code),
                                               _mm256_cmpgt_epi32(code, seven));
      e[k] = _mm256_sub_epi32(_mm256_sub_epi32(_mm256_srai_epi32(s, 4), minus), value);
      outside = _mm256_or_si256(outside, _mm256_and_si256(_mm256_and_si256(_mm256_add_epi32(e[k], low), outer), valid));
    }
    // Saturating: a line with an error beyond 16 bits is not taken anyway.
    Store16(errors + i, Pack16(e[0], e[1]), left);
  }
  return _mm256_testz_si256(outside, outside) ? 0 : 1;
}

QZ_AVX2 void ErrorRowAvx2(const int16_t* errors, int32_t from, int32_t to, int d, int16_t* below) {
  const __m256i even = _mm256_set1_epi16(~1);
  // The words of each 128-bit half reversed; the halves are then swapped.
  const __m256i reversed = _mm256_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1, 14, 15, 12, 13,
                                            10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1);
  for (int32_t n = from; n < to; n += 16) {
    const int32_t left = to - n;
    const __m256i e0 = Load16(errors + n, left);
    const __m256i e1 = Load16(errors + n - 1, left);
    const __m256i e2 = Load16(errors + n - 2, left);
    const __m256i three = _mm256_and_si256(_mm256_add_epi16(_mm256_slli_epi16(e1, 1), e1), even);
    const __m256i five = _mm256_add_epi16(_mm256_slli_epi16(e2, 2), e2);
    const __m256i r = _mm256_add_epi16(_mm256_add_epi16(e0, three), five);
    if (d > 0) {
      Store16(below + n, r, left);
    } else {
      // Lane k goes to below[-(n + k)]: reversed, the block ends at below[-n].
      const __m256i back = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(r, reversed), 0x4E);
      if (left >= 16) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(below - n - 15), back);
      } else {
        alignas(32) int16_t b[16];
        _mm256_store_si256(reinterpret_cast<__m256i*>(b), back);
        std::memcpy(below - n - (left - 1), b + 16 - left, 2 * static_cast<size_t>(left));
      }
    }
  }
}

QZ_AVX2 void NoiseCellsAvx2(const int16_t* errors, int32_t from, int32_t to, ptrdiff_t d, int16_t* cells) {
  const __m256i even = _mm256_set1_epi16(~1);
  for (int32_t y = from; y < to; y += 16) {
    const int32_t left = to - y;
    const __m256i e0 = Load16(errors + y, left);
    const __m256i e1 = Load16(errors + y + d, left);
    const __m256i e2 = Load16(errors + y + 2 * d, left);
    const __m256i five = _mm256_add_epi16(_mm256_slli_epi16(e2, 2), e2);
    const __m256i nine = _mm256_and_si256(_mm256_add_epi16(_mm256_slli_epi16(e1, 3), e1), even);
    const __m256i seventeen = _mm256_add_epi16(_mm256_slli_epi16(e0, 4), e0);
    Store16(cells + y, _mm256_add_epi16(_mm256_add_epi16(five, nine), seventeen), left);
  }
}
#endif

// The widest fillers the rows may use: 0 none, 1 AVX2, 2 AVX-512.
std::atomic<int> fillerLimit{2};

// A vector filler, where this build has them.
#if defined(__x86_64__) && defined(__GNUC__)
#define QZ_FILLER(f) f
int ProcessorFillers() {
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vl")) {
    return 2;
  }
  return __builtin_cpu_supports("avx2") ? 1 : 0;
}
#else
#define QZ_FILLER(f) nullptr
int ProcessorFillers() { return 0; }
#endif

}  // namespace

int WidestFillers() {
  static const int widest = ProcessorFillers();
  return widest;
}

namespace {

// The widest filler the processor has (asked once) and the rows may use.
template <typename Filler>
Filler Chosen(Filler avx512, Filler avx2) {
  const int allowed = std::min(WidestFillers(), fillerLimit.load(std::memory_order_relaxed));
  return allowed >= 2 ? avx512 : (allowed == 1 ? avx2 : nullptr);
}

}  // namespace

BaseFiller ChosenBaseFiller() { return Chosen<BaseFiller>(QZ_FILLER(FillBasesAvx512), nullptr); }
AheadFiller ChosenAheadFiller() { return Chosen<AheadFiller>(QZ_FILLER(FillAheadAvx512), nullptr); }
NoiseAheadFiller ChosenNoiseAheadFiller() { return Chosen<NoiseAheadFiller>(QZ_FILLER(FillNoiseAheadAvx512), QZ_FILLER(FillNoiseAheadAvx2)); }
NoiseErrorFiller ChosenNoiseErrorFiller() { return Chosen<NoiseErrorFiller>(QZ_FILLER(NoiseErrorsAvx512), QZ_FILLER(NoiseErrorsAvx2)); }
NoiseCellFiller ChosenNoiseCellFiller() { return Chosen<NoiseCellFiller>(QZ_FILLER(NoiseCellsAvx512), QZ_FILLER(NoiseCellsAvx2)); }
CodedErrorFiller ChosenCodedErrorFiller() { return Chosen<CodedErrorFiller>(QZ_FILLER(CodedErrorsAvx512), QZ_FILLER(CodedErrorsAvx2)); }
ErrorRowFiller ChosenErrorRowFiller() { return Chosen<ErrorRowFiller>(QZ_FILLER(ErrorRowAvx512), QZ_FILLER(ErrorRowAvx2)); }

void LimitFillers(int widest) { fillerLimit.store(widest, std::memory_order_relaxed); }
bool FillersAllowed() { return fillerLimit.load(std::memory_order_relaxed) > 0; }
void AllowBaseFiller(bool allowed) { LimitFillers(allowed ? 2 : 0); }

}  // namespace halftone
