// Generation-4 conversion entry points: check the pixel types against the
// context, apply the span to the buffers and call one module by output kind
// and input type. A routed call reports 0 whatever the module wrote; only
// the argument checks fail, with -128 and nothing written.
#include "colour/api/tintmatch.h"

#include <cstddef>

#include "colour/api/linebuffers.h"
#include "colour/context/codes.h"
#include "colour/context/context.h"
#include "colour/correct/correct.h"
#include "colour/kernels/fourink.h"
#include "colour/kernels/grayblack.h"
#include "colour/kernels/ondot.h"
#include "colour/kernels/sevenink.h"
#include "colour/kernels/sixink.h"
#include "platform/qzapi.h"

using colour::LineBuffers;
using colour::WCContext;

namespace colour {
namespace {

// The span of a line or run: skips below 0 count as 0. False when no pixel
// is left.
struct Span {
  int32_t left;
  int16_t count;
};
bool SpanOf(int16_t width, int16_t left, int16_t right, Span* s) {
  const int32_t l = left > 0 ? left : 0;
  const int32_t r = right > 0 ? right : 0;
  const int32_t n = static_cast<int32_t>(width) - l - r;
  if (n <= 0) return false;
  s->left = l;
  s->count = static_cast<int16_t>(n);
  return true;
}

int32_t StepOf(int32_t inputType, int32_t step) {
  if (step != 0 || inputType < 0 || inputType > 10) return step;
  return kDefaultPixelStep[inputType];
}

bool OutputBelongs(int16_t kind, int32_t type) {
  switch (kind) {
    case kOutputBlack: return type == 9 || type == 11 || type == 12;
    case kOutputRgb: return type == 0 || type == 1 || type == 3 || type == 5;
    case kOutputFourInks: return type == 13 || type == 15;
    case kOutputSixInks: return type == 16 || type == 18;
    case kOutputSevenInks: return type == 19 || type == 21;
    default: return false;
  }
}

// The planes (bit i: plane i, ink order) the line modules of the output kind
// write for this input; 0 when no module converts it.
int PlanesWritten(int16_t kind, int32_t in) {
  const bool rgb = in == kPixelBgr || in == kPixelBgrx || in == kPixelRgb || in == kPixelXrgb;
  switch (kind) {
    case kOutputBlack: return in == kPixelGray ? 1 << 3 : 0;
    case kOutputFourInks: return rgb || in == kPixelGray ? 0x0F : 0;
    case kOutputSixInks: return rgb || in == kPixelGray ? 0x3F : 0;
    case kOutputSevenInks: return rgb || in == kPixelGray ? 0x7F : 0;
    default: return 0;
  }
}

void ConvertLineFourPlanes(int32_t in, const uint8_t* s, uint8_t* const* p, int16_t n, int32_t st,
                           WCContext* c) {
  switch (in) {
    case kPixelBgr: BgrLineTo4Planes(s, p[0], p[1], p[2], p[3], n, 0, 0, st, c); break;
    case kPixelBgrx: BgrxLineTo4Planes(s, p[0], p[1], p[2], p[3], n, 0, 0, st, c); break;
    case kPixelRgb: RgbLineTo4Planes(s, p[0], p[1], p[2], p[3], n, 0, 0, st, c); break;
    case kPixelXrgb: XrgbLineTo4Planes(s, p[0], p[1], p[2], p[3], n, 0, 0, st, c); break;
    case kPixelGray: GrayLineTo4Planes(s, p[0], p[1], p[2], p[3], n, 0, 0, st, c); break;
    default: break;
  }
}

void ConvertLineSixPlanes(int32_t in, const uint8_t* s, uint8_t* const* p, int16_t n, int32_t st,
                          WCContext* c) {
  switch (in) {
    case kPixelBgr: BgrLineTo6Planes(s, p[0], p[1], p[2], p[3], p[4], p[5], n, 0, 0, st, c); break;
    case kPixelBgrx: BgrxLineTo6Planes(s, p[0], p[1], p[2], p[3], p[4], p[5], n, 0, 0, st, c); break;
    case kPixelRgb: RgbLineTo6Planes(s, p[0], p[1], p[2], p[3], p[4], p[5], n, 0, 0, st, c); break;
    case kPixelXrgb: XrgbLineTo6Planes(s, p[0], p[1], p[2], p[3], p[4], p[5], n, 0, 0, st, c); break;
    case kPixelGray: GrayLineTo6Planes(s, p[0], p[1], p[2], p[3], p[4], p[5], n, 0, 0, st, c); break;
    default: break;
  }
}

void ConvertLineSevenPlanes(int32_t in, const uint8_t* s, uint8_t* const* p, int16_t n,
                            int32_t st, WCContext* c) {
  switch (in) {
    case kPixelBgr: BgrLineTo7Planes(s, p[0], p[1], p[2], p[3], p[4], p[5], p[6], n, 0, 0, st, c); break;
    case kPixelBgrx: BgrxLineTo7Planes(s, p[0], p[1], p[2], p[3], p[4], p[5], p[6], n, 0, 0, st, c); break;
    case kPixelRgb: RgbLineTo7Planes(s, p[0], p[1], p[2], p[3], p[4], p[5], p[6], n, 0, 0, st, c); break;
    case kPixelXrgb: XrgbLineTo7Planes(s, p[0], p[1], p[2], p[3], p[4], p[5], p[6], n, 0, 0, st, c); break;
    case kPixelGray: GrayLineTo7Planes(s, p[0], p[1], p[2], p[3], p[4], p[5], p[6], n, 0, 0, st, c); break;
    default: break;
  }
}

// Bytes of one output pixel of the run call (colour-matched RGB: by input).
int32_t OutputPixelBytes(int32_t out, int32_t in) {
  switch (out) {
    case 0: case 1: case 3: case 5: return (in == kPixelBgr || in == kPixelRgb) ? 3 : 4;
    case 9: case 11: return 1;
    case 12: case 13: case 15: return 4;
    case 16: case 18: return 6;
    case 19: case 21: return 7;
    default: return 0;
  }
}

void ConvertToRgbOut(int32_t in, const uint8_t* s, uint8_t* d, int16_t n, int32_t st, WCContext* c) {
  if (c->derivedParams.xrgbFastPath == 1) {
    if (in == kPixelXrgb) XrgbToRgbOutFast(s, d, n, 0, 0, st, c);
    return;
  }
  switch (in) {
    case kPixelBgr: BgrToRgbOut(s, d, n, 0, 0, st, c); break;
    case kPixelBgrx: BgrxToRgbOut(s, d, n, 0, 0, st, c); break;
    case kPixelRgb: RgbToRgbOut(s, d, n, 0, 0, st, c); break;
    case kPixelXrgb: XrgbToRgbOut(s, d, n, 0, 0, st, c); break;
    case kPixelGray: GrayToRgbOut(s, d, n, 0, 0, st, c); break;
    default: break;
  }
}

void ConvertToBlack(int32_t out, int32_t in, const uint8_t* s, uint8_t* d, int16_t n, int32_t st,
                    WCContext* c) {
  if (in != kPixelGray) return;
  // Type 12 (K in the last byte of four) passes the output check and is
  // left unwritten.
  if (out == kPixelGray) GrayToBlackInverted(s, d, n, 0, 0, st, c);
  if (out == kPixelK) GrayToBlack(s, d, n, 0, 0, st, c);
}

void ConvertToCmyk(int32_t out, int32_t in, const uint8_t* s, uint8_t* d, int16_t n, int32_t st,
                   WCContext* c) {
  if (out == kPixelCmyk) {
    if (in == kPixelXrgb) XrgbToCmyk(s, d, n, 0, 0, st, c);
    if (in == kPixelGray) GrayToCmyk(s, d, n, 0, 0, st, c);
    return;
  }
  switch (in) {  // type 15
    case kPixelBgr: BgrToKymc(s, d, n, 0, 0, st, c); break;
    case kPixelBgrx: BgrxToKymc(s, d, n, 0, 0, st, c); break;
    case kPixelRgb: RgbToKymc(s, d, n, 0, 0, st, c); break;
    case kPixelGray: GrayToKymc(s, d, n, 0, 0, st, c); break;
    default: break;
  }
}

void ConvertToSixInks(int32_t out, int32_t in, const uint8_t* s, uint8_t* d, int16_t n, int32_t st,
                      WCContext* c) {
  if (out == kPixelSixInks) {
    if (in == kPixelXrgb) XrgbToSixInks(s, d, n, st, c);
    if (in == kPixelGray) GrayToSixInks(s, d, n, st, c);
    return;
  }
  switch (in) {  // type 18
    case kPixelBgr: BgrToSixInksRev(s, d, n, st, c); break;
    case kPixelBgrx: BgrxToSixInksRev(s, d, n, st, c); break;
    case kPixelRgb: RgbToSixInksRev(s, d, n, st, c); break;
    case kPixelGray: GrayToSixInksRev(s, d, n, st, c); break;
    default: break;
  }
}

void ConvertToSevenInks(int32_t out, int32_t in, const uint8_t* s, uint8_t* d, int16_t n,
                        int32_t st, WCContext* c) {
  if (out == kPixelSevenInks) {
    if (in == kPixelXrgb) XrgbToSevenInks(s, d, n, st, c);
    if (in == kPixelGray) GrayToSevenInks(s, d, n, st, c);
    return;
  }
  switch (in) {  // type 21
    case kPixelBgr: BgrToSevenInksRev(s, d, n, st, c); break;
    case kPixelBgrx: BgrxToSevenInksRev(s, d, n, st, c); break;
    case kPixelRgb: RgbToSevenInksRev(s, d, n, st, c); break;
    case kPixelGray: GrayToSevenInksRev(s, d, n, st, c); break;
    default: break;
  }
}

}  // namespace
}  // namespace colour

using namespace colour;

QZ_EXPORT int16_t QZ_API WC4LineColorConversion(const LineBuffers* lines, int16_t width,
                                                 int16_t left, int16_t right, int32_t step,
                                                 WCContext* context) {
  if (context == nullptr || lines == nullptr) return kStatusBadArgument;
  const int32_t in = lines->inputType;
  const bool rgbInput = in == kPixelBgr || in == kPixelBgrx || in == kPixelRgb || in == kPixelXrgb;
  if (!(rgbInput && context->inputColorSpace == 0) &&
      !(in == kPixelGray && context->inputColorSpace == 3)) {
    return kStatusBadArgument;
  }
  // A null source, or a null plane of one the context writes, is refused
  // before anything is written.
  if (lines->source == nullptr) return kStatusBadArgument;
  const int writes = PlanesWritten(context->outputKind, in);
  for (int i = 0; i < 7; ++i) {
    if ((writes & (1 << i)) != 0 && lines->planes[i] == nullptr) return kStatusBadArgument;
  }
  Span span;
  if (!SpanOf(width, left, right, &span)) return kStatusOk;
  const int32_t st = StepOf(in, step);
  const uint8_t* src = lines->source + static_cast<ptrdiff_t>(span.left) * st;
  uint8_t* planes[7];
  for (int i = 0; i < 7; ++i) {
    planes[i] = lines->planes[i] != nullptr ? lines->planes[i] + span.left : nullptr;
  }
  switch (context->outputKind) {
    case kOutputBlack:
      if (in == kPixelGray) GrayToBlack(src, planes[3], span.count, 0, 0, st, context);
      break;
    case kOutputFourInks: ConvertLineFourPlanes(in, src, planes, span.count, st, context); break;
    case kOutputSixInks: ConvertLineSixPlanes(in, src, planes, span.count, st, context); break;
    case kOutputSevenInks: ConvertLineSevenPlanes(in, src, planes, span.count, st, context); break;
    default: break;
  }
  return kStatusOk;
}

QZ_EXPORT int16_t QZ_API WC4BitmapColorConversion(int32_t inputType, int32_t outputType,
                                                   const uint8_t* source, uint8_t* destination,
                                                   int16_t width, int16_t left, int16_t right,
                                                   int32_t step, WCContext* context) {
  if (context == nullptr || source == nullptr || destination == nullptr) {
    return kStatusBadArgument;
  }
  if (!OutputBelongs(context->outputKind, outputType)) return kStatusBadArgument;
  Span span;
  if (!SpanOf(width, left, right, &span)) return kStatusOk;
  const int32_t st = StepOf(inputType, step);
  const uint8_t* src = source + static_cast<ptrdiff_t>(span.left) * st;
  uint8_t* dst = destination + static_cast<ptrdiff_t>(span.left) * OutputPixelBytes(outputType, inputType);
  switch (outputType) {
    case 0: case 1: case 3: case 5:
      ConvertToRgbOut(inputType, src, dst, span.count, st, context);
      break;
    case 9: case 11: case 12:
      ConvertToBlack(outputType, inputType, src, dst, span.count, st, context);
      break;
    case 13: case 15:
      ConvertToCmyk(outputType, inputType, src, dst, span.count, st, context);
      break;
    case 16: case 18:
      ConvertToSixInks(outputType, inputType, src, dst, span.count, st, context);
      break;
    case 19: case 21:
      ConvertToSevenInks(outputType, inputType, src, dst, span.count, st, context);
      break;
    default:
      break;
  }
  return kStatusOk;
}

QZ_EXPORT int16_t QZ_API WC4PixelColorConversion(int32_t /*inputType*/, int32_t outputType,
                                                  uint32_t value, uint32_t* result,
                                                  WCContext* context) {
  if (context == nullptr || result == nullptr) return kStatusBadArgument;
  const int16_t kind = context->outputKind;
  const bool ok = (kind == kOutputBlack && outputType == kPixelKHigh) ||
                  (kind == kOutputRgb && (outputType == kPixelRgbValue || outputType == kPixelXrgb)) ||
                  (kind == kOutputFourInks && (outputType == kPixelCmyk || outputType == kPixelKymc));
  if (!ok) return kStatusBadArgument;
  const uint8_t b0 = static_cast<uint8_t>(value), b1 = static_cast<uint8_t>(value >> 8),
                b2 = static_cast<uint8_t>(value >> 16), b3 = static_cast<uint8_t>(value >> 24);
  if (outputType == kPixelKHigh) {
    uint8_t k = 0;
    GrayToBlackInverted(&b3, &k, 1, 0, 0, 1, context);
    *result = static_cast<uint32_t>(k) << 24;
    return kStatusOk;
  }
  // R, G, B from the value's bytes: low byte first for types 2 and 15, high
  // byte first for 5 and 13; converted as one pixel to K, Y, M, C.
  const bool lowFirst = outputType == kPixelRgbValue || outputType == kPixelKymc;
  const uint8_t rgb[3] = {lowFirst ? b0 : b2, b1, lowFirst ? b2 : b0};
  uint8_t kymc[4] = {0, 0, 0, 0};
  RgbToKymc(rgb, kymc, 1, 0, 0, 3, context);
  const uint32_t k = kymc[0], y = kymc[1], m = kymc[2], c = kymc[3];
  auto light = [k](uint32_t ink) { const uint32_t s = ink + k; return 255 - (s > 255 ? 255 : s); };
  switch (outputType) {
    case kPixelRgbValue: *result = light(c) | (light(m) << 8) | (light(y) << 16); break;
    case kPixelXrgb: *result = light(y) | (light(m) << 8) | (light(c) << 16); break;
    case kPixelCmyk: *result = k | (y << 8) | (m << 16) | (c << 24); break;
    default: *result = c | (m << 8) | (y << 16) | (k << 24); break;  // 15
  }
  return kStatusOk;
}

QZ_EXPORT int16_t QZ_API WC4OnDotBlack(uint8_t* c, uint8_t* m, uint8_t* y, uint8_t* k,
                                        int16_t width, int16_t left, int16_t right,
                                        int32_t /*unused*/, WCContext* context) {
  if (context == nullptr) return kStatusBadArgument;
  switch (context->wc2ColorMode) {
    case 0: OnDotBlackInvert(k, width, left, right); return kStatusOk;
    case 1: OnDotBlackPlanes(c, m, y, k, width, left, right); return kStatusOk;
    default: return kStatusBadArgument;
  }
}

QZ_EXPORT int16_t QZ_API WC4BitmapColorCorrection(int32_t pixelType, uint8_t* source,
                                                   uint8_t* destination, int16_t width,
                                                   int16_t left, int16_t right,
                                                   WCContext* context) {
  if (context == nullptr) return kStatusBadArgument;
  const CorrectModule module = CorrectionModuleFor(pixelType);
  if (module == nullptr) return kStatusBadArgument;
  module(source, destination, width, left, right, context, 0);
  return kStatusOk;
}

QZ_EXPORT int16_t QZ_API WC4PixelColorCorrection(int32_t pixelType, uint32_t value,
                                                  uint32_t* result, WCContext* context) {
  if (context == nullptr || result == nullptr) return kStatusBadArgument;
  *result = 0;
  if (pixelType != kPixelRgbValue && pixelType != kPixelXrgb) return kStatusBadArgument;
  // R, G, B from the low byte up (type 2) or from the high byte down (5),
  // corrected in place as one pixel, and put back where they came from.
  const int shift[3] = {pixelType == kPixelRgbValue ? 0 : 16, 8, pixelType == kPixelRgbValue ? 16 : 0};
  uint8_t rgb[3];
  for (int i = 0; i < 3; ++i) rgb[i] = static_cast<uint8_t>(value >> shift[i]);
  CorrectRgb(rgb, rgb, 1, 0, 0, context, 0);
  *result = (uint32_t(rgb[0]) << shift[0]) | (uint32_t(rgb[1]) << shift[1]) |
            (uint32_t(rgb[2]) << shift[2]);
  return kStatusOk;
}
