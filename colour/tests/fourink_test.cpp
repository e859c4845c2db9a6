#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "colour/kernels/fourink.h"
#include "colour/kernels/modules.h"
#include "colour/params/codes.h"
#include "colour/tables/cache.h"
#include "colour/tables/lut3d.h"
#include "colour/tests/randomcontext.h"
#include "manyink_check.h"
#include "plainmodel.h"

namespace {

using colourtest::RandomContext;

using namespace colour;

using manyink::In;
using manyink::InBytes;
using manyink::ReadPixel;

enum class Out { Kymc, Cmyk, Planes, BgrOut, BgrxOut, RgbOut, XrgbOut };

int OutBytes(Out o) { return o == Out::BgrOut || o == Out::RgbOut ? 3 : o == Out::Planes ? 1 : 4; }

// The bytes a module writes for one pixel's inks (planes: C, M, Y, K one each).
std::vector<uint8_t> Packed(Out o, const plain::Inks& i) {
  uint8_t r, g, b;
  plain::InksToRgb(i, &r, &g, &b);
  switch (o) {
    case Out::Kymc: return {i.k, i.y, i.m, i.c};
    case Out::Cmyk:
    case Out::Planes: return {i.c, i.m, i.y, i.k};
    case Out::BgrOut: return {b, g, r};
    case Out::BgrxOut: return {b, g, r, 0};
    case Out::RgbOut: return {r, g, b};
    case Out::XrgbOut: return {0, r, g, b};
  }
  return {};
}

using PackedFn = void (*)(const uint8_t*, uint8_t*, int16_t, int16_t, int16_t, int32_t, WCContext*);
using PlanesFn = void (*)(const uint8_t*, uint8_t*, uint8_t*, uint8_t*, uint8_t*, int16_t, int16_t, int16_t, int32_t,
                          WCContext*);

struct Module {
  const char* name;
  In in;
  Out out;
  PackedFn packed;
  PlanesFn planes;
};

// What a four-ink or colour-matched RGB module of the table writes.
Out OutOf(const ConversionModule& m) {
  switch (m.output) {
    case kPixelKymc: return Out::Kymc;
    case kPixelCmyk: return Out::Cmyk;
    case kPixelBgr: return Out::BgrOut;
    case kPixelBgrx: return Out::BgrxOut;
    case kPixelRgb: return Out::RgbOut;
    case kPixelXrgb: return Out::XrgbOut;
    default: return Out::Planes;
  }
}

// Every four-ink and colour-matched RGB module of the table (the fast path
// has its own tests below).
std::vector<Module> FourInkModules() {
  std::vector<Module> v;
  for (const ConversionModule& m : ConversionModules()) {
    if (m.fastPath || (m.kind != kOutputFourInks && m.kind != kOutputRgb)) continue;
    v.push_back({m.name, static_cast<In>(m.input), OutOf(m), m.packed, m.fourPlanes});
  }
  return v;
}
const std::vector<Module> kModules = FourInkModules();

TEST(FourInkModules, TheTableListsEveryModule) {
  EXPECT_EQ(kModules.size(), 16u) << "6 packed, 5 plane and 5 colour-matched RGB modules";
}

// A run of random pixels with repeats, white and X bytes that vary.
std::vector<uint8_t> FourInkSource(std::mt19937& rng, In in, int n, int stride) {
  std::vector<uint8_t> s(static_cast<size_t>(n) * stride + 8);
  for (auto& b : s) b = static_cast<uint8_t>(rng());
  for (int i = 0; i < n; ++i) {
    uint8_t* p = s.data() + static_cast<size_t>(i) * stride;
    const int kind = rng() % 6;
    if (kind == 0 && i > 0) {  // repeat the previous colour, X byte changed
      std::memcpy(p, p - stride, InBytes(in));
      if (in == In::Bgrx) p[3] ^= 0x5A;
      if (in == In::Xrgb) p[0] ^= 0x5A;
    } else if (kind == 1) {
      std::memset(p, 255, InBytes(in));
    }
  }
  return s;
}

// Runs one module over a guarded destination and checks every byte against
// the plain model: converted entries as computed, everything else untouched.
using InkModel = std::function<plain::Inks(int r, int g, int b)>;

void CheckFourInkRunWith(const Module& mod, WCContext* ctx, bool converts, const InkModel& model,
                         const std::vector<uint8_t>& src, int n, int a, int b, int stride, int passStride);

void CheckFourInkRun(const Module& mod, WCContext* ctx, int method, const std::vector<uint8_t>& src, int n, int a,
                     int b, int stride, int passStride) {
  const bool converts = method == 1 || method == 3 || method == 4;
  CheckFourInkRunWith(
      mod, ctx, converts, [&](int r, int g, int bl) { return plain::ByCurves(*ctx, method, r, g, bl); }, src, n, a, b,
      stride, passStride);
}

void CheckFourInkRunWith(const Module& mod, WCContext* ctx, bool converts, const InkModel& model,
                         const std::vector<uint8_t>& src, int n, int a, int b, int stride, int passStride) {
  const int ob = OutBytes(mod.out);
  const int guard = 16;
  const size_t len = static_cast<size_t>(n > 0 ? n : 0) * ob + 2 * guard;
  const int planes = mod.out == Out::Planes ? 4 : 1;
  std::vector<std::vector<uint8_t>> dst(planes, std::vector<uint8_t>(len, 0xA5));
  std::vector<std::vector<uint8_t>> want = dst;
  if (mod.packed) {
    mod.packed(src.data(), dst[0].data() + guard, int16_t(n), int16_t(a), int16_t(b), passStride, ctx);
  } else {
    mod.planes(src.data(), dst[0].data() + guard, dst[1].data() + guard, dst[2].data() + guard, dst[3].data() + guard,
               int16_t(n), int16_t(a), int16_t(b), passStride, ctx);
  }
  const int from = a < 0 ? 0 : a;
  const int to = n - (b < 0 ? 0 : b);
  // The last-pixel shortcut: the previous colour starts as white with no
  // ink, and a repeat writes the previous result without converting.
  int pr = 255, pg = 255, pb = 255;
  plain::Inks inks{0, 0, 0, 0};
  for (int i = from; converts && i < to; ++i) {
    int r = 0, g = 0, bl = 0;
    ReadPixel(mod.in, src.data() + static_cast<size_t>(i) * stride, &r, &g, &bl);
    if (r != pr || g != pg || bl != pb) {
      inks = model(r, g, bl);
      pr = r;
      pg = g;
      pb = bl;
    }
    std::vector<uint8_t> bytes = Packed(mod.out, inks);
    if (planes == 4) {
      for (int p = 0; p < 4; ++p) want[p][guard + i] = bytes[p];
    } else {
      std::memcpy(want[0].data() + guard + static_cast<size_t>(i) * ob, bytes.data(), ob);
    }
  }
  for (int p = 0; p < planes; ++p) {
    for (size_t k = 0; k < len; ++k) {
      ASSERT_EQ(int(dst[p][k]), int(want[p][k]))
          << mod.name << " n " << n << " a " << a << " b " << b << " plane " << p << " byte " << (int(k) - guard);
    }
  }
}

TEST(FourInkModules, CurveMethodsMatchThePlainModel) {
  std::mt19937 rng(12345);
  for (const Module& mod : kModules) {
    for (int method : {1, 3, 4}) {
      for (int round = 0; round < 6; ++round) {
        auto ctx = RandomContext(rng, method);
        const int n = 1 + rng() % 60;
        const int a = static_cast<int>(rng() % 8) - 2;
        const int b = static_cast<int>(rng() % 8) - 2;
        const int stride = InBytes(mod.in) + static_cast<int>(rng() % 3);
        auto src = FourInkSource(rng, mod.in, n, stride);
        CheckFourInkRun(mod, ctx.get(), method, src, n, a, b, stride, stride);
      }
    }
  }
}

TEST(FourInkModules, SkipsAndUnknownMethodsWriteNothing) {
  std::mt19937 rng(99);
  struct Case {
    int method, n, a, b;
  };
  const Case cases[] = {{1, 5, 2, 1},  {1, 5, 3, 2},  {1, 5, 4, 4},  {1, 0, 0, 0},  {3, -3, 0, 0},
                        {7, 10, 0, 0}, {2, 10, 0, 0}, {5, 10, 0, 0}, {0, 10, 0, 0}, {9, 10, 0, 0}};
  for (const Module& mod : kModules) {
    for (const Case& c : cases) {
      auto ctx = RandomContext(rng, c.method);
      const int stride = InBytes(mod.in);
      auto src = FourInkSource(rng, mod.in, c.n > 0 ? c.n : 1, stride);
      CheckFourInkRun(mod, ctx.get(), c.method, src, c.n, c.a, c.b, stride, stride);
    }
  }
}

TEST(FourInkModules, PackingsAgreeAcrossModules) {
  // The same pixel through RgbToKymc and XrgbToCmyk gives the same inks in
  // opposite orders; gray through GrayToKymc equals (g, g, g) through
  // RgbToKymc.
  std::mt19937 rng(5);
  for (int method : {1, 3, 4}) {
    auto ctx = RandomContext(rng, method);
    const uint8_t rgb[3] = {10, 200, 77};
    const uint8_t xrgb[4] = {99, 10, 200, 77};
    uint8_t kymc[4], cmyk[4];
    RgbToKymc(rgb, kymc, 1, 0, 0, 3, ctx.get());
    XrgbToCmyk(xrgb, cmyk, 1, 0, 0, 4, ctx.get());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(kymc[i], cmyk[3 - i]);
    const uint8_t gray = 123;
    const uint8_t ggg[3] = {123, 123, 123};
    uint8_t a[4], b[4];
    GrayToKymc(&gray, a, 1, 0, 0, 1, ctx.get());
    RgbToKymc(ggg, b, 1, 0, 0, 3, ctx.get());
    EXPECT_EQ(std::memcmp(a, b, 4), 0);
  }
}

// A context of method 8 with a filled random lookup table on a random node
// list and an allocated conversion cache; freed with the fixture.
struct LutContext {
  std::unique_ptr<WCContext> ctx;
  plain::Table table;
  // 2 to 21 nodes, uneven.
  LutContext(std::mt19937& rng, int channels) : ctx(RandomContext(rng, 8)), table(manyink::RandomTable(rng, channels)) {
    manyink::InstallTable(ctx.get(), table);
    EXPECT_EQ(AllocConversionCache(ctx.get(), kCacheEntries), 0);
  }
  ~LutContext() {
    DestroyLut3d(&ctx->conversionLut);
    FreeConversionCache(ctx.get());
  }
  // The cache is transparent except for its preset: the white entry says
  // "no ink" until a pixel of the same slot (low four bits of every channel
  // 15) replaces it; from then on white is converted (and cached) like any
  // colour.
  bool whitePreset = true;
  InkModel Model() {
    return [this](int r, int g, int b) {
      const bool white = r == 255 && g == 255 && b == 255;
      const bool whiteSlot = (r & 15) == 15 && (g & 15) == 15 && (b & 15) == 15;
      if (white && whitePreset) return plain::Inks{0, 0, 0, 0};
      if (whiteSlot) whitePreset = false;  // replaced; white is computed from now on
      std::vector<uint8_t> i = plain::ByTable(*ctx, table, 4, r, g, b);
      return plain::Inks{i[0], i[1], i[2], i[3]};
    };
  }
};

TEST(FourInkModules, LookupTableMethodMatchesThePlainModel) {
  std::mt19937 rng(4242);
  for (const Module& mod : kModules) {
    for (int round = 0; round < 4; ++round) {
      LutContext lc(rng, round % 2 == 0 ? 4 : 7);  // wider tables serve their first four inks
      const int n = 1 + rng() % 80;
      const int a = static_cast<int>(rng() % 6) - 1;
      const int b = static_cast<int>(rng() % 6) - 1;
      const int stride = InBytes(mod.in) + static_cast<int>(rng() % 2);
      auto src = FourInkSource(rng, mod.in, n, stride);
      // Twice: the second run is answered largely from the cache.
      CheckFourInkRunWith(mod, lc.ctx.get(), true, lc.Model(), src, n, a, b, stride, stride);
      CheckFourInkRunWith(mod, lc.ctx.get(), true, lc.Model(), src, n, a, b, stride, stride);
    }
  }
}

TEST(FourInkModules, SharedCacheIsTransparentAcrossPackings) {
  // One context driven through every module in turn, on runs that share
  // colours and cache slots: every module still writes the plain model's
  // bytes, whatever module stored an entry.
  std::mt19937 rng(77);
  LutContext lc(rng, 4);
  std::vector<uint8_t> palette;
  for (int i = 0; i < 12; ++i) {
    // Colours that share the low four bits of every channel share a slot.
    const uint8_t base = static_cast<uint8_t>(rng() & 0x0F);
    palette.push_back(static_cast<uint8_t>(base | ((rng() % 16) << 4)));
  }
  for (int round = 0; round < 40; ++round) {
    const Module& mod = kModules[rng() % kModules.size()];
    const int n = 1 + rng() % 30;
    const int stride = InBytes(mod.in);
    std::vector<uint8_t> src(static_cast<size_t>(n) * stride + 4);
    for (auto& v : src) v = palette[rng() % palette.size()];
    CheckFourInkRunWith(mod, lc.ctx.get(), true, lc.Model(), src, n, 0, 0, stride, stride);
  }
}

TEST(FourInkModules, LookupTableTooNarrowOrUnfilledWritesNothing) {
  std::mt19937 rng(3);
  for (const Module& mod : kModules) {
    {
      LutContext lc(rng, 3);  // three channels cannot give four inks
      auto src = FourInkSource(rng, mod.in, 10, InBytes(mod.in));
      CheckFourInkRunWith(mod, lc.ctx.get(), false, lc.Model(), src, 10, 0, 0, InBytes(mod.in), InBytes(mod.in));
    }
    auto ctx = RandomContext(rng, 8);  // no table at all
    auto src = FourInkSource(rng, mod.in, 10, InBytes(mod.in));
    CheckFourInkRunWith(mod, ctx.get(), false, nullptr, src, 10, 0, 0, InBytes(mod.in), InBytes(mod.in));
  }
}

TEST(FourInkModules, LookupTableWorkedFigure) {
  // Identity input curve and zero gray table, so for the pixel (10, 20, 0)
  // the minimum density is 0 and the grid coordinate of channel i is
  // 255 - hue_i[c_i]. The hue tables put the pixel at (64, 32, 96) on the
  // node list 0, 128, 255: fractions 1/2, 1/4, 3/4 of the first cell.
  std::mt19937 rng(1);
  auto ctx = RandomContext(rng, 8);
  for (int i = 0; i < 256; ++i) {
    ctx->inputCurves[0][i] = static_cast<uint8_t>(i);
    for (int h = 0; h < 4; ++h) ctx->hueTables[h][i] = 0;
    for (int o = 0; o < 4; ++o) ctx->outputCurves[o][i] = static_cast<uint8_t>(i);
  }
  ctx->hueTables[0][10] = 255 - 64;
  ctx->hueTables[1][20] = 255 - 32;
  ctx->hueTables[2][0] = 255 - 96;
  // Channel 0 (C) is 100 at +axis 2, 200 at +axis 2 +axis 0, 255 at the far
  // corner and 0 elsewhere.
  const std::vector<uint8_t> nodes = {0, 128, 255};
  std::vector<uint8_t> data(27 * 4, 0);
  auto at = [&](int i, int j, int l) { return &data[((i * 3 + j) * 3 + l) * 4]; };
  at(0, 0, 1)[0] = 100;
  at(1, 0, 1)[0] = 200;
  at(1, 1, 1)[0] = 255;
  ASSERT_EQ(CreateLut3d(4, 3, &ctx->conversionLut), 0);
  ASSERT_EQ(FillLut3d(data, nodes, &ctx->conversionLut), 0);
  uint8_t out[4] = {0, 0, 0, 0};
  const uint8_t px[3] = {10, 20, 0};
  RgbToKymc(px, out, 1, 0, 0, 3, ctx.get());
  // f2 >= f0 > f1 picks the tetrahedron base, +axis 2, +axis 2 +axis 0, far
  // corner, each weighing 1/4: (16384 * 555 + 32768) >> 16 = 139.
  EXPECT_EQ(out[3], 139) << "C is the last byte of K, Y, M, C";
  EXPECT_EQ(out[0], 0);
  DestroyLut3d(&ctx->conversionLut);
}

TEST(FastRgbOut, HueTablesAloneAndRepeats) {
  std::mt19937 rng(8);
  auto ctx = RandomContext(rng, 7);  // the fast module ignores the method
  for (int i = 0; i < 256; ++i) {
    ctx->inputCurves[0][i] = static_cast<uint8_t>(255 - i);
    ctx->hueTables[0][i] = static_cast<uint8_t>(i);
    ctx->hueTables[1][i] = static_cast<uint8_t>(i / 2);
    ctx->hueTables[2][i] = static_cast<uint8_t>(i);
    ctx->hueTables[3][i] = static_cast<uint8_t>(i);
  }
  // Pixel R=0 G=100 B=255: densities 255, 155, 0; m = 0, k = 0.
  // v = 255, 77, 0 -> 0, 178, 255. Then white (at start would repeat, here
  // after a colour: computed: densities 0 -> 255 each). Then a repeat that
  // differs only in X.
  const uint8_t src[] = {1, 0, 100, 255, 2, 255, 255, 255, 3, 255, 255, 255};
  uint8_t dst[16];
  std::memset(dst, 0xEE, sizeof dst);
  XrgbToRgbOutFast(src, dst, 3, 0, 0, 4, ctx.get());
  const uint8_t want[] = {0, 0, 178, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(std::memcmp(dst, want, sizeof want), 0);
  // A whole run of white at the start is the preset white pixel.
  for (int i = 0; i < 256; ++i) ctx->hueTables[3][i] = 200;
  const uint8_t white[] = {7, 255, 255, 255};
  XrgbToRgbOutFast(white, dst, 1, 0, 0, 4, ctx.get());
  EXPECT_EQ(dst[1], 255);
  EXPECT_EQ(dst[0], 0);
}

}  // namespace
