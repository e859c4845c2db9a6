// The generation-2 and -3 interface: the reset comparison, initialisation
// (its refusals, its result, a widened generation-2 block against its
// generation-3 twin), reset and close, and the conversion and correction
// exports: plain conversion worked by hand, the colour modes routed to
// their modules, corrections with the generation-2 flag, and -128 for a
// null handle everywhere.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "colour/api/tintmatch.h"
#include "colour/context/wc3compare.h"
#include "colour/correct/correct.h"
#include "colour/kernels/fourink.h"
#include "colour/lattice/hue.h"
#include "colour/params/codes.h"
#include "colour/params/context.h"
#include "colour/params/legacyparams.h"
#include "colour/tables/cache.h"
#include "colour/tables/lut3d.h"
#include "colour/tests/owntable_fixture.h"
#include "platform/memory.h"
#include "testsupport/params.h"
#include "testsupport/random.h"

using colour::WC2Params;
using colour::WC3Params;
using colour::WCContext;

namespace {

using namespace colour;
using owntest::OwnedSet;
using testsupport::Adjusted;
using testsupport::At;
using testsupport::BlackOnly;
using testsupport::PlainWC3;
using testsupport::WithBits;
using testsupport::WithInkSetCode;

using BitmapExport = int16_t (*)(const uint8_t*, uint8_t*, int16_t, int16_t, int16_t, WCContext*);
using CorrectExport = void (*)(uint8_t*, uint8_t*, int16_t, int16_t, int16_t, WCContext*);

// Class 2048, ink set 4, 600 x 600: the seven-ink print mode.
WC3Params SevenInks() { return WithInkSetCode(At(PlainWC3(2083), 600, 600), 2); }

// The generation-2 block of the first 46 bytes.
WC2Params Narrow(const WC3Params& p) {
  // The generation-2 block is filled byte for byte from the leading bytes of the generation-3
  // block, so each of its fields holds whatever those same bytes held in p, and the rest of p is
  // dropped.
  WC2Params n;
  std::memcpy(&n, &p, sizeof n);
  return n;
}
// The generation-3 block a generation-2 block stands for: zeros from 46 on.
WC3Params Wide(const WC3Params& p) {
  // Zeroing the whole block first means every byte past the generation-2 prefix, padding included,
  // is a known zero; the memcmp checks against the blocks stored in contexts depend on that exact
  // byte content.
  WC3Params w;
  std::memset(&w, 0, sizeof w);
  std::memcpy(&w, &p, sizeof(WC2Params));
  return w;
}

// The pixel exports return uint32_t, so a result of -128 comes back as its 32-bit two's-complement
// pattern; the null-handle checks compare against this constant.
constexpr uint32_t kNullPixel = 0xFFFFFF80u;  // -128 as a 32-bit value

// --- the reset comparison -------------------------------------------------

TEST(SameWC3Params, WhatIsComparedAndWhatIsNot) {
  // Each case starts from one block: base is applied to both copies, change only to the fresh
  // copy, and same is the expected return of SameWC3Params, where 1 means equal and 0 means
  // different.
  struct Case {
    const char* name;
    std::function<void(WC3Params&)> base;    // applied to both blocks
    std::function<void(WC3Params&)> change;  // applied to the new block
    int same;
  };
  // none leaves a block as it is; adjusted turns on colourAdjust, the switch under which the
  // matching mode, gamma, input curve and balances are compared.
  auto none = [](WC3Params&) {};
  auto adjusted = [](WC3Params& p) { p.colourAdjust = 1; };
  // The table shows which fields are compared only under a condition: callerHalftones only at 1
  // output bit, monoMatrixSelect only for a black-only block, and modelNumber only for model codes
  // 2560, 2816 and 2595 among those tried. The word at 6, the ink-set hint and the reserved bytes
  // make no difference in any case here.
  const std::vector<Case> cases = {
      {"identical", none, none, 1},
      {"model code", none, [](WC3Params& p) { p.modelCode = 256; }, 0},
      {"media", none, [](WC3Params& p) { p.mediaCode = 2; }, 0},
      {"ink mode", none, [](WC3Params& p) { p.inkMode = 1; }, 0},
      {"colour flag", none, [](WC3Params& p) { p.colourFlag = 0; }, 0},
      {"output bits", none, [](WC3Params& p) { p.outputBits = 1; }, 0},
      {"caller halftones at 1 bit", [](WC3Params& p) { p.outputBits = 1; }, [](WC3Params& p) { p.callerHalftones = 1; },
       0},
      {"caller halftones at 8 bits: not compared", none, [](WC3Params& p) { p.callerHalftones = 1; }, 1},
      {"resolution x", none, [](WC3Params& p) { p.resolutionX = 720; }, 0},
      {"resolution y", none, [](WC3Params& p) { p.resolutionY = 720; }, 0},
      {"colour adjustment", none, [](WC3Params& p) { p.colourAdjust = 1; }, 0},
      {"matching mode, adjusted", adjusted, [](WC3Params& p) { p.matchingMode = 2; }, 0},
      {"gamma, adjusted", adjusted, [](WC3Params& p) { p.gammaCode = 2; }, 0},
      {"input curve, adjusted", adjusted, [](WC3Params& p) { p.inputCurveCode = 3; }, 0},
      {"balance K, adjusted", adjusted, [](WC3Params& p) { p.balance[3] = -7; }, 0},
      {"matching mode, not adjusted", none, [](WC3Params& p) { p.matchingMode = 2; }, 1},
      {"gamma, not adjusted", none, [](WC3Params& p) { p.gammaCode = 2; }, 1},
      {"input curve, not adjusted", none, [](WC3Params& p) { p.inputCurveCode = 3; }, 1},
      {"balances, not adjusted", none,
       [](WC3Params& p) {
         // Two balances change while colourAdjust stays 0, and the blocks still count as the same.
         p.balance[0] = 9;
         p.balance[2] = 1;
       },
       1},
      {"brightness", none, [](WC3Params& p) { p.brightness = 5; }, 0},
      {"mono matrix, black only",
       [](WC3Params& p) {
         // inkMode 1 with colourFlag 0 is the black-only setting under which the mono matrix
         // choice is compared.
         p.inkMode = 1;
         p.colourFlag = 0;
       },
       [](WC3Params& p) { p.monoMatrixSelect = 1; }, 0},
      {"mono matrix, colour: not compared", none, [](WC3Params& p) { p.monoMatrixSelect = 1; }, 1},
      {"unequal dpi", none, [](WC3Params& p) { p.unequalDpi = 1; }, 0},
      {"ink-set code", none, [](WC3Params& p) { p.inkSetCode = 1; }, 0},
      {"model number, 2560", [](WC3Params& p) { p.modelCode = 2560; }, [](WC3Params& p) { p.modelNumber = 47; }, 0},
      {"model number, 2816", [](WC3Params& p) { p.modelCode = 2816; }, [](WC3Params& p) { p.modelNumber = 47; }, 0},
      {"model number, 2595", [](WC3Params& p) { p.modelCode = 2595; }, [](WC3Params& p) { p.modelNumber = 47; }, 0},
      {"model number, 2562: not compared", [](WC3Params& p) { p.modelCode = 2562; },
       [](WC3Params& p) { p.modelNumber = 47; }, 1},
      {"model number, class 0: not compared", none, [](WC3Params& p) { p.modelNumber = 47; }, 1},
      {"rgb output", none, [](WC3Params& p) { p.rgbOutput = 1; }, 0},
      {"the 32-bit value at 48", none, [](WC3Params& p) { p.resourceValue = 0x10000; }, 0},
      {"ink-set flag", none, [](WC3Params& p) { p.inkSetFlag = 128; }, 0},
      {"ink-set override", none, [](WC3Params& p) { p.inkSetOverride = 1; }, 0},
      {"the word at 6: not compared", none, [](WC3Params& p) { p.word6 = 2; }, 1},
      {"ink-set hint: not compared", none, [](WC3Params& p) { p.inkSetHint = 4; }, 1},
      {"reserved bytes: not compared", none,
       [](WC3Params& p) {
         // A reserved byte near each end of the tested range is changed, and neither one makes the
         // blocks differ.
         p.reserved[0] = 1;
         p.reserved[93] = 7;
       },
       1},
  };
  // Every case is checked in both argument orders, so the comparison must give the same answer
  // whichever block is passed first.
  for (const Case& c : cases) {
    // The stored block is rebuilt for each case, so one case's base changes never carry into the
    // next case.
    WC3Params stored = PlainWC3(0, 46);
    c.base(stored);
    WC3Params fresh = stored;
    c.change(fresh);
    EXPECT_EQ(SameWC3Params(&fresh, &stored), c.same) << c.name;
    EXPECT_EQ(SameWC3Params(&stored, &fresh), c.same) << c.name << " (swapped)";
  }
  const WC3Params p = PlainWC3(0);
  // A null pointer on either side, or on both, gives 0 (not the same) and never 1.
  EXPECT_EQ(SameWC3Params(nullptr, &p), 0);
  EXPECT_EQ(SameWC3Params(&p, nullptr), 0);
  EXPECT_EQ(SameWC3Params(nullptr, nullptr), 0);
}

// --- initialisation --------------------------------------------------------

TEST(Gen23Init, EarlyRefusalsAllocateNothing) {
  // The resource set is installed first, so each case below is refused because of the block it
  // passes and not because resources are absent.
  OwnedSet set = owntest::Reference();
  set.Install();
  WC3Params badMedia = PlainWC3(0);
  // Each block below differs from a plain block in exactly one field, which is set to a value that
  // init refuses.
  badMedia.mediaCode = 23;
  WC3Params badInkMode = PlainWC3(0);
  badInkMode.inkMode = 3;
  WC3Params flagMismatch = PlainWC3(0);
  // colourFlag 0 is paired here with the default ink mode; the mono-matrix case above uses the
  // same flag with inkMode 1.
  flagMismatch.colourFlag = 0;
  WC3Params badBits = PlainWC3(0);
  badBits.outputBits = 4;
  struct Case {
    const char* name;
    const WC3Params* block;
  };
  const WC3Params noRow = PlainWC3(1);  // model code 1: no print-mode row
  const WC3Params noRowVariant = PlainWC3(513);
  const Case cases[] = {{"null block", nullptr},
                        {"media 23", &badMedia},
                        {"ink mode 3", &badInkMode},
                        {"colour flag", &flagMismatch},
                        {"output bits 4", &badBits},
                        {"no print-mode row", &noRow},
                        {"no row for a variant", &noRowVariant}};
  // Each refusal is tried through both generations. The counters are read before the calls, so the
  // checks catch any allocation at all, not only one that leaks.
  for (const Case& c : cases) {
    const long live = platform::hooks::LiveBlocks();
    const long calls = platform::hooks::AllocationCalls();
    // The handle is seeded with a non-null value, its own address, so the test can see that a
    // refused init writes nullptr rather than leaving the caller's value in place.
    WCContext* handle = reinterpret_cast<WCContext*>(&handle);  // must be cleared
    EXPECT_EQ(WC3Init(&handle, c.block), -128) << c.name;
    EXPECT_EQ(handle, nullptr) << c.name;
    WCContext* handle2 = reinterpret_cast<WCContext*>(&handle2);
    // narrow starts zeroed and is filled only when there is a block; the null-block case passes
    // nullptr to WC2Init.
    WC2Params narrow{};
    if (c.block != nullptr) narrow = Narrow(*c.block);
    EXPECT_EQ(WC2Init(&handle2, c.block != nullptr ? &narrow : nullptr), -128) << c.name;
    EXPECT_EQ(handle2, nullptr) << c.name;
    EXPECT_EQ(platform::hooks::AllocationCalls(), calls) << c.name;
    EXPECT_EQ(platform::hooks::LiveBlocks(), live) << c.name;
  }
  // With a valid block but no place to store the handle, both inits still refuse with -128 and
  // allocate nothing.
  const WC3Params good = PlainWC3(0);
  const WC2Params goodNarrow = Narrow(good);
  const long calls = platform::hooks::AllocationCalls();
  EXPECT_EQ(WC3Init(nullptr, &good), -128);
  EXPECT_EQ(WC2Init(nullptr, &goodNarrow), -128);
  EXPECT_EQ(platform::hooks::AllocationCalls(), calls);
}

// The baseline is read outside both scopes, so the final check also covers everything created
// inside them.
TEST(Gen23Init, LaterFailuresLeaveNoContext) {
  const long live = platform::hooks::LiveBlocks();
  {
    // Without the class's own resource: -108 at the notice check.
    OwnedSet set = owntest::Reference();
    // The entry for id 901 is removed from ids and from bytes at the same index, which keeps the
    // two vectors parallel; the loop stops at the first match.
    for (size_t i = 0; i < set.ids.size(); ++i) {
      if (set.ids[i] == 901) {
        set.ids.erase(set.ids.begin() + static_cast<ptrdiff_t>(i));
        set.bytes.erase(set.bytes.begin() + static_cast<ptrdiff_t>(i));
        break;
      }
    }
    set.Install();
    const WC3Params p = PlainWC3(0);
    WCContext* handle = reinterpret_cast<WCContext*>(&handle);
    // Taking out the class's own resource turns a successful init into a -108 failure and clears
    // the handle.
    EXPECT_EQ(WC3Init(&handle, &p), -108);
    EXPECT_EQ(handle, nullptr);
  }
  {
    // Every allocation failure of a seven-ink build.
    OwnedSet set = owntest::Reference();
    set.Install();
    const WC3Params p = SevenInks();
    // Allocation number n is made to fail, and n grows until the build succeeds. This fails each
    // allocation of the seven-ink build once, with 100 as the upper limit.
    for (long n = 1; n < 100; ++n) {
      WCContext* handle = reinterpret_cast<WCContext*>(&handle);
      platform::hooks::FailAllocationAt(n);
      const int16_t r = WC3Init(&handle, &p);
      // Fault injection is turned off with 0 right after the init, so the checks and the close
      // that follow allocate normally.
      platform::hooks::FailAllocationAt(0);
      // The first n at which init succeeds means every earlier allocation has had its failure;
      // that context is closed so the final live count can match the baseline.
      if (r >= 0) {
        WC3Close(handle);
        break;
      }
      // Each injected failure must give -108, a cleared handle, and no block left allocated from
      // the partial build.
      EXPECT_EQ(r, -108) << n;
      EXPECT_EQ(handle, nullptr) << n;
      EXPECT_EQ(platform::hooks::LiveBlocks(), live) << n;
    }
  }
  EXPECT_EQ(platform::hooks::LiveBlocks(), live);
}

// The init result is 1 when the block leaves correction work to do and 0 when it does not, and the
// narrowed block gives the same result through generation 2.
TEST(Gen23Init, ResultSaysWhetherCorrectionHasWork) {
  OwnedSet set = owntest::Shipped();
  set.Install();
  struct Case {
    const char* name;
    WC3Params block;
    int16_t result;
  };
  // The adjusted seven-ink block still gives 0; its case name ties this to correction method 4.
  const Case cases[] = {
      {"adjusted", Adjusted(PlainWC3(0)), 1},
      {"not adjusted", PlainWC3(0), 0},
      {"adjusted, matching mode 2", Adjusted(PlainWC3(0), 2), 1},
      {"seven inks, adjusted: correction method 4", Adjusted(SevenInks()), 0},
      {"seven inks, not adjusted", SevenInks(), 0},
  };
  const long live = platform::hooks::LiveBlocks();
  for (const Case& c : cases) {
    WCContext* a = nullptr;
    WCContext* b = nullptr;
    const WC2Params narrow = Narrow(c.block);
    EXPECT_EQ(WC3Init(&a, &c.block), c.result) << c.name;
    EXPECT_EQ(WC2Init(&b, &narrow), c.result) << c.name;
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Each context also keeps the value its init returned in initResult.
    EXPECT_EQ(a->initResult, c.result);
    EXPECT_EQ(b->initResult, c.result);
    WC3Close(a);
    WC2Close(b);
  }
  EXPECT_EQ(platform::hooks::LiveBlocks(), live);
}

// Every conversion and correction export on random input, outputs and
// corrected buffers concatenated.
std::vector<uint8_t> Battery(WCContext* c, uint32_t seed) {
  // Two contexts given the same seed receive identical random inputs, so equal vectors show equal
  // behaviour. Every output buffer starts filled with 0xA5, so bytes outside the span are compared
  // as well.
  std::mt19937 rng(seed);
  std::vector<uint8_t> all;
  auto keep = [&all](const std::vector<uint8_t>& v) { all.insert(all.end(), v.begin(), v.end()); };
  // From the span rule tested below, 37 pixels with lead 3 and trail 2 cover pixels 3 through 34,
  // that is 32 pixels.
  const int16_t w = 37, lead = 3, trail = 2;
  for (int round = 0; round < 2; ++round) {  // the second round meets the caches
    std::vector<uint8_t> planes[4];
    // Each 5-byte plane holds 40 one-bit pixels, enough for 37.
    for (auto& p : planes) p = testsupport::RandomBytes(5, rng);
    auto line = testsupport::RandomBytes(3 * w, rng);
    // Four ink bytes per pixel.
    std::vector<uint8_t> out(4 * w, 0xA5);
    EXPECT_EQ(WC2ColorConversion(planes[0].data(), planes[1].data(), planes[2].data(), planes[3].data(), line.data(),
                                 out.data(), w, lead, trail, c),
              0);
    for (auto& p : planes) keep(p);
    keep(out);
    for (BitmapExport fn :
         {WC2BGRBitmapColorConversion, WC2BGRXBitmapColorConversion, WC2XRGBtoCMYKBitmapColorConversion}) {
      // 4*w bytes of source is enough for both the 3-byte and the 4-byte pixel layouts.
      auto src = testsupport::RandomBytes(4 * w, rng);
      std::vector<uint8_t> dst(4 * w, 0xA5);
      EXPECT_EQ(fn(src.data(), dst.data(), w, lead, trail, c), 0);
      keep(dst);
    }
    for (int i = 0; i < 8; ++i) {
      // Only 24-bit pixels are used; each of the three 32-bit results is appended low byte first.
      const uint32_t px = rng() & 0xFFFFFF;
      for (uint32_t v :
           {WC2BGRPixelColorConversion(px, c), WC2BGRPixelColorCorrection(px, c), WC2RGBPixelColorCorrection(px, c)}) {
        for (int s = 0; s < 32; s += 8) all.push_back(static_cast<uint8_t>(v >> s));
      }
    }
    for (CorrectExport fn : {WC2BGRBitmapColorCorrection, WC2BGRXBitmapColorCorrection, WC2RGBBitmapColorCorrection,
                             WC2XRGBBitmapColorCorrection}) {
      auto src = testsupport::RandomBytes(4 * w, rng);
      std::vector<uint8_t> dst(4 * w, 0xA5);
      // Each correction runs once into a separate buffer and once in place on the same source, and
      // both results are kept, so either path can reveal a difference.
      fn(src.data(), dst.data(), w, lead, trail, c);
      keep(dst);
      fn(src.data(), src.data(), w, lead, trail, c);
      keep(src);
    }
    auto src = testsupport::RandomBytes(4 * w, rng);
    // The seven-ink output gets seven bytes per pixel; the arguments 2, 0, 0 are passed unchanged
    // to both contexts.
    std::vector<uint8_t> dst(7 * w, 0xA5);
    EXPECT_EQ(WC2HexpBitmapColorConversion_7colors(src.data(), dst.data(), w, lead, trail, 2, 0, 0, c), 0);
    keep(dst);
  }
  return all;
}

// A widened generation-2 block behaves as the generation-3 block with the
// same first 46 bytes and zeros after them.
TEST(Gen23Init, WidenedGeneration2BlockActsAsItsGeneration3Twin) {
  OwnedSet set = owntest::Shipped();
  set.Install();
  // The ink-set hint is one of the fields the reset comparison ignores, and it still has to act
  // the same through both inits.
  WC3Params hint = PlainWC3(2595, 38);
  hint.inkSetHint = 4;
  // Several adjustment fields are set away from zero so the adjusted path has non-trivial values
  // to carry through both generations.
  WC3Params noisy = Adjusted(PlainWC3(0), 2);
  noisy.balance[0] = 20;
  noisy.balance[3] = -10;
  noisy.brightness = 15;
  noisy.gammaCode = 2;
  const WC3Params blocks[] = {
      PlainWC3(0),
      Adjusted(PlainWC3(0)),
      noisy,
      WithBits(Adjusted(PlainWC3(0), 2), 1),        // colour mode 1
      WithBits(Adjusted(PlainWC3(0)), 1, 1),        // caller halftones: mode 3
      BlackOnly(PlainWC3(768)),                     // mode 2
      WithBits(BlackOnly(PlainWC3(768)), 1),        // mode 0
      Adjusted(WithInkSetCode(PlainWC3(1315), 1)),  // the variant tables
      Adjusted(At(PlainWC3(2816, 54), 300, 300), 2),
      Adjusted(At(PlainWC3(2560, 46), 720, 720)),
      hint,
      SevenInks(),
      Adjusted(SevenInks()),
      PlainWC3(1),  // refused alike
  };
  const long live = platform::hooks::LiveBlocks();
  uint32_t seed = 1;
  for (const WC3Params& p : blocks) {
    SCOPED_TRACE(testing::Message() << "model code " << p.modelCode << " seed " << seed);
    const WC2Params narrow = Narrow(p);
    const WC3Params wide = Wide(p);
    WCContext* a = nullptr;
    WCContext* b = nullptr;
    // The narrowed block goes through WC2Init and the zero-extended block through WC3Init; the
    // rest of the loop checks that the two results cannot be told apart.
    const int16_t ra = WC2Init(&a, &narrow);
    const int16_t rb = WC3Init(&b, &wide);
    EXPECT_EQ(ra, rb);
    // Either both builds are refused, as for model code 1, or both succeed.
    ASSERT_EQ(a == nullptr, b == nullptr);
    if (a == nullptr) continue;
    // Both contexts store the zero-extended block byte for byte, so generation-2 init fills the
    // bytes past the prefix with zeros.
    EXPECT_EQ(std::memcmp(&a->wc3Params, &wide, sizeof wide), 0);
    EXPECT_EQ(std::memcmp(&b->wc3Params, &wide, sizeof wide), 0);
    DerivedParams da = a->derivedParams, db = b->derivedParams;
    // The context field differs between the two builds, so it is cleared in both copies before the
    // byte comparison.
    da.context = db.context = nullptr;
    EXPECT_EQ(std::memcmp(&da, &db, sizeof da), 0);
    EXPECT_EQ(a->wc2ColorMode, b->wc2ColorMode);
    // Each block gets a new seed, and both contexts of one block share it.
    EXPECT_EQ(Battery(a, seed), Battery(b, seed));
    ++seed;
    WC2Close(a);
    WC3Close(b);
  }
  EXPECT_EQ(platform::hooks::LiveBlocks(), live);
}

// --- reset and close -------------------------------------------------------

TEST(Gen23Reset, KeepsTheContextForAnUnchangedPrintMode) {
  OwnedSet set = owntest::Shipped();
  set.Install();
  struct Case {
    const char* name;
    WC3Params stored;
    std::function<void(WC3Params&)> change;
  };
  // Each change touches only a field that the comparison ignores, or one it ignores under that
  // block's settings, so the reset must keep the context.
  const std::vector<Case> cases = {
      {"identical, adjusted", Adjusted(PlainWC3(0)), [](WC3Params&) {}},
      {"identical, not adjusted", PlainWC3(0), [](WC3Params&) {}},
      {"ink-set hint", Adjusted(PlainWC3(0)), [](WC3Params& p) { p.inkSetHint = 4; }},
      {"the word at 6", PlainWC3(0), [](WC3Params& p) { p.word6 = 2; }},
      {"reserved bytes", PlainWC3(0), [](WC3Params& p) { p.reserved[10] = 9; }},
      {"model number of a 2562 block", At(PlainWC3(2562, 54), 300, 300), [](WC3Params& p) { p.modelNumber = 47; }},
      {"balance without adjustment", PlainWC3(0), [](WC3Params& p) { p.balance[1] = 30; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int generation : {2, 3}) {
      WCContext* handle = nullptr;
      const WC2Params narrow = Narrow(c.stored);
      // The stored block goes in through the generation under test; the reset below uses the same
      // generation.
      const int16_t r = generation == 2 ? WC2Init(&handle, &narrow) : WC3Init(&handle, &c.stored);
      ASSERT_GE(r, 0);
      WCContext* const kept = handle;
      // The cache pointer is read before converting, so the check after the reset shows the same
      // cache block survived.
      void* const cache = kept->conversionCache.block.pointer;
      // Converting fills the conversion cache; the reset must keep it.
      const uint8_t bgr[6] = {10, 20, 30, 200, 100, 50};
      uint8_t out[8];
      WC2BGRBitmapColorConversion(bgr, out, 2, 0, 0, kept);
      const long live = platform::hooks::LiveBlocks();
      const long calls = platform::hooks::AllocationCalls();
      WC3Params fresh = c.stored;
      c.change(fresh);
      const WC2Params freshNarrow = Narrow(fresh);
      const int16_t again = generation == 2 ? WC2Reset(&handle, &freshNarrow) : WC3Reset(&handle, &fresh);
      // A kept context returns its init result with 2 set: 0 becomes 2 and 1 becomes 3.
      EXPECT_EQ(again, r | 2);
      EXPECT_EQ(handle, kept);
      EXPECT_EQ(handle->conversionCache.block.pointer, cache);
      // A kept context means no block was freed or allocated during the reset.
      EXPECT_EQ(platform::hooks::LiveBlocks(), live);
      EXPECT_EQ(platform::hooks::AllocationCalls(), calls);
      // The kept context converts as before: the same bytes again.
      uint8_t out2[8];
      WC2BGRBitmapColorConversion(bgr, out2, 2, 0, 0, handle);
      EXPECT_EQ(std::memcmp(out, out2, sizeof out), 0);
      // WC3Close is used for both generations; the close test below shows that either close frees
      // everything the context owns.
      WC3Close(handle);
    }
  }
}

TEST(Gen23Reset, RebuildsForAChangedPrintMode) {
  OwnedSet set = owntest::Shipped();
  set.Install();
  const long live = platform::hooks::LiveBlocks();
  // second differs from first in colourAdjust and brightness, both of which are compared.
  const WC3Params first = PlainWC3(0);
  WC3Params second = Adjusted(PlainWC3(0));
  second.brightness = 10;
  WCContext* handle = nullptr;
  ASSERT_EQ(WC3Init(&handle, &first), 0);
  const long one = platform::hooks::LiveBlocks();
  // A changed block: the result of a fresh build, and that build's context.
  EXPECT_EQ(WC3Reset(&handle, &second), 1);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(std::memcmp(&handle->wc3Params, &second, sizeof second), 0);
  EXPECT_EQ(handle->initResult, 1);
  EXPECT_EQ(platform::hooks::LiveBlocks() - one, 1);  // the correction cache is new
  // The same block a second time keeps the context: 1 | 2 = 3.
  EXPECT_EQ(WC3Reset(&handle, &second), 3);
  // A block carrying bytes past 46 is not what a generation-2 reset sees.
  WC3Params rgb = second;
  rgb.rgbOutput = 1;
  // Changing only rgbOutput is enough to force a rebuild.
  EXPECT_EQ(WC3Reset(&handle, &rgb), 1);
  const WC2Params narrow = Narrow(rgb);
  // The narrowed block does not carry rgbOutput, so its widened form differs from the stored one
  // and the context is rebuilt again, now with rgbOutput 0.
  EXPECT_EQ(WC2Reset(&handle, &narrow), 1);
  EXPECT_EQ(handle->wc3Params.rgbOutput, 0);
  // The same narrowed block again compares equal, so the context is kept: 1 | 2 = 3.
  EXPECT_EQ(WC2Reset(&handle, &narrow), 3);
  // A failed rebuild leaves no context, and nothing behind.
  WC3Params bad = second;
  bad.mediaCode = 23;
  // The failed rebuild also releases the old context, so the handle is cleared and the live count
  // falls back to the baseline read before the first init.
  EXPECT_EQ(WC3Reset(&handle, &bad), -128);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(platform::hooks::LiveBlocks(), live);
  // A reset on an empty handle is refused; a fresh initialisation follows.
  EXPECT_EQ(WC3Reset(&handle, &first), -128);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(WC3Init(&handle, &first), 0);
  ASSERT_NE(handle, nullptr);
  // A missing block: the context is closed and -128 returned.
  EXPECT_EQ(WC2Reset(&handle, nullptr), -128);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(platform::hooks::LiveBlocks(), live);
  EXPECT_EQ(WC2Reset(nullptr, &narrow), -128);
  EXPECT_EQ(WC3Reset(nullptr, &first), -128);
  EXPECT_EQ(platform::hooks::LiveBlocks(), live);
}

TEST(Gen23Close, FreesEverythingTheContextOwns) {
  OwnedSet set = owntest::Shipped();
  set.Install();
  const long live = platform::hooks::LiveBlocks();
  for (int generation : {2, 3}) {
    for (const WC3Params& p : {Adjusted(PlainWC3(0)), Adjusted(SevenInks()), BlackOnly(PlainWC3(768))}) {
      WCContext* handle = nullptr;
      // Every context is built through WC3Init; the generation only chooses which close is called.
      ASSERT_GE(WC3Init(&handle, &p), 0);
      // Lookup tables in both slots, as a context of the table path has.
      ASSERT_EQ(CreateLut3d(4, 5, &handle->conversionLut), 0);
      ASSERT_EQ(CreateLut3d(3, 5, &handle->correctionLut), 0);
      EXPECT_GT(platform::hooks::LiveBlocks(), live);
      if (generation == 2) {
        WC2Close(handle);
      } else {
        WC3Close(handle);
      }
      EXPECT_EQ(platform::hooks::LiveBlocks(), live) << generation << " " << p.modelCode;
    }
  }
  // Closing a null handle does nothing and frees nothing.
  WC2Close(nullptr);
  WC3Close(nullptr);
  EXPECT_EQ(platform::hooks::LiveBlocks(), live);
}

// --- conversions and corrections on contexts made by hand ------------------

// A context of random tables, conversion method 1, in the given colour mode;
// it owns no blocks, so a copy is an exact twin.
std::unique_ptr<WCContext> HandContext(int16_t mode, uint32_t seed = 5) {
  // Every table comes from one seeded generator in a fixed order, so the same seed always gives
  // the same tables.
  auto c = std::make_unique<WCContext>();
  std::mt19937 rng(seed);
  auto fill = [&](void* p, size_t n) {
    auto* b = static_cast<uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(rng());
  };
  fill(c->toneCurves, sizeof c->toneCurves);
  fill(c->outputCurves, sizeof c->outputCurves);
  fill(c->inputCurves, sizeof c->inputCurves);
  fill(c->ucrCurves, sizeof c->ucrCurves);
  fill(c->blackGenCurve, sizeof c->blackGenCurve);
  fill(c->hueTables, sizeof c->hueTables);
  // rng() % 33 falls in 0..32, so the hue mix weights fall in -16..16.
  for (auto& w : c->hueMixWeights) w = static_cast<int8_t>(static_cast<int>(rng() % 33) - 16);
  // rng() % 41 falls in 0..40, so the matrix entries fall in -8..32.
  for (auto& m : c->correctionMatrix) m = static_cast<int8_t>(static_cast<int>(rng() % 41) - 8);
  for (auto& m : c->correctionMatrixGray) m = static_cast<int8_t>(static_cast<int>(rng() % 41) - 8);
  // Each entry is i squared, shifted right by 8: entry 16 is 256 >> 8 = 1, entry 255 is 65025 >> 8
  // = 254.
  for (int i = 0; i < 256; ++i) c->squareTable[i] = static_cast<uint16_t>((i * i) >> 8);
  c->wc2ColorMode = mode;
  c->derivedParams.conversionMethod = kConvertCurves;
  c->outputKind = kOutputFourInks;
  return c;
}
std::unique_ptr<WCContext> Twin(const WCContext& c) {
  auto t = std::make_unique<WCContext>();
  // A raw byte copy gives an exact twin only because a hand-made context owns no blocks; copying a
  // built context this way would make two contexts share the same blocks.
  std::memcpy(static_cast<void*>(t.get()), &c, sizeof c);
  return t;
}

struct Plain {
  uint8_t r, g, b;     // the pixel
  uint8_t c, m, y, k;  // worked by hand
};
// Each ink is 255 minus its channel, and K is the smallest complement. For example, 10, 100, 200
// gives C 245, M 155, Y 55 and K 55, and 128, 64, 192 gives 127, 191, 63 and K 63.
const Plain kPlain[] = {
    {255, 255, 255, 0, 0, 0, 0},    // white: no ink
    {255, 0, 0, 0, 255, 255, 0},    // red: magenta and yellow
    {0, 0, 0, 255, 255, 255, 255},  // black: every ink full
    {10, 100, 200, 245, 155, 55, 55}, {128, 64, 192, 127, 191, 63, 63}, {0, 255, 90, 255, 0, 165, 0},
};
constexpr int kPlainCount = sizeof kPlain / sizeof kPlain[0];

// Outside colour mode 3 the bitmap conversions complement the channels,
// K the smallest complement, C, M and Y kept whole.
TEST(Gen2Conversion, PlainInksWorkedByHand) {
  for (int16_t mode : {0, 1, 2}) {
    auto ctx = HandContext(mode);
    std::vector<uint8_t> bgr, bgrx, xrgb, kymc, cmyk;
    for (const Plain& p : kPlain) {
      bgr.insert(bgr.end(), {p.b, p.g, p.r});
      bgrx.insert(bgrx.end(), {p.b, p.g, p.r, 0x5A});
      xrgb.insert(xrgb.end(), {0xA5, p.r, p.g, p.b});
      // The BGR exports write K, Y, M, C per pixel, while the XRGB export writes C, M, Y, K.
      kymc.insert(kymc.end(), {p.k, p.y, p.m, p.c});
      cmyk.insert(cmyk.end(), {p.c, p.m, p.y, p.k});
    }
    struct Case {
      BitmapExport fn;
      const std::vector<uint8_t>* src;
      const std::vector<uint8_t>* want;
    };
    for (const Case& c :
         {Case{WC2BGRBitmapColorConversion, &bgr, &kymc}, Case{WC2BGRXBitmapColorConversion, &bgrx, &kymc},
          Case{WC2XRGBtoCMYKBitmapColorConversion, &xrgb, &cmyk}}) {
      // Four guard bytes of 0xEE sit on each side of the 24 output bytes, so a write outside the
      // pixels shows up in the comparison.
      std::vector<uint8_t> out(4 * kPlainCount + 8, 0xEE);
      EXPECT_EQ(c.fn(c.src->data(), out.data() + 4, kPlainCount, 0, 0, ctx.get()), 0);
      std::vector<uint8_t> want(out.size(), 0xEE);
      std::copy(c.want->begin(), c.want->end(), want.begin() + 4);
      EXPECT_EQ(out, want) << "mode " << mode;
    }
    for (const Plain& p : kPlain) {
      // R goes in bits 0-7, G in 8-15 and B in 16-23; the top byte 0xAB must not affect the
      // result. The result packs C low and K high.
      const uint32_t px = p.r | (uint32_t(p.g) << 8) | (uint32_t(p.b) << 16) | 0xAB000000u;
      const uint32_t want = p.c | (uint32_t(p.m) << 8) | (uint32_t(p.y) << 16) | (uint32_t(p.k) << 24);
      EXPECT_EQ(WC2BGRPixelColorConversion(px, ctx.get()), want) << "mode " << mode;
    }
    // White gives no ink, and black gives 0xFF in every ink byte.
    EXPECT_EQ(WC2BGRPixelColorConversion(0xFFFFFF, ctx.get()), 0u);
    EXPECT_EQ(WC2BGRPixelColorConversion(0, ctx.get()), 0xFFFFFFFFu);
  }
}

TEST(Gen2Conversion, SpansOfTheBitmapConversions) {
  auto ctx = HandContext(1);
  // Five pixels of the hand table; which entries each span writes.
  std::vector<uint8_t> bgr;
  for (int i = 0; i < 5; ++i) bgr.insert(bgr.end(), {kPlain[i].b, kPlain[i].g, kPlain[i].r});
  struct Span {
    int16_t lead, trail;
    std::vector<int> written;
  };
  // A span writes pixels lead through width minus trail minus 1; a negative lead or trail counts
  // as 0. For example, lead 2 and trail 1 of 5 pixels write pixels 2 and 3, and lead 3 with trail
  // 2 write nothing.
  const Span spans[] = {{2, 1, {2, 3}}, {-3, 0, {0, 1, 2, 3, 4}}, {0, -1, {0, 1, 2, 3, 4}}, {3, 2, {}}, {4, 4, {}}};
  for (const Span& s : spans) {
    std::vector<uint8_t> out(20, 0xEE), want(20, 0xEE);
    EXPECT_EQ(WC2BGRBitmapColorConversion(bgr.data(), out.data(), 5, s.lead, s.trail, ctx.get()), 0);
    for (int i : s.written) {
      const Plain& p = kPlain[i];
      const uint8_t b[4] = {p.k, p.y, p.m, p.c};
      std::memcpy(want.data() + 4 * i, b, 4);
    }
    EXPECT_EQ(out, want) << s.lead << " " << s.trail;
  }
}

// Colour mode 3 runs the four-ink module of the layout, and the pixel call
// RgbToKymc on one pixel.
TEST(Gen2Conversion, ModeThreeRoutesToTheFourInkModules) {
  std::mt19937 rng(11);
  struct Case {
    BitmapExport fn;
    void (*module)(const uint8_t*, uint8_t*, int16_t, int16_t, int16_t, int32_t, WCContext*);
    int32_t stride;
  };
  // The stride is the number of bytes per source pixel, handed to the module.
  const Case cases[] = {{WC2BGRBitmapColorConversion, BgrToKymc, 3},
                        {WC2BGRXBitmapColorConversion, BgrxToKymc, 4},
                        {WC2XRGBtoCMYKBitmapColorConversion, XrgbToCmyk, 4}};
  for (const Case& c : cases) {
    auto a = HandContext(3);
    // The module runs on a twin, so each call starts from the same context state whatever the
    // other call changes.
    auto b = Twin(*a);
    auto src = testsupport::RandomBytes(4 * 20, rng);
    std::vector<uint8_t> got(4 * 20, 0xEE), want(4 * 20, 0xEE);
    EXPECT_EQ(c.fn(src.data(), got.data(), 20, 3, 4, a.get()), 0);
    c.module(src.data(), want.data(), 20, 3, 4, c.stride, b.get());
    EXPECT_EQ(got, want);
    // Not the plain inks.
    std::vector<uint8_t> plain(4 * 20, 0xEE);
    // A mode-2 context built from the same default seed has the same tables, so any difference
    // comes only from the mode routing.
    auto p = HandContext(2);
    c.fn(src.data(), plain.data(), 20, 3, 4, p.get());
    EXPECT_NE(got, plain);
  }
  auto a = HandContext(3);
  auto b = Twin(*a);
  for (int i = 0; i < 20; ++i) {
    const uint8_t rgb[3] = {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())};
    uint8_t kymc[4];
    // The pixel is packed with R low, so the rgb bytes line up with the packed value.
    RgbToKymc(rgb, kymc, 1, 0, 0, 3, b.get());
    const uint32_t px = rgb[0] | (uint32_t(rgb[1]) << 8) | (uint32_t(rgb[2]) << 16);
    // kymc[0] is K and goes to bits 24-31; the bytes are reversed into C, M, Y, K order.
    const uint32_t want = kymc[3] | (uint32_t(kymc[2]) << 8) | (uint32_t(kymc[1]) << 16) | (uint32_t(kymc[0]) << 24);
    EXPECT_EQ(WC2BGRPixelColorConversion(px, a.get()), want);
  }
}

// One-bit planes, most significant bit first.
bool Bit(const std::vector<uint8_t>& plane, int p) { return (plane[p / 8] >> (7 - p % 8)) & 1; }
void SetBit(std::vector<uint8_t>* plane, int p, bool v) {
  // Bit p of the line sits in byte p/8 at position 7 - p%8; for example, pixel 9 is mask 0x40 of
  // byte 1.
  const uint8_t mask = static_cast<uint8_t>(0x80 >> (p % 8));
  (*plane)[p / 8] = static_cast<uint8_t>(v ? (*plane)[p / 8] | mask : (*plane)[p / 8] & ~mask);
}

TEST(Gen2ColorConversion, ByColourMode) {
  std::mt19937 rng(12);
  const int16_t w = 21;
  struct Span {
    int16_t lead, trail;
  };
  for (const Span& s : {Span{0, 0}, Span{3, 5}, Span{-2, 1}, Span{11, 10}}) {
    // first and end follow the span rule above: lead 3 and trail 5 of 21 give pixels 3 to 15, and
    // lead 11 with trail 10 give an empty span.
    const int first = s.lead > 0 ? s.lead : 0;
    const int end = w - (s.trail > 0 ? s.trail : 0);
    SCOPED_TRACE(testing::Message() << "lead " << s.lead << " trail " << s.trail);
    std::vector<uint8_t> planes[4];
    // Three bytes hold 24 one-bit pixels, enough for 21.
    for (auto& p : planes) p = testsupport::RandomBytes(3, rng);
    const auto line = testsupport::RandomBytes(3 * w, rng);
    const std::vector<uint8_t> untouched(4 * w, 0xEE);
    for (int16_t mode = 0; mode < 4; ++mode) {
      for (uint16_t grayToColour : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode << " gray to colour " << grayToColour);
        auto a = HandContext(mode);
        a->derivedParams.grayToColour = grayToColour;
        auto b = Twin(*a);
        // The planes are copied fresh each time because the conversion writes into them.
        std::vector<uint8_t> p[4] = {planes[0], planes[1], planes[2], planes[3]};
        std::vector<uint8_t> out = untouched;
        EXPECT_EQ(WC2ColorConversion(p[0].data(), p[1].data(), p[2].data(), p[3].data(), line.data(), out.data(), w,
                                     s.lead, s.trail, a.get()),
                  0);
        std::vector<uint8_t> want[4] = {planes[0], planes[1], planes[2], planes[3]};
        std::vector<uint8_t> wantOut = untouched;
        switch (mode) {
          case 0:  // the K plane inverted over the span
            // Only K bits inside the span flip; the C, M and Y planes and the bits outside the
            // span stay as they were.
            for (int x = first; x < end; ++x) SetBit(&want[3], x, !Bit(planes[3], x));
            break;
          case 1:  // light C, M, Y to ink C, M, Y, K; the whole K line cleared first
            // All three K bytes are zeroed, bits outside the span included. In the span, no light
            // ink sets K, which clears C, M and Y; light C alone gives ink M and Y with no C or K.
            want[3].assign(3, 0);
            for (int x = first; x < end; ++x) {
              const bool c = Bit(planes[0], x), m = Bit(planes[1], x), y = Bit(planes[2], x);
              const bool k = !(c || m || y);
              SetBit(&want[0], x, !(c || k));
              SetBit(&want[1], x, !(m || k));
              SetBit(&want[2], x, !(y || k));
              SetBit(&want[3], x, k);
            }
            break;
          case 2:
            if (grayToColour != 0) {
              // With grayToColour set, the gray line goes through GrayToKymc with stride 1, and
              // the planes are left untouched.
              GrayToKymc(line.data(), wantOut.data(), w, s.lead, s.trail, 1, b.get());
            } else {  // one K byte a pixel: input curve, gray table, K curve
              for (int x = first; x < end; ++x) {
                // Here the output is one byte per pixel, at index x rather than four bytes per
                // pixel.
                wantOut[x] = b->outputCurves[3][b->hueTables[3][b->inputCurves[0][line[x]]]];
              }
            }
            break;
          case 3: RgbToKymc(line.data(), wantOut.data(), w, s.lead, s.trail, 3, b.get()); break;
        }
        for (int i = 0; i < 4; ++i) EXPECT_EQ(p[i], want[i]) << "plane " << i;
        EXPECT_EQ(out, wantOut);
      }
    }
  }
  // A mode beyond 3 writes nothing; a missing buffer the mode needs is refused.
  auto c = HandContext(4);
  std::vector<uint8_t> k(3, 0x5A), out(16, 0xEE);
  const uint8_t line[12] = {};
  EXPECT_EQ(WC2ColorConversion(k.data(), k.data(), k.data(), k.data(), line, out.data(), 4, 0, 0, c.get()), 0);
  EXPECT_EQ(k, std::vector<uint8_t>(3, 0x5A));
  EXPECT_EQ(out, std::vector<uint8_t>(16, 0xEE));
  // Each mode is refused when a buffer it writes is null: the K plane in mode 0, the C plane in
  // mode 1 and the output in mode 3; the planes stay unchanged.
  c->wc2ColorMode = 0;
  EXPECT_EQ(WC2ColorConversion(k.data(), k.data(), k.data(), nullptr, line, out.data(), 4, 0, 0, c.get()), -128);
  c->wc2ColorMode = 1;
  EXPECT_EQ(WC2ColorConversion(nullptr, k.data(), k.data(), k.data(), line, out.data(), 4, 0, 0, c.get()), -128);
  c->wc2ColorMode = 3;
  EXPECT_EQ(WC2ColorConversion(k.data(), k.data(), k.data(), k.data(), line, nullptr, 4, 0, 0, c.get()), -128);
  EXPECT_EQ(k, std::vector<uint8_t>(3, 0x5A));
}

// The corrections run the module of their layout with the generation-2
// flag: at 1 bit without caller halftoning that adds the colour-matching
// stage.
TEST(Gen2Correction, RunsTheModuleOfTheLayoutWithTheGeneration2Flag) {
  std::mt19937 rng(13);
  struct Case {
    CorrectExport fn;
    CorrectModule module;
    int bytes;
  };
  const Case cases[] = {{WC2BGRBitmapColorCorrection, CorrectBgr, 3},
                        {WC2BGRXBitmapColorCorrection, CorrectBgrx, 4},
                        {WC2RGBBitmapColorCorrection, CorrectRgb, 3},
                        {WC2XRGBBitmapColorCorrection, CorrectXrgb, 4}};
  struct Mode {
    int16_t method;
    uint16_t outputBits, callerHalftones;
  };
  // Both matrix methods are tried at 1 bit, one at 8 bits, and one at 1 bit with caller
  // halftoning; only the first two should add the matching stage.
  const Mode modes[] = {
      {kCorrectMatrix, 1, 0}, {kCorrectMatrixGray, 1, 0}, {kCorrectMatrix, 8, 0}, {kCorrectMatrixGray, 1, 1}};
  for (const Case& c : cases) {
    for (const Mode& m : modes) {
      for (bool inPlace : {false, true}) {
        auto a = HandContext(3);
        a->derivedParams.correctionMethod = m.method;
        a->wc3Params.outputBits = m.outputBits;
        a->wc3Params.callerHalftones = m.callerHalftones;
        auto b = Twin(*a);
        // z runs the same module with flag 0, giving a baseline that shows whether the flag
        // changed anything.
        auto z = Twin(*a);
        const int n = 25;
        const auto src = testsupport::RandomBytes(static_cast<size_t>(n) * c.bytes, rng);
        std::vector<uint8_t> gotSrc = src, wantSrc = src, flag0Src = src;
        std::vector<uint8_t> got(src.size(), 0xEE), want(src.size(), 0xEE), flag0(src.size(), 0xEE);
        c.fn(gotSrc.data(), inPlace ? gotSrc.data() : got.data(), n, 2, 3, a.get());
        c.module(wantSrc.data(), inPlace ? wantSrc.data() : want.data(), n, 2, 3, b.get(), 1);
        c.module(flag0Src.data(), inPlace ? flag0Src.data() : flag0.data(), n, 2, 3, z.get(), 0);
        EXPECT_EQ(gotSrc, wantSrc);
        EXPECT_EQ(got, want);
        // The export must differ from the flag-0 run exactly when output is 1 bit without caller
        // halftoning.
        const bool stage = m.outputBits == 1 && m.callerHalftones == 0;
        EXPECT_EQ(gotSrc != flag0Src || got != flag0, stage) << "method " << m.method << " bits " << m.outputBits;
      }
    }
  }
}

TEST(Gen2Correction, PixelCorrectionsKeepEachChannelInItsBits) {
  std::mt19937 rng(14);
  auto a = HandContext(3);
  a->derivedParams.correctionMethod = kCorrectMatrix;
  a->wc3Params.outputBits = 1;
  // The bitmap reference runs on a twin, so the pixel call on a starts from the same state.
  auto b = Twin(*a);
  for (int i = 0; i < 30; ++i) {
    const uint8_t r = static_cast<uint8_t>(rng()), g = static_cast<uint8_t>(rng()), bl = static_cast<uint8_t>(rng());
    // BGR export: R in bits 0-7; corrected as the B, G, R pixel.
    uint8_t bgr[3] = {bl, g, r};
    WC2BGRBitmapColorCorrection(bgr, bgr, 1, 0, 0, b.get());
    // In a BGR pixel R sits in bits 0-7, and the top byte 0x77 must be ignored; the expected value
    // is rebuilt with the corrected R low.
    const uint32_t bgrPixel = r | (uint32_t(g) << 8) | (uint32_t(bl) << 16) | 0x77000000u;
    EXPECT_EQ(WC2BGRPixelColorCorrection(bgrPixel, a.get()),
              bgr[2] | (uint32_t(bgr[1]) << 8) | (uint32_t(bgr[0]) << 16));
    // RGB export: B in bits 0-7; corrected as the R, G, B pixel.
    uint8_t rgb[3] = {r, g, bl};
    WC2RGBBitmapColorCorrection(rgb, rgb, 1, 0, 0, b.get());
    // In an RGB pixel B sits in bits 0-7, so the corrected B byte goes low.
    const uint32_t rgbPixel = bl | (uint32_t(g) << 8) | (uint32_t(r) << 16) | 0x77000000u;
    EXPECT_EQ(WC2RGBPixelColorCorrection(rgbPixel, a.get()),
              rgb[2] | (uint32_t(rgb[1]) << 8) | (uint32_t(rgb[0]) << 16));
  }
}

TEST(Gen2Correction, NothingToDoWithoutCorrection) {
  std::mt19937 rng(15);
  // Both no-correction methods are tried at both bit depths.
  for (int16_t method : {kCorrectNone, kCorrectNoneForClass}) {
    for (uint16_t bits : {1, 8}) {
      auto c = HandContext(3);
      c->derivedParams.correctionMethod = method;
      c->wc3Params.outputBits = bits;
      const auto src = testsupport::RandomBytes(40, rng);
      for (CorrectExport fn : {WC2BGRBitmapColorCorrection, WC2BGRXBitmapColorCorrection, WC2RGBBitmapColorCorrection,
                               WC2XRGBBitmapColorCorrection}) {
        std::vector<uint8_t> s = src, d(40, 0xEE);
        fn(s.data(), d.data(), 10, 0, 0, c.get());
        // Out of place, the destination is left untouched rather than filled with a copy; in
        // place, the source keeps its bytes.
        EXPECT_EQ(d, std::vector<uint8_t>(40, 0xEE));
        fn(s.data(), s.data(), 10, 0, 0, c.get());
        EXPECT_EQ(s, src);
      }
      // The pixel comes back as it was (bits 24-31 cleared).
      EXPECT_EQ(WC2BGRPixelColorCorrection(0x12345678u, c.get()), 0x345678u);
      EXPECT_EQ(WC2RGBPixelColorCorrection(0xFF0A0B0Cu, c.get()), 0x0A0B0Cu);
    }
  }
}

// --- null handles ----------------------------------------------------------

TEST(Gen23Exports, NullHandle) {
  std::vector<uint8_t> buf(64, 0x5A);
  const std::vector<uint8_t> same = buf;
  uint8_t* p = buf.data();
  // All six buffers alias one array; refusing before any write leaves the array as it was.
  EXPECT_EQ(WC2ColorConversion(p, p, p, p, p, p, 4, 0, 0, nullptr), -128);
  EXPECT_EQ(WC2BGRBitmapColorConversion(p, p + 16, 4, 0, 0, nullptr), -128);
  EXPECT_EQ(WC2BGRXBitmapColorConversion(p, p + 16, 4, 0, 0, nullptr), -128);
  EXPECT_EQ(WC2XRGBtoCMYKBitmapColorConversion(p, p + 16, 4, 0, 0, nullptr), -128);
  EXPECT_EQ(WC2BGRPixelColorConversion(0x102030, nullptr), kNullPixel);
  EXPECT_EQ(WC2BGRPixelColorCorrection(0x102030, nullptr), kNullPixel);
  EXPECT_EQ(WC2RGBPixelColorCorrection(0x102030, nullptr), kNullPixel);
  // The correction exports return nothing, so the only check is that the buffer is unchanged.
  WC2BGRBitmapColorCorrection(p, p + 16, 4, 0, 0, nullptr);
  WC2BGRXBitmapColorCorrection(p, p + 16, 4, 0, 0, nullptr);
  WC2RGBBitmapColorCorrection(p, p, 4, 0, 0, nullptr);
  WC2XRGBBitmapColorCorrection(p, p, 4, 0, 0, nullptr);
  EXPECT_EQ(buf, same);
  const WC3Params b3 = PlainWC3(0);
  const WC2Params b2 = Narrow(b3);
  EXPECT_EQ(WC2Init(nullptr, &b2), -128);
  EXPECT_EQ(WC3Init(nullptr, &b3), -128);
  EXPECT_EQ(WC2Reset(nullptr, &b2), -128);
  EXPECT_EQ(WC3Reset(nullptr, &b3), -128);
  WC2Close(nullptr);
  WC3Close(nullptr);
}

}  // namespace
