/*
 * Converts a run of gray bytes to black-ink bytes through three chained table lookups, with one
 * template body behind a plain and an inverted entry point. RunLength turns count, lead and trail
 * into a pixel count and may rewrite lead through its pointer, so the offsets below use lead as it
 * stands after that call.
 */
#include "colour/kernels/grayblack.h"

#include <cstddef>

#include "colour/kernels/runkernel.h"

namespace colour {

namespace {
template <bool Inverted>
void GrayLine(const uint8_t* src, uint8_t* dst, int16_t count, int16_t lead, int16_t trail, int32_t stride,
              const WCContext* ctx) {
  if (ctx == nullptr) return;
  const int32_t n = RunLength(count, &lead, trail);
  // Nothing is written when the skips cover the run; with count 10, lead 6 and trail 5 the pixels
  // would run from 6 to 4.
  if (n <= 0) return;
  // The source moves lead strides but the destination only lead bytes, since output is packed one
  // byte a pixel.
  src += static_cast<ptrdiff_t>(lead) * stride;
  dst += lead;
  const uint8_t* in = ctx->inputCurves[0];
  const uint8_t* gray = ctx->hueTables[3];
  const uint8_t* k = ctx->outputCurves[3];
  for (int32_t i = 0; i < n; ++i, src += stride) {
    const uint8_t v = k[gray[in[*src]]];
    // Inverted is a template argument, so each entry point compiles without this choice; v = 40
    // gives 215 inverted.
    dst[i] = Inverted ? static_cast<uint8_t>(255 - v) : v;
  }
}
}  // namespace

void GrayToBlack(const uint8_t* source, uint8_t* destination, int16_t count, int16_t lead, int16_t trail,
                 int32_t stride, const WCContext* context) {
  GrayLine<false>(source, destination, count, lead, trail, stride, context);
}

void GrayToBlackInverted(const uint8_t* source, uint8_t* destination, int16_t count, int16_t lead, int16_t trail,
                         int32_t stride, const WCContext* context) {
  GrayLine<true>(source, destination, count, lead, trail, stride, context);
}

}  // namespace colour
