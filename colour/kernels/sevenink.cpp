/*
 * Seven-ink conversion modules, each made by a macro that pairs a pixel reader with a store and
 * hands both to one shared head. The head picks the method from the context's derived parameters:
 * hue-lattice separation through the seven-ink result cache, or lookup-table interpolation through
 * RunLutInks. Any other method writes nothing. Both paths use the context's seven-ink cache, so
 * its working address is refreshed on every call.
 */
#include "colour/kernels/sevenink.h"

#include "colour/kernels/manyink.h"
#include "colour/params/codes.h"

namespace colour {

namespace {

template <class Reader, class Store>
void SevenInkHead(const uint8_t* src, Store out, int16_t count, int32_t stride, WCContext* ctx) {
  if (ctx == nullptr) return;
  // Every kernel reloads the cache's working address from its block.
  ctx->sevenInkCache.cache = static_cast<ResultCache*>(ctx->sevenInkCache.block.pointer);
  // This test comes after the cache reload, so a call with count 0 or less still refreshes the
  // working address before it returns.
  if (count <= 0) return;
  ResultCache* cache = ctx->sevenInkCache.cache;
  switch (ctx->derivedParams.conversionMethod) {
    case kConvertSevenInkLattice:
      // When UsableHueEngine gives null, the run is skipped and the destination is left untouched.
      if (HueEngine* engine = UsableHueEngine(*ctx)) {
        RunPixels<Reader>(src, out, count, stride,
                          CachedInks<kSevenInkResultBytes, LatticeInks>{cache, LatticeInks(*ctx, engine)});
      }
      break;
    case kConvertLut:
      // Seven is the least number of output bytes per table node; a table with fewer yields null
      // and nothing is written.
      if (const Lut3d* lut = UsableConversionLut(*ctx, 7)) {
        RunLutInks<7, Reader>(src, out, count, stride, *ctx, lut, cache);
      }
      break;
    default: break;  // no kernel for this method: nothing is written
  }
}

}  // namespace

#define QZ_SEVEN_PACKED(Name, Reader, Store) \
  QZ_INKS_PACKED_MODULE(Name) { SevenInkHead<Reader>(source, Store{destination}, count, stride, context); }
// The two skip words are unused; the run always starts at pixel 0 and steps by stride.
#define QZ_SEVEN_PLANES(Name, Reader)                                                                  \
  QZ_SEVEN_PLANES_MODULE(Name) {                                                                       \
    (void)skip1;                                                                                       \
    (void)skip2;                                                                                       \
    SevenInkHead<Reader>(source, StoreInkPlanes<7>{{c, m, y, k, e1, e2, e3}}, count, stride, context); \
  }

QZ_SEVEN_PACKED(XrgbToSevenInks, ReadXrgb, StoreSevenInks)
QZ_SEVEN_PACKED(GrayToSevenInks, ReadGray, StoreSevenInks)
QZ_SEVEN_PACKED(BgrToSevenInksRev, ReadBgr, StoreSevenInksRev)
QZ_SEVEN_PACKED(BgrxToSevenInksRev, ReadBgr, StoreSevenInksRev)
QZ_SEVEN_PACKED(RgbToSevenInksRev, ReadRgb, StoreSevenInksRev)
QZ_SEVEN_PACKED(GrayToSevenInksRev, ReadGray, StoreSevenInksRev)

QZ_SEVEN_PLANES(BgrLineTo7Planes, ReadBgr)
QZ_SEVEN_PLANES(BgrxLineTo7Planes, ReadBgr)
QZ_SEVEN_PLANES(RgbLineTo7Planes, ReadRgb)
QZ_SEVEN_PLANES(XrgbLineTo7Planes, ReadXrgb)
QZ_SEVEN_PLANES(GrayLineTo7Planes, ReadGray)

}  // namespace colour
