// The AVX2 forms of the fillers (kernels.h) that pay: the noise row's pass
// ahead (with the tone looked up a pixel at a time, which pays there only:
// that pass also finds the bounds of the sums) and the passes behind the
// noise- and history-modulated chains. The Floyd-Steinberg and multi-level
// rows, whose chains leave room for the reads, ran slower with a pass of
// gathered tones ahead (multi-level at 0.56 of the floor against 0.69 on an
// AVX2 machine), so they have no AVX2 filler. Each function is compiled for
// AVX2 alone (a target attribute), and taken only where the processor has
// it.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "halftone/engine/kernels.h"

#if defined(QZ_X86_64_FORMS)
#include <immintrin.h>

namespace halftone {

namespace {

// 8 lanes of 32 bits or 16 of 16 bits. AVX2 has no byte or word masks, so
// a block's last lanes are read and written through a small buffer.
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
QZ_AVX2 inline __m256i Pack16(__m256i a, __m256i b) { return _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8); }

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
  const __m256i reversed = _mm256_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1, 14, 15, 12, 13, 10,
                                            11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1);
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

}  // namespace

void AddAvx2Forms(RowKernels* k) {
  k->noiseAhead = FillNoiseAheadAvx2;
  k->noiseErrors = NoiseErrorsAvx2;
  k->noiseCells = NoiseCellsAvx2;
  k->codedErrors = CodedErrorsAvx2;
  k->errorRow = ErrorRowAvx2;
}

}  // namespace halftone

#else

namespace halftone {
void AddAvx2Forms(RowKernels*) {}
}  // namespace halftone

#endif
