// Test machinery shared by the module tests: input layouts, the six- and
// seven-ink module entry (taken from the module table), random contexts,
// lookup tables and lattices, random runs, and the check of a whole guarded
// run against a plain per-pixel model.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "colour/kernels/modules.h"
#include "colour/lattice/hue.h"
#include "colour/params/codes.h"
#include "colour/params/context.h"
#include "colour/tables/cache.h"
#include "colour/tables/lut3d.h"
#include "colour/tests/inputpixels.h"
#include "colour/tests/randomcontext.h"
#include "plainmodel.h"

namespace manyink {

using colourtest::RandomContext;

using colour::WCContext;

// Input layouts by their pixel type codes.
enum class In : int32_t {
  Bgr = colour::kPixelBgr,
  Bgrx = colour::kPixelBgrx,
  Rgb = colour::kPixelRgb,
  Xrgb = colour::kPixelXrgb,
  Gray = colour::kPixelGray,
};
enum class Layout { Forward, Reverse, Planes };

inline int InBytes(In in) { return colourtest::InputPixelBytes(static_cast<int32_t>(in)); }

inline void ReadPixel(In in, const uint8_t* p, int* r, int* g, int* b) {
  const colourtest::Rgb c = colourtest::ReadPixel(static_cast<int32_t>(in), p);
  *r = c.r;
  *g = c.g;
  *b = c.b;
}

// The bytes of one packed pixel, from inks in ink order (C, M, Y, K,
// extra 1, 2 (, 3)), written out from the layout tables: the reverse order
// reverses C, M, Y, K and, separately, the extra inks.
inline std::vector<uint8_t> Arrange(Layout layout, const std::vector<uint8_t>& inks) {
  if (layout != Layout::Reverse) return inks;
  std::vector<uint8_t> b = {inks[3], inks[2], inks[1], inks[0]};
  for (size_t i = inks.size(); i > 4; --i) b.push_back(inks[i - 1]);
  return b;
}

using PackedFn = void (*)(const uint8_t*, uint8_t*, int16_t, int32_t, WCContext*);
using Planes6Fn = void (*)(const uint8_t*, uint8_t*, uint8_t*, uint8_t*, uint8_t*, uint8_t*, uint8_t*, int16_t, int16_t,
                           int16_t, int32_t, WCContext*);
using Planes7Fn = void (*)(const uint8_t*, uint8_t*, uint8_t*, uint8_t*, uint8_t*, uint8_t*, uint8_t*, uint8_t*,
                           int16_t, int32_t, int32_t, int32_t, WCContext*);

struct Module {
  const char* name;
  In in;
  Layout layout;
  int inks;  // 6 or 7
  PackedFn packed;
  Planes6Fn planes6;
  Planes7Fn planes7;
};

// The modules of `inks` inks (6 or 7) from the module table.
inline std::vector<Module> ModulesOf(int inks) {
  std::vector<Module> v;
  for (const colour::ConversionModule& m : colour::ConversionModules()) {
    if (m.kind != inks) continue;
    const In in = static_cast<In>(m.input);
    if (m.output == colour::kPlanesOutput) {
      v.push_back({m.name, in, Layout::Planes, inks, nullptr, m.sixPlanes, m.sevenPlanes});
    } else {
      const bool forward = m.output == colour::kPixelSixInks || m.output == colour::kPixelSevenInks;
      v.push_back({m.name, in, forward ? Layout::Forward : Layout::Reverse, inks, m.inks, nullptr, nullptr});
    }
  }
  return v;
}

// Calls a module; dst holds one buffer (packed) or one per ink (planes).
// The plane modules get `skip` in both skip words, which they must ignore.
inline void Call(const Module& mod, const uint8_t* src, const std::vector<uint8_t*>& dst, int n, int32_t stride,
                 WCContext* ctx, int32_t skip = 0) {
  const auto count = static_cast<int16_t>(n);
  if (mod.packed != nullptr) {
    mod.packed(src, dst[0], count, stride, ctx);
  } else if (mod.planes6 != nullptr) {
    mod.planes6(src, dst[0], dst[1], dst[2], dst[3], dst[4], dst[5], count, static_cast<int16_t>(skip),
                static_cast<int16_t>(-skip), stride, ctx);
  } else {
    mod.planes7(src, dst[0], dst[1], dst[2], dst[3], dst[4], dst[5], dst[6], count, skip, -skip, stride, ctx);
  }
}

// Identity input, hue and output curves: a pixel's grid coordinates are its
// own R, G, B less nothing (chromas = densities, black term = the minimum).
inline void PlainCurves(WCContext* c) {
  for (int i = 0; i < 256; ++i) {
    for (auto& curve : c->inputCurves) curve[i] = static_cast<uint8_t>(i);
    for (auto& t : c->hueTables) t[i] = static_cast<uint8_t>(i);
    for (auto& o : c->outputCurves) o[i] = static_cast<uint8_t>(i);
  }
}

// The source of a run of n pixels, sized exactly so that a read past the
// last pixel is caught. Repeats (with the X byte changed), white pixels and
// colours from a small palette whose channels share their low four bits (so
// share cache slots, the white slot among them) are mixed in.
inline std::vector<uint8_t> RandomSource(std::mt19937& rng, In in, int n, int stride) {
  const int pixels = n > 0 ? n : 1;
  std::vector<uint8_t> s(static_cast<size_t>(pixels - 1) * stride + InBytes(in));
  for (auto& b : s) b = static_cast<uint8_t>(rng());
  static constexpr uint8_t kLow[2] = {0x0F, 0x03};
  static constexpr uint8_t kHigh[3] = {0x00, 0x70, 0xF0};
  for (int i = 0; i < pixels; ++i) {
    uint8_t* p = s.data() + static_cast<size_t>(i) * stride;
    const int kind = static_cast<int>(rng() % 6);
    if (kind == 0 && i > 0) {  // the previous colour, X byte changed
      std::memcpy(p, p - stride, InBytes(in));
      if (in == In::Bgrx) p[3] ^= 0x5A;
      if (in == In::Xrgb) p[0] ^= 0x5A;
    } else if (kind == 1) {
      std::memset(p, 255, InBytes(in));
      if (in == In::Bgrx) p[3] = static_cast<uint8_t>(rng());
      if (in == In::Xrgb) p[0] = static_cast<uint8_t>(rng());
    } else if (kind == 2) {
      const uint8_t low = kLow[rng() % 2];
      for (int j = 0; j < InBytes(in); ++j) p[j] = static_cast<uint8_t>(low | kHigh[rng() % 3]);
    }
  }
  return s;
}

// The plain model of one pixel's inks, in ink order.
using InkModel = std::function<std::vector<uint8_t>(int r, int g, int b)>;

// Runs one module over guarded destinations and checks every byte against
// the model: pixels 0 to n - 1 as the model gives them (through the
// last-pixel shortcut, whose previous colour starts as white with no ink),
// every other byte untouched; the source is never written.
inline void CheckRun(const Module& mod, WCContext* ctx, bool converts, const InkModel& model,
                     const std::vector<uint8_t>& src, int n, int stride, int32_t skip = 0) {
  const bool planar = mod.layout == Layout::Planes;
  const int buffers = planar ? mod.inks : 1;
  const int pixelBytes = planar ? 1 : mod.inks;
  const int guard = 16;
  const size_t len = static_cast<size_t>(n > 0 ? n : 0) * pixelBytes + 2 * guard;
  std::vector<std::vector<uint8_t>> dst(buffers, std::vector<uint8_t>(len, 0xA5));
  std::vector<std::vector<uint8_t>> want = dst;
  std::vector<uint8_t*> ptrs;
  for (auto& d : dst) ptrs.push_back(d.data() + guard);
  const std::vector<uint8_t> before = src;
  Call(mod, src.data(), ptrs, n, stride, ctx, skip);
  EXPECT_EQ(src, before) << mod.name << " wrote its source";
  int pr = 255, pg = 255, pb = 255;
  std::vector<uint8_t> inks(mod.inks, 0);
  for (int i = 0; converts && i < n; ++i) {
    int r = 0, g = 0, b = 0;
    ReadPixel(mod.in, src.data() + static_cast<size_t>(i) * stride, &r, &g, &b);
    if (r != pr || g != pg || b != pb) {
      inks = model(r, g, b);
      pr = r;
      pg = g;
      pb = b;
    }
    if (planar) {
      for (int p = 0; p < mod.inks; ++p) want[p][guard + i] = inks[p];
    } else {
      const std::vector<uint8_t> bytes = Arrange(mod.layout, inks);
      std::memcpy(want[0].data() + guard + static_cast<size_t>(i) * pixelBytes, bytes.data(), pixelBytes);
    }
  }
  for (int p = 0; p < buffers; ++p) {
    for (size_t k = 0; k < len; ++k) {
      ASSERT_EQ(int(dst[p][k]), int(want[p][k])) << mod.name << " n " << n << " stride " << stride << " buffer " << p
                                                 << " byte " << (static_cast<int>(k) - guard);
    }
  }
}

// What a result cache adds to the plain model: the preset white entry
// answers white with no ink until a pixel of the white slot (low four bits
// of every channel 15) is stored there; after that white is converted like
// any colour. Elsewhere the cache only repeats what the model gives.
struct CacheModel {
  bool whitePreset = true;
  InkModel Wrap(InkModel inner, int inks) {
    return [this, inner, inks](int r, int g, int b) {
      const bool white = r == 255 && g == 255 && b == 255;
      const bool whiteSlot = (r & 15) == 15 && (g & 15) == 15 && (b & 15) == 15;
      if (white && whitePreset) return std::vector<uint8_t>(inks, 0);
      if (whiteSlot) whitePreset = false;
      return inner(r, g, b);
    };
  }
};

// A random lookup table on a random uneven node list (2 to 21 nodes).
inline plain::Table RandomTable(std::mt19937& rng, int channels) {
  plain::Table t;
  t.d = channels;
  t.nodes = {0};
  const int c = 2 + static_cast<int>(rng() % 20);
  while (static_cast<int>(t.nodes.size()) < c - 1) {
    const int last = t.nodes.back();
    const int room = 254 - last - (c - 1 - static_cast<int>(t.nodes.size()));
    if (room <= 0) break;
    t.nodes.push_back(static_cast<uint8_t>(last + 1 + rng() % (room < 40 ? room : 40)));
  }
  t.nodes.push_back(255);
  const size_t cn = t.nodes.size();
  t.data.resize(cn * cn * cn * channels);
  for (auto& v : t.data) v = static_cast<uint8_t>(rng());
  return t;
}

// Puts a filled conversion table into the context.
inline void InstallTable(WCContext* ctx, const plain::Table& t) {
  ASSERT_EQ(colour::CreateLut3d(static_cast<uint8_t>(t.d), static_cast<uint8_t>(t.nodes.size()), &ctx->conversionLut),
            0);
  ASSERT_EQ(colour::FillLut3d(t.data, t.nodes, &ctx->conversionLut), 0);
}

// Builds a seven-ink hue engine from a kind-18 table into the context.
inline void InstallEngine(WCContext* ctx, const std::vector<uint8_t>& table) {
  ASSERT_EQ(table.size(), colour::kSevenInkTableBytes);
  ASSERT_EQ(colour::CreateSevenInkEngine(&ctx->hueEngine, &ctx->hueEngineBlock), 0);
  ASSERT_EQ(colour::FillSevenInkNodes(ctx->hueEngine, std::span<const uint8_t, colour::kSevenInkTableBytes>(
                                                          table.data(), colour::kSevenInkTableBytes)),
            0);
}

// Frees whatever the helpers above put into a context.
inline void ReleaseContext(WCContext* ctx) {
  if (ctx->conversionLut.pointer != nullptr) colour::DestroyLut3d(&ctx->conversionLut);
  colour::DestroyHueEngine(ctx->hueEngine, &ctx->hueEngineBlock);
  ctx->hueEngine = nullptr;
  colour::FreeSixInkCache(ctx);
  colour::FreeSevenInkCache(ctx);
}

// A random run over one module: count 1 to maxCount, stride the input size
// plus 0 to 2.
struct RandomRun {
  int n;
  int stride;
  std::vector<uint8_t> src;
  RandomRun(std::mt19937& rng, const Module& mod, int maxCount)
      : n(1 + static_cast<int>(rng() % maxCount)), stride(InBytes(mod.in) + static_cast<int>(rng() % 3)),
        src(RandomSource(rng, mod.in, n, stride)) {}
};

}  // namespace manyink
