/*
 * Tests the six-ink conversion modules. Each test builds a conversion-table context through
 * SixInkContext, which installs a table of the requested width and, by default, the six-ink cache.
 * CheckRun then drives a module over a run of pixels: with true and a model it expects the model's
 * bytes, and with false and nullptr it expects nothing written. The hand-worked tests fix the
 * table and curves so that byte orders and the leading-white shortcut can be checked byte by byte.
 * Seeds are fixed, so every random run repeats exactly.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "colour/kernels/sixink.h"
#include "colour/params/codes.h"
#include "colour/tables/cache.h"
#include "colour/tables/lut3d.h"
#include "manyink_check.h"
#include "plainmodel.h"
#include "platform/memory.h"

namespace {

using namespace colour;
using namespace manyink;

// Every module of 6 inks, from the module table.
const std::vector<Module> kSixInkModules = ModulesOf(6);

// If a six-ink module is added to or dropped from the module table, this fails first, before the
// loops below quietly cover a different set.
TEST(SixInkModules, TheTableListsEveryModule) {
  EXPECT_EQ(kSixInkModules.size(), 11u) << "6 packed and 5 plane modules";
}

// Draws from the test's own generator, so each pick shifts every later draw; the runs stay
// reproducible from the seed.
const Module& RandomModule(std::mt19937& rng) { return kSixInkModules[rng() % kSixInkModules.size()]; }

// A method-8 context with a random table of `channels` channels and, when
// asked, the six-ink cache; freed with the fixture.
struct SixInkContext {
  std::unique_ptr<WCContext> ctx;
  plain::Table table;
  CacheModel cache;
  bool cached;
  // The table is installed before the cache is allocated. The channel count may be below six, to
  // test rejection, or above six, to test that only the first six are used.
  SixInkContext(std::mt19937& rng, int channels, bool withCache = true)
      : ctx(RandomContext(rng, kConvertLut)), table(RandomTable(rng, channels)), cached(withCache) {
    InstallTable(ctx.get(), table);
    if (withCache) {
      EXPECT_EQ(AllocSixInkCache(ctx.get(), kCacheEntries), 0);
    }
  }
  ~SixInkContext() { ReleaseContext(ctx.get()); }
  // The lambda captures this, so the model must not outlive the context. The cache member persists
  // across Model() calls, so consecutive runs share one simulated cache, just as the kernel's
  // cache persists between calls.
  InkModel Model() {
    InkModel inner = [this](int r, int g, int b) { return plain::ByTable(*ctx, table, 6, r, g, b); };
    return cached ? cache.Wrap(inner, 6) : inner;
  }
};

TEST(SixInkModules, LookupTableMatchesThePlainModel) {
  std::mt19937 rng(6001);
  for (const Module& mod : kSixInkModules) {
    for (int round = 0; round < 6; ++round) {
      // Wider tables serve their first six channels.
      SixInkContext sc(rng, round % 3 == 2 ? 9 : 6);
      RandomRun run(rng, mod, 90);
      // rng() % 7 gives 0 to 6, so skip falls in -3 to 3.
      const int32_t skip = static_cast<int32_t>(rng() % 7) - 3;  // not read
      // Twice: the second run is answered largely from the cache.
      CheckRun(mod, sc.ctx.get(), true, sc.Model(), run.src, run.n, run.stride, skip);
      CheckRun(mod, sc.ctx.get(), true, sc.Model(), run.src, run.n, run.stride, skip);
    }
  }
}

TEST(SixInkModules, WithoutACacheEveryColourIsConverted) {
  std::mt19937 rng(6002);
  for (const Module& mod : kSixInkModules) {
    SixInkContext sc(rng, 6, false);
    RandomRun run(rng, mod, 60);
    CheckRun(mod, sc.ctx.get(), true, sc.Model(), run.src, run.n, run.stride);
  }
}

TEST(SixInkModules, OtherMethodsAndEmptyCountsWriteNothing) {
  std::mt19937 rng(6003);
  struct Case {
    int method, n;
  };
  // Every method except 8 with ten pixels, then method 8 with a zero count, a negative count and
  // the int16 minimum.
  const Case cases[] = {{1, 10}, {3, 10}, {4, 10},  {5, 10}, {6, 10}, {7, 10},
                        {0, 10}, {9, 10}, {-1, 10}, {8, 0},  {8, -3}, {8, -32768}};
  for (const Module& mod : kSixInkModules) {
    for (const Case& c : cases) {
      SixInkContext sc(rng, 6);
      // The method is overwritten after construction, so the table and cache are valid and only
      // the method code can make the module refuse.
      sc.ctx->derivedParams.conversionMethod = static_cast<int16_t>(c.method);
      auto src = RandomSource(rng, mod.in, c.n, InBytes(mod.in));
      CheckRun(mod, sc.ctx.get(), false, nullptr, src, c.n, InBytes(mod.in));
    }
  }
}

TEST(SixInkModules, TableTooNarrowUnfilledOrMissingWritesNothing) {
  std::mt19937 rng(6004);
  for (const Module& mod : kSixInkModules) {
    auto src = RandomSource(rng, mod.in, 12, InBytes(mod.in));
    {
      SixInkContext sc(rng, 5);  // five channels cannot give six inks
      CheckRun(mod, sc.ctx.get(), false, nullptr, src, 12, InBytes(mod.in));
    }
    auto ctx = RandomContext(rng, kConvertLut);
    ASSERT_EQ(AllocSixInkCache(ctx.get(), kCacheEntries), 0);
    CheckRun(mod, ctx.get(), false, nullptr, src, 12, InBytes(mod.in));  // no table
    // Here the table object exists but holds no data, which is a different case from the null
    // table just before.
    ASSERT_EQ(CreateLut3d(6, 3, &ctx->conversionLut), 0);                // created, not filled
    CheckRun(mod, ctx.get(), false, nullptr, src, 12, InBytes(mod.in));
    ReleaseContext(ctx.get());
  }
}

TEST(SixInkModules, CacheIsTransparentAcrossPackings) {
  // One context driven through every module in turn, on runs from a small
  // palette whose colours share cache slots (the white slot among them):
  // every module writes the plain model's bytes, whatever module stored the
  // entry it is answered from.
  std::mt19937 rng(6005);
  SixInkContext sc(rng, 6);
  std::vector<uint8_t> palette;
  for (int i = 0; i < 10; ++i) {
    // Each byte's low nibble is 0x0F or 0x06 and its high nibble is random, for example 0x3F or
    // 0x56. The repeated low nibbles are what make the colours collide in cache slots.
    palette.push_back(static_cast<uint8_t>((i % 2 == 0 ? 0x0F : 0x06) | ((rng() % 16) << 4)));
  }
  palette.push_back(0xFF);
  for (int round = 0; round < 60; ++round) {
    const Module& mod = RandomModule(rng);
    // Each run holds 1 to 40 pixels.
    const int n = 1 + static_cast<int>(rng() % 40);
    std::vector<uint8_t> src(static_cast<size_t>(n) * InBytes(mod.in));
    for (auto& v : src) v = palette[rng() % palette.size()];
    CheckRun(mod, sc.ctx.get(), true, sc.Model(), src, n, InBytes(mod.in));
  }
}

TEST(SixInkModules, HandWorkedOrders) {
  // Node bytes 10, 20, ..., 60 on channels 0 to 5 everywhere, and output
  // curve j adding j + 1: the inks are C 11, M 22, Y 33, K 44, extra 1 55,
  // extra 2 66 for every pixel but a leading white.
  std::mt19937 rng(6006);
  auto ctx = RandomContext(rng, kConvertLut);
  PlainCurves(ctx.get());
  for (int j = 0; j < 6; ++j) {
    for (int v = 0; v < 256; ++v) ctx->outputCurves[j][v] = static_cast<uint8_t>(v + j + 1);
  }
  // Two grid points per axis give 8 corner nodes of six bytes each. All nodes are equal, so any
  // interpolation yields 10 * (j + 1), and the curve then adds j + 1: for extra 2 that is 60 + 6 =
  // 66.
  plain::Table t{{0, 255}, std::vector<uint8_t>(8 * 6), 6};
  for (int n = 0; n < 8; ++n) {
    for (int j = 0; j < 6; ++j) t.data[n * 6 + j] = static_cast<uint8_t>(10 * (j + 1));
  }
  InstallTable(ctx.get(), t);
  ASSERT_EQ(AllocSixInkCache(ctx.get(), kCacheEntries), 0);

  // The first XRGB pixel is white, so it takes the zero shortcut. The second pixel, 1, 2, 3, goes
  // through the table.
  const uint8_t xrgb[8] = {0, 255, 255, 255, 9, 1, 2, 3};  // white, then a colour
  uint8_t fwd[14];
  std::memset(fwd, 0xEE, sizeof fwd);
  // The 0xEE bytes on either side catch any write outside the twelve output bytes.
  XrgbToSixInks(xrgb, fwd + 1, 2, 4, ctx.get());
  const uint8_t wantFwd[14] = {0xEE, 0, 0, 0, 0, 0, 0, 11, 22, 33, 44, 55, 66, 0xEE};
  EXPECT_EQ(std::memcmp(fwd, wantFwd, sizeof fwd), 0);

  const uint8_t bgr[3] = {3, 2, 1};
  uint8_t rev[8];
  std::memset(rev, 0xEE, sizeof rev);
  BgrToSixInksRev(bgr, rev + 1, 1, 3, ctx.get());
  // The reversed order is K, Y, M, C followed by extra 2 and extra 1, hence 44, 33, 22, 11, 66,
  // 55.
  const uint8_t wantRev[8] = {0xEE, 44, 33, 22, 11, 66, 55, 0xEE};
  EXPECT_EQ(std::memcmp(rev, wantRev, sizeof rev), 0);

  uint8_t planes[6][3];
  std::memset(planes, 0xEE, sizeof planes);
  const uint8_t gray = 7;
  // Each plane pointer targets the middle byte of a three-byte row, so a write before or after it
  // shows up as a changed 0xEE.
  GrayLineTo6Planes(&gray, &planes[0][1], &planes[1][1], &planes[2][1], &planes[3][1], &planes[4][1], &planes[5][1], 1,
                    0, 0, 1, ctx.get());
  for (int j = 0; j < 6; ++j) {
    EXPECT_EQ(planes[j][0], 0xEE);
    EXPECT_EQ(planes[j][1], 11 * (j + 1)) << "plane " << j;
    EXPECT_EQ(planes[j][2], 0xEE);
  }
  ReleaseContext(ctx.get());
}

TEST(SixInkModules, GrayIsTheRgbOfThreeEqualChannels) {
  std::mt19937 rng(6007);
  SixInkContext sc(rng, 6);
  for (int g : {0, 1, 77, 128, 254, 255}) {
    const uint8_t gray = static_cast<uint8_t>(g);
    const uint8_t rgb[3] = {gray, gray, gray};
    const uint8_t xrgb[4] = {0x99, gray, gray, gray};
    uint8_t a[6], b[6], f[6], h[6];
    GrayToSixInksRev(&gray, a, 1, 1, sc.ctx.get());
    RgbToSixInksRev(rgb, b, 1, 3, sc.ctx.get());
    GrayToSixInks(&gray, f, 1, 1, sc.ctx.get());
    XrgbToSixInks(xrgb, h, 1, 4, sc.ctx.get());
    EXPECT_EQ(std::memcmp(a, b, 6), 0) << g;
    EXPECT_EQ(std::memcmp(f, h, 6), 0) << g;
    // Type 18 is type 16 with C, M, Y, K reversed and the extra inks swapped.
    const uint8_t wantRev[6] = {f[3], f[2], f[1], f[0], f[5], f[4]};
    EXPECT_EQ(std::memcmp(a, wantRev, 6), 0) << g;
  }
}

TEST(SixInkModules, LeadingWhiteTouchesNeitherCacheNorTable) {
  std::mt19937 rng(6008);
  SixInkContext sc(rng, 6);
  // Sets the cache's current field to a sentinel read from its block. If the value is unchanged
  // after the run, no white pixel probed the cache.
  auto* cache = static_cast<ResultCache*>(sc.ctx->sixInkCache.block.pointer);
  cache->current = 1234;
  // All four bytes of each pixel are 255, the X byte included.
  const std::vector<uint8_t> white(5 * 4, 255);
  std::vector<uint8_t> out(5 * 6, 0xEE);
  BgrxToSixInksRev(white.data(), out.data(), 5, 4, sc.ctx.get());
  EXPECT_EQ(out, std::vector<uint8_t>(5 * 6, 0));
  EXPECT_EQ(cache->current, 1234) << "a leading white pixel probed the cache";
}

TEST(SixInkModules, ACallAllocatesNothing) {
  std::mt19937 rng(6009);
  SixInkContext sc(rng, 6);
  for (const Module& mod : kSixInkModules) {
    RandomRun run(rng, mod, 50);
    // Counts allocation calls around one run; any allocation inside the kernel or the model
    // changes the count.
    const long calls = platform::hooks::AllocationCalls();
    CheckRun(mod, sc.ctx.get(), true, sc.Model(), run.src, run.n, run.stride);
    EXPECT_EQ(platform::hooks::AllocationCalls(), calls) << mod.name;
  }
}

}  // namespace
