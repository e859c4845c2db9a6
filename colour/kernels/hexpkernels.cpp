/*
 * Builds ten run kernels from two template bodies, one per ink count, each instantiated with a
 * pixel reader. Each body refreshes its result cache's working pointer from the context's cache
 * block. It then checks the count, the cache and its conversion source: a usable table of six
 * channels, or a usable hue engine. Only then does it pass the run to the shared drivers with a
 * store that writes the inks in reverse order.
 */
#include "colour/kernels/hexpkernels.h"

#include "colour/kernels/manyink.h"

namespace colour {

namespace {

template <class Reader>
void HexpSixInks(const uint8_t* src, uint8_t* dst, int32_t count, int32_t stride, WCContext* ctx) {
  if (ctx == nullptr) return;
  // Every kernel reloads the cache's working address from its block.
  ctx->sixInkCache.cache = static_cast<ResultCache*>(ctx->sixInkCache.block.pointer);
  ResultCache* cache = ctx->sixInkCache.cache;
  // The count is tested after the reload, so even an empty run leaves the working pointer matching
  // the block.
  if (count <= 0 || cache == nullptr) return;
  const Lut3d* lut = UsableConversionLut(*ctx, 6);
  // A context without a usable six-channel table gets no output at all.
  if (lut == nullptr) return;
  // The six-ink cache is shared, so any module of this ink count reuses results that any other one
  // stored.
  RunLutInks<6, Reader>(src, StoreSixInksRev{dst}, count, stride, *ctx, lut, cache);
}

template <class Reader>
void HexpSevenInks(const uint8_t* src, uint8_t* dst, int32_t count, int32_t stride, WCContext* ctx) {
  if (ctx == nullptr) return;
  ctx->sevenInkCache.cache = static_cast<ResultCache*>(ctx->sevenInkCache.block.pointer);
  ResultCache* cache = ctx->sevenInkCache.cache;
  if (count <= 0 || cache == nullptr) return;
  // Only the seven-ink engine is ever held in hueEngine; the four- and
  // six-ink engines stay in the engine block alone.
  HueEngine* engine = UsableHueEngine(*ctx);
  if (engine == nullptr) return;
  // Results are held in cache entries of kSevenInkResultBytes, and LatticeInks does the separation
  // with the engine found above.
  RunPixels<Reader>(src, StoreSevenInksRev{dst}, count, stride,
                    CachedInks<kSevenInkResultBytes, LatticeInks>{cache, LatticeInks(*ctx, engine)});
}

}  // namespace

// Body and Reader are pasted in, and the argument names come from the signature that
// QZ_HEXP_KERNEL declares.
#define QZ_HEXP(Name, Body, Reader) \
  QZ_HEXP_KERNEL(Name) { Body<Reader>(source, destination, count, stride, context); }

QZ_HEXP(HexpRgbKernel, HexpSixInks, ReadRgb)
QZ_HEXP(HexpBgrKernel, HexpSixInks, ReadBgr)
QZ_HEXP(HexpXrgbKernel, HexpSixInks, ReadXrgb)
QZ_HEXP(HexpBgrxKernel, HexpSixInks, ReadBgr)
QZ_HEXP(HexpGrayKernel, HexpSixInks, ReadGray)

QZ_HEXP(Hexp7RgbKernel, HexpSevenInks, ReadRgb)
QZ_HEXP(Hexp7BgrKernel, HexpSevenInks, ReadBgr)
QZ_HEXP(Hexp7XrgbKernel, HexpSevenInks, ReadXrgb)
QZ_HEXP(Hexp7BgrxKernel, HexpSevenInks, ReadBgr)
QZ_HEXP(Hexp7GrayKernel, HexpSevenInks, ReadGray)

}  // namespace colour
