// The generation-2 six- and seven-ink exports: every input code against the
// plain models (lookup table, lattice) in the reverse store order, the span,
// the stride by input code, the contexts and codes that convert nothing, and
// the cache shared with the other modules of the ink count.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "colour/api/tintmatch.h"
#include "colour/context/closecontext.h"
#include "colour/context/legacycontext.h"
#include "colour/kernels/sevenink.h"
#include "colour/kernels/sixink.h"
#include "colour/lattice/hue.h"
#include "colour/params/codes.h"
#include "colour/params/context.h"
#include "colour/tables/cache.h"
#include "colour/tables/lut3d.h"
#include "colour/tests/owntable_fixture.h"
#include "manyink_check.h"
#include "plainmodel.h"
#include "platform/memory.h"

using colour::WCContext;

namespace {

using namespace colour;
using namespace manyink;

using Export = int16_t (*)(const uint8_t*, uint8_t*, int16_t, int16_t, int16_t, int16_t, int16_t, int32_t, WCContext*);

// Input codes 0-4 and their layouts.
const In kCodeLayout[5] = {In::Rgb, In::Bgr, In::Xrgb, In::Bgrx, In::Gray};

// The exports as modules of the shared checker: a whole run, no skips.
template <int Code>
void Six(const uint8_t* s, uint8_t* d, int16_t n, int32_t stride, WCContext* c) {
  EXPECT_EQ(WC2HexpBitmapColorConversion(s, d, n, 0, 0, Code, 0, stride, c), 0);
}
template <int Code>
void Seven(const uint8_t* s, uint8_t* d, int16_t n, int32_t stride, WCContext* c) {
  EXPECT_EQ(WC2HexpBitmapColorConversion_7colors(s, d, n, 0, 0, Code, 0, stride, c), 0);
}

const Module kSix[5] = {
    {"six, code 0", In::Rgb, Layout::Reverse, 6, Six<0>, nullptr, nullptr},
    {"six, code 1", In::Bgr, Layout::Reverse, 6, Six<1>, nullptr, nullptr},
    {"six, code 2", In::Xrgb, Layout::Reverse, 6, Six<2>, nullptr, nullptr},
    {"six, code 3", In::Bgrx, Layout::Reverse, 6, Six<3>, nullptr, nullptr},
    {"six, code 4", In::Gray, Layout::Reverse, 6, Six<4>, nullptr, nullptr},
};
const Module kSeven[5] = {
    {"seven, code 0", In::Rgb, Layout::Reverse, 7, Seven<0>, nullptr, nullptr},
    {"seven, code 1", In::Bgr, Layout::Reverse, 7, Seven<1>, nullptr, nullptr},
    {"seven, code 2", In::Xrgb, Layout::Reverse, 7, Seven<2>, nullptr, nullptr},
    {"seven, code 3", In::Bgrx, Layout::Reverse, 7, Seven<3>, nullptr, nullptr},
    {"seven, code 4", In::Gray, Layout::Reverse, 7, Seven<4>, nullptr, nullptr},
};

// A context with a random conversion table of `channels` channels and,
// when asked, the six-ink cache.
struct SixContext {
  std::unique_ptr<WCContext> ctx;
  plain::Table table;
  CacheModel cache;
  SixContext(std::mt19937& rng, int method, int channels = 6, bool withCache = true)
      : ctx(RandomContext(rng, method)), table(RandomTable(rng, channels)) {
    InstallTable(ctx.get(), table);
    if (withCache) {
      EXPECT_EQ(AllocSixInkCache(ctx.get(), kCacheEntries), 0);
    }
  }
  ~SixContext() { ReleaseContext(ctx.get()); }
  InkModel Model() {
    return cache.Wrap([this](int r, int g, int b) { return plain::ByTable(*ctx, table, 6, r, g, b); }, 6);
  }
};

// A context with a lattice built from random table bytes and, when asked,
// the seven-ink cache.
struct SevenContext {
  std::unique_ptr<WCContext> ctx;
  CacheModel cache;
  SevenContext(std::mt19937& rng, int method, bool withCache = true) : ctx(RandomContext(rng, method)) {
    std::vector<uint8_t> t(kSevenInkTableBytes);
    for (auto& b : t) b = static_cast<uint8_t>(rng());
    InstallEngine(ctx.get(), t);
    if (withCache) {
      EXPECT_EQ(AllocSevenInkCache(ctx.get(), kCacheEntries), 0);
    }
  }
  ~SevenContext() { ReleaseContext(ctx.get()); }
  InkModel Model() {
    return cache.Wrap([this](int r, int g, int b) { return plain::ByLattice(*ctx, *ctx->hueEngine, r, g, b); }, 7);
  }
};

TEST(HexpSixInks, EveryInputCodeMatchesThePlainModelWhateverTheMethod) {
  std::mt19937 rng(14201);
  for (const Module& mod : kSix) {
    for (int method : {8, 1, 7, 0}) {
      SixContext sc(rng, method, method == 0 ? 9 : 6);  // a wider table serves its first six
      RandomRun run(rng, mod, 80);
      // Twice: the second run is answered largely from the cache.
      CheckRun(mod, sc.ctx.get(), true, sc.Model(), run.src, run.n, run.stride);
      CheckRun(mod, sc.ctx.get(), true, sc.Model(), run.src, run.n, run.stride);
    }
  }
}

TEST(HexpSevenInks, EveryInputCodeMatchesThePlainModelWhateverTheMethod) {
  std::mt19937 rng(15101);
  for (const Module& mod : kSeven) {
    for (int method : {7, 1, 8}) {
      SevenContext sc(rng, method);
      RandomRun run(rng, mod, 80);
      CheckRun(mod, sc.ctx.get(), true, sc.Model(), run.src, run.n, run.stride);
      CheckRun(mod, sc.ctx.get(), true, sc.Model(), run.src, run.n, run.stride);
    }
  }
}

// One colour in every layout gives the same bytes; gray g those of g, g, g.
TEST(HexpExports, OneColourInEveryLayoutAndGrayAsItsRgb) {
  std::mt19937 rng(14202);
  SixContext six(rng, 8);
  SevenContext seven(rng, 7);
  const uint8_t r = 23, g = 140, b = 201, gray = 77;
  const std::vector<std::vector<uint8_t>> layouts = {{r, g, b}, {b, g, r}, {0x5A, r, g, b}, {b, g, r, 0xA5}};
  for (auto [fn, inks, ctx] : {std::tuple<Export, int, WCContext*>{WC2HexpBitmapColorConversion, 6, six.ctx.get()},
                               {WC2HexpBitmapColorConversion_7colors, 7, seven.ctx.get()}}) {
    std::vector<uint8_t> first;
    for (int16_t code = 0; code < 4; ++code) {
      std::vector<uint8_t> out(inks, 0xEE);
      EXPECT_EQ(fn(layouts[code].data(), out.data(), 1, 0, 0, code, 0, 0, ctx), 0);
      if (code == 0) first = out;
      EXPECT_EQ(out, first) << inks << " inks, code " << code;
    }
    const uint8_t rgbGray[3] = {gray, gray, gray};
    std::vector<uint8_t> viaRgb(inks, 0xEE), viaGray(inks, 0xEE);
    fn(rgbGray, viaRgb.data(), 1, 0, 0, 0, 0, 0, ctx);
    fn(&gray, viaGray.data(), 1, 0, 0, 4, 0, 0, ctx);
    EXPECT_EQ(viaGray, viaRgb) << inks;
  }
}

// The span and the default stride: the converted pixels are lead to
// width - trail - 1, read at lead x stride and written at lead x pixel size;
// stride 0 steps the input code's pixel size (3, 3, 4, 4, 1).
TEST(HexpExports, SpanAndDefaultStride) {
  std::mt19937 rng(14203);
  struct Span {
    int16_t width, lead, trail;
    int first, count;  // the pixels converted
  };
  const Span spans[] = {{9, 2, 3, 2, 4}, {9, -4, 1, 0, 8}, {9, 0, -2, 0, 9}, {9, 5, 4, 0, 0},
                        {9, 6, 4, 0, 0}, {0, 0, 0, 0, 0},  {-3, 0, 0, 0, 0}};
  const int kBytes[5] = {3, 3, 4, 4, 1};
  for (int inks : {6, 7}) {
    for (int16_t code = 0; code < 5; ++code) {
      for (const Span& s : spans) {
        for (int32_t stride : {0, kBytes[code] + 2}) {
          SCOPED_TRACE(testing::Message() << inks << " inks, code " << code << ", width " << s.width << " lead "
                                          << s.lead << " trail " << s.trail << " stride " << stride);
          const int step = stride != 0 ? stride : kBytes[code];
          auto src = RandomSource(rng, kCodeLayout[code], 9, step);
          const int guard = 8;
          std::vector<uint8_t> got(9 * inks + 2 * guard, 0xA5);
          std::vector<uint8_t> want = got;
          std::unique_ptr<SixContext> six;
          std::unique_ptr<SevenContext> seven;
          InkModel model;
          WCContext* ctx;
          if (inks == 6) {
            six = std::make_unique<SixContext>(rng, 8);
            model = six->Model();
            ctx = six->ctx.get();
          } else {
            seven = std::make_unique<SevenContext>(rng, 7);
            model = seven->Model();
            ctx = seven->ctx.get();
          }
          const Export fn = inks == 6 ? WC2HexpBitmapColorConversion : WC2HexpBitmapColorConversion_7colors;
          EXPECT_EQ(fn(src.data(), got.data() + guard, s.width, s.lead, s.trail, code, 0, stride, ctx), 0);
          int pr = 255, pg = 255, pb = 255;
          std::vector<uint8_t> result(inks, 0);
          for (int i = s.first; i < s.first + s.count; ++i) {
            int r = 0, g = 0, b = 0;
            ReadPixel(kCodeLayout[code], src.data() + static_cast<size_t>(i) * step, &r, &g, &b);
            if (r != pr || g != pg || b != pb) {
              result = model(r, g, b);
              pr = r, pg = g, pb = b;
            }
            const auto bytes = Arrange(Layout::Reverse, result);
            std::memcpy(want.data() + guard + static_cast<size_t>(i) * inks, bytes.data(), inks);
          }
          EXPECT_EQ(got, want);
        }
      }
    }
  }
}

// White pixels at the start of a run are six (seven) zero bytes without a
// look at the tables: a table that gives ink for white does not change them.
TEST(HexpExports, LeadingWhiteIsNoInk) {
  std::mt19937 rng(14204);
  SixContext six(rng, 8);
  SevenContext seven(rng, 7);
  for (auto& o : six.ctx->outputCurves) std::memset(o, 200, 256);
  for (auto& o : seven.ctx->outputCurves) std::memset(o, 200, 256);
  const uint8_t white[4 * 3] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
  for (int16_t code = 0; code < 5; ++code) {
    std::vector<uint8_t> out6(3 * 6, 0xEE), out7(3 * 7, 0xEE);
    WC2HexpBitmapColorConversion(white, out6.data(), 3, 0, 0, code, 0, 0, six.ctx.get());
    WC2HexpBitmapColorConversion_7colors(white, out7.data(), 3, 0, 0, code, 0, 0, seven.ctx.get());
    EXPECT_EQ(out6, std::vector<uint8_t>(3 * 6, 0)) << code;
    EXPECT_EQ(out7, std::vector<uint8_t>(3 * 7, 0)) << code;
  }
}

// The contexts and codes on which nothing is written and 0 is returned.
TEST(HexpExports, WhatConvertsNothing) {
  std::mt19937 rng(14205);
  auto src = RandomSource(rng, In::Xrgb, 12, 4);
  auto untouched = [&](Export fn, WCContext* ctx, int16_t code, int16_t outCode, const char* what) {
    std::vector<uint8_t> out(12 * 7 + 8, 0xA5);
    EXPECT_EQ(fn(src.data(), out.data(), 12, 0, 0, code, outCode, 4, ctx), 0) << what;
    EXPECT_EQ(out, std::vector<uint8_t>(12 * 7 + 8, 0xA5)) << what;
  };
  {
    SixContext noCache(rng, 8, 6, false);
    untouched(WC2HexpBitmapColorConversion, noCache.ctx.get(), 2, 0, "six: no six-ink cache");
    SixContext narrow(rng, 8, 5);
    untouched(WC2HexpBitmapColorConversion, narrow.ctx.get(), 2, 0, "six: a five-channel table");
    SixContext good(rng, 8);
    for (int16_t code : {5, -1, 100})
      untouched(WC2HexpBitmapColorConversion, good.ctx.get(), code, 0, "six: input code");
    for (int16_t out : {1, -1, 6}) untouched(WC2HexpBitmapColorConversion, good.ctx.get(), 2, out, "six: output code");
    // A six-ink table context has no lattice.
    untouched(WC2HexpBitmapColorConversion_7colors, good.ctx.get(), 2, 0, "seven on a table context");
  }
  {
    auto ctx = RandomContext(rng, 8);
    ASSERT_EQ(AllocSixInkCache(ctx.get(), kCacheEntries), 0);
    untouched(WC2HexpBitmapColorConversion, ctx.get(), 2, 0, "six: no table");
    ASSERT_EQ(CreateLut3d(6, 3, &ctx->conversionLut), 0);
    untouched(WC2HexpBitmapColorConversion, ctx.get(), 2, 0, "six: a table not filled");
    ReleaseContext(ctx.get());
  }
  {
    SevenContext noCache(rng, 7, false);
    untouched(WC2HexpBitmapColorConversion_7colors, noCache.ctx.get(), 2, 0, "seven: no cache");
    SevenContext good(rng, 7);
    for (int16_t code : {5, -1})
      untouched(WC2HexpBitmapColorConversion_7colors, good.ctx.get(), code, 0, "seven: input code");
    untouched(WC2HexpBitmapColorConversion_7colors, good.ctx.get(), 2, 1, "seven: output code");
    // A lattice context has no conversion table or six-ink cache.
    untouched(WC2HexpBitmapColorConversion, good.ctx.get(), 2, 0, "six on a lattice context");
  }
  {
    auto ctx = RandomContext(rng, 7);
    ASSERT_EQ(AllocSevenInkCache(ctx.get(), kCacheEntries), 0);
    untouched(WC2HexpBitmapColorConversion_7colors, ctx.get(), 2, 0, "seven: no engine");
    ASSERT_EQ(CreateSevenInkEngine(&ctx->hueEngine, &ctx->hueEngineBlock), 0);
    untouched(WC2HexpBitmapColorConversion_7colors, ctx.get(), 2, 0, "seven: engine not built");
    ReleaseContext(ctx.get());
  }
  {
    // A seven-ink table context (method 8, seven-ink cache, no lattice).
    auto ctx = RandomContext(rng, 8);
    InstallTable(ctx.get(), RandomTable(rng, 7));
    ASSERT_EQ(AllocSevenInkCache(ctx.get(), kCacheEntries), 0);
    untouched(WC2HexpBitmapColorConversion_7colors, ctx.get(), 2, 0, "seven on a method-8 context");
    untouched(WC2HexpBitmapColorConversion, ctx.get(), 2, 0, "six on a seven-ink table context");
    ReleaseContext(ctx.get());
  }
  {
    // An empty context (no table, cache or lattice, all pointers null).
    auto ctx = std::make_unique<WCContext>();
    untouched(WC2HexpBitmapColorConversion, ctx.get(), 2, 0, "six on an empty context");
    untouched(WC2HexpBitmapColorConversion_7colors, ctx.get(), 2, 0, "seven on an empty context");
  }
  std::vector<uint8_t> out(16, 0xA5);
  EXPECT_EQ(WC2HexpBitmapColorConversion(src.data(), out.data(), 2, 0, 0, 2, 0, 4, nullptr), -128);
  EXPECT_EQ(WC2HexpBitmapColorConversion_7colors(src.data(), out.data(), 2, 0, 0, 2, 0, 4, nullptr), -128);
  EXPECT_EQ(out, std::vector<uint8_t>(16, 0xA5));
}

// A colour first converted by the X, R, G, B module of the forward order is
// answered from the shared cache, and still comes out in the reverse order.
TEST(HexpExports, CacheSharedWithTheForwardModules) {
  std::mt19937 rng(14206);
  const uint8_t xrgb[8] = {0, 12, 99, 230, 0, 250, 3, 77};
  {
    SixContext sc(rng, 8);
    uint8_t fwd[12], rev[12];
    XrgbToSixInks(xrgb, fwd, 2, 4, sc.ctx.get());
    EXPECT_EQ(WC2HexpBitmapColorConversion(xrgb, rev, 2, 0, 0, 2, 0, 0, sc.ctx.get()), 0);
    for (int p = 0; p < 2; ++p) {
      const std::vector<uint8_t> inks(fwd + 6 * p, fwd + 6 * p + 6);
      EXPECT_EQ(std::vector<uint8_t>(rev + 6 * p, rev + 6 * p + 6), Arrange(Layout::Reverse, inks));
      EXPECT_EQ(inks, plain::ByTable(*sc.ctx, sc.table, 6, xrgb[4 * p + 1], xrgb[4 * p + 2], xrgb[4 * p + 3]));
    }
  }
  {
    SevenContext sc(rng, 7);
    uint8_t fwd[14], rev[14];
    XrgbToSevenInks(xrgb, fwd, 2, 4, sc.ctx.get());
    EXPECT_EQ(WC2HexpBitmapColorConversion_7colors(xrgb, rev, 2, 0, 0, 2, 0, 0, sc.ctx.get()), 0);
    for (int p = 0; p < 2; ++p) {
      const std::vector<uint8_t> inks(fwd + 7 * p, fwd + 7 * p + 7);
      EXPECT_EQ(std::vector<uint8_t>(rev + 7 * p, rev + 7 * p + 7), Arrange(Layout::Reverse, inks));
    }
  }
}

// A legacy seven-ink context built from the shipped own tables converts by
// its lattice; a four-ink legacy context writes nothing through either.
TEST(HexpExports, LegacyContexts) {
  owntest::OwnedSet set = owntest::Shipped();
  set.Install();
  const long before = platform::hooks::LiveBlocks();
  auto build = [](uint16_t modelCode, uint16_t res, uint16_t inkSetCode) {
    DerivedParams d;
    std::memset(&d, 0, sizeof d);
    d.params.modelCode = modelCode;
    d.params.inkMode = 2;
    d.params.word6 = 1;
    d.params.colourFlag = 1;
    d.params.outputBits = 8;
    d.params.resolutionX = res;
    d.params.resolutionY = res;
    d.params.inkSetCode = inkSetCode;
    d.params.modelNumber = 1;
    WCContext* c = nullptr;
    EXPECT_EQ(InitContext(&c, &d), 0);
    return c;
  };
  std::mt19937 rng(15102);
  WCContext* seven = build(2083, 600, 2);
  ASSERT_NE(seven, nullptr);
  ASSERT_EQ(seven->derivedParams.conversionMethod, kConvertSevenInkLattice);
  CacheModel cache;
  InkModel model = cache.Wrap(
      [seven](int r, int g, int b) { return plain::ByLattice(*seven, *seven->hueEngine, r, g, b); }, 7);
  for (const Module& mod : kSeven) {
    RandomRun run(rng, mod, 60);
    CheckRun(mod, seven, true, model, run.src, run.n, run.stride);
  }
  for (const Module& mod : kSix) {
    RandomRun run(rng, mod, 20);
    CheckRun(mod, seven, false, nullptr, run.src, run.n, run.stride);
  }
  CloseContext(seven);
  WCContext* four = build(0, 360, 0);
  ASSERT_NE(four, nullptr);
  for (const Module* mods : {kSix, kSeven}) {
    for (int i = 0; i < 5; ++i) {
      RandomRun run(rng, mods[i], 20);
      CheckRun(mods[i], four, false, nullptr, run.src, run.n, run.stride);
    }
  }
  CloseContext(four);
  EXPECT_EQ(platform::hooks::LiveBlocks(), before);
}

}  // namespace
