#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "colour/kernels/sevenink.h"
#include "colour/lattice/hue.h"
#include "colour/lattice/separate.h"
#include "colour/params/codes.h"
#include "colour/tables/cache.h"
#include "colour/tables/lut3d.h"
#include "manyink_check.h"
#include "plainmodel.h"
#include "platform/memory.h"

namespace {

using namespace colour;
using namespace manyink;

// Every module of 7 inks, from the module table.
const std::vector<Module> kSevenInkModules = ModulesOf(7);

TEST(SevenInkModules, TheTableListsEveryModule) {
  EXPECT_EQ(kSevenInkModules.size(), 11u) << "6 packed and 5 plane modules";
}

const Module& RandomModule(std::mt19937& rng) { return kSevenInkModules[rng() % kSevenInkModules.size()]; }

std::vector<uint8_t> RandomLatticeTable(std::mt19937& rng) {
  std::vector<uint8_t> t(kSevenInkTableBytes);
  for (auto& b : t) b = static_cast<uint8_t>(rng());
  return t;
}

// A context of method 7 or 8 holding both a built lattice from random table
// bytes and a random conversion table of `channels` channels, and, when
// asked, the seven-ink cache; freed with the fixture.
struct SevenInkContext {
  std::unique_ptr<WCContext> ctx;
  plain::Table table;
  CacheModel cache;
  bool cached;
  SevenInkContext(std::mt19937& rng, int method, int channels = 7, bool withCache = true)
      : ctx(RandomContext(rng, method)), table(RandomTable(rng, channels)), cached(withCache) {
    InstallTable(ctx.get(), table);
    InstallEngine(ctx.get(), RandomLatticeTable(rng));
    if (withCache) {
      EXPECT_EQ(AllocSevenInkCache(ctx.get(), kCacheEntries), 0);
    }
  }
  ~SevenInkContext() { ReleaseContext(ctx.get()); }
  InkModel Model() {
    InkModel inner;
    if (ctx->derivedParams.conversionMethod == kConvertSevenInkLattice) {
      inner = [this](int r, int g, int b) { return plain::ByLattice(*ctx, *ctx->hueEngine, r, g, b); };
    } else {
      inner = [this](int r, int g, int b) { return plain::ByTable(*ctx, table, 7, r, g, b); };
    }
    return cached ? cache.Wrap(inner, 7) : inner;
  }
};

TEST(SevenInkModules, LatticeMethodMatchesThePlainModel) {
  std::mt19937 rng(7001);
  for (const Module& mod : kSevenInkModules) {
    for (int round = 0; round < 5; ++round) {
      SevenInkContext sc(rng, kConvertSevenInkLattice);
      RandomRun run(rng, mod, 90);
      const int32_t skip = static_cast<int32_t>(rng() % 7) - 3;  // not read
      // Twice: the second run is answered largely from the cache.
      CheckRun(mod, sc.ctx.get(), true, sc.Model(), run.src, run.n, run.stride, skip);
      CheckRun(mod, sc.ctx.get(), true, sc.Model(), run.src, run.n, run.stride, skip);
    }
  }
}

TEST(SevenInkModules, LookupTableMethodMatchesThePlainModel) {
  std::mt19937 rng(7002);
  for (const Module& mod : kSevenInkModules) {
    for (int round = 0; round < 5; ++round) {
      // Wider tables serve their first seven channels.
      SevenInkContext sc(rng, kConvertLut, round % 3 == 2 ? 10 : 7);
      RandomRun run(rng, mod, 90);
      CheckRun(mod, sc.ctx.get(), true, sc.Model(), run.src, run.n, run.stride);
      CheckRun(mod, sc.ctx.get(), true, sc.Model(), run.src, run.n, run.stride);
    }
  }
}

TEST(SevenInkModules, WithoutACacheEveryColourIsConverted) {
  std::mt19937 rng(7003);
  for (const Module& mod : kSevenInkModules) {
    for (int method : {7, 8}) {
      SevenInkContext sc(rng, method, 7, false);
      RandomRun run(rng, mod, 60);
      CheckRun(mod, sc.ctx.get(), true, sc.Model(), run.src, run.n, run.stride);
    }
  }
}

TEST(SevenInkModules, OtherMethodsAndEmptyCountsWriteNothing) {
  std::mt19937 rng(7004);
  struct Case {
    int method, n;
  };
  const Case cases[] = {{1, 10},  {3, 10}, {4, 10}, {5, 10}, {6, 10}, {0, 10},    {9, 10},
                        {-1, 10}, {7, 0},  {7, -3}, {8, 0},  {8, -3}, {7, -32768}};
  for (const Module& mod : kSevenInkModules) {
    for (const Case& c : cases) {
      SevenInkContext sc(rng, c.method);
      auto src = RandomSource(rng, mod.in, c.n, InBytes(mod.in));
      CheckRun(mod, sc.ctx.get(), false, nullptr, src, c.n, InBytes(mod.in));
    }
  }
}

TEST(SevenInkModules, LatticeMethodWithoutABuiltEngineWritesNothing) {
  std::mt19937 rng(7005);
  for (const Module& mod : kSevenInkModules) {
    auto src = RandomSource(rng, mod.in, 12, InBytes(mod.in));
    auto ctx = RandomContext(rng, kConvertSevenInkLattice);
    ASSERT_EQ(AllocSevenInkCache(ctx.get(), kCacheEntries), 0);
    CheckRun(mod, ctx.get(), false, nullptr, src, 12, InBytes(mod.in));  // no engine
    ASSERT_EQ(CreateSevenInkEngine(&ctx->hueEngine, &ctx->hueEngineBlock), 0);
    CheckRun(mod, ctx.get(), false, nullptr, src, 12, InBytes(mod.in));  // created, not built
    ReleaseContext(ctx.get());
  }
}

TEST(SevenInkModules, TableMethodWithATableTooNarrowUnfilledOrMissingWritesNothing) {
  std::mt19937 rng(7006);
  for (const Module& mod : kSevenInkModules) {
    auto src = RandomSource(rng, mod.in, 12, InBytes(mod.in));
    {
      SevenInkContext sc(rng, kConvertLut, 6);  // six channels cannot give seven inks
      CheckRun(mod, sc.ctx.get(), false, nullptr, src, 12, InBytes(mod.in));
    }
    auto ctx = RandomContext(rng, kConvertLut);
    ASSERT_EQ(AllocSevenInkCache(ctx.get(), kCacheEntries), 0);
    CheckRun(mod, ctx.get(), false, nullptr, src, 12, InBytes(mod.in));  // no table
    ASSERT_EQ(CreateLut3d(7, 3, &ctx->conversionLut), 0);                // created, not filled
    CheckRun(mod, ctx.get(), false, nullptr, src, 12, InBytes(mod.in));
    ReleaseContext(ctx.get());
  }
}

TEST(SevenInkModules, CacheIsTransparentAcrossPackings) {
  // One context driven through every module in turn, on runs from a small
  // palette whose colours share cache slots (the white slot among them):
  // every module writes the plain model's bytes, whatever module stored the
  // entry it is answered from.
  std::mt19937 rng(7007);
  for (int method : {7, 8}) {
    SevenInkContext sc(rng, method);
    std::vector<uint8_t> palette;
    for (int i = 0; i < 10; ++i) {
      palette.push_back(static_cast<uint8_t>((i % 2 == 0 ? 0x0F : 0x06) | ((rng() % 16) << 4)));
    }
    palette.push_back(0xFF);
    for (int round = 0; round < 60; ++round) {
      const Module& mod = RandomModule(rng);
      const int n = 1 + static_cast<int>(rng() % 40);
      std::vector<uint8_t> src(static_cast<size_t>(n) * InBytes(mod.in));
      for (auto& v : src) v = palette[rng() % palette.size()];
      CheckRun(mod, sc.ctx.get(), true, sc.Model(), src, n, InBytes(mod.in));
    }
  }
}

// A method-7 context on a lattice of zeros with identity curves; the test
// then sets the nodes it needs.
struct HandContext {
  std::unique_ptr<WCContext> ctx;
  explicit HandContext(const std::vector<uint8_t>& table) {
    std::mt19937 rng(1);
    ctx = RandomContext(rng, kConvertSevenInkLattice);
    PlainCurves(ctx.get());
    InstallEngine(ctx.get(), table);
    EXPECT_EQ(AllocSevenInkCache(ctx.get(), kCacheEntries), 0);
  }
  ~HandContext() { ReleaseContext(ctx.get()); }
  // Every node holds the same amounts, given in ink order.
  void SetAllNodes(const int (&inks)[7]) {
    static constexpr int kValue[7] = {kSepC, kSepM, kSepY, kSepK, kSepExtra1, kSepExtra2, kSepExtra3};
    for (auto& n : ctx->hueEngine->nodes) {
      for (int j = 0; j < 7; ++j) n.value[kValue[j]] = static_cast<int16_t>(inks[j]);
    }
    for (int16_t& w : ctx->hueEngine->prismKey) w = kPrismKeyUnset;
  }
};

TEST(SevenInkModules, HandWorkedOrders) {
  HandContext hc(std::vector<uint8_t>(kSevenInkTableBytes, 0));
  hc.SetAllNodes({10, 20, 30, 40, 50, 60, 70});
  // A colour and a gray (the gray axis) after a leading white.
  const uint8_t xrgb[12] = {0x33, 255, 255, 255, 0x44, 10, 200, 77, 0x55, 9, 9, 9};
  uint8_t fwd[23];
  std::memset(fwd, 0xEE, sizeof fwd);
  XrgbToSevenInks(xrgb, fwd + 1, 3, 4, hc.ctx.get());
  const uint8_t wantFwd[23] = {0xEE, 0, 0, 0, 0, 0, 0, 0, 10, 20, 30, 40, 50, 60, 70, 10, 20, 30, 40, 50, 60, 70, 0xEE};
  EXPECT_EQ(std::memcmp(fwd, wantFwd, sizeof fwd), 0);

  const uint8_t rgb[3] = {10, 200, 77};
  uint8_t rev[9];
  std::memset(rev, 0xEE, sizeof rev);
  RgbToSevenInksRev(rgb, rev + 1, 1, 3, hc.ctx.get());
  const uint8_t wantRev[9] = {0xEE, 40, 30, 20, 10, 70, 60, 50, 0xEE};
  EXPECT_EQ(std::memcmp(rev, wantRev, sizeof rev), 0);

  uint8_t planes[7][3];
  std::memset(planes, 0xEE, sizeof planes);
  const uint8_t bgr[3] = {77, 200, 10};
  BgrLineTo7Planes(bgr, &planes[0][1], &planes[1][1], &planes[2][1], &planes[3][1], &planes[4][1], &planes[5][1],
                   &planes[6][1], 1, 0, 0, 3, hc.ctx.get());
  for (int j = 0; j < 7; ++j) {
    EXPECT_EQ(planes[j][0], 0xEE);
    EXPECT_EQ(planes[j][1], 10 * (j + 1)) << "plane " << j;
    EXPECT_EQ(planes[j][2], 0xEE);
  }
}

TEST(SevenInkModules, AmountsOutsideAByteAreLimitedBeforeTheOutputCurves) {
  // Lattice amounts -50 (C), -1 (K), 600 (extra 1) and 256 (extra 2): C and
  // K go through entry 0 of their curves, the extra inks through entry 255.
  HandContext hc(std::vector<uint8_t>(kSevenInkTableBytes, 0));
  hc.SetAllNodes({-50, 20, 30, -1, 600, 256, 255});
  hc.ctx->outputCurves[0][0] = 123;
  hc.ctx->outputCurves[3][0] = 124;
  hc.ctx->outputCurves[4][255] = 77;
  hc.ctx->outputCurves[5][255] = 78;
  hc.ctx->outputCurves[6][255] = 79;
  const uint8_t colour[4] = {0, 10, 200, 77};
  const uint8_t gray[4] = {0, 60, 60, 60};
  for (const uint8_t* px : {colour, gray}) {
    uint8_t out[7];
    XrgbToSevenInks(px, out, 1, 4, hc.ctx.get());
    const uint8_t want[7] = {123, 20, 30, 124, 77, 78, 79};
    EXPECT_EQ(std::memcmp(out, want, 7), 0) << int(px[1]);
  }
}

// A lattice table linear in the grid indices, each plane a different
// function; values stay within a byte for indices 0 to 8.
int LinearPlane(int ci, int mi, int yi, int plane) {
  switch (plane) {
    case 0: return 16 * ci;
    case 1: return 16 * mi;
    case 2: return 16 * yi;
    case 3: return 8 * (ci + mi + yi);
    case 4: return 4 * ci + 100;
    case 5: return 20 + 10 * mi;
    default: return 200 - 8 * yi;
  }
}

TEST(SevenInkModules, HandWorkedSeparation) {
  // Input curve 255 - v, identity hue and output curves. R, G, B = 155, 205,
  // 235 give densities 100, 50, 20: K = 20, C = 80, M = 30, Y = 0, the grid
  // point (100, 50, 20) / 32 = (3.125, 1.5625, 0.625), well inside the
  // table, where the lattice reproduces the linear planes (rounded down):
  // C 50, M 25, Y 10, K 42.5, extra 1 112.5, extra 2 35.625, extra 3 195.
  // Gray 100 gives density 155 on every channel: the gray axis at K = 155
  // (4.84375 steps): C = M = Y 77.5, K 116.25, extra 1 119.375, extra 2
  // 68.4375, extra 3 161.25.
  HandContext hc(plain::LatticeTable(LinearPlane));
  for (int v = 0; v < 256; ++v) hc.ctx->inputCurves[0][v] = static_cast<uint8_t>(255 - v);
  const uint8_t px[6] = {155, 205, 235, 100, 100, 100};
  uint8_t out[14];
  RgbToSevenInksRev(px, out, 2, 3, hc.ctx.get());
  const uint8_t want[14] = {42, 10, 25, 50, 195, 35, 112, 116, 77, 77, 77, 161, 68, 119};
  EXPECT_EQ(std::memcmp(out, want, sizeof want), 0);
  const uint8_t gray = 100;
  uint8_t g[7];
  GrayToSevenInks(&gray, g, 1, 1, hc.ctx.get());
  const uint8_t wantGray[7] = {77, 77, 77, 116, 119, 68, 161};
  EXPECT_EQ(std::memcmp(g, wantGray, 7), 0);
}

TEST(SevenInkModules, ChromaAboveTheBlackLimitIsLowered) {
  // With a black term of 100 for every pixel, a chroma of 200 (over 255 -
  // 100) separates as 155 does under method 7; under method 8 both 200 and
  // 156 put their axis at grid coordinate 0.
  std::mt19937 rng(7008);
  for (int method : {7, 8}) {
    SevenInkContext sc(rng, method);
    WCContext* c = sc.ctx.get();
    for (int v = 0; v < 256; ++v) {
      c->inputCurves[0][v] = static_cast<uint8_t>(255 - v);
      for (int h = 0; h < 3; ++h) c->hueTables[h][v] = static_cast<uint8_t>(v);
      c->hueTables[3][v] = 100;
    }
    const int limit = method == 7 ? 155 : 156;
    for (int channel = 0; channel < 3; ++channel) {
      uint8_t high[3] = {255, 255, 255}, low[3] = {255, 255, 255};
      high[channel] = 255 - 200;
      low[channel] = static_cast<uint8_t>(255 - limit);
      uint8_t a[7], b[7];
      RgbToSevenInksRev(high, a, 1, 3, c);
      RgbToSevenInksRev(low, b, 1, 3, c);
      EXPECT_EQ(std::memcmp(a, b, 7), 0) << "method " << method << " channel " << channel;
    }
  }
}

TEST(SevenInkModules, GrayIsTheRgbOfThreeEqualChannels) {
  std::mt19937 rng(7009);
  for (int method : {7, 8}) {
    SevenInkContext sc(rng, method);
    for (int g : {0, 1, 77, 128, 254, 255}) {
      const uint8_t gray = static_cast<uint8_t>(g);
      const uint8_t rgb[3] = {gray, gray, gray};
      const uint8_t xrgb[4] = {0x99, gray, gray, gray};
      uint8_t a[7], b[7], f[7], h[7];
      GrayToSevenInksRev(&gray, a, 1, 1, sc.ctx.get());
      RgbToSevenInksRev(rgb, b, 1, 3, sc.ctx.get());
      GrayToSevenInks(&gray, f, 1, 1, sc.ctx.get());
      XrgbToSevenInks(xrgb, h, 1, 4, sc.ctx.get());
      EXPECT_EQ(std::memcmp(a, b, 7), 0) << g;
      EXPECT_EQ(std::memcmp(f, h, 7), 0) << g;
      // Type 21 is type 19 with bytes 0-3 and bytes 4-6 each reversed.
      const uint8_t wantRev[7] = {f[3], f[2], f[1], f[0], f[6], f[5], f[4]};
      EXPECT_EQ(std::memcmp(a, wantRev, 7), 0) << g;
    }
  }
}

TEST(SevenInkModules, LeadingWhiteTouchesNeitherCacheNorLattice) {
  std::mt19937 rng(7010);
  for (int method : {7, 8}) {
    SevenInkContext sc(rng, method);
    auto* cache = static_cast<ResultCache*>(sc.ctx->sevenInkCache.block.pointer);
    cache->current = 1234;
    const std::vector<uint8_t> white(5, 255);
    std::vector<uint8_t> out(5 * 7, 0xEE);
    GrayToSevenInksRev(white.data(), out.data(), 5, 1, sc.ctx.get());
    EXPECT_EQ(out, std::vector<uint8_t>(5 * 7, 0));
    EXPECT_EQ(cache->current, 1234) << "a leading white pixel probed the cache";
    for (int16_t w : sc.ctx->hueEngine->prismKey) EXPECT_EQ(w, kPrismKeyUnset);
  }
}

TEST(SevenInkModules, ACallAllocatesNothing) {
  std::mt19937 rng(7011);
  for (int method : {7, 8}) {
    SevenInkContext sc(rng, method);
    for (const Module& mod : kSevenInkModules) {
      RandomRun run(rng, mod, 50);
      const long calls = platform::hooks::AllocationCalls();
      CheckRun(mod, sc.ctx.get(), true, sc.Model(), run.src, run.n, run.stride);
      EXPECT_EQ(platform::hooks::AllocationCalls(), calls) << mod.name;
    }
  }
}

}  // namespace
