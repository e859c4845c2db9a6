// Generation-2 six- and seven-ink run conversions: the span and the stride
// of the input code, then one kernel per input layout. Output code 0 (six or
// seven bytes a pixel, reverse order) is the only layout there is; any
// other output code, like an input code outside 0-4, writes nothing.
#include <cstddef>

#include "colour/api/tintmatch.h"
#include "colour/kernels/hexpkernels.h"
#include "colour/params/codes.h"
#include "colour/params/context.h"
#include "platform/qzapi.h"

using colour::WCContext;

namespace colour {
namespace {

using HexpKernel = void (*)(const uint8_t*, uint8_t*, int32_t, int32_t, WCContext*);

// Bytes per pixel of input codes 0-4 (R,G,B; B,G,R; X,R,G,B; B,G,R,X; gray).
constexpr int32_t kHexpPixelBytes[5] = {3, 3, 4, 4, 1};

constexpr HexpKernel kSixInkKernels[5] = {HexpRgbKernel, HexpBgrKernel, HexpXrgbKernel, HexpBgrxKernel, HexpGrayKernel};
constexpr HexpKernel kSevenInkKernels[5] = {Hexp7RgbKernel, Hexp7BgrKernel, Hexp7XrgbKernel, Hexp7BgrxKernel,
                                            Hexp7GrayKernel};

int16_t RunHexp(const HexpKernel* kernels, int32_t outBytes, const uint8_t* source, uint8_t* destination, int16_t width,
                int16_t lead, int16_t trail, int16_t inputCode, int16_t outputCode, int32_t stride,
                WCContext* context) {
  if (context == nullptr) return kStatusBadArgument;
  if (inputCode < 0 || inputCode > 4 || outputCode != 0) return kStatusOk;
  const int32_t l = lead > 0 ? lead : 0;  // a negative skip counts as 0
  const int32_t t = trail > 0 ? trail : 0;
  const int32_t count = static_cast<int32_t>(width) - l - t;
  if (count <= 0 || source == nullptr || destination == nullptr) return kStatusOk;
  const int32_t step = stride != 0 ? stride : kHexpPixelBytes[inputCode];
  kernels[inputCode](source + static_cast<ptrdiff_t>(l) * step, destination + static_cast<ptrdiff_t>(l) * outBytes,
                     count, step, context);
  return kStatusOk;
}

}  // namespace
}  // namespace colour

using namespace colour;

QZ_EXPORT int16_t QZ_API WC2HexpBitmapColorConversion(const uint8_t* source, uint8_t* destination, int16_t width,
                                                      int16_t lead, int16_t trail, int16_t inputCode,
                                                      int16_t outputCode, int32_t stride, WCContext* context) {
  return RunHexp(kSixInkKernels, 6, source, destination, width, lead, trail, inputCode, outputCode, stride, context);
}

QZ_EXPORT int16_t QZ_API WC2HexpBitmapColorConversion_7colors(const uint8_t* source, uint8_t* destination,
                                                              int16_t width, int16_t lead, int16_t trail,
                                                              int16_t inputCode, int16_t outputCode, int32_t stride,
                                                              WCContext* context) {
  return RunHexp(kSevenInkKernels, 7, source, destination, width, lead, trail, inputCode, outputCode, stride, context);
}
