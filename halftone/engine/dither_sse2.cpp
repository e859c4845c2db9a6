// The SSE2 forms of the ordered-dither rows (ditherblocks.h): 16 pixels at
// a time, compared as signed bytes after both sides are moved by 128.
#include <cstdint>

#include "halftone/engine/ditherblocks.h"
#include "halftone/engine/vectorpack.h"

#if defined(QZ_X86_64_FORMS)

namespace halftone {

// Each 16-byte block of input is compared with the 16 threshold bytes found at row + col. The
// movemask sets bit i when pixel i lies strictly above its threshold, so a pixel equal to its
// threshold gets no dot. Each mask byte is then looked up in kReversedBits to give one output
// byte.
uint32_t DotBlocksSse2(const uint8_t* row, uint32_t width, uint32_t col, const uint8_t* in, uint8_t* out,
                       int32_t blocks) {
  // The matrix row wraps, so a 16-pixel block moves col by 16 modulo width. For width 6 the step
  // is 4, so col goes 3, 1, 5. Since step and col are both below width, one subtraction keeps col
  // in range.
  const uint32_t step = 16 % width;
  // XOR with 0x80 maps unsigned order onto signed order. For example, 200 becomes 72 and 100
  // becomes -28, so 200 > 100 still holds under the signed compare.
  const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
  for (int32_t b = 0; b < blocks; ++b, in += 16, out += 2) {
    const __m128i v = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), bias);
    const __m128i t = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + col)), bias);
    const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(v, t)));
    out[0] = kReversedBits[m & 0xFF];
    out[1] = kReversedBits[m >> 8];
    col += step;
    if (col >= width) col -= width;
  }
  return col;
}

template <int kBits>
uint32_t LevelBlocksSse2(const uint8_t* const* rows, int layerCount, uint32_t width, uint32_t col, const uint8_t* in,
                         uint8_t* out, int32_t blocks, unsigned mask) {
  const uint32_t step = 16 % width;
  const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
  const __m128i fieldMask = _mm_set1_epi8(static_cast<char>(mask));
  // 16 pixels of kBits bits each fill 2 * kBits bytes.
  for (int32_t b = 0; b < blocks; ++b, in += 16, out += 2 * kBits) {
    const __m128i v = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), bias);
    __m128i level = _mm_setzero_si128();
#pragma GCC unroll 4
    for (int k = 0; k < layerCount; ++k) {
      const __m128i t = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + col)), bias);
      level = _mm_sub_epi8(level, _mm_cmpgt_epi8(v, t));  // a mask of all ones counts 1
    }
    // Each byte holds the count of layers whose threshold lies below the pixel. The mask keeps
    // only the field's bits before packing.
    PackLevels<kBits>(_mm_and_si128(level, fieldMask), out);
    col += step;
    if (col >= width) col -= width;
  }
  return col;
}

template uint32_t LevelBlocksSse2<2>(const uint8_t* const*, int, uint32_t, uint32_t, const uint8_t*, uint8_t*, int32_t,
                                     unsigned);
template uint32_t LevelBlocksSse2<4>(const uint8_t* const*, int, uint32_t, uint32_t, const uint8_t*, uint8_t*, int32_t,
                                     unsigned);

}  // namespace halftone

#endif
