#include "colour/correct/correct.h"

#include <cstddef>
#include <cstring>

#include "colour/kernels/pixelio.h"
#include "colour/kernels/runkernel.h"
#include "colour/params/codes.h"
#include "colour/tables/cache.h"
#include "colour/tables/lut3d.h"

namespace colour {

namespace {

// Byte positions of R, G and B within a pixel, and the pixel size. The
// fourth byte of a four-byte layout is neither read nor written.
template <int kR, int kG, int kB, int kSize>
struct Layout {
  static constexpr int r = kR;
  static constexpr int g = kG;
  static constexpr int b = kB;
  static constexpr int size = kSize;
};
using BgrLayout = Layout<2, 1, 0, 3>;
using BgrxLayout = Layout<2, 1, 0, 4>;
using RgbLayout = Layout<0, 1, 2, 3>;
using XrgbLayout = Layout<1, 2, 3, 4>;

// Corrected pixels travel packed like a key: bytes 0, R, G, B from the low
// byte up, the form the correction cache stores.

inline int32_t Min2(int32_t a, int32_t b) { return a < b ? a : b; }

// One matrix sum (units of 1/64 of density) to an output channel: 255 minus
// its integer part, held to 0-255. The sums are exact 32-bit values; a
// 16-bit accumulator would wrap a large sum negative and turn a dark pixel
// white.
inline uint32_t SumToChannel(int32_t s) {
  if (s < 0) return 255;
  if (s >= 255 * 64) return 0;
  return 255u - static_cast<uint32_t>(s >> 6);
}

// Method 1: tone curve to densities, then each output from the three
// densities, the gray (the smallest) and the overlap of the row's two other
// densities.
struct MatrixCorrector {
  const uint8_t* tone;
  int32_t m[15];
  explicit MatrixCorrector(const WCContext& c) : tone(c.toneCurves[0]) {
    for (int i = 0; i < 15; ++i) m[i] = c.correctionMatrix[i];
  }
  uint32_t operator()(uint32_t key) const {
    const int32_t r = tone[KeyR(key)], g = tone[KeyG(key)], b = tone[KeyB(key)];
    const int32_t k = Min2(r, Min2(g, b));
    const int32_t sr = m[0] * r + m[1] * g + m[2] * b + m[3] * k + m[4] * Min2(g, b);
    const int32_t sg = m[5] * r + m[6] * g + m[7] * b + m[8] * k + m[9] * Min2(r, b);
    const int32_t sb = m[10] * r + m[11] * g + m[12] * b + m[13] * k + m[14] * Min2(r, g);
    return KeyOf(SumToChannel(sr), SumToChannel(sg), SumToChannel(sb));
  }
};

// Method 3: the chromatic remainders above the gray, their pairwise
// overlaps, the gray and the gray squared.
struct GrayMatrixCorrector {
  const uint8_t* tone;
  const uint16_t* square;
  int32_t m[15];
  explicit GrayMatrixCorrector(const WCContext& c) : tone(c.toneCurves[0]), square(c.squareTable) {
    for (int i = 0; i < 15; ++i) m[i] = c.correctionMatrixGray[i];
  }
  uint32_t operator()(uint32_t key) const {
    const int32_t r = tone[KeyR(key)], g = tone[KeyG(key)], b = tone[KeyB(key)];
    const int32_t k = Min2(r, Min2(g, b));
    const int32_t cr = r - k, cg = g - k, cb = b - k;
    const int32_t q = square[k];
    const int32_t rg = Min2(cr, cg), rb = Min2(cr, cb), gb = Min2(cg, cb);
    const int32_t sr = m[0] * cr + m[1] * rg + m[2] * rb + m[3] * k + m[4] * q;
    const int32_t sg = m[5] * rg + m[6] * cg + m[7] * gb + m[8] * k + m[9] * q;
    const int32_t sb = m[10] * rb + m[11] * gb + m[12] * cb + m[13] * k + m[14] * q;
    return KeyOf(SumToChannel(sr), SumToChannel(sg), SumToChannel(sb));
  }
};

// Method 5: tone curve to grid coordinates, then tetrahedral interpolation
// in the correction table (its first three bytes per node: R, G, B).
struct LutCorrector {
  const uint8_t* tone;
  const Lut3d* lut;
  LutCorrector(const WCContext& c, const Lut3d* table) : tone(c.toneCurves[0]), lut(table) {}
  uint32_t operator()(uint32_t key) const {
    uint8_t o[3];
    InterpolateLut3d(lut, tone[KeyR(key)], tone[KeyG(key)], tone[KeyB(key)], 3, o);
    return KeyOf(o[0], o[1], o[2]);
  }
};

// The correction table of a context when it is a filled table with at least
// three bytes per node; null otherwise.
const Lut3d* UsableCorrectionLut(const WCContext& c) {
  const auto* lut = static_cast<const Lut3d*>(c.correctionLut.pointer);
  if (lut == nullptr || lut->magic != kLut3dMagic || lut->fillMark != kLut3dFillMark || lut->channels < 3) {
    return nullptr;
  }
  return lut;
}

// A corrector behind the correction cache: a hit answers, a miss computes
// and stores. Without a cache every pixel is computed.
template <class Compute>
struct Cached {
  Compute compute;
  ResultCache* cache;
  uint32_t operator()(uint32_t key) {
    if (cache == nullptr) return compute(key);
    uint32_t result;
    if (CacheLookupIn<kCorrectionResultBytes>(cache, key)) {
      uint8_t bytes[4];
      CacheGetFrom<kCorrectionResultBytes>(cache, bytes);
      std::memcpy(&result, bytes, 4);
      return result;
    }
    result = compute(key);
    uint8_t bytes[4];
    std::memcpy(bytes, &result, 4);
    CachePutIn<kCorrectionResultBytes>(cache, key, bytes);
    return result;
  }
};

// The generation-2 colour-matching stage: the corrected pixel to inks by the
// method-1 curve arithmetic (no input curve; every chroma mixed with both of
// its weights) and back to RGB. Signed 32-bit arithmetic with arithmetic
// shifts. A mix that comes out negative (weights below what the tables are
// meant to hold) counts as no chroma before the under-colour term is added,
// rather than indexing before the start of a curve.
struct ColourMatch {
  const uint8_t* hue[4];
  int32_t w[6];
  const uint8_t* ucr[3];
  const uint8_t* blackGen;
  const uint8_t* out[4];
  explicit ColourMatch(const WCContext& c) : blackGen(c.blackGenCurve) {
    for (int i = 0; i < 4; ++i) hue[i] = c.hueTables[i];
    for (int i = 0; i < 6; ++i) w[i] = c.hueMixWeights[i];
    for (int i = 0; i < 3; ++i) ucr[i] = c.ucrCurves[i];
    for (int i = 0; i < 4; ++i) out[i] = c.outputCurves[i];
  }
  static int32_t NoLessThan0(int32_t v) { return v < 0 ? 0 : v; }
  static int32_t NoMoreThan255(int32_t v) { return v > 255 ? 255 : v; }
  static uint32_t Back(int32_t ink, int32_t black) {
    const int32_t s = ink + black;
    return static_cast<uint32_t>(s > 255 ? 0 : 255 - s);
  }
  uint32_t operator()(uint32_t corrected) const {
    const int32_t dc = 255 - static_cast<int32_t>(KeyR(corrected));
    const int32_t dm = 255 - static_cast<int32_t>(KeyG(corrected));
    const int32_t dy = 255 - static_cast<int32_t>(KeyB(corrected));
    const int32_t k0 = Min2(dc, Min2(dm, dy));
    const int32_t k = hue[3][k0];
    const int32_t top = 255 - k;
    const int32_t c = Min2(hue[0][dc - k0], top);
    const int32_t m = Min2(hue[1][dm - k0], top);
    const int32_t y = Min2(hue[2][dy - k0], top);
    const int32_t c2 = (64 * c + w[0] * Min2(c, y) + w[1] * Min2(c, m) + 32) >> 6;
    const int32_t m2 = (64 * m + w[2] * Min2(m, y) + w[3] * Min2(m, c) + 32) >> 6;
    const int32_t y2 = (64 * y + w[4] * Min2(y, m) + w[5] * Min2(y, c) + 32) >> 6;
    const int32_t c3 = NoMoreThan255(NoLessThan0(c2) + ucr[0][k]);
    const int32_t m3 = NoMoreThan255(NoLessThan0(m2) + ucr[1][k]);
    const int32_t y3 = NoMoreThan255(NoLessThan0(y2) + ucr[2][k]);
    const int32_t ki = out[3][blackGen[k]];
    return KeyOf(Back(out[0][c3], ki), Back(out[1][m3], ki), Back(out[2][y3], ki));
  }
};

// The correction cache holds plain correction results only, shared by every
// call and module of the context; the colour-matching stage runs after it on
// every pixel the shortcut does not answer, so a context corrected with and
// without the stage never answers one kind of call with the other's result.
template <class Compute>
struct Matched {
  Cached<Compute> correct;
  ColourMatch match;
  uint32_t operator()(uint32_t key) { return match(correct(key)); }
};

// Corrects n pixels (n > 0) from src into dst (dst may be src). The previous
// key and result start as white, so leading white pixels cost nothing.
template <class L, class Corrector>
void RunCorrection(const uint8_t* src, uint8_t* dst, int32_t n, Corrector correct) {
  uint32_t previousKey = kWhiteKey;
  uint32_t previous = kWhiteKey;
  for (int32_t i = 0; i < n; ++i, src += L::size, dst += L::size) {
    const uint32_t key = KeyOf(src[L::r], src[L::g], src[L::b]);
    if (key != previousKey) {
      previousKey = key;
      previous = correct(key);
    }
    dst[L::r] = static_cast<uint8_t>(previous >> 8);
    dst[L::g] = static_cast<uint8_t>(previous >> 16);
    dst[L::b] = static_cast<uint8_t>(previous >> 24);
  }
}

template <class L>
void CorrectHead(uint8_t* source, uint8_t* destination, int16_t count, int16_t lead, int16_t trail, WCContext* ctx,
                 int16_t generation2) {
  if (ctx == nullptr || source == nullptr || destination == nullptr) return;
  // Every kernel reloads the cache's working address from its block.
  ctx->correctionCache.cache = static_cast<ResultCache*>(ctx->correctionCache.block.pointer);
  const int32_t n = RunLength(count, &lead, trail);
  if (n <= 0) return;
  // In place the destination is the source: the same loop reads and writes
  // each pixel's bytes through one pointer.
  uint8_t* src = source + static_cast<ptrdiff_t>(lead) * L::size;
  uint8_t* dst = destination + static_cast<ptrdiff_t>(lead) * L::size;
  ResultCache* cache = ctx->correctionCache.cache;
  const bool match = generation2 != 0 && ctx->wc3Params.outputBits == 1 && ctx->wc3Params.callerHalftones == 0;
  const int16_t method = ctx->derivedParams.correctionMethod;
  if (match) {
    switch (method) {
      case kCorrectMatrix:
        RunCorrection<L>(src, dst, n, Matched<MatrixCorrector>{{MatrixCorrector(*ctx), cache}, ColourMatch(*ctx)});
        break;
      case kCorrectMatrixGray:
        RunCorrection<L>(src, dst, n,
                         Matched<GrayMatrixCorrector>{{GrayMatrixCorrector(*ctx), cache}, ColourMatch(*ctx)});
        break;
      default: break;  // no stage kernel for this method: nothing is written
    }
    return;
  }
  switch (method) {
    case kCorrectMatrix: RunCorrection<L>(src, dst, n, Cached<MatrixCorrector>{MatrixCorrector(*ctx), cache}); break;
    case kCorrectMatrixGray:
      RunCorrection<L>(src, dst, n, Cached<GrayMatrixCorrector>{GrayMatrixCorrector(*ctx), cache});
      break;
    case kCorrectLut:
      // Without a correction table (colour adjustment off on the table path)
      // the pixels are left as they are.
      if (const Lut3d* lut = UsableCorrectionLut(*ctx)) {
        RunCorrection<L>(src, dst, n, Cached<LutCorrector>{LutCorrector(*ctx, lut), cache});
      }
      break;
    default: break;  // 0 and 4 mean no correction; other values have no kernel
  }
}

}  // namespace

QZ_CORRECT_MODULE(CorrectBgr) { CorrectHead<BgrLayout>(source, destination, count, lead, trail, context, generation2); }
QZ_CORRECT_MODULE(CorrectBgrx) {
  CorrectHead<BgrxLayout>(source, destination, count, lead, trail, context, generation2);
}
QZ_CORRECT_MODULE(CorrectRgb) { CorrectHead<RgbLayout>(source, destination, count, lead, trail, context, generation2); }
QZ_CORRECT_MODULE(CorrectXrgb) {
  CorrectHead<XrgbLayout>(source, destination, count, lead, trail, context, generation2);
}

CorrectModule CorrectionModuleFor(int32_t pixelType) {
  switch (pixelType) {
    case kPixelBgr: return CorrectBgr;
    case kPixelBgrx: return CorrectBgrx;
    case kPixelRgb: return CorrectRgb;
    case kPixelXrgb: return CorrectXrgb;
    default: return nullptr;
  }
}

}  // namespace colour
