// Generation-2 and -3 entry points: initialise from a WC2Params block
// (widened) or a WC3Params block through the legacy build, reset (keeping the
// context when the block is unchanged), close, and the generation-2
// conversions and corrections, which pick their work from the context's
// generation-2 colour mode.
//
// Every export that takes a context returns -128 for a null one (an export
// that returns nothing then does nothing); the pixel exports return the
// 32-bit pattern of -128 (0xFFFFFF80) for it. The conversions return 0 once
// routed.
#include <cstddef>
#include <cstring>

#include "colour/api/tintmatch.h"
#include "colour/context/closecontext.h"
#include "colour/context/legacycontext.h"
#include "colour/context/wc3compare.h"
#include "colour/correct/correct.h"
#include "colour/kernels/fourink.h"
#include "colour/kernels/grayblack.h"
#include "colour/kernels/ondot.h"
#include "colour/kernels/pixelio.h"
#include "colour/kernels/runkernel.h"
#include "colour/params/codes.h"
#include "colour/params/context.h"
#include "colour/params/legacyparams.h"
#include "platform/qzapi.h"

using colour::WC2Params;
using colour::WC3Params;
using colour::WCContext;

namespace colour {
namespace {

constexpr uint32_t kNullHandlePixel = static_cast<uint32_t>(int32_t{kStatusBadArgument});

// Builds a context from a generation-3 block. The init result says whether
// the correction exports have work: 1 with colour adjustment on, unless the
// print mode has no correction (method 4).
int16_t InitFromBlock(WCContext** handle, const WC3Params& block) {
  DerivedParams d;
  std::memset(&d, 0, sizeof d);
  d.params = block;
  const int16_t status = InitContext(handle, &d);
  if (status != kStatusOk) return status;
  WCContext* c = *handle;
  const int16_t result = (block.colourAdjust != 0 && c->derivedParams.correctionMethod != kCorrectNoneForClass) ? 1 : 0;
  c->initResult = result;
  return result;
}

int16_t Init3(WCContext** handle, const WC3Params* params) {
  if (handle == nullptr) return kStatusBadArgument;
  *handle = nullptr;
  if (params == nullptr) return kStatusBadArgument;
  return InitFromBlock(handle, *params);
}

// Keeps the context when the block is unchanged (the stored result with
// bit 1 set); otherwise closes it and builds anew. After a failed rebuild
// the handle holds no context. A handle variable that holds no context is
// refused, as every call on a null handle is.
int16_t Reset3(WCContext** handle, const WC3Params* params) {
  if (handle == nullptr || *handle == nullptr) return kStatusBadArgument;
  WCContext* c = *handle;
  if (SameWC3Params(params, &c->wc3Params) == 1) {
    return static_cast<int16_t>(c->initResult | 2);
  }
  CloseContext(c);
  *handle = nullptr;
  return Init3(handle, params);
}

bool Widen(const WC2Params* params, WC3Params* wide) {
  if (params == nullptr) return false;
  WidenWC2Params(*params, wide);
  return true;
}

// Inks without colour matching: C, M, Y the complements of R, G, B, K the
// smallest of them; canonical order (C in the low byte).
inline uint32_t PlainInks(uint32_t key) {
  const uint32_t c = 255 - KeyR(key), m = 255 - KeyG(key), y = 255 - KeyB(key);
  uint32_t k = c < m ? c : m;
  k = y < k ? y : k;
  return c | (m << 8) | (y << 16) | (k << 24);
}

template <class Reader, class Store>
void PlainCmyk(const uint8_t* source, uint8_t* destination, int16_t count, int16_t lead, int16_t trail,
               int32_t stride) {
  const int32_t n = RunLength(count, &lead, trail);
  if (n <= 0) return;
  const uint8_t* s = source + static_cast<ptrdiff_t>(lead) * stride;
  Store out{destination};
  out.Skip(lead);
  for (int32_t i = 0; i < n; ++i, s += stride) out.Put(PlainInks(Reader::Key(s)));
}

using PackedModule = void (*)(const uint8_t*, uint8_t*, int16_t, int16_t, int16_t, int32_t, WCContext*);
using PlainModule = void (*)(const uint8_t*, uint8_t*, int16_t, int16_t, int16_t, int32_t);

// A generation-2 bitmap conversion: through the tables in colour mode 3,
// else without colour matching.
int16_t Gen2Bitmap(PackedModule module, PlainModule plain, int32_t stride, const uint8_t* source, uint8_t* destination,
                   int16_t width, int16_t lead, int16_t trail, WCContext* context) {
  if (context == nullptr || source == nullptr || destination == nullptr) return kStatusBadArgument;
  if (context->wc2ColorMode == 3) {
    module(source, destination, width, lead, trail, stride, context);
  } else {
    plain(source, destination, width, lead, trail, stride);
  }
  return kStatusOk;
}

void Gen2Correct(CorrectModule module, uint8_t* source, uint8_t* destination, int16_t count, int16_t lead,
                 int16_t trail, WCContext* context) {
  if (context == nullptr || source == nullptr || destination == nullptr) return;
  module(source, destination, count, lead, trail, context, 1);
}

// One pixel through a correction module into a second buffer. Both pixel
// exports pair a value layout with the module whose memory layout holds the
// channels in the opposite order (R in bits 0-7 with B, G, R bytes; B in
// bits 0-7 with R, G, B bytes), so bits 16-23 go to byte 0 and come back
// from it. The buffer starts as the pixel itself, so a context without
// correction hands the pixel back unchanged; bits 24-31 are 0.
uint32_t Gen2CorrectPixel(CorrectModule module, uint32_t pixel, WCContext* context) {
  if (context == nullptr) return kNullHandlePixel;
  uint8_t in[3] = {static_cast<uint8_t>(pixel >> 16), static_cast<uint8_t>(pixel >> 8), static_cast<uint8_t>(pixel)};
  uint8_t out[3] = {in[0], in[1], in[2]};
  module(in, out, 1, 0, 0, context, 1);
  return out[2] | (uint32_t(out[1]) << 8) | (uint32_t(out[0]) << 16);
}

}  // namespace
}  // namespace colour

using namespace colour;

QZ_EXPORT int16_t QZ_API WC3Init(WCContext** handle, const WC3Params* params) { return Init3(handle, params); }

QZ_EXPORT int16_t QZ_API WC2Init(WCContext** handle, const WC2Params* params) {
  if (handle == nullptr) return kStatusBadArgument;
  WC3Params wide;
  return Init3(handle, Widen(params, &wide) ? &wide : nullptr);
}

QZ_EXPORT int16_t QZ_API WC3Reset(WCContext** handle, const WC3Params* params) { return Reset3(handle, params); }

QZ_EXPORT int16_t QZ_API WC2Reset(WCContext** handle, const WC2Params* params) {
  if (handle == nullptr) return kStatusBadArgument;
  WC3Params wide;
  return Reset3(handle, Widen(params, &wide) ? &wide : nullptr);
}

// Both closes free everything the context owns: caches, hue engine and the
// lookup tables too.
QZ_EXPORT void QZ_API WC3Close(WCContext* context) { CloseContext(context); }
QZ_EXPORT void QZ_API WC2Close(WCContext* context) { CloseContext(context); }

// One line by the colour mode: 0 and 1 the on-dot black step on 1-bit
// planes, 2 gray to K, Y, M, C (gray printed in colour) or to one K byte a
// pixel, 3 R, G, B to K, Y, M, C. A buffer the mode needs that is missing
// gives -128 and nothing is written.
QZ_EXPORT int16_t QZ_API WC2ColorConversion(uint8_t* cPlane, uint8_t* mPlane, uint8_t* yPlane, uint8_t* kPlane,
                                            const uint8_t* source, uint8_t* destination, int16_t width, int16_t lead,
                                            int16_t trail, WCContext* context) {
  if (context == nullptr) return kStatusBadArgument;
  switch (context->wc2ColorMode) {
    case 0:
      if (kPlane == nullptr) return kStatusBadArgument;
      OnDotBlackInvert(kPlane, width, lead, trail);
      break;
    case 1:
      if (cPlane == nullptr || mPlane == nullptr || yPlane == nullptr || kPlane == nullptr) {
        return kStatusBadArgument;
      }
      OnDotBlackPlanes(cPlane, mPlane, yPlane, kPlane, width, lead, trail);
      break;
    case 2:
      if (source == nullptr || destination == nullptr) return kStatusBadArgument;
      if (context->derivedParams.grayToColour != 0) {
        GrayToKymc(source, destination, width, lead, trail, 1, context);
      } else {
        GrayToBlack(source, destination, width, lead, trail, 1, context);
      }
      break;
    case 3:
      if (source == nullptr || destination == nullptr) return kStatusBadArgument;
      RgbToKymc(source, destination, width, lead, trail, 3, context);
      break;
    default: break;
  }
  return kStatusOk;
}

QZ_EXPORT int16_t QZ_API WC2BGRBitmapColorConversion(const uint8_t* source, uint8_t* destination, int16_t width,
                                                     int16_t lead, int16_t trail, WCContext* context) {
  return Gen2Bitmap(BgrToKymc, PlainCmyk<ReadBgr, StoreKymc>, 3, source, destination, width, lead, trail, context);
}

QZ_EXPORT int16_t QZ_API WC2BGRXBitmapColorConversion(const uint8_t* source, uint8_t* destination, int16_t width,
                                                      int16_t lead, int16_t trail, WCContext* context) {
  return Gen2Bitmap(BgrxToKymc, PlainCmyk<ReadBgr, StoreKymc>, 4, source, destination, width, lead, trail, context);
}

QZ_EXPORT int16_t QZ_API WC2XRGBtoCMYKBitmapColorConversion(const uint8_t* source, uint8_t* destination, int16_t width,
                                                            int16_t lead, int16_t trail, WCContext* context) {
  return Gen2Bitmap(XrgbToCmyk, PlainCmyk<ReadXrgb, StoreCmyk>, 4, source, destination, width, lead, trail, context);
}

// R in bits 0-7, G 8-15, B 16-23 to C in bits 0-7, M, Y, K in 24-31.
QZ_EXPORT uint32_t QZ_API WC2BGRPixelColorConversion(uint32_t pixel, WCContext* context) {
  if (context == nullptr) return kNullHandlePixel;
  const uint8_t rgb[3] = {static_cast<uint8_t>(pixel), static_cast<uint8_t>(pixel >> 8),
                          static_cast<uint8_t>(pixel >> 16)};
  if (context->wc2ColorMode != 3) return PlainInks(KeyOf(rgb[0], rgb[1], rgb[2]));
  uint8_t kymc[4] = {0, 0, 0, 0};
  RgbToKymc(rgb, kymc, 1, 0, 0, 3, context);
  return kymc[3] | (uint32_t(kymc[2]) << 8) | (uint32_t(kymc[1]) << 16) | (uint32_t(kymc[0]) << 24);
}

QZ_EXPORT void QZ_API WC2BGRBitmapColorCorrection(uint8_t* source, uint8_t* destination, int16_t count, int16_t lead,
                                                  int16_t trail, WCContext* context) {
  Gen2Correct(CorrectBgr, source, destination, count, lead, trail, context);
}

QZ_EXPORT void QZ_API WC2BGRXBitmapColorCorrection(uint8_t* source, uint8_t* destination, int16_t count, int16_t lead,
                                                   int16_t trail, WCContext* context) {
  Gen2Correct(CorrectBgrx, source, destination, count, lead, trail, context);
}

QZ_EXPORT void QZ_API WC2RGBBitmapColorCorrection(uint8_t* source, uint8_t* destination, int16_t count, int16_t lead,
                                                  int16_t trail, WCContext* context) {
  Gen2Correct(CorrectRgb, source, destination, count, lead, trail, context);
}

QZ_EXPORT void QZ_API WC2XRGBBitmapColorCorrection(uint8_t* source, uint8_t* destination, int16_t count, int16_t lead,
                                                   int16_t trail, WCContext* context) {
  Gen2Correct(CorrectXrgb, source, destination, count, lead, trail, context);
}

// R in bits 0-7, G 8-15, B 16-23, corrected in the same bits.
QZ_EXPORT uint32_t QZ_API WC2BGRPixelColorCorrection(uint32_t pixel, WCContext* context) {
  return Gen2CorrectPixel(CorrectBgr, pixel, context);
}

// B in bits 0-7, G 8-15, R 16-23, corrected in the same bits.
QZ_EXPORT uint32_t QZ_API WC2RGBPixelColorCorrection(uint32_t pixel, WCContext* context) {
  return Gen2CorrectPixel(CorrectRgb, pixel, context);
}
