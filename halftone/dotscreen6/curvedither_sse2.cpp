// The SSE2 form of the ordered dither through folded rows
// (foldedblocks.h): 16 pixels at a time, the compares unsigned (v >= m
// exactly when max(v, m) is v).
#include <cstdint>

#include "halftone/dotscreen6/foldedblocks.h"
#include "halftone/engine/vectorpack.h"

#if defined(QZ_X86_64_FORMS)

namespace dotscreen6 {

namespace {

using halftone::kReversedBits;
using halftone::PackLevels;

// The compare masks of 16 inputs against folded layer l from column c: all
// ones where v >= m (and, with kNever, the cell dots at all).
template <bool kNever>
inline __m128i FoldedMask(const uint8_t* rowData, uint32_t stride, int l, uint32_t c, __m128i v) {
  const uint8_t* folded = rowData + static_cast<size_t>(2 * l) * stride + c;
  const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(folded));
  const __m128i ge = _mm_cmpeq_epi8(_mm_max_epu8(v, m), v);
  if constexpr (!kNever) return ge;
  return _mm_and_si128(ge, _mm_loadu_si128(reinterpret_cast<const __m128i*>(folded + stride)));
}

// 1 bit: 16 compare masks to two output bytes (leftmost pixel in bit 7).
inline void PackDots(__m128i dots, uint8_t* out) {
  const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(dots));
  out[0] = kReversedBits[m & 0xFF];
  out[1] = kReversedBits[m >> 8];
}

// `blocks` runs of 16 pixels into byte-aligned output.
template <int kBits, bool kNever>
void BlocksOf(const uint8_t* rowData, uint32_t stride, int layers, uint32_t width, uint32_t col, const uint8_t* in,
              uint8_t* out, int32_t blocks) {
  const uint32_t step = 16 % width;
  const __m128i fields = _mm_set1_epi8(static_cast<char>((1u << kBits) - 1u));
  for (int32_t b = 0; b < blocks; ++b, in += 16, out += 2 * kBits) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    if constexpr (kBits == 1) {
      PackDots(FoldedMask<kNever>(rowData, stride, 0, col, v), out);
    } else {
      __m128i level = _mm_setzero_si128();
      // Four layers a turn, as in the AVX2 form.
#pragma GCC unroll 4
      for (int l = 0; l < layers; ++l) level = _mm_sub_epi8(level, FoldedMask<kNever>(rowData, stride, l, col, v));
      PackLevels<kBits>(_mm_and_si128(level, fields), out);
    }
    col += step;
    if (col >= width) col -= width;
  }
}

}  // namespace

template <int kBits>
void FoldedBlocksSse2(const uint8_t* rowData, uint32_t stride, int layers, uint32_t width, uint32_t col,
                      const uint8_t* in, uint8_t* out, int32_t blocks, bool every) {
  (every ? BlocksOf<kBits, false> : BlocksOf<kBits, true>)(rowData, stride, layers, width, col, in, out, blocks);
}
template void FoldedBlocksSse2<1>(const uint8_t*, uint32_t, int, uint32_t, uint32_t, const uint8_t*, uint8_t*, int32_t,
                                  bool);
template void FoldedBlocksSse2<2>(const uint8_t*, uint32_t, int, uint32_t, uint32_t, const uint8_t*, uint8_t*, int32_t,
                                  bool);
template void FoldedBlocksSse2<4>(const uint8_t*, uint32_t, int, uint32_t, uint32_t, const uint8_t*, uint8_t*, int32_t,
                                  bool);

}  // namespace dotscreen6

#endif
