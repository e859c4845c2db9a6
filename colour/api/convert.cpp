// Generation-4 conversion entry points: check the pixel types against the
// context, apply the span to the buffers and call one module by output kind
// and input type. A routed call reports 0 whatever the module wrote; only
// the argument checks fail, with -128 and nothing written.
#include <cstddef>

#include "colour/api/linebuffers.h"
#include "colour/api/outputs.h"
#include "colour/api/tintmatch.h"
#include "colour/correct/correct.h"
#include "colour/kernels/fourink.h"
#include "colour/kernels/grayblack.h"
#include "colour/kernels/modules.h"
#include "colour/kernels/ondot.h"
#include "colour/params/codes.h"
#include "colour/params/context.h"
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

}  // namespace
}  // namespace colour

using namespace colour;

QZ_EXPORT int16_t QZ_API WC4LineColorConversion(const LineBuffers* lines, int16_t width, int16_t left, int16_t right,
                                                int32_t step, WCContext* context) {
  if (context == nullptr || lines == nullptr) return kStatusBadArgument;
  const int32_t in = lines->inputType;
  const bool rgbInput = in == kPixelBgr || in == kPixelBgrx || in == kPixelRgb || in == kPixelXrgb;
  if (!(rgbInput && context->inputColorSpace == 0) && !(in == kPixelGray && context->inputColorSpace == 3)) {
    return kStatusBadArgument;
  }
  // The module of the output kind for this input (none: nothing is
  // written). A null source, or a null plane the module writes, is refused
  // before anything is written.
  const ConversionModule* module = FindLineModule(context->outputKind, in);
  if (lines->source == nullptr) return kStatusBadArgument;
  for (int i = 0; i < 7; ++i) {
    if (module != nullptr && (module->planes & (1u << i)) != 0 && lines->planes[i] == nullptr) {
      return kStatusBadArgument;
    }
  }
  Span span;
  if (!SpanOf(width, left, right, &span) || module == nullptr) return kStatusOk;
  const int32_t st = StepOf(in, step);
  const uint8_t* src = lines->source + static_cast<ptrdiff_t>(span.left) * st;
  uint8_t* planes[7];
  for (int i = 0; i < 7; ++i) {
    planes[i] = lines->planes[i] != nullptr ? lines->planes[i] + span.left : nullptr;
  }
  LogModuleChoice(context, module);
  RunModule(*module, src, planes, span.count, st, context);
  return kStatusOk;
}

QZ_EXPORT int16_t QZ_API WC4BitmapColorConversion(int32_t inputType, int32_t outputType, const uint8_t* source,
                                                  uint8_t* destination, int16_t width, int16_t left, int16_t right,
                                                  int32_t step, WCContext* context) {
  if (context == nullptr || source == nullptr || destination == nullptr) {
    return kStatusBadArgument;
  }
  if (!OutputBelongs(context->outputKind, outputType)) return kStatusBadArgument;
  Span span;
  if (!SpanOf(width, left, right, &span)) return kStatusOk;
  // The module of the output type for this input (none: nothing is written;
  // type 12 has none).
  const bool fastPath = context->derivedParams.xrgbFastPath == 1;
  const ConversionModule* module = FindRunModule(context->outputKind, inputType, outputType, fastPath);
  if (module == nullptr) return kStatusOk;
  const int32_t st = StepOf(inputType, step);
  const uint8_t* src = source + static_cast<ptrdiff_t>(span.left) * st;
  uint8_t* dst = destination + static_cast<ptrdiff_t>(span.left) * module->outBytes;
  LogModuleChoice(context, module);
  RunModule(*module, src, &dst, span.count, st, context);
  return kStatusOk;
}

QZ_EXPORT int16_t QZ_API WC4PixelColorConversion(int32_t /*inputType*/, int32_t outputType, uint32_t value,
                                                 uint32_t* result, WCContext* context) {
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
  auto light = [k](uint32_t ink) {
    const uint32_t s = ink + k;
    return 255 - (s > 255 ? 255 : s);
  };
  switch (outputType) {
    case kPixelRgbValue: *result = light(c) | (light(m) << 8) | (light(y) << 16); break;
    case kPixelXrgb: *result = light(y) | (light(m) << 8) | (light(c) << 16); break;
    case kPixelCmyk: *result = k | (y << 8) | (m << 16) | (c << 24); break;
    default: *result = c | (m << 8) | (y << 16) | (k << 24); break;  // 15
  }
  return kStatusOk;
}

QZ_EXPORT int16_t QZ_API WC4OnDotBlack(uint8_t* c, uint8_t* m, uint8_t* y, uint8_t* k, int16_t width, int16_t left,
                                       int16_t right, int32_t /*unused*/, WCContext* context) {
  if (context == nullptr) return kStatusBadArgument;
  switch (context->wc2ColorMode) {
    case 0: OnDotBlackInvert(k, width, left, right); return kStatusOk;
    case 1: OnDotBlackPlanes(c, m, y, k, width, left, right); return kStatusOk;
    default: return kStatusBadArgument;
  }
}

QZ_EXPORT int16_t QZ_API WC4BitmapColorCorrection(int32_t pixelType, uint8_t* source, uint8_t* destination,
                                                  int16_t width, int16_t left, int16_t right, WCContext* context) {
  if (context == nullptr) return kStatusBadArgument;
  const CorrectModule module = CorrectionModuleFor(pixelType);
  if (module == nullptr) return kStatusBadArgument;
  module(source, destination, width, left, right, context, 0);
  return kStatusOk;
}

QZ_EXPORT int16_t QZ_API WC4PixelColorCorrection(int32_t pixelType, uint32_t value, uint32_t* result,
                                                 WCContext* context) {
  if (context == nullptr || result == nullptr) return kStatusBadArgument;
  *result = 0;
  if (pixelType != kPixelRgbValue && pixelType != kPixelXrgb) return kStatusBadArgument;
  // R, G, B from the low byte up (type 2) or from the high byte down (5),
  // corrected in place as one pixel, and put back where they came from.
  const int shift[3] = {pixelType == kPixelRgbValue ? 0 : 16, 8, pixelType == kPixelRgbValue ? 16 : 0};
  uint8_t rgb[3];
  for (int i = 0; i < 3; ++i) rgb[i] = static_cast<uint8_t>(value >> shift[i]);
  CorrectRgb(rgb, rgb, 1, 0, 0, context, 0);
  *result = (uint32_t(rgb[0]) << shift[0]) | (uint32_t(rgb[1]) << shift[1]) | (uint32_t(rgb[2]) << shift[2]);
  return kStatusOk;
}
