// What the ordered-dither rows' vector forms of both halftoning libraries
// share: a byte's bits reversed (compare masks hold the leftmost pixel in
// bit 0, output bytes in bit 7), and the packing of levels 0 to 15 of 16
// (SSE2) or 32 (AVX2) pixels into 2- or 4-bit fields, leftmost pixel in the
// most significant bits. For the files of those forms alone.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "libbase/kernelforms.h"

#if defined(QZ_X86_64_FORMS)
#include <immintrin.h>
#endif

namespace halftone {

constexpr std::array<uint8_t, 256> MakeReversedBits() {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    int r = 0;
    for (int b = 0; b < 8; ++b) r |= ((i >> b) & 1) << (7 - b);
    t[i] = static_cast<uint8_t>(r);
  }
  return t;
}
inline constexpr std::array<uint8_t, 256> kReversedBits = MakeReversedBits();

#if defined(QZ_X86_64_FORMS)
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
