// tintmatch4's ink-slot runs by the lookup-table method's forms: pixel by
// pixel and with the misses converted in blocks (portable loop, AVX2,
// AVX-512 as this processor has them), two equal contexts must write the
// same bytes and keep the same caches, call after call, for every family,
// input layout and span.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "colour/kernels/lutbatch.h"
#include "colour/tests/lutbands.h"
#include "colour4/api/tintmatch4.h"
#include "colour4/kernels/convert.h"
#include "colour4/kernels/pixeltypes.h"
#include "colour4/tables/slots.h"
#include "colour4/tests/fixture.h"
#include "colour4/tests/randominput.h"

namespace {

using namespace colour4;
using namespace colour4_test;
using colour::LutPath;

using lutbands::Band;
using lutbands::PathScope;

// A band (lutbands.h) written at the layout's R, G, B positions over noise.
std::vector<uint8_t> BandSource(Rng& rng, Band band, const InputLayout& in, int n, int step) {
  if (band == Band::Mixed) return Source(rng, in, n, step);
  std::vector<uint8_t> src(static_cast<size_t>(step) * n + 4);
  for (uint8_t& b : src) b = rng.Byte();
  const int start = static_cast<int>(rng.Below(256));
  for (int i = 0; band != Band::Noise && i < n; ++i) {
    uint8_t c[3];
    lutbands::BandColour(band, i, start, rng.Below(8), c);
    if (IsGray(in)) c[1] = c[2] = c[0];
    uint8_t* p = src.data() + static_cast<size_t>(i) * step;
    p[in.r] = c[0];
    p[in.g] = c[1];
    p[in.b] = c[2];
  }
  return src;
}

class LutPaths4 : public Tm4Test {
 protected:
  // A context of `kind` on a random ink table (up to 32 nodes) and random
  // settings; made twice from one seed, the two are equal.
  WC4Context* Make(uint32_t seed, int kind) {
    Rng rng(seed);
    const plainmodel::Table ink = RandomTable(rng, kind == 3 ? 4 : kind);
    World w;
    w.tables[InkTableFor(4)] = ColourTableNodes(ink.nodes, ink.planar);
    w.db.records = {Record(0, kind, InkTableFor(4))};
    Install(w);
    colour::WC4Params p = Params(0, rng.Below(4) == 0 ? 0 : 1);
    RandomSettings(rng, p);
    WC4Context* c = nullptr;
    EXPECT_GE(WC4Init(&c, &p), 0);
    contexts_.push_back(c);
    return c;
  }
  void TearDown() override {
    for (WC4Context* c : contexts_) WC4Close(c);
    contexts_.clear();
    Tm4Test::TearDown();
  }
  // The ink slot's cache blocks (header with the current index, entries).
  static std::vector<uint8_t> Caches(const WC4Context* c) {
    std::vector<uint8_t> v;
    const LookupSlot& s = c->slot[kInkSlot];
    for (const auto& [block, bytes] :
         {std::pair{&s.cache4, CacheBlockBytes(4)}, std::pair{&s.cache8, CacheBlockBytes(8)}}) {
      if (block->pointer == nullptr) continue;
      // resize and memcpy: gcc's bounds analysis misreads insert here.
      const size_t at = v.size();
      v.resize(at + bytes);
      std::memcpy(v.data() + at, block->pointer, bytes);
    }
    return v;
  }

  // One bitmap call of a random span on both contexts, `a` pixel by pixel
  // and `b` by `path` (each given its form for the call, lutbands.h): the
  // same bytes (guards included) and caches.
  void CompareBitmap(Rng& rng, WC4Context* a, WC4Context* b, LutPath path, const InputLayout& in, int32_t output) {
    const int widths[] = {1, 64, 65, 100, 256, 321, 600, 2000};
    const int width = widths[rng.Below(8)];
    const int left = static_cast<int>(rng.Below(4)) - 1, right = static_cast<int>(rng.Below(4)) - 1;
    const int step = rng.Below(3) == 0 ? 0 : in.size + static_cast<int>(rng.Below(3));
    const std::vector<uint8_t> src = BandSource(rng, static_cast<Band>(rng.Below(4)), in, width,
                                                step == 0 ? in.size : step);
    const size_t bytes = static_cast<size_t>(width) * kPixelTypeInfo[output].size;
    testsupport::Guarded outA = Frame(bytes), outB = Frame(bytes);
    for (size_t i = 0; i < bytes; ++i) outA[i] = outB[i] = rng.Byte();
    auto run = [&](WC4Context* c, testsupport::Guarded& out, LutPath p) {
      PathScope scope(p);
      ASSERT_TRUE(scope.ok());
      lutbands::ChooseLutFormNow(c);
      ASSERT_EQ(BitmapConversion(in.type, output, src.data(), out.data(), static_cast<int16_t>(width),
                                 static_cast<int16_t>(left), static_cast<int16_t>(right), step, c, true),
                0);
      ASSERT_TRUE(out.GuardsIntact());
    };
    run(a, outA, LutPath::kOnePixel);
    run(b, outB, path);
    ASSERT_EQ(outA.Contents(), outB.Contents())
        << colour::LutPathName(path) << " input " << in.type << " output " << output << " width " << width;
    ASSERT_EQ(Caches(a), Caches(b)) << colour::LutPathName(path) << " input " << in.type << " output " << output;
  }

  // The same for a line into planes.
  void CompareLine(Rng& rng, WC4Context* a, WC4Context* b, LutPath path, const InputLayout& in) {
    const int width = 65 + static_cast<int>(rng.Below(1200));
    const std::vector<uint8_t> src = BandSource(rng, static_cast<Band>(rng.Below(4)), in, width, in.size);
    std::vector<std::vector<uint8_t>> planesA(7, std::vector<uint8_t>(width, 0x3C)), planesB = planesA;
    auto run = [&](WC4Context* c, std::vector<std::vector<uint8_t>>& planes, LutPath p) {
      PathScope scope(p);
      ASSERT_TRUE(scope.ok());
      lutbands::ChooseLutFormNow(c);
      colour::LineBuffers lines{in.type, src.data(), {}};
      for (int j = 0; j < 7; ++j) lines.planes[j] = planes[j].data();
      ASSERT_EQ(LineConversion(&lines, static_cast<int16_t>(width), 1, 2, 0, c, true), 0);
    };
    run(a, planesA, LutPath::kOnePixel);
    run(b, planesB, path);
    ASSERT_EQ(planesA, planesB) << colour::LutPathName(path) << " line of input " << in.type;
    ASSERT_EQ(Caches(a), Caches(b)) << colour::LutPathName(path) << " line of input " << in.type;
  }

  std::vector<WC4Context*> contexts_;
};

TEST_F(LutPaths4, EveryFamilyWritesTheSameBytesAndCaches) {
  std::vector<LutPath> paths;
  for (LutPath p : {LutPath::kPortable, LutPath::kAvx2, LutPath::kAvx512}) {
    if (colour::LutPathAvailable(p)) paths.push_back(p);
  }
  Rng rng(0x1A7);
  const struct {
    int kind;
    std::vector<int32_t> outputs;
  } kinds[] = {{4, {13, 15}}, {3, {0, 1, 3, 5}}, {6, {16, 18}}, {7, {16, 18, 19, 21}}};
  for (const auto& k : kinds) {
    const uint32_t seed = static_cast<uint32_t>(rng.Next());
    WC4Context* a = Make(seed, k.kind);
    WC4Context* b = Make(seed, k.kind);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(Caches(a), Caches(b));
    // Every path in turn on the same pair, so the caches carry over.
    for (LutPath path : paths) {
      for (const InputLayout& in : kInputs) {
        for (int32_t output : k.outputs) {
          CompareBitmap(rng, a, b, path, in, output);
          if (HasFatalFailure()) return;
        }
        if (k.kind != 3) CompareLine(rng, a, b, path, in);
        if (HasFatalFailure()) return;
      }
    }
  }
}

// A context keeps the form chosen when it was set up, whatever the limit
// later.
TEST_F(LutPaths4, AContextKeepsTheFormChosenAtItsSetUp) {
  Rng rng(0x2B8);
  for (LutPath p : {LutPath::kOnePixel, LutPath::kPortable, LutPath::kAvx2, LutPath::kAvx512}) {
    if (!colour::LutPathAvailable(p)) continue;
    WC4Context* c = nullptr;
    {
      PathScope scope(p);
      ASSERT_TRUE(scope.ok());
      c = Make(static_cast<uint32_t>(rng.Next()), 4);
    }
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->lutKeys, colour::LutKeysOf(p)) << colour::LutPathName(p);
    PathScope other(p == LutPath::kOnePixel ? LutPath::kPortable : LutPath::kOnePixel);
    EXPECT_EQ(c->lutKeys, colour::LutKeysOf(p)) << colour::LutPathName(p);
  }
}

}  // namespace
