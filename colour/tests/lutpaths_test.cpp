// The lookup-table method's forms against each other: every method-8 module
// run pixel by pixel and with its misses converted in blocks (portable loop,
// AVX2, AVX-512, as this processor has them) must write the same bytes and
// leave the same cache blocks, call after call.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "colour/kernels/fourink.h"
#include "colour/kernels/hexpkernels.h"
#include "colour/kernels/lutbatch.h"
#include "colour/kernels/modules.h"
#include "colour/params/codes.h"
#include "colour/tables/cache.h"
#include "colour/tables/lut3d.h"
#include "lutbands.h"
#include "manyink_check.h"
#include "plainmodel.h"

namespace {

using namespace colour;
using manyink::In;
using manyink::InBytes;

using lutbands::Band;
using lutbands::PathScope;

std::vector<LutPath> BatchedPaths() {
  std::vector<LutPath> v;
  for (LutPath p : {LutPath::kPortable, LutPath::kAvx2, LutPath::kAvx512}) {
    if (LutPathAvailable(p)) v.push_back(p);
  }
  return v;
}

// A module under test: the row's entry, or a generation-2 six-ink kernel.
struct Target {
  std::string name;
  In in;
  int kind;      // output kind of the contexts it serves (3, 4, 6, 7)
  int outBytes;  // per pixel and buffer
  int buffers;   // 1 packed, else planes
  bool skips;    // takes lead and trail skips
  std::function<void(const uint8_t*, const std::vector<uint8_t*>&, int16_t, int16_t, int16_t, int32_t, WCContext*)>
      call;
};

std::vector<Target> Targets() {
  std::vector<Target> v;
  for (const ConversionModule& m : ConversionModules()) {
    if (m.fastPath || m.kind == kOutputBlack) continue;
    Target t{m.name, static_cast<In>(m.input), m.kind, m.outBytes, 1, false, {}};
    switch (m.form) {
      case ModuleForm::kPacked:
        t.skips = true;
        t.call = [f = m.packed](const uint8_t* s, const std::vector<uint8_t*>& d, int16_t n, int16_t a, int16_t b,
                                int32_t st, WCContext* c) { f(s, d[0], n, a, b, st, c); };
        break;
      case ModuleForm::kFourPlanes:
        t.skips = true;
        t.buffers = 4;
        t.call = [f = m.fourPlanes](const uint8_t* s, const std::vector<uint8_t*>& d, int16_t n, int16_t a, int16_t b,
                                    int32_t st, WCContext* c) { f(s, d[0], d[1], d[2], d[3], n, a, b, st, c); };
        break;
      case ModuleForm::kInksPacked:
      case ModuleForm::kSixPlanes:
      case ModuleForm::kSevenPlanes: {
        t.buffers = m.form == ModuleForm::kInksPacked ? 1 : m.kind;
        const ConversionModule* row = &m;
        t.call = [row](const uint8_t* s, const std::vector<uint8_t*>& d, int16_t n, int16_t, int16_t, int32_t st,
                       WCContext* c) { RunModule(*row, s, d.data(), n, st, c); };
        break;
      }
      default: continue;
    }
    v.push_back(t);
  }
  using HexpFn = void (*)(const uint8_t*, uint8_t*, int32_t, int32_t, WCContext*);
  const struct {
    const char* name;
    In in;
    HexpFn f;
  } hexp[] = {{"HexpRgbKernel", In::Rgb, HexpRgbKernel},
              {"HexpBgrKernel", In::Bgr, HexpBgrKernel},
              {"HexpXrgbKernel", In::Xrgb, HexpXrgbKernel},
              {"HexpBgrxKernel", In::Bgrx, HexpBgrxKernel},
              {"HexpGrayKernel", In::Gray, HexpGrayKernel}};
  for (const auto& h : hexp) {
    v.push_back({h.name, h.in, 6, 6, 1, false,
                 [f = h.f](const uint8_t* s, const std::vector<uint8_t*>& d, int16_t n, int16_t, int16_t, int32_t st,
                           WCContext* c) { f(s, d[0], n, st, c); }});
  }
  return v;
}

// A method-8 context of random bytes with a random table (of at least the
// kind's channels, sometimes all seven) and all three ink caches, created
// to take `path` (ok: it does). Made twice from one seed, two contexts are
// equal byte for byte but for the form.
struct Context {
  std::unique_ptr<WCContext> ctx;
  bool ok;
  Context(uint32_t seed, int kind, LutPath path) {
    std::mt19937 rng(seed);
    PathScope scope(path);
    ok = scope.ok();
    ctx = colourtest::RandomContext(rng, kConvertLut);
    const int need = kind == 3 ? 4 : kind;
    manyink::InstallTable(ctx.get(), manyink::RandomTable(rng, rng() % 2 == 0 ? need : 7));
    EXPECT_EQ(AllocConversionCache(ctx.get(), kCacheEntries), 0);
    EXPECT_EQ(AllocSixInkCache(ctx.get(), kCacheEntries), 0);
    EXPECT_EQ(AllocSevenInkCache(ctx.get(), kCacheEntries), 0);
  }
  ~Context() {
    FreeConversionCache(ctx.get());
    manyink::ReleaseContext(ctx.get());
  }
  // The three cache blocks, header (with the current index) and entries.
  std::vector<uint8_t> Caches() const {
    std::vector<uint8_t> v;
    auto add = [&](const CacheSlot& s, uint32_t result) {
      // resize and memcpy: gcc's bounds analysis misreads insert here.
      const size_t at = v.size(), bytes = sizeof(ResultCache) + kCacheEntries * (4 + result);
      v.resize(at + bytes);
      std::memcpy(v.data() + at, s.block.pointer, bytes);
    };
    add(ctx->conversionCache, kConversionResultBytes);
    add(ctx->sixInkCache, kSixInkResultBytes);
    add(ctx->sevenInkCache, kSevenInkResultBytes);
    return v;
  }
};

// n pixels `stride` bytes apart of a band (lutbands.h).
std::vector<uint8_t> Source(std::mt19937& rng, Band band, In in, int n, int stride) {
  if (band == Band::Mixed) return manyink::RandomSource(rng, in, n, stride);
  std::vector<uint8_t> s(static_cast<size_t>(n - 1) * stride + InBytes(in));
  for (auto& b : s) b = static_cast<uint8_t>(rng());
  const int start = static_cast<int>(rng() % 256);
  for (int i = 0; band != Band::Noise && i < n; ++i) {
    uint8_t* p = s.data() + static_cast<size_t>(i) * stride;
    uint8_t c[3];
    lutbands::BandColour(band, i, start, static_cast<uint32_t>(rng()), c);
    switch (in) {
      case In::Bgr:
      case In::Bgrx:
        p[0] = c[2];
        p[1] = c[1];
        p[2] = c[0];
        break;
      case In::Rgb:
        p[0] = c[0];
        p[1] = c[1];
        p[2] = c[2];
        break;
      case In::Xrgb:
        p[1] = c[0];
        p[2] = c[1];
        p[3] = c[2];
        break;
      case In::Gray: p[0] = c[0]; break;
    }
  }
  return s;
}

// One call on both contexts, `a` created to take the one-pixel loop and `b`
// to take `path`: the same output bytes (guards included) and the same
// caches.
void CompareCall(const Target& t, Context& a, Context& b, LutPath path, const std::vector<uint8_t>& src, int n,
                 int stride, int lead, int trail) {
  const int guard = 8;
  const size_t len = static_cast<size_t>(n) * t.outBytes + 2 * guard;
  std::vector<std::vector<uint8_t>> outA(t.buffers, std::vector<uint8_t>(len, 0x5C)), outB = outA;
  auto run = [&](Context& c, std::vector<std::vector<uint8_t>>& out) {
    ASSERT_TRUE(c.ok);
    std::vector<uint8_t*> d;
    for (auto& o : out) d.push_back(o.data() + guard);
    t.call(src.data(), d, static_cast<int16_t>(n), static_cast<int16_t>(lead), static_cast<int16_t>(trail), stride,
           c.ctx.get());
  };
  run(a, outA);
  run(b, outB);
  for (int p = 0; p < t.buffers; ++p) {
    ASSERT_EQ(outA[p], outB[p]) << t.name << " " << LutPathName(path) << " n " << n << " buffer " << p;
  }
  ASSERT_EQ(a.Caches(), b.Caches()) << t.name << " " << LutPathName(path) << " n " << n;
}

TEST(LutPaths, EveryModuleWritesTheSameBytesAndCaches) {
  const std::vector<LutPath> paths = BatchedPaths();
  ASSERT_FALSE(paths.empty());
  std::mt19937 rng(2020);
  const int counts[] = {1, 64, 65, 200, 256, 321, 700, 1500};
  for (const Target& t : Targets()) {
    for (LutPath path : paths) {
      const uint32_t seed = static_cast<uint32_t>(rng());
      Context a(seed, t.kind, LutPath::kOnePixel), b(seed, t.kind, path);
      // Several calls on the same pair, so the caches carry over.
      for (Band band : {Band::Mixed, Band::Noise, Band::Gradient, Band::Palette, Band::Mixed}) {
        const int n = counts[rng() % 8];
        const int stride = InBytes(t.in) + static_cast<int>(rng() % 3);
        const std::vector<uint8_t> src = Source(rng, band, t.in, n, stride);
        const int lead = t.skips ? static_cast<int>(rng() % 4) - 1 : 0;
        const int trail = t.skips ? static_cast<int>(rng() % 4) - 1 : 0;
        CompareCall(t, a, b, path, src, n, stride, lead, trail);
        if (HasFatalFailure()) return;
      }
    }
  }
}

TEST(LutPaths, ModulesOfEveryKindAreCovered) {
  int kinds[8] = {};
  for (const Target& t : Targets()) ++kinds[t.kind];
  EXPECT_EQ(kinds[3], 5) << "colour-matched RGB";
  EXPECT_EQ(kinds[4], 11) << "6 packed and 5 plane modules";
  EXPECT_EQ(kinds[6], 16) << "11 modules and 5 generation-2 kernels";
  EXPECT_EQ(kinds[7], 11);
}

// White converts to inks other than none here, so the preset white entry
// answers differently from the table: after a colour of white's slot
// (239, 255, 255) has taken the entry within a block, the next white must
// be converted from the table on every path, as one pixel at a time would.
TEST(LutPaths, WhiteAfterItsSlotWasTakenIsConverted) {
  std::mt19937 rng(77);
  plain::Table table = manyink::RandomTable(rng, 4);
  auto make = [&]() {
    auto c = std::make_unique<WCContext>();
    std::memset(c.get(), 0, sizeof(WCContext));
    c->lutKeys = ChosenLutKeys();  // the form of the limit now, as at creation
    manyink::PlainCurves(c.get());
    c->derivedParams.conversionMethod = kConvertLut;
    manyink::InstallTable(c.get(), table);
    EXPECT_EQ(AllocConversionCache(c.get(), kCacheEntries), 0);
    return c;
  };
  // Noise to fill the block, then white (the preset entry), 239, 255, 255,
  // noise, white again.
  const int n = 300;
  std::vector<uint8_t> src(static_cast<size_t>(n) * 3);
  for (auto& v : src) v = static_cast<uint8_t>(rng());
  for (int i = 0; i < n; ++i) src[3 * i] &= 0xFE;  // no noise pixel in white's slot
  auto put = [&](int i, uint8_t r, uint8_t g, uint8_t b) {
    src[3 * i] = r;
    src[3 * i + 1] = g;
    src[3 * i + 2] = b;
  };
  put(100, 255, 255, 255);
  put(150, 239, 255, 255);
  put(200, 255, 255, 255);
  auto probe = make();
  const std::vector<uint8_t> white = plain::ByTable(*probe, table, 4, 255, 255, 255);
  FreeConversionCache(probe.get());
  DestroyLut3d(&probe->conversionLut);
  ASSERT_NE(white, std::vector<uint8_t>(4, 0)) << "the table must give white some ink";
  for (LutPath path : {LutPath::kOnePixel, LutPath::kPortable, LutPath::kAvx2, LutPath::kAvx512}) {
    PathScope scope(path);
    if (!scope.ok()) continue;
    auto c = make();
    std::vector<uint8_t> out(static_cast<size_t>(n) * 4);
    RgbToKymc(src.data(), out.data(), static_cast<int16_t>(n), 0, 0, 3, c.get());
    // K, Y, M, C.
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 400, out.begin() + 404), std::vector<uint8_t>(4, 0))
        << LutPathName(path) << ": the preset entry answers the first white";
    const std::vector<uint8_t> want = {white[3], white[2], white[1], white[0]};
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 800, out.begin() + 804), want)
        << LutPathName(path) << ": the second white comes from the table";
    FreeConversionCache(c.get());
    DestroyLut3d(&c->conversionLut);
  }
}

}  // namespace
