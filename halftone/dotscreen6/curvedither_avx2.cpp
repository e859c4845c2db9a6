// The AVX2 form of the ordered dither through folded rows
// (foldedblocks.h): 32 pixels at a time, the layer count fixed where it is
// 1 or 3. Each function is compiled for AVX2 alone (a target attribute),
// and taken only where the processor has it.
#include <cstdint>

#include "halftone/dotscreen6/foldedblocks.h"
#include "halftone/engine/vectorpack.h"

#if defined(QZ_X86_64_FORMS)

namespace dotscreen6 {

namespace {

using halftone::kReversedBits;
using halftone::PackLevels32;

template <int kBits, bool kNever, int kLayers>
__attribute__((target("avx2"))) void BlocksOf(const uint8_t* rowData, uint32_t stride, int layerCount, uint32_t width,
                                              uint32_t col, const uint8_t* in, uint8_t* out, int32_t blocks) {
  const uint32_t step = 32 % width;
  const int layers = kLayers != 0 ? kLayers : layerCount;
  const __m256i fields = _mm256_set1_epi8(static_cast<char>((1u << kBits) - 1u));
  for (int32_t b = 0; b < blocks; ++b, in += 32, out += 4 * kBits) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    __m256i level = _mm256_setzero_si256();
    // Four layers a turn: the one-layer loop is small enough that where it
    // happens to straddle a 64-byte line of code it ran 4 % slower.
#pragma GCC unroll 4
    for (int l = 0; l < layers; ++l) {
      const uint8_t* folded = rowData + static_cast<size_t>(2 * l) * stride + col;
      const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(folded));
      __m256i ge = _mm256_cmpeq_epi8(_mm256_max_epu8(v, m), v);
      if constexpr (kNever) {
        ge = _mm256_and_si256(ge, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(folded + stride)));
      }
      level = _mm256_sub_epi8(level, ge);
    }
    if constexpr (kBits == 1) {
      // level is 1 where the pixel dots: shift it to the sign bit.
      const unsigned bits = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_slli_epi16(level, 7)));
      out[0] = kReversedBits[bits & 0xFF];
      out[1] = kReversedBits[(bits >> 8) & 0xFF];
      out[2] = kReversedBits[(bits >> 16) & 0xFF];
      out[3] = kReversedBits[bits >> 24];
    } else {
      PackLevels32<kBits>(_mm256_and_si256(level, fields), out);
    }
    col += step;
    if (col >= width) col -= width;
  }
}

}  // namespace

template <int kBits>
__attribute__((target("avx2"))) void FoldedBlocksAvx2(const uint8_t* rowData, uint32_t stride, int layers,
                                                      uint32_t width, uint32_t col, const uint8_t* in, uint8_t* out,
                                                      int32_t blocks, bool every) {
  auto run = every ? BlocksOf<kBits, false, 1> : BlocksOf<kBits, true, 1>;  // one bit: one layer
  if constexpr (kBits > 1) {
    if (layers != 1) run = every ? BlocksOf<kBits, false, 0> : BlocksOf<kBits, true, 0>;
    if (layers == 3) run = every ? BlocksOf<kBits, false, 3> : BlocksOf<kBits, true, 3>;
  }
  run(rowData, stride, layers, width, col, in, out, blocks);
}
template void FoldedBlocksAvx2<1>(const uint8_t*, uint32_t, int, uint32_t, uint32_t, const uint8_t*, uint8_t*, int32_t,
                                  bool);
template void FoldedBlocksAvx2<2>(const uint8_t*, uint32_t, int, uint32_t, uint32_t, const uint8_t*, uint8_t*, int32_t,
                                  bool);
template void FoldedBlocksAvx2<4>(const uint8_t*, uint32_t, int, uint32_t, uint32_t, const uint8_t*, uint8_t*, int32_t,
                                  bool);

}  // namespace dotscreen6

#endif
