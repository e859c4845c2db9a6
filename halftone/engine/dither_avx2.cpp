// The AVX2 forms of the ordered-dither rows (ditherblocks.h): 32 pixels at
// a time, compared as signed bytes after both sides are moved by 128; each
// half of 32 levels is packed as the SSE2 form packs 16. Each function is
// compiled for AVX2 alone (a target attribute), and taken only where the
// processor has it.
#include <cstdint>

#include "halftone/engine/ditherblocks.h"
#include "halftone/engine/kernels.h"
#include "halftone/engine/vectorpack.h"

#if defined(QZ_X86_64_FORMS)

namespace halftone {

__attribute__((target("avx2"))) uint32_t DotBlocksAvx2(const uint8_t* row, uint32_t width, uint32_t col,
                                                       const uint8_t* in, uint8_t* out, int32_t blocks) {
  const uint32_t step = 32 % width;
  const __m256i bias = _mm256_set1_epi8(static_cast<char>(0x80));
  for (int32_t b = 0; b < blocks; ++b, in += 32, out += 4) {
    const __m256i v = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in)), bias);
    const __m256i t = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + col)), bias);
    const unsigned m = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(v, t)));
    out[0] = kReversedBits[m & 0xFF];
    out[1] = kReversedBits[(m >> 8) & 0xFF];
    out[2] = kReversedBits[(m >> 16) & 0xFF];
    out[3] = kReversedBits[m >> 24];
    col += step;
    if (col >= width) col -= width;
  }
  return col;
}

template <int kBits, int kLayers>
__attribute__((target("avx2"))) uint32_t LevelBlocksAvx2(const uint8_t* const* rows, int runLayers, uint32_t width,
                                                         uint32_t col, const uint8_t* in, uint8_t* out, int32_t blocks,
                                                         unsigned mask) {
  const uint32_t step = 32 % width;
  const int layerCount = kLayers != 0 ? kLayers : runLayers;
  const __m256i bias = _mm256_set1_epi8(static_cast<char>(0x80));
  const __m256i fieldMask = _mm256_set1_epi8(static_cast<char>(mask));
  for (int32_t b = 0; b < blocks; ++b, in += 32, out += 4 * kBits) {
    const __m256i v = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in)), bias);
    __m256i level = _mm256_setzero_si256();
    // Four layers a turn: the one-layer loop is small enough that where it
    // happens to straddle a 64-byte line of code it ran a quarter slower.
#pragma GCC unroll 4
    for (int k = 0; k < layerCount; ++k) {
      const __m256i t = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k] + col)), bias);
      level = _mm256_sub_epi8(level, _mm256_cmpgt_epi8(v, t));
    }
    PackLevels32<kBits>(_mm256_and_si256(level, fieldMask), out);
    col += step;
    if (col >= width) col -= width;
  }
  return col;
}

#define QZ_LEVEL_BLOCKS(bits, layers)                                                                             \
  template uint32_t LevelBlocksAvx2<bits, layers>(const uint8_t* const*, int, uint32_t, uint32_t, const uint8_t*, \
                                                  uint8_t*, int32_t, unsigned);
QZ_LEVEL_BLOCKS(2, 0)
QZ_LEVEL_BLOCKS(2, 2)
QZ_LEVEL_BLOCKS(2, 3)
QZ_LEVEL_BLOCKS(4, 0)
QZ_LEVEL_BLOCKS(4, 2)
QZ_LEVEL_BLOCKS(4, 3)
#undef QZ_LEVEL_BLOCKS

void AddAvx2DitherForms(RowKernels* k) { k->ditherAvx2 = true; }

}  // namespace halftone

#else

namespace halftone {
void AddAvx2DitherForms(RowKernels*) {}
}  // namespace halftone

#endif
