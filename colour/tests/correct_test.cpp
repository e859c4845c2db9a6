// RGB-to-RGB correction: every layout, method, branch and buffer mode
// against the plain model, hand-worked matrix sums and clamps, the stage,
// the cache across calls and layouts, skips and guard bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "colour/correct/correct.h"
#include "colour/params/codes.h"
#include "colour/tables/cache.h"
#include "colour/tables/lut3d.h"
#include "colour/tests/manyink_check.h"
#include "colour/tests/randomcontext.h"
#include "plainmodel.h"

namespace {

using namespace colour;

struct LayoutCase {
  const char* name;
  CorrectModule module;
  int r, g, b, size;
};

const LayoutCase kLayouts[] = {
    {"CorrectBgr", CorrectBgr, 2, 1, 0, 3},
    {"CorrectBgrx", CorrectBgrx, 2, 1, 0, 4},
    {"CorrectRgb", CorrectRgb, 0, 1, 2, 3},
    {"CorrectXrgb", CorrectXrgb, 1, 2, 3, 4},
};

// A context of random bytes (tables, matrices, weights, everything) with the
// owned blocks emptied, the chosen correction method and an allocated
// correction cache; with a lookup table for method 5. Freed with the fixture.
struct Context {
  std::unique_ptr<WCContext> ctx = std::make_unique<WCContext>();
  plain::Table table;
  bool whitePreset = true;

  Context(std::mt19937& rng, int method, bool withCache = true, bool withTable = true) {
    colourtest::Scramble(ctx.get(), rng);
    ctx->derivedParams.correctionMethod = static_cast<int16_t>(method);
    ctx->wc3Params.outputBits = 8;
    ctx->wc3Params.callerHalftones = 0;
    if (withCache) {
      EXPECT_EQ(AllocResultCache(ctx.get(), kCacheEntries), 0);
    }
    if (method == kCorrectLut && withTable) MakeTable(rng, 3 + static_cast<int>(rng() % 2));
  }
  ~Context() {
    FreeCorrectionCache(ctx.get());
    if (ctx->correctionLut.pointer != nullptr) DestroyLut3d(&ctx->correctionLut);
  }

  void MakeTable(std::mt19937& rng, int channels) {
    table = manyink::RandomTable(rng, channels);
    ASSERT_EQ(
        CreateLut3d(static_cast<uint8_t>(channels), static_cast<uint8_t>(table.nodes.size()), &ctx->correctionLut), 0);
    ASSERT_EQ(FillLut3d(table.data, table.nodes, &ctx->correctionLut), 0);
  }

  void MatchStage(bool on) {
    ctx->wc3Params.outputBits = on ? 1 : 8;
    ctx->wc3Params.callerHalftones = 0;
  }

  // The correction the cache makes visible: plain arithmetic, except that
  // white answers white from the preset entry until a colour of the same
  // slot (low four bits of every channel 15) takes it.
  plain::Rgb Corrected(int r, int g, int b) {
    const bool white = r == 255 && g == 255 && b == 255;
    if (white && whitePreset && ctx->correctionCache.block.pointer != nullptr) {
      return {255, 255, 255};
    }
    if ((r & 15) == 15 && (g & 15) == 15 && (b & 15) == 15) whitePreset = false;
    if (ctx->derivedParams.correctionMethod == kCorrectLut) {
      return plain::CorrectByTable(*ctx, table, r, g, b);
    }
    return plain::CorrectByMatrix(*ctx, ctx->derivedParams.correctionMethod, r, g, b);
  }
};

// A run of random pixels with repeats and white, the unused byte varying.
std::vector<uint8_t> RandomPixels(std::mt19937& rng, const LayoutCase& l, int n) {
  std::vector<uint8_t> s(static_cast<size_t>(n > 0 ? n : 1) * l.size);
  for (auto& v : s) v = static_cast<uint8_t>(rng());
  for (int i = 0; i < n; ++i) {
    uint8_t* p = s.data() + static_cast<size_t>(i) * l.size;
    const int kind = static_cast<int>(rng() % 6);
    if (kind == 0 && i > 0) {
      std::memcpy(p, p - l.size, l.size);
      if (l.size == 4) p[l.r == 1 ? 0 : 3] ^= 0x5A;
    } else if (kind == 1) {
      p[l.r] = p[l.g] = p[l.b] = 255;
    } else if (kind == 2) {
      // Colours whose channels end in 15 share the white pixel's cache slot.
      p[l.r] |= 15;
      p[l.g] |= 15;
      p[l.b] |= 15;
    }
  }
  return s;
}

constexpr int kGuard = 16;

// What one call writes, by the plain model: pixels a to n - b - 1 (skips
// below 0 count as 0) through the last-pixel shortcut, which starts at
// white with a white result; only the R, G, B bytes of those pixels.
void ModelRun(Context& c, const LayoutCase& l, bool converts, bool stage, const std::vector<uint8_t>& src, int n, int a,
              int b, uint8_t* out) {
  const int from = a < 0 ? 0 : a;
  const int to = n - (b < 0 ? 0 : b);
  int pr = 255, pg = 255, pb = 255;
  plain::Rgb result{255, 255, 255};
  for (int i = from; converts && i < to; ++i) {
    const uint8_t* p = src.data() + static_cast<size_t>(i) * l.size;
    if (p[l.r] != pr || p[l.g] != pg || p[l.b] != pb) {
      pr = p[l.r];
      pg = p[l.g];
      pb = p[l.b];
      result = c.Corrected(pr, pg, pb);
      if (stage) result = plain::ColourMatch(*c.ctx, result);
    }
    uint8_t* q = out + static_cast<size_t>(i) * l.size;
    q[l.r] = result.r;
    q[l.g] = result.g;
    q[l.b] = result.b;
  }
}

// Runs the module in place or to a guarded second buffer and compares every
// byte of both buffers with the model.
void CheckRun(Context& c, const LayoutCase& l, bool converts, bool stage, bool inPlace, int16_t flag,
              const std::vector<uint8_t>& pixels, int n, int a, int b) {
  const size_t bytes = pixels.size();
  std::vector<uint8_t> src(bytes + 2 * kGuard, 0xC3);
  std::copy(pixels.begin(), pixels.end(), src.begin() + kGuard);
  std::vector<uint8_t> dst(bytes + 2 * kGuard);
  for (size_t i = 0; i < dst.size(); ++i) dst[i] = static_cast<uint8_t>(i * 7 + 1);
  std::vector<uint8_t> wantSrc = src, wantDst = dst;
  ModelRun(c, l, converts, stage, pixels, n, a, b, (inPlace ? wantSrc.data() : wantDst.data()) + kGuard);
  uint8_t* s = src.data() + kGuard;
  l.module(s, inPlace ? s : dst.data() + kGuard, static_cast<int16_t>(n), static_cast<int16_t>(a),
           static_cast<int16_t>(b), c.ctx.get(), flag);
  for (size_t i = 0; i < src.size(); ++i) {
    ASSERT_EQ(int(src[i]), int(wantSrc[i]))
        << l.name << (inPlace ? " in place" : " to a second buffer") << " source byte " << int(i) - kGuard << " n " << n
        << " a " << a << " b " << b;
    ASSERT_EQ(int(dst[i]), int(wantDst[i]))
        << l.name << (inPlace ? " in place" : " to a second buffer") << " destination byte " << int(i) - kGuard << " n "
        << n << " a " << a << " b " << b;
  }
}

TEST(CorrectionModules, EveryLayoutMethodAndBufferModeMatchesThePlainModel) {
  std::mt19937 rng(2024);
  for (const LayoutCase& l : kLayouts) {
    for (int method : {1, 3, 5}) {
      for (bool stage : {false, true}) {
        if (stage && method == 5) continue;  // no stage kernel for the table method
        for (bool inPlace : {true, false}) {
          Context c(rng, method);
          c.MatchStage(stage);
          // Several calls on one context: later calls meet cached colours.
          for (int round = 0; round < 4; ++round) {
            const int n = 1 + static_cast<int>(rng() % 70);
            const int a = static_cast<int>(rng() % 7) - 2;
            const int b = static_cast<int>(rng() % 7) - 2;
            auto pixels = RandomPixels(rng, l, n);
            CheckRun(c, l, true, stage, inPlace, stage ? 1 : static_cast<int16_t>(rng() % 2), pixels, n, a, b);
          }
        }
      }
    }
  }
}

TEST(CorrectionModules, DispatchByFlagPrintModeAndMethod) {
  std::mt19937 rng(7);
  struct Case {
    int method;
    int16_t flag;
    uint16_t outputBits, callerHalftones;
    bool converts, stage;
  };
  const Case cases[] = {
      // The stage needs the flag, 1-bit output and no caller halftoning.
      {1, 1, 1, 0, true, true},
      {3, 1, 1, 0, true, true},
      {1, 1, 8, 0, true, false},
      {3, 1, 1, 1, true, false},
      {5, 1, 8, 0, true, false},
      {5, 1, 1, 1, true, false},
      {1, 0, 1, 0, true, false},
      {3, 0, 1, 0, true, false},
      {5, 0, 1, 0, true, false},
      {1, 7, 1, 0, true, true},  // any non-zero flag
      // The stage branch knows methods 1 and 3 only.
      {5, 1, 1, 0, false, false},
      {0, 1, 1, 0, false, false},
      // No correction, and values without a kernel.
      {0, 0, 8, 0, false, false},
      {4, 0, 8, 0, false, false},
      {4, 1, 1, 0, false, false},
      {2, 0, 8, 0, false, false},
      {6, 0, 8, 0, false, false},
      {-1, 0, 8, 0, false, false},
  };
  for (const LayoutCase& l : kLayouts) {
    for (const Case& k : cases) {
      for (bool inPlace : {true, false}) {
        Context c(rng, k.method);
        c.ctx->wc3Params.outputBits = k.outputBits;
        c.ctx->wc3Params.callerHalftones = k.callerHalftones;
        auto pixels = RandomPixels(rng, l, 20);
        CheckRun(c, l, k.converts, k.stage, inPlace, k.flag, pixels, 20, 0, 0);
      }
    }
  }
}

TEST(CorrectionModules, TableMethodWithoutAUsableTableLeavesPixelsAsTheyAre) {
  std::mt19937 rng(11);
  for (const LayoutCase& l : kLayouts) {
    for (bool inPlace : {true, false}) {
      {
        Context c(rng, 5, true, false);  // no table at all
        auto pixels = RandomPixels(rng, l, 12);
        CheckRun(c, l, false, false, inPlace, 0, pixels, 12, 0, 0);
      }
      {
        Context c(rng, 5, true, false);
        c.MakeTable(rng, 2);  // two bytes a node cannot give R, G, B
        auto pixels = RandomPixels(rng, l, 12);
        CheckRun(c, l, false, false, inPlace, 0, pixels, 12, 0, 0);
      }
      {
        Context c(rng, 5, true, false);  // created but never filled
        ASSERT_EQ(CreateLut3d(3, 5, &c.ctx->correctionLut), 0);
        auto pixels = RandomPixels(rng, l, 12);
        CheckRun(c, l, false, false, inPlace, 0, pixels, 12, 0, 0);
      }
    }
  }
}

TEST(CorrectionModules, SkipsBoundTheRun) {
  std::mt19937 rng(5);
  struct Case {
    int n, a, b;
  };
  const Case cases[] = {{10, 2, 1},
                        {10, 0, 0},
                        {10, 5, 5},
                        {10, 6, 5},
                        {10, 9, 0},
                        {10, -3, -4},
                        {10, -1, 9},
                        {0, 0, 0},
                        {-4, 0, 0},
                        {1, 0, 0},
                        {3, 1, 1},
                        // Skips whose 16-bit difference would wrap positive.
                        {0, 32767, 32767},
                        {5, 32767, 2},
                        {-32768, 0, 32767}};
  for (const LayoutCase& l : kLayouts) {
    for (const Case& k : cases) {
      for (bool inPlace : {true, false}) {
        Context c(rng, 1 + 2 * static_cast<int>(rng() % 2));
        auto pixels = RandomPixels(rng, l, k.n > 0 ? k.n : 1);
        const int converted = k.n - (k.a < 0 ? 0 : k.a) - (k.b < 0 ? 0 : k.b);
        if (converted <= 0) {
          // Nothing converts; the model writes nothing either.
          CheckRun(c, l, false, false, inPlace, 0, pixels, k.n, k.a, k.b);
        } else {
          CheckRun(c, l, true, false, inPlace, 0, pixels, k.n, k.a, k.b);
        }
      }
    }
  }
}

// A context with identity-like tables for the worked cases: tone curve i,
// zero matrices, no cache unless asked.
struct Worked {
  std::unique_ptr<WCContext> ctx = std::make_unique<WCContext>();
  explicit Worked(int method) {
    std::memset(ctx.get(), 0, sizeof(WCContext));
    ctx->derivedParams.correctionMethod = static_cast<int16_t>(method);
    ctx->wc3Params.outputBits = 8;
    for (int i = 0; i < 256; ++i) {
      ctx->toneCurves[0][i] = static_cast<uint8_t>(i);
      ctx->squareTable[i] = static_cast<uint16_t>((i * i) >> 8);
    }
  }
  ~Worked() { FreeCorrectionCache(ctx.get()); }
  plain::Rgb Rgb(uint8_t r, uint8_t g, uint8_t b) {
    uint8_t px[3] = {r, g, b};
    CorrectRgb(px, px, 1, 0, 0, ctx.get(), 0);
    return {px[0], px[1], px[2]};
  }
};

TEST(CorrectionArithmetic, MatrixSumsAndClamps) {
  struct Case {
    int8_t m0, m1, m2;
    uint8_t r, g, b;  // densities; the pixel is 255 minus each (tone curve 255 - i)
    uint8_t want;
  };
  // Only row 0 (the R output) has coefficients.
  const Case cases[] = {
      {64, 0, 0, 255, 0, 0, 0},      // 255 * 64: exactly full density
      {64, 1, 0, 255, 1, 0, 0},      // above 255 * 64
      {-1, 0, 0, 1, 0, 0, 255},      // -1
      {1, 0, 0, 63, 0, 0, 255},      // 63: integer part 0
      {1, 0, 0, 0, 0, 0, 255},       // 0
      {1, 0, 0, 64, 0, 0, 254},      // 64
      {1, 0, 0, 127, 0, 0, 254},     // 127
      {1, 0, 0, 128, 0, 0, 253},     // 128
      {64, 0, 0, 100, 0, 0, 155},    // 6400 / 64 = 100
      {32, 32, 0, 100, 50, 0, 180},  // 4800: 75
      // 3 * 64 * 255 = 48960 would wrap to -16576 in 16 bits and come out
      // white; at 32 bits it is full density.
      {64, 64, 64, 255, 255, 255, 0},
      // -160 * 255 = -40800 would wrap to +24736 in 16 bits (full density);
      // it is below 0: no density.
      {-128, -32, 0, 255, 255, 0, 255},
  };
  for (const Case& k : cases) {
    Worked w(1);
    for (int i = 0; i < 256; ++i) w.ctx->toneCurves[0][i] = static_cast<uint8_t>(255 - i);
    w.ctx->correctionMatrix[0] = k.m0;
    w.ctx->correctionMatrix[1] = k.m1;
    w.ctx->correctionMatrix[2] = k.m2;
    const plain::Rgb out = w.Rgb(255 - k.r, 255 - k.g, 255 - k.b);
    EXPECT_EQ(out.r, k.want) << int(k.m0) << " " << int(k.m1) << " " << int(k.m2) << " at " << int(k.r) << ","
                             << int(k.g) << "," << int(k.b);
    EXPECT_EQ(out.g, 255);  // zero rows: sum 0
    EXPECT_EQ(out.b, 255);
  }
}

TEST(CorrectionArithmetic, GrayAndOverlapColumns) {
  // Method 1, pixel densities (200, 100, 50): gray 50; overlaps min(g, b) 50,
  // min(r, b) 50, min(r, g) 100.
  {
    Worked w(1);
    const int8_t m[15] = {0, 0, 0, 10, 20, 0, 0, 0, -5, 30, 0, 0, 0, 0, 64};
    std::memcpy(w.ctx->correctionMatrix, m, 15);
    const plain::Rgb out = w.Rgb(200, 100, 50);
    EXPECT_EQ(out.r, 255 - (10 * 50 + 20 * 50) / 64);  // 1500: 23 -> 232
    EXPECT_EQ(out.g, 255 - (-5 * 50 + 30 * 50) / 64);  // 1250: 19 -> 236
    EXPECT_EQ(out.b, 255 - 100);                       // 6400: 100 -> 155
  }
  // Method 3 on the same pixel: remainders 150, 50, 0; q = (50 * 50) >> 8 = 9.
  {
    Worked w(3);
    const int8_t m[15] = {64, -32, 7, 64, 10, 5, 64, 9, 64, -20, 11, 12, 64, 64, 100};
    std::memcpy(w.ctx->correctionMatrixGray, m, 15);
    const plain::Rgb out = w.Rgb(200, 100, 50);
    // R: 64*150 - 32*50 + 7*0 + 64*50 + 10*9 = 11290: 176 -> 79.
    EXPECT_EQ(out.r, 79);
    // G: 5*50 + 64*50 + 9*0 + 64*50 - 20*9 = 6470: 101 -> 154.
    EXPECT_EQ(out.g, 154);
    // B: 11*0 + 12*0 + 64*0 + 64*50 + 100*9 = 4100: 64 -> 191.
    EXPECT_EQ(out.b, 191);
  }
}

TEST(CorrectionArithmetic, IdentityMatricesReturnThePixel) {
  std::mt19937 rng(3);
  for (int method : {1, 3}) {
    Worked w(method);
    for (int i = 0; i < 256; ++i) w.ctx->toneCurves[0][i] = static_cast<uint8_t>(255 - i);
    int8_t* m = method == 1 ? w.ctx->correctionMatrix : w.ctx->correctionMatrixGray;
    m[0] = m[6] = m[12] = 64;
    if (method == 3) m[3] = m[8] = m[13] = 64;
    std::vector<uint8_t> px(3 * 500);
    for (auto& v : px) v = static_cast<uint8_t>(rng());
    std::vector<uint8_t> out(px.size(), 0);
    CorrectRgb(px.data(), out.data(), 500, 0, 0, w.ctx.get(), 0);
    EXPECT_EQ(out, px) << "method " << method;
  }
  // Method 3 without the gray column loses the gray.
  Worked w(3);
  for (int i = 0; i < 256; ++i) w.ctx->toneCurves[0][i] = static_cast<uint8_t>(255 - i);
  w.ctx->correctionMatrixGray[0] = w.ctx->correctionMatrixGray[6] = w.ctx->correctionMatrixGray[12] = 64;
  const plain::Rgb out = w.Rgb(55, 155, 205);  // densities 200, 100, 50
  EXPECT_EQ(out.r, 255 - 150);
  EXPECT_EQ(out.g, 255 - 50);
  EXPECT_EQ(out.b, 255);
}

TEST(CorrectionArithmetic, TableMethodOnGridNodes) {
  std::mt19937 rng(9);
  Context c(rng, 5, false, false);
  for (int i = 0; i < 256; ++i) c.ctx->toneCurves[0][i] = static_cast<uint8_t>(i);
  c.table.d = 3;
  c.table.nodes = {0, 128, 255};
  c.table.data.resize(27 * 3);
  for (auto& v : c.table.data) v = static_cast<uint8_t>(rng());
  ASSERT_EQ(CreateLut3d(3, 3, &c.ctx->correctionLut), 0);
  ASSERT_EQ(FillLut3d(c.table.data, c.table.nodes, &c.ctx->correctionLut), 0);
  const int pos[3] = {0, 128, 255};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      for (int l = 0; l < 3; ++l) {
        uint8_t px[3] = {uint8_t(pos[i]), uint8_t(pos[j]), uint8_t(pos[l])};
        CorrectRgb(px, px, 1, 0, 0, c.ctx.get(), 0);
        const uint8_t* node = &c.table.data[((i * 3 + j) * 3 + l) * 3];
        if (i == 2 && j == 2 && l == 2) continue;  // white: the shortcut answers white
        EXPECT_EQ(px[0], node[0]) << i << j << l;
        EXPECT_EQ(px[1], node[1]);
        EXPECT_EQ(px[2], node[2]);
      }
    }
  }
  // Halfway along axis 0 between the first two nodes, the other fractions
  // 0: the mean of the two nodes, rounded.
  uint8_t px[3] = {64, 0, 0};
  CorrectRgb(px, px, 1, 0, 0, c.ctx.get(), 0);
  const int v0 = c.table.data[0], v1 = c.table.data[(1 * 9) * 3];
  EXPECT_EQ(px[0], (v0 * 32768 + v1 * 32768 + 32768) >> 16);
}

TEST(CorrectionStage, WorkedPixel) {
  // Tone curve 255 - i and the identity matrix hand the pixel to the stage
  // unchanged. Hue, gray and black-generation tables i, output curves i,
  // UCR curves i / 2.
  Worked w(1);
  WCContext& c = *w.ctx;
  for (int i = 0; i < 256; ++i) {
    c.toneCurves[0][i] = static_cast<uint8_t>(255 - i);
    for (int h = 0; h < 4; ++h) c.hueTables[h][i] = static_cast<uint8_t>(i);
    for (int o = 0; o < 4; ++o) c.outputCurves[o][i] = static_cast<uint8_t>(i);
    for (int u = 0; u < 3; ++u) c.ucrCurves[u][i] = static_cast<uint8_t>(i / 2);
    c.blackGenCurve[i] = static_cast<uint8_t>(i);
  }
  c.correctionMatrix[0] = c.correctionMatrix[6] = c.correctionMatrix[12] = 64;
  c.wc3Params.outputBits = 1;
  const int8_t weights[6] = {0, 16, 0, -8, 0, 0};
  std::memcpy(c.hueMixWeights, weights, 6);
  // Pixel (35, 135, 235): densities 220, 120, 20; gray 20; chromas 200, 100,
  // 0; k = 20. C2 = (64*200 + 16*min(200, 100) + 32) >> 6 = 225;
  // M2 = (64*100 - 8*min(100, 200) + 32) >> 6 = 88; Y2 = 0. Plus UCR 10:
  // 235, 98, 10. Black 20. Back: 255 - 255 = 0, 255 - 118 = 137, 225.
  uint8_t px[3] = {35, 135, 235};
  CorrectRgb(px, px, 1, 0, 0, &c, 1);
  EXPECT_EQ(px[0], 0);
  EXPECT_EQ(px[1], 137);
  EXPECT_EQ(px[2], 225);
  // The same pixel without the flag is only corrected: unchanged.
  uint8_t same[3] = {35, 135, 235};
  CorrectRgb(same, same, 1, 0, 0, &c, 0);
  EXPECT_EQ(same[0], 35);
  EXPECT_EQ(same[1], 135);
  EXPECT_EQ(same[2], 235);
  // A weight that drives a mix below zero counts as no chroma, not an index
  // before the curve: C2 = (64*200 - 128*180 + 32) >> 6 = -160 -> 0, plus
  // UCR 10; black 20.
  c.hueMixWeights[1] = -128;
  c.hueMixWeights[0] = 0;
  uint8_t neg[3] = {35, 55, 235};  // densities 220, 200, 20: chromas 200, 180, 0
  CorrectRgb(neg, neg, 1, 0, 0, &c, 1);
  EXPECT_EQ(neg[0], 255 - 10 - 20);
}

TEST(CorrectionStage, WhiteStaysWhiteWhenTheTablesGiveNoInkAtZero) {
  std::mt19937 rng(21);
  for (int method : {1, 3}) {
    Context c(rng, method);
    c.MatchStage(true);
    for (int h = 0; h < 4; ++h) c.ctx->hueTables[h][0] = 0;
    for (int u = 0; u < 3; ++u) c.ctx->ucrCurves[u][0] = 0;
    c.ctx->blackGenCurve[0] = 0;
    for (int o = 0; o < 4; ++o) c.ctx->outputCurves[o][0] = 0;
    // White after another colour, with the white slot taken first, so the
    // correction and the stage both run on it.
    for (int i = 0; i < 256; ++i) c.ctx->toneCurves[0][i] = static_cast<uint8_t>(255 - i);
    std::memset(c.ctx->correctionMatrix, 0, 15);
    std::memset(c.ctx->correctionMatrixGray, 0, 15);
    uint8_t px[9] = {31, 47, 63, 255, 255, 255, 255, 255, 255};
    CorrectRgb(px, px, 3, 0, 0, c.ctx.get(), 1);
    for (int i = 3; i < 9; ++i) EXPECT_EQ(px[i], 255) << "method " << method;
  }
}

TEST(CorrectionCache, SharedAcrossLayoutsAndCalls) {
  std::mt19937 rng(13);
  Context c(rng, 1);
  // A BGR run, then the matrix changes: an XRGB run of the same colours is
  // answered from the cache with the first results.
  const uint8_t bgr[] = {10, 20, 30, 40, 50, 60, 10, 20, 30};
  uint8_t first[9];
  std::memcpy(first, bgr, 9);
  CorrectBgr(first, first, 3, 0, 0, c.ctx.get(), 0);
  for (int i = 0; i < 15; ++i) c.ctx->correctionMatrix[i] = static_cast<int8_t>(rng());
  uint8_t xrgb[12] = {1, 30, 20, 10, 2, 60, 50, 40, 3, 30, 20, 10};
  CorrectXrgb(xrgb, xrgb, 3, 0, 0, c.ctx.get(), 0);
  for (int p = 0; p < 3; ++p) {
    EXPECT_EQ(xrgb[4 * p + 1], first[3 * p + 2]);
    EXPECT_EQ(xrgb[4 * p + 2], first[3 * p + 1]);
    EXPECT_EQ(xrgb[4 * p + 3], first[3 * p + 0]);
    EXPECT_EQ(xrgb[4 * p], p + 1);
  }
  // A colour of the same slot replaces the entry: the old colour is then
  // computed again with the new matrix.
  const plain::Rgb fresh = plain::CorrectByMatrix(*c.ctx, 1, 30, 20, 10);
  uint8_t other[3] = {30 + 16, 20 + 32, 10 + 48};
  CorrectRgb(other, other, 1, 0, 0, c.ctx.get(), 0);
  uint8_t again[3] = {30, 20, 10};
  CorrectRgb(again, again, 1, 0, 0, c.ctx.get(), 0);
  EXPECT_EQ(again[0], fresh.r);
  EXPECT_EQ(again[1], fresh.g);
  EXPECT_EQ(again[2], fresh.b);
}

TEST(CorrectionCache, StageResultsNeverAnswerPlainCorrection) {
  // One context corrected with the stage and then without it (and the
  // other way round): each call gets its own kind of result.
  std::mt19937 rng(17);
  for (bool stageFirst : {true, false}) {
    Context c(rng, 3);
    const uint8_t pixel[3] = {90, 140, 200};
    const plain::Rgb plainResult = plain::CorrectByMatrix(*c.ctx, 3, 90, 140, 200);
    const plain::Rgb staged = plain::ColourMatch(*c.ctx, plainResult);
    for (int pass = 0; pass < 2; ++pass) {
      const bool stage = (pass == 0) == stageFirst;
      c.MatchStage(stage);
      uint8_t px[3];
      std::memcpy(px, pixel, 3);
      CorrectRgb(px, px, 1, 0, 0, c.ctx.get(), 1);
      const plain::Rgb want = stage ? staged : plainResult;
      EXPECT_EQ(px[0], want.r);
      EXPECT_EQ(px[1], want.g);
      EXPECT_EQ(px[2], want.b);
    }
  }
}

TEST(CorrectionCache, WhiteAtTheStartAndLater) {
  std::mt19937 rng(19);
  Context c(rng, 1);
  // Tables that map white elsewhere: tone 0 everywhere gives sums of 0 ->
  // 255, so use a matrix with a constant term instead: all densities 255.
  for (int i = 0; i < 256; ++i) c.ctx->toneCurves[0][i] = 255;
  std::memset(c.ctx->correctionMatrix, 0, 15);
  c.ctx->correctionMatrix[0] = 64;  // R output 0 for every pixel
  uint8_t px[12] = {255, 255, 255, 255, 255, 255, 1, 2, 3, 255, 255, 255};
  CorrectRgb(px, px, 4, 0, 0, c.ctx.get(), 0);
  // Leading whites: the shortcut. Later white: the preset cache entry.
  EXPECT_EQ(px[0], 255);
  EXPECT_EQ(px[3], 255);
  EXPECT_EQ(px[6], 0);
  EXPECT_EQ(px[9], 255);
  // Once a colour of the white slot has been stored, white after another
  // colour is computed like any other.
  uint8_t slot[9] = {15, 31, 47, 0, 0, 0, 255, 255, 255};
  CorrectRgb(slot, slot, 3, 0, 0, c.ctx.get(), 0);
  EXPECT_EQ(slot[0], 0);
  EXPECT_EQ(slot[6], 0);
}

TEST(CorrectionModules, ModuleByPixelType) {
  EXPECT_EQ(CorrectionModuleFor(0), &CorrectBgr);
  EXPECT_EQ(CorrectionModuleFor(1), &CorrectBgrx);
  EXPECT_EQ(CorrectionModuleFor(3), &CorrectRgb);
  EXPECT_EQ(CorrectionModuleFor(5), &CorrectXrgb);
  for (int t : {-1, 2, 4, 6, 7, 9, 11, 13, 15, 22, 65536}) EXPECT_EQ(CorrectionModuleFor(t), nullptr);
}

}  // namespace
