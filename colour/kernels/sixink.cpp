/*
 * Six-ink conversion modules, each made by a macro that pairs a reader with a store. All of them
 * feed one head, which converts only by the lookup table and the context's six-ink result cache.
 */
#include "colour/kernels/sixink.h"

#include "colour/kernels/manyink.h"
#include "colour/params/codes.h"

namespace colour {

namespace {

template <class Reader, class Store>
void SixInkHead(const uint8_t* src, Store out, int16_t count, int32_t stride, WCContext* ctx) {
  if (ctx == nullptr) return;
  // Every kernel reloads the cache's working address from its block.
  ctx->sixInkCache.cache = static_cast<ResultCache*>(ctx->sixInkCache.block.pointer);
  // This test comes after the cache reload, so even an empty call refreshes the cache's working
  // address.
  if (count <= 0) return;
  if (ctx->derivedParams.conversionMethod != kConvertLut) return;  // no kernel: nothing written
  // Six is only a lower bound: a table with seven output bytes per node also passes, since
  // UsableConversionLut rejects only fewer channels than asked.
  const Lut3d* lut = UsableConversionLut(*ctx, 6);
  if (lut == nullptr) return;
  RunLutInks<6, Reader>(src, out, count, stride, *ctx, lut, ctx->sixInkCache.cache);
}

}  // namespace

#define QZ_SIX_PACKED(Name, Reader, Store) \
  QZ_INKS_PACKED_MODULE(Name) { SixInkHead<Reader>(source, Store{destination}, count, stride, context); }
// The reserved words are unused; pixels 0 to count - 1 are converted.
#define QZ_SIX_PLANES(Name, Reader)                                                              \
  QZ_SIX_PLANES_MODULE(Name) {                                                                   \
    (void)reserved1;                                                                             \
    (void)reserved2;                                                                             \
    SixInkHead<Reader>(source, StoreInkPlanes<6>{{c, m, y, k, e1, e2}}, count, stride, context); \
  }

// Bgr and Bgrx share ReadBgr and StoreSixInksRev, so these two modules differ only in the stride
// their callers pass.
QZ_SIX_PACKED(BgrToSixInksRev, ReadBgr, StoreSixInksRev)
QZ_SIX_PACKED(BgrxToSixInksRev, ReadBgr, StoreSixInksRev)
QZ_SIX_PACKED(RgbToSixInksRev, ReadRgb, StoreSixInksRev)
QZ_SIX_PACKED(GrayToSixInksRev, ReadGray, StoreSixInksRev)
QZ_SIX_PACKED(XrgbToSixInks, ReadXrgb, StoreSixInks)
QZ_SIX_PACKED(GrayToSixInks, ReadGray, StoreSixInks)

QZ_SIX_PLANES(BgrLineTo6Planes, ReadBgr)
QZ_SIX_PLANES(BgrxLineTo6Planes, ReadBgr)
QZ_SIX_PLANES(RgbLineTo6Planes, ReadRgb)
QZ_SIX_PLANES(XrgbLineTo6Planes, ReadXrgb)
QZ_SIX_PLANES(GrayLineTo6Planes, ReadGray)

}  // namespace colour
