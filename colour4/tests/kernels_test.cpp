// The kernels against the plain model, byte for byte: random tables, node
// lists and settings, every output family and input layout, with the cache
// and without, over guard-framed buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>

#include "colour4/api/tintmatch4.h"
#include "colour4/kernels/convert.h"
#include "colour4/kernels/pixeltypes.h"
#include "colour4/tests/fixture.h"
#include "colour4/tests/plainmodel.h"
#include "colour4/tests/randominput.h"
#include "testsupport/buffers.h"
#include "testsupport/random.h"

namespace {

using namespace colour4;
using namespace colour4_test;
using plainmodel::Values;
using testsupport::Rng;

// A context of random tables and settings, with the model's view of it:
// one model slot per real slot and cache mode.
struct Case {
  // Owned by the case and closed in TearDown; it stays null if WC4Init fails, which the test
  // checks before using it.
  WC4Context* context = nullptr;
  // The record's ink count (3, 4, 6 or 7); kind 3 still gets a four-channel ink table.
  int kind = 0;
  // The random tables written into the test file; the model interpolates these same node lists and
  // planar bytes.
  plainmodel::Table ink, correction;
  plainmodel::Curves curves{};
  // Each slot keeps a reference to `ink` or `correction`, so a Case must stay where it was built.
  std::unique_ptr<plainmodel::Slot> ink0, ink1, corr0, corr1;  // 1: cached
  plainmodel::Slot& Ink(bool cached) { return cached ? *ink1 : *ink0; }
  // The correction table only applies with colour adjustment on; Make turns it off one time in
  // four.
  bool HasCorrection() const { return context->params.colourAdjust == 1; }
  plainmodel::Slot& Corr(bool cached) { return cached ? *corr1 : *corr0; }
  // Ink lookups take their grid coordinates from the output and balance curves (InkCoords).
  Values InkAt(bool cached, uint8_t r, uint8_t g, uint8_t b) {
    return Ink(cached).Next(r, g, b, [&](uint8_t x, uint8_t y, uint8_t z) { return InkCoords(curves, x, y, z); });
  }
  Values CorrAt(bool cached, uint8_t r, uint8_t g, uint8_t b) {
    // Correction lookups use only the input curve on each channel, with no balance step.
    return Corr(cached).Next(r, g, b, [&](uint8_t x, uint8_t y, uint8_t z) {
      return std::array<uint8_t, 3>{curves.in[x], curves.in[y], curves.in[z]};
    });
  }
};

// A random span of a line: width, the two skips and the source step.
struct Span {
  // `st` is the real byte distance between source pixels: a `step` of 0 means pixels packed at
  // their own size.
  int width, left, right, step, st;
};
// Width is 1 to 240 and each skip 0 to 4, so on narrow spans the skips can cover every pixel and
// nothing changes. Step is 0 one time in three, else the pixel size plus 0 to 2 padding bytes:
// pixel size 3 and padding 2 give step 5.
Span RandomSpan(Rng& rng, int pixelSize) {
  Span s;
  s.width = 1 + static_cast<int>(rng.Below(240));
  s.left = static_cast<int>(rng.Below(5));
  s.right = static_cast<int>(rng.Below(5));
  s.step = rng.Below(3) == 0 ? 0 : pixelSize + static_cast<int>(rng.Below(3));
  s.st = s.step == 0 ? pixelSize : s.step;
  return s;
}

class Kernels : public Tm4Test {
 protected:
  // Installs a file with one record (key 0, this kind) whose ink table is id 24, replaced by the
  // random ink table, and whose mode-0 correction table is random too.
  Case& Make(Rng& rng, int kind, bool rgbOutput = false) {
    cases_.emplace_back();
    Case& k = cases_.back();
    k.kind = kind;
    k.ink = RandomTable(rng, kind == 3 ? 4 : kind);
    k.correction = RandomTable(rng, 3);
    World w;
    w.tables[InkTableFor(4)] = ColourTableNodes(k.ink.nodes, k.ink.planar);
    w.tables[kCorrection0] = ColourTableNodes(k.correction.nodes, k.correction.planar);
    w.db.records = {Record(0, kind, InkTableFor(4))};
    Install(w);
    colour::WC4Params p = Params(0, rng.Below(4) == 0 ? 0 : 1);
    RandomSettings(rng, p);
    p.rgbOutput = rgbOutput ? 1 : 0;
    // EXPECT rather than ASSERT, so the case still joins `cases_` and the caller checks the
    // context.
    EXPECT_GE(WC4Init(&k.context, &p), 0);
    const WC4Context& c = *k.context;
    // The model uses the very curves the library built from the random settings, so any difference
    // lies in the conversion itself.
    std::copy(std::begin(c.outputCurve), std::end(c.outputCurve), k.curves.out);
    std::copy(std::begin(c.inputCurve), std::end(c.inputCurve), k.curves.in);
    for (int i = 0; i < 4; ++i) std::copy(c.balanceCurve[i], c.balanceCurve[i] + 256, k.curves.bal[i]);
    // The preset white results: all zero for ink slots, white (and 255 in the fourth byte) for
    // correction slots.
    const Values noInk{}, white{255, 255, 255, 255, 0, 0, 0, 0};
    // One model slot per cache mode, since only the cached calls fill and consult the cache.
    k.ink0 = std::make_unique<plainmodel::Slot>(k.ink, noInk, false);
    k.ink1 = std::make_unique<plainmodel::Slot>(k.ink, noInk, true);
    k.corr0 = std::make_unique<plainmodel::Slot>(k.correction, white, false);
    k.corr1 = std::make_unique<plainmodel::Slot>(k.correction, white, true);
    return k;
  }
  // Contexts are closed before the base fixture's teardown, which expects nothing left behind.
  void TearDown() override {
    for (Case& k : cases_) WC4Close(k.context);
    cases_.clear();
    Tm4Test::TearDown();
  }

  // One bitmap call on a random span, compared with the model's bytes.
  // `expect(r, g, b, out)` writes one pixel's expected output bytes.
  void CompareBitmap(Rng& rng, Case& k, const InputLayout& in, int32_t output, bool cached,
                     const std::function<void(uint8_t, uint8_t, uint8_t, uint8_t*)>& expect) {
    const int outSize = kPixelTypeInfo[output].size;
    const Span s = RandomSpan(rng, in.size);
    const std::vector<uint8_t> src = Source(rng, in, s.width, s.st);
    // Output starts as random bytes inside guards and `want` copies them, so pixels in the left
    // and right skips must stay untouched.
    testsupport::Guarded out = Frame(static_cast<size_t>(s.width) * outSize);
    for (size_t i = 0; i < out.size(); ++i) out[i] = rng.Byte();
    std::vector<uint8_t> want = out.Contents();
    for (int i = s.left; i < s.width - s.right; ++i) {
      const uint8_t* p = src.data() + static_cast<size_t>(i) * s.st;
      expect(p[in.r], p[in.g], p[in.b], want.data() + static_cast<size_t>(i) * outSize);
    }
    // The library gets `s.step`, which may be 0, while the expectation walks the source at `s.st`.
    ASSERT_EQ(BitmapConversion(in.type, output, src.data(), out.data(), static_cast<int16_t>(s.width),
                               static_cast<int16_t>(s.left), static_cast<int16_t>(s.right), s.step, k.context, cached),
              0);
    ASSERT_TRUE(out.GuardsIntact()) << "output " << output << " input " << in.type;
    ASSERT_EQ(out.Contents(), want) << "output " << output << " input " << in.type << (cached ? " cached" : "");
    pixels_ += s.width;
  }

  // The bitmap families a context serves, each for each input it lists.
  void CompareFamilies(Rng& rng, Case& k) {
    for (bool cached : {true, false}) {
      for (const InputLayout& in : kInputs) {
        // Each call starts a fresh run, so the previous key is white again, and writes the first n
        // values at the output type's byte offsets.
        auto packed = [&](int32_t output, int n) {
          k.Ink(cached).StartRun();
          CompareBitmap(rng, k, in, output, cached, [&](uint8_t r, uint8_t g, uint8_t b, uint8_t* o) {
            const Values v = k.InkAt(cached, r, g, b);
            for (int j = 0; j < n; ++j) o[kPixelTypeInfo[output].offset[j]] = v[j];
          });
        };
        // Kinds 3 and 4 serve the four-ink packed types 13 and 15 and the three-byte outputs 0, 1,
        // 3 and 5.
        if (k.kind == 3 || k.kind == 4) {
          packed(13, 4);
          packed(15, 4);
          for (int32_t output : {0, 1, 3, 5}) {
            const uint8_t* off = kPixelTypeInfo[output].offset;
            // With RGB output the three-byte outputs carry the curve coordinates with no table
            // lookup; gray inputs are skipped there.
            if (k.context->params.rgbOutput == 1) {
              if (IsGray(in)) continue;
              // Curves only: the grid coordinates, with the last-pixel
              // shortcut starting from white.
              uint32_t previousKey = 0xFFFFFF00u;
              std::array<uint8_t, 3> previous{255, 255, 255};
              CompareBitmap(rng, k, in, output, cached, [&](uint8_t r, uint8_t g, uint8_t b, uint8_t* o) {
                // Same key packing as the model's Slot: R in bits 8 to 15, G 16 to 23, B 24 to 31.
                const uint32_t key = (uint32_t(r) << 8) | (uint32_t(g) << 16) | (uint32_t(b) << 24);
                if (key != previousKey) previous = InkCoords(k.curves, r, g, b);
                previousKey = key;
                for (int j = 0; j < 3; ++j) o[off[j]] = previous[j];
              });
            } else {
              k.Ink(cached).StartRun();
              CompareBitmap(rng, k, in, output, cached, [&](uint8_t r, uint8_t g, uint8_t b, uint8_t* o) {
                const Values v = k.InkAt(cached, r, g, b);
                for (int j = 0; j < 3; ++j) {
                  // Each channel is 255 minus ink plus black, floored at 0: ink 100 with black 50
                  // gives 105; ink 200 with black 100 sums to 300 and gives 0.
                  const int sum = v[j] + v[3];
                  o[off[j]] = static_cast<uint8_t>(sum > 255 ? 0 : 255 - sum);
                }
              });
            }
          }
        }
        if (k.kind == 6 || k.kind == 7) {
          packed(16, 6);
          packed(18, 6);
        }
        if (k.kind == 7) {
          packed(19, 7);
          packed(21, 7);
        }
        // Gray input 9 also feeds gray outputs 9 and 11: the value goes through the output curve
        // then balance curve 3, inverted for output 9.
        if (in.type == 9) {
          for (int32_t output : {9, 11}) {
            CompareBitmap(rng, k, in, output, cached, [&](uint8_t r, uint8_t, uint8_t, uint8_t* o) {
              const uint8_t black = k.curves.bal[3][k.curves.out[r]];
              o[0] = output == 9 ? static_cast<uint8_t>(255 - black) : black;
            });
          }
        }
        // Kind 3 is left out of the plane form.
        if (k.kind == 4 || k.kind == 6 || k.kind == 7) ComparePlanes(rng, k, in, cached);
      }
      CompareCorrections(rng, k, cached);
    }
  }

  // One line into planes.
  void ComparePlanes(Rng& rng, Case& k, const InputLayout& in, bool cached) {
    const Span s = RandomSpan(rng, in.size);
    const std::vector<uint8_t> src = Source(rng, in, s.width, s.st);
    std::vector<testsupport::Guarded> planes;
    std::vector<std::vector<uint8_t>> want;
    // All seven planes are framed and randomised whatever the kind; only the first `kind` may
    // change.
    for (int j = 0; j < 7; ++j) {
      planes.push_back(Frame(static_cast<size_t>(s.width)));
      for (size_t i = 0; i < planes[j].size(); ++i) planes[j][i] = rng.Byte();
      want.push_back(planes[j].Contents());
    }
    k.Ink(cached).StartRun();
    for (int i = s.left; i < s.width - s.right; ++i) {
      const uint8_t* p = src.data() + static_cast<size_t>(i) * s.st;
      const Values v = k.InkAt(cached, p[in.r], p[in.g], p[in.b]);
      for (int j = 0; j < k.kind; ++j) want[j][i] = v[j];
    }
    colour::LineBuffers lines{in.type, src.data(), {}};
    for (int j = 0; j < 7; ++j) lines.planes[j] = planes[j].data();
    ASSERT_EQ(LineConversion(&lines, static_cast<int16_t>(s.width), static_cast<int16_t>(s.left),
                             static_cast<int16_t>(s.right), s.step, k.context, cached),
              0);
    for (int j = 0; j < 7; ++j) {
      ASSERT_TRUE(planes[j].GuardsIntact()) << j;
      ASSERT_EQ(planes[j].Contents(), want[j]) << "plane " << j << " input " << in.type;
    }
    pixels_ += s.width;
  }

  // Correction of every layout with R, G, B, in place and into a second
  // buffer, and of 5-5-5 words.
  void CompareCorrections(Rng& rng, Case& k, bool cached) {
    // Type 4 (5-5-5 words) is handled separately below.
    for (int32_t type : {0, 1, 2, 3, 5, 9, 11, 13, 15, 19}) {
      const PixelTypeInfo& info = kPixelTypeInfo[type];
      // The pixel-type table's first three offsets serve as R, G, B.
      const InputLayout in{type, info.size, info.offset[0], info.offset[1], info.offset[2]};
      const Span s = RandomSpan(rng, info.size);
      // Correction takes no step: pixels sit at their own size.
      const std::vector<uint8_t> src = Source(rng, in, s.width, info.size);
      // Half the time the output buffer is both source and destination.
      const bool inPlace = rng.Below(2) == 0;
      testsupport::Guarded out = Frame(src.size());
      if (inPlace) {
        std::copy(src.begin(), src.end(), out.data());
      } else {
        for (size_t i = 0; i < out.size(); ++i) out[i] = rng.Byte();
      }
      // Only the R, G, B bytes of pixels inside the span change; other bytes stay as they were.
      std::vector<uint8_t> want = out.Contents();
      k.Corr(cached).StartRun();
      for (int i = s.left; i < s.width - s.right; ++i) {
        const uint8_t* p = src.data() + static_cast<size_t>(i) * info.size;
        // Without a correction table (no colour adjustment) the channels stay.
        const Values v = k.HasCorrection() ? k.CorrAt(cached, p[in.r], p[in.g], p[in.b])
                                           : Values{p[in.r], p[in.g], p[in.b]};
        uint8_t* o = want.data() + static_cast<size_t>(i) * info.size;
        o[in.r] = v[0];
        o[in.g] = v[1];
        o[in.b] = v[2];
      }
      testsupport::Exact source(src);
      ASSERT_EQ(BitmapCorrection(type, inPlace ? out.data() : source.data(), out.data(), static_cast<int16_t>(s.width),
                                 static_cast<int16_t>(s.left), static_cast<int16_t>(s.right), k.context, cached),
                0);
      ASSERT_TRUE(out.GuardsIntact());
      ASSERT_EQ(out.Contents(), want) << "correction of type " << type << (inPlace ? " in place" : "");
      pixels_ += s.width;
    }
    // 5-5-5 words: fields expanded as (x << 3) | (x >> 2), packed from the
    // top five bits, bit 15 cleared.
    const Span s = RandomSpan(rng, 2);
    std::vector<uint8_t> src(static_cast<size_t>(s.width) * 2);
    // The word changes one time in three, so repeated words exercise the previous-key shortcut; a
    // quarter of changes set 0xFFFF, with bit 15 on.
    uint16_t w = 0x7FFF;
    for (int i = 0; i < s.width; ++i) {
      if (rng.Below(3) == 0) w = static_cast<uint16_t>(rng.Below(4) == 0 ? 0xFFFF : rng.Next());
      // Stored low byte first.
      src[2 * i] = static_cast<uint8_t>(w);
      src[2 * i + 1] = static_cast<uint8_t>(w >> 8);
    }
    testsupport::Guarded out = Frame(src.size());
    std::copy(src.begin(), src.end(), out.data());
    std::vector<uint8_t> want = out.Contents();
    k.Corr(cached).StartRun();
    // Five bits to eight by repeating the top bits: 31 gives 255, 16 gives 132.
    auto expand = [](uint32_t x) { return static_cast<uint8_t>((x << 3) | (x >> 2)); };
    // Without correction the loop never runs and the words are expected unchanged.
    for (int i = s.left; i < s.width - s.right && k.HasCorrection(); ++i) {
      const uint32_t v = src[2 * i] | (src[2 * i + 1] << 8);
      const Values c = k.CorrAt(cached, expand((v >> 10) & 31), expand((v >> 5) & 31), expand(v & 31));
      // Red to bits 10 to 14, green 5 to 9, blue 0 to 4: {255, 128, 0} packs to 0x7E00.
      const uint32_t packed = ((c[0] & 0xF8u) << 7) | ((c[1] & 0xF8u) << 2) | (c[2] >> 3);
      want[2 * i] = static_cast<uint8_t>(packed);
      want[2 * i + 1] = static_cast<uint8_t>(packed >> 8);
    }
    ASSERT_EQ(BitmapCorrection(4, out.data(), out.data(), static_cast<int16_t>(s.width), static_cast<int16_t>(s.left),
                               static_cast<int16_t>(s.right), k.context, cached),
              0);
    ASSERT_TRUE(out.GuardsIntact());
    ASSERT_EQ(out.Contents(), want) << "5-5-5 correction";
    pixels_ += s.width;
  }

  std::deque<Case> cases_;  // a deque: the model slots refer into each case
  // Running total of span widths over every call, skipped pixels included.
  long pixels_ = 0;
};

TEST_F(Kernels, EveryFamilyMatchesThePlainModel) {
  // A fixed seed makes every run draw the same tables, settings and spans.
  Rng rng(0x7A4B1C);
  const struct {
    int kind;
    bool rgbOutput;
  } kinds[] = {{4, false}, {6, false}, {7, false}, {3, false}, {3, true}};
  for (int round = 0; round < 8; ++round) {
    for (const auto& kk : kinds) {
      Case& k = Make(rng, kk.kind, kk.rgbOutput);
      ASSERT_NE(k.context, nullptr);
      // Several calls on the same context, so the caches carry over.
      for (int repeat = 0; repeat < 3; ++repeat) {
        CompareFamilies(rng, k);
        // A failed ASSERT only leaves the helper, so this stops the test at the first one.
        if (HasFatalFailure()) return;
      }
    }
  }
  EXPECT_GT(pixels_, 900000) << "about a million pixels";
}

}  // namespace
