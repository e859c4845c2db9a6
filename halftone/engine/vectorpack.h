// Vector packing of dither levels, shared by the ordered-dither rows of
// both halftoning libraries: 16 (SSE2) or 32 (AVX2) levels of 0 to 15 into
// 2- or 4-bit fields, leftmost pixel in the most significant bits.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || (defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)))
#include <immintrin.h>
#endif

namespace halftone {

#if defined(__SSE2__)
// Levels of 16 pixels (bytes 0 to 15) packed as 2- or 4-bit fields, most
// significant first: 4 or 8 output bytes at `out`.
template <int kBits>
inline void PackLevels(__m128i level, uint8_t* out) {
  const __m128i low = _mm_set1_epi16(0x00FF);
  // Each 16-bit lane holds an even pixel (low byte) and the next (high):
  // join them into one field of twice the width.
  __m128i pair = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(level, kBits), low), _mm_srli_epi16(level, 8));
  pair = _mm_packus_epi16(pair, pair);
  if constexpr (kBits == 4) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), pair);
  } else {
    __m128i quad = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(pair, 4), low), _mm_srli_epi16(pair, 8));
    quad = _mm_packus_epi16(quad, quad);
    const int32_t word = _mm_cvtsi128_si32(quad);
    std::memcpy(out, &word, 4);
  }
}
#endif

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// Levels of 32 pixels packed as 2- or 4-bit fields, most significant
// first: 8 or 16 output bytes (each 128-bit half packs its own 16).
template <int kBits>
__attribute__((target("avx2"))) inline void PackLevels32(__m256i level, uint8_t* out) {
  const __m256i low = _mm256_set1_epi16(0x00FF);
  __m256i pair = _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(level, kBits), low), _mm256_srli_epi16(level, 8));
  pair = _mm256_packus_epi16(pair, pair);
  if constexpr (kBits == 4) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(pair));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 8), _mm256_extracti128_si256(pair, 1));
  } else {
    __m256i quad = _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(pair, 4), low), _mm256_srli_epi16(pair, 8));
    quad = _mm256_packus_epi16(quad, quad);
    const int32_t first = _mm256_extract_epi32(quad, 0), second = _mm256_extract_epi32(quad, 4);
    std::memcpy(out, &first, 4);
    std::memcpy(out + 4, &second, 4);
  }
}
#endif

}  // namespace halftone
