/*
 * Converts pixel runs to packed inks, four ink planes or colour-matched RGB. Each module pairs a
 * pixel reader with a store and hands both to one head. The head trims the run by its skips,
 * reloads the conversion cache's working address and picks a kernel by the context's conversion
 * method: per-pixel curves for 1, 3 and 4, and the cached lookup-table run for 8. The fast XRGB
 * module bypasses the head and the cache entirely.
 */
#include "colour/kernels/fourink.h"

#include <cstddef>

#include "colour/kernels/lutrun.h"
#include "colour/kernels/runkernel.h"
#include "colour/params/codes.h"

namespace colour {

namespace {

// A four-ink store fed the shared run's results (C in the low byte).
template <class Store>
struct InksOut {
  Store store;
  // The shared run yields 64-bit results. Only the low 32 bits, the four inks with C in the low
  // byte, reach the store.
  void Put(uint64_t r) { store.Put(static_cast<uint32_t>(r)); }
};

template <class Reader, class Store>
void FourInkHead(const uint8_t* src, Store out, int16_t count, int16_t lead, int16_t trail, int32_t stride,
                 WCContext* ctx) {
  if (ctx == nullptr) return;
  // Every kernel reloads the cache's working address from its block.
  ctx->conversionCache.cache = static_cast<ResultCache*>(ctx->conversionCache.block.pointer);
  const int32_t n = RunLength(count, &lead, trail);
  if (n <= 0) return;
  src += static_cast<ptrdiff_t>(lead) * stride;
  // The store skips the lead pixels itself, so packed and planar destinations start at the same
  // pixel as the source.
  out.Skip(lead);
  switch (ctx->derivedParams.conversionMethod) {
    case kConvertCurves: RunPixels<Reader>(src, out, n, stride, CurveConverter<1>(*ctx)); break;
    case kConvertCurvesVariant3: RunPixels<Reader>(src, out, n, stride, CurveConverter<3>(*ctx)); break;
    case kConvertCurvesVariant4: RunPixels<Reader>(src, out, n, stride, CurveConverter<4>(*ctx)); break;
    case kConvertLut:
      // Without a usable four-channel conversion table, nothing is written.
      if (const Lut3d* lut = UsableConversionLut(*ctx, 4)) {
        // The cache holds the inks in the canonical order, whatever module
        // stored them.
        const LutPlan plan = ContextLutPlan(*ctx, lut, 4);
        RunLutPixels<4, true, kConversionResultBytes, Reader>(src, stride, n, plan, ctx->lutKeys,
                                                              ctx->conversionCache.cache, 0, InksOut<Store>{out});
      }
      break;
    default: break;  // no kernel for this method: nothing is written
  }
}

}  // namespace

#define QZ_PACKED(Name, Reader, Store) \
  QZ_PACKED_MODULE(Name) { FourInkHead<Reader>(source, Store{destination}, count, lead, trail, stride, context); }
#define QZ_PLANES(Name, Reader)                                                                    \
  QZ_PLANES_MODULE(Name) {                                                                         \
    FourInkHead<Reader>(source, StoreFourPlanes{c, m, y, k}, count, lead, trail, stride, context); \
  }

QZ_PACKED(BgrToKymc, ReadBgr, StoreKymc)
QZ_PACKED(BgrxToKymc, ReadBgr, StoreKymc)
QZ_PACKED(RgbToKymc, ReadRgb, StoreKymc)
QZ_PACKED(GrayToKymc, ReadGray, StoreKymc)
QZ_PACKED(XrgbToCmyk, ReadXrgb, StoreCmyk)
QZ_PACKED(GrayToCmyk, ReadGray, StoreCmyk)

QZ_PLANES(BgrLineTo4Planes, ReadBgr)
QZ_PLANES(BgrxLineTo4Planes, ReadBgr)
QZ_PLANES(RgbLineTo4Planes, ReadRgb)
QZ_PLANES(XrgbLineTo4Planes, ReadXrgb)
QZ_PLANES(GrayLineTo4Planes, ReadGray)

QZ_PACKED(BgrToRgbOut, ReadBgr, StoreBgrOut)
QZ_PACKED(BgrxToRgbOut, ReadBgr, StoreBgrxOut)
QZ_PACKED(RgbToRgbOut, ReadRgb, StoreRgbOut)
QZ_PACKED(XrgbToRgbOut, ReadXrgb, StoreXrgbOut)
QZ_PACKED(GrayToRgbOut, ReadGray, StoreXrgbOut)

QZ_PACKED_MODULE(XrgbToRgbOutFast) {
  if (context == nullptr) return;
  const int32_t n = RunLength(count, &lead, trail);
  if (n <= 0) return;
  const uint8_t* src = source + static_cast<ptrdiff_t>(lead) * stride;
  uint8_t* dst = destination + 4 * static_cast<ptrdiff_t>(lead);
  const uint8_t* in = context->inputCurves[0];
  const uint8_t(*hue)[256] = context->hueTables;
  // The remembered input starts as white and its output as 0, 255, 255, 255. Leading white pixels
  // are therefore written with that output and never computed.
  uint8_t prevR = 255, prevG = 255, prevB = 255;
  uint8_t prevOut[4] = {0, 255, 255, 255};
  for (int32_t i = 0; i < n; ++i, src += stride, dst += 4) {
    if (src[1] != prevR || src[2] != prevG || src[3] != prevB) {
      prevR = src[1];
      prevG = src[2];
      prevB = src[3];
      const uint32_t xr = in[prevR], xg = in[prevG], xb = in[prevB];
      uint32_t m = xr < xg ? xr : xg;
      m = xb < m ? xb : m;
      const uint32_t k = hue[3][m];
      const uint32_t v[3] = {hue[0][xr - m], hue[1][xg - m], hue[2][xb - m]};
      prevOut[0] = 0;
      for (int j = 0; j < 3; ++j) {
        // A channel is 255 minus ink plus gray, and 0 once that sum passes 255. For example, v 100
        // and k 50 give 105, while v 200 and k 80 give 0.
        prevOut[1 + j] = static_cast<uint8_t>(v[j] + k > 255 ? 0 : 255 - (v[j] + k));
      }
    }
    dst[0] = prevOut[0];
    dst[1] = prevOut[1];
    dst[2] = prevOut[2];
    dst[3] = prevOut[3];
  }
}

}  // namespace colour
