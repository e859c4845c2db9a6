// The legacy context build: a build for every printer class that has an own
// resource (and the resource it depends on), the failures and their status,
// every allocation failure released, the tables and settings of the built
// context on the reference set, and correction on the shipped set.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "colour/context/closecontext.h"
#include "colour/context/legacycontext.h"
#include "colour/correct/correct.h"
#include "colour/lattice/hue.h"
#include "colour/params/codes.h"
#include "colour/tables/cache.h"
#include "colour/tables/owntables.h"
#include "colour/tests/owntable_fixture.h"
#include "platform/memory.h"
#include "testsupport/params.h"

namespace {

using namespace colour;
using owntest::OwnedSet;
using testsupport::Adjusted;
using testsupport::At;
using testsupport::BlackOnly;
using testsupport::PlainWC3;
using testsupport::WithInkSetCode;

// A print mode for each keyed own resource, and what the build makes of it.
struct ClassCase {
  uint16_t resource;
  WC3Params block;
  uint16_t printerClass;
  int16_t conversionMethod;  // 0: 3 or 4, chosen by the class's variant flag
};

std::vector<ClassCase> ClassCases() {
  WC3Params override911 = At(PlainWC3(1827), 300, 300);
  override911.inkSetOverride = 1;
  override911.inkSetFlag = 128;
  WC3Params hint913 = PlainWC3(2595, 38);
  hint913.inkSetHint = 4;
  WC3Params override919 = At(PlainWC3(2595, 54), 300, 300);
  override919.inkSetOverride = 1;
  override919.inkSetFlag = 128;
  return {
      {901, PlainWC3(0), 0, 1},
      {902, PlainWC3(256), 256, 1},
      {903, At(PlainWC3(512), 720, 720), 512, 1},
      {904, BlackOnly(PlainWC3(768)), 768, 1},
      {905, PlainWC3(1024), 1024, 1},
      {906, WithInkSetCode(PlainWC3(1315), 1), 1280, 0},  // ink set 2: the variant tables
      {907, WithInkSetCode(PlainWC3(1571), 1), 1536, 1},
      {908, At(PlainWC3(2048), 1200, 600), 2048, 1},
      {910, At(PlainWC3(1792), 300, 300), 1792, 1},
      {911, override911, 1792, 1},
      {912, WithInkSetCode(At(PlainWC3(1827), 600, 600), 2), 1792, 1},
      {913, hint913, 2304, 1},
      {914, WithInkSetCode(PlainWC3(2595, 38), 1), 2304, 0},  // ink set 10
      {915, At(PlainWC3(2560, 46), 720, 720), 2560, 1},
      {917, WithInkSetCode(At(PlainWC3(2083), 300, 300), 2), 2048, 1},
      {918, WithInkSetCode(At(PlainWC3(2083), 600, 600), 2), 2048, 7},  // seven inks
      {919, override919, 2816, 1},
      {920, At(PlainWC3(2816, 54), 1200, 600), 2816, 1},
  };
}

DerivedParams Record(const WC3Params& p) {
  DerivedParams d;
  std::memset(&d, 0, sizeof d);
  d.params = p;
  return d;
}

// A copy of the set without one resource.
OwnedSet Without(OwnedSet set, uint16_t id) {
  for (size_t i = 0; i < set.ids.size(); ++i) {
    if (set.ids[i] == id) {
      set.ids.erase(set.ids.begin() + static_cast<ptrdiff_t>(i));
      set.bytes.erase(set.bytes.begin() + static_cast<ptrdiff_t>(i));
      break;
    }
  }
  return set;
}

// Builds and checks the outcome: on success the handle, else a null handle
// and a record that names no context; nothing leaks either way once the
// context is closed.
struct Built {
  int16_t status;
  WCContext* context;
  DerivedParams record;
};

Built Build(const WC3Params& p) {
  Built b{0, reinterpret_cast<WCContext*>(&b), Record(p)};  // a handle that must be overwritten
  b.status = InitContext(&b.context, &b.record);
  if (b.status != kStatusOk) {
    EXPECT_EQ(b.context, nullptr);
    EXPECT_EQ(b.record.context, nullptr);
  } else {
    EXPECT_NE(b.context, nullptr);
  }
  return b;
}

bool IsRamp(const uint8_t* curve, bool inverted) {
  for (int i = 0; i < 256; ++i) {
    if (curve[i] != (inverted ? 255 - i : i)) return false;
  }
  return true;
}

bool IsZero(const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  for (size_t i = 0; i < n; ++i) {
    if (b[i] != 0) return false;
  }
  return true;
}

TEST(InitContext, EveryClassWithAnOwnResourceBuildsAndNeedsThatResource) {
  const long before = platform::hooks::LiveBlocks();
  for (const ClassCase& k : ClassCases()) {
    SCOPED_TRACE(std::to_string(k.resource));
    {
      OwnedSet set = owntest::Reference();
      set.Install();
      Built b = Build(k.block);
      ASSERT_EQ(b.status, kStatusOk);
      const DerivedParams& d = b.context->derivedParams;
      EXPECT_EQ(OwnTableResource(kTableBlackCurve, d), k.resource);
      EXPECT_EQ(d.printerClass, k.printerClass);
      if (k.conversionMethod != 0) {
        EXPECT_EQ(d.conversionMethod, k.conversionMethod);
      } else {
        EXPECT_EQ(d.conversionMode, 3);
        EXPECT_EQ(d.conversionMethod, b.context->variantFlag != 0 ? 4 : 3);
      }
      // The context keeps the block, the record (naming the context) and the
      // colour mode; the caller's record names it too.
      EXPECT_EQ(std::memcmp(&b.context->wc3Params, &k.block, sizeof k.block), 0);
      EXPECT_EQ(d.context, b.context);
      EXPECT_EQ(b.record.context, b.context);
      EXPECT_EQ(d.conversionMethod, b.record.conversionMethod);
      EXPECT_EQ(d.classVariant, b.record.classVariant);
      EXPECT_EQ(d.resolutionCode, b.record.resolutionCode);
      EXPECT_EQ(std::memcmp(&d.ditherDescriptor, &b.record.ditherDescriptor, sizeof d.ditherDescriptor), 0);
      EXPECT_EQ(b.context->wc2ColorMode, static_cast<int16_t>(d.wc2ColorMode));
      // Reference tables: K output curve i, hue tables the identity.
      EXPECT_TRUE(IsRamp(b.context->outputCurves[3], false));
      for (int h = 0; h < 4; ++h) EXPECT_TRUE(IsRamp(b.context->hueTables[h], false));
      CloseContext(b.context);
    }
    {
      // Without the class's resource the build fails at the notice check.
      OwnedSet set = Without(owntest::Reference(), k.resource);
      set.Install();
      EXPECT_EQ(Build(k.block).status, kStatusNoMemory);
    }
    {
      // Resource 900 holds the input curves of every class.
      OwnedSet set = Without(owntest::Reference(), 900);
      set.Install();
      EXPECT_EQ(Build(k.block).status, kStatusNoMemory);
    }
    EXPECT_EQ(platform::hooks::LiveBlocks(), before);
  }
}

TEST(InitContext, FailureStatuses) {
  OwnedSet set = owntest::Reference();
  set.Install();
  const long before = platform::hooks::LiveBlocks();
  // Null arguments.
  DerivedParams record = Record(PlainWC3(0));
  EXPECT_EQ(InitContext(nullptr, &record), kStatusBadArgument);
  WCContext* handle = reinterpret_cast<WCContext*>(&record);
  EXPECT_EQ(InitContext(&handle, nullptr), kStatusBadArgument);
  struct Case {
    const char* name;
    WC3Params block;
    int16_t status;
  };
  WC3Params badMedia = PlainWC3(0);
  badMedia.mediaCode = 23;
  WC3Params blackAdjusted = PlainWC3(0);
  blackAdjusted.inkMode = 1;
  blackAdjusted.colourFlag = 0;
  blackAdjusted.colourAdjust = 1;
  WC3Params override2304 = PlainWC3(2595, 38);
  override2304.inkSetOverride = 4;
  WC3Params unequal = At(PlainWC3(512), 720, 360);  // unequalDpi 0: no resolution code
  const Case cases[] = {
      {"a block that fails validation", badMedia, kStatusBadArgument},
      {"model code 1: no print-mode row", PlainWC3(1), kStatusBadArgument},
      {"a variant-1 code of another class: no row", PlainWC3(513), kStatusBadArgument},
      {"black only with adjustment: no row", blackAdjusted, kStatusBadArgument},
      {"class 2304 with ink set 4: no own resource", WithInkSetCode(PlainWC3(2595, 38), 2), kStatusNoMemory},
      {"class 2304, ink set 4 by override", override2304, kStatusNoMemory},
      {"no rows for resolution code 0", unequal, kStatusNoLibrary},
      {"class 768 by model number, adjusted: 904 has no matrix", Adjusted(PlainWC3(2560, 4)), kStatusNoLibrary},
      {"a variant-0 context of a variant-35-only class", WithInkSetCode(PlainWC3(1280), 1), kStatusNoLibrary},
  };
  for (const Case& c : cases) {
    Built b = Build(c.block);
    EXPECT_EQ(b.status, c.status) << c.name;
    if (b.status == kStatusOk) CloseContext(b.context);
  }
  EXPECT_EQ(platform::hooks::LiveBlocks(), before);
}

TEST(InitContext, AnEntryLongerThanItsRoomFails) {
  // Every entry of one kind of resource 906 made a byte longer than the build
  // gives it room for.
  struct Case {
    uint16_t kind;
    WC3Params block;
  };
  const Case cases[] = {
      {kTableWeights, WithInkSetCode(PlainWC3(1315), 1)},
      {kTableVariant, WithInkSetCode(PlainWC3(1315), 1)},
      {kTableHueMix, WithInkSetCode(PlainWC3(1315), 1)},
      {kTableMatrix, Adjusted(WithInkSetCode(PlainWC3(1315), 1))},
      {kTableMatrixGray, Adjusted(WithInkSetCode(PlainWC3(1315), 1))},
  };
  const long before = platform::hooks::LiveBlocks();
  for (const Case& c : cases) {
    OwnedSet set = owntest::Reference();
    std::vector<uint8_t>& b = set.Resource(906);
    const size_t block = owntest::Word(b, c.kind);
    for (int e = 0; e < 3; ++e) {
      const size_t entry = block + owntest::Word(b, block + 10 * 9 + 2 * e);
      const uint16_t length = owntest::Word(b, entry);
      b.at(entry) = static_cast<uint8_t>(length + 1);
    }
    set.Install();
    EXPECT_EQ(Build(c.block).status, kStatusNoLibrary) << "kind " << c.kind;
  }
  EXPECT_EQ(platform::hooks::LiveBlocks(), before);
}

TEST(InitContext, EveryAllocationFailureReleasesEverything) {
  OwnedSet set = owntest::Reference();
  set.Install();
  const WC3Params blocks[] = {
      Adjusted(PlainWC3(0)),                            // correction and conversion caches
      Adjusted(WithInkSetCode(PlainWC3(1315), 1), 2),   // variant tables
      WithInkSetCode(At(PlainWC3(2083), 600, 600), 2),  // seven inks: engine and its scratch
      BlackOnly(PlainWC3(803)),                         // no colour tables
  };
  for (const WC3Params& p : blocks) {
    SCOPED_TRACE(p.modelCode);
    const long before = platform::hooks::LiveBlocks();
    int failures = 0;
    for (long n = 1;; ++n) {
      platform::hooks::FailAllocationAt(n);
      Built b = Build(p);
      platform::hooks::FailAllocationAt(0);
      if (b.status == kStatusOk) {
        CloseContext(b.context);
        EXPECT_EQ(platform::hooks::LiveBlocks(), before);
        break;
      }
      EXPECT_EQ(b.status, kStatusNoMemory) << "allocation " << n;
      EXPECT_EQ(platform::hooks::LiveBlocks(), before) << "allocation " << n;
      ++failures;
      ASSERT_LT(n, 100);
    }
    EXPECT_GE(failures, 2);
  }
}

TEST(InitContext, CachesAndEngineByMethod) {
  OwnedSet set = owntest::Reference();
  set.Install();
  struct Case {
    WC3Params block;
    bool correction, conversion, seven, engine;
  };
  const Case cases[] = {
      {PlainWC3(0), false, true, false, false},
      {Adjusted(PlainWC3(0)), true, true, false, false},
      {Adjusted(WithInkSetCode(PlainWC3(1315), 1)), true, true, false, false},
      // Seven inks: the adjustment is forced on, with no correction applied.
      {WithInkSetCode(At(PlainWC3(2083), 600, 600), 2), true, false, true, true},
  };
  for (const Case& c : cases) {
    Built b = Build(c.block);
    ASSERT_EQ(b.status, kStatusOk);
    WCContext* ctx = b.context;
    EXPECT_EQ(ctx->correctionCache.cache != nullptr, c.correction);
    EXPECT_EQ(ctx->conversionCache.cache != nullptr, c.conversion);
    EXPECT_EQ(ctx->sixInkCache.cache, nullptr);
    EXPECT_EQ(ctx->sevenInkCache.cache != nullptr, c.seven);
    EXPECT_EQ(ctx->hueEngine != nullptr, c.engine);
    CloseContext(ctx);
  }
}

TEST(InitContext, SevenInkContext) {
  OwnedSet set = owntest::Reference();
  set.Install();
  Built b = Build(WithInkSetCode(At(PlainWC3(2083), 600, 600), 2));
  ASSERT_EQ(b.status, kStatusOk);
  WCContext* ctx = b.context;
  EXPECT_EQ(ctx->derivedParams.conversionMethod, kConvertSevenInkLattice);
  EXPECT_EQ(ctx->derivedParams.correctionMethod, kCorrectNoneForClass);
  EXPECT_EQ(ctx->wc2ColorMode, 3);
  ASSERT_NE(ctx->hueEngine, nullptr);
  EXPECT_EQ(ctx->hueEngine->built, 1);
  // The reference lattice holds 16 (p + 1) + e in every node of plane p
  // (C, M, Y, K, extra 1, 2, 3) for its entry e; nodes are K, Y, M, C,
  // extra 3, 2, 1.
  const int e = ctx->hueEngine->nodes[0].value[0] - 64;
  EXPECT_GE(e, 0);
  const int planeOfValue[7] = {3, 2, 1, 0, 6, 5, 4};
  for (uint32_t n = 0; n < kLatticeNodes; ++n) {
    for (int v = 0; v < 7; ++v) {
      ASSERT_EQ(ctx->hueEngine->nodes[n].value[v], 16 * (planeOfValue[v] + 1) + e) << "node " << n << " value " << v;
    }
  }
  // The extra-ink output curves are loaded; the tone curves and both
  // matrices too, though no correction runs.
  for (int o = 0; o < 7; ++o) EXPECT_TRUE(IsRamp(ctx->outputCurves[o], false)) << o;
  EXPECT_TRUE(IsRamp(ctx->toneCurves[0], true));
  EXPECT_EQ(ctx->correctionMatrix[0], 64);
  EXPECT_EQ(ctx->correctionMatrixGray[3], 64);
  CloseContext(ctx);
}

TEST(InitContext, ReferenceTablesOfAnAdjustedContext) {
  OwnedSet set = owntest::Reference();
  set.Install();
  WC3Params p = Adjusted(PlainWC3(0), 2);
  Built b = Build(p);
  ASSERT_EQ(b.status, kStatusOk);
  WCContext* ctx = b.context;
  EXPECT_EQ(ctx->derivedParams.correctionMethod, kCorrectMatrixGray);
  // Tone curves: input curve 255 - i at tone curve i.
  for (int t = 0; t < 3; ++t) EXPECT_TRUE(IsRamp(ctx->toneCurves[t], true));
  // Adjusted modes get input curves 255 - i.
  for (int t = 0; t < 3; ++t) EXPECT_TRUE(IsRamp(ctx->inputCurves[t], true));
  for (int o = 0; o < 3; ++o) EXPECT_TRUE(IsRamp(ctx->outputCurves[o], false));
  for (int o = 4; o < 7; ++o) EXPECT_TRUE(IsZero(ctx->outputCurves[o], 256));
  const int8_t identity[15] = {64, 0, 0, 0, 0, 0, 64, 0, 0, 0, 0, 0, 64, 0, 0};
  const int8_t gray[15] = {64, 0, 0, 64, 0, 0, 64, 0, 64, 0, 0, 0, 64, 64, 0};
  EXPECT_EQ(std::memcmp(ctx->correctionMatrix, identity, 15), 0);
  EXPECT_EQ(std::memcmp(ctx->correctionMatrixGray, gray, 15), 0);
  EXPECT_TRUE(IsZero(ctx->hueMixWeights, 6));
  EXPECT_TRUE(IsZero(ctx->ucrCurves, sizeof ctx->ucrCurves));
  EXPECT_TRUE(IsRamp(ctx->blackGenCurve, false));
  for (int i = 0; i < 256; ++i) EXPECT_EQ(ctx->squareTable[i], (i * i) >> 8);
  // The dither descriptor of the print mode (class 0, colour, adjusted,
  // 8-bit, code 1: 8 x 8 matrices 11 and 12, mode 4).
  EXPECT_EQ(ctx->ditherDescriptor.matrix1Id, 11);
  EXPECT_EQ(ctx->ditherDescriptor.matrix2Id, 12);
  EXPECT_EQ(ctx->ditherDescriptor.matrixMode, 4);
  EXPECT_EQ(ctx->ditherDescriptor.matrixChannel, 2);
  // Identity correction: every pixel comes back as it was, through every
  // method the build can choose.
  std::mt19937 rng(1);
  for (int16_t method : {kCorrectMatrix, kCorrectMatrixGray}) {
    ctx->derivedParams.correctionMethod = method;
    std::vector<uint8_t> px(3 * 300);
    for (auto& v : px) v = static_cast<uint8_t>(rng());
    std::vector<uint8_t> out(px.size(), 0);
    CorrectRgb(px.data(), out.data(), 300, 0, 0, ctx, 0);
    EXPECT_EQ(out, px);
  }
  CloseContext(ctx);
}

TEST(InitContext, VariantTablesOfTheReferenceSet) {
  OwnedSet set = owntest::Reference();
  set.Install();
  Built b = Build(WithInkSetCode(PlainWC3(1315), 1));
  ASSERT_EQ(b.status, kStatusOk);
  WCContext* ctx = b.context;
  // Damping and chroma weights 0, both ratio curves 128 everywhere.
  EXPECT_EQ(ctx->ucrDamping, 0);
  EXPECT_TRUE(IsZero(ctx->chromaWeights, 6));
  for (int i = 0; i < 512; ++i) {
    ASSERT_EQ(ctx->blackRatioTable[i], 128) << i;
    ASSERT_EQ(ctx->ucrGainTable[i], 128) << i;
  }
  EXPECT_EQ(ctx->conversionCache.cache != nullptr, true);
  CloseContext(ctx);
  // Both choices of the flag occur among the media of the class.
  bool seen[2] = {false, false};
  for (uint16_t media : {0, 1, 2, 3, 4, 5, 6, 16, 18, 19, 21}) {
    WC3Params p = WithInkSetCode(PlainWC3(1315), 1);
    p.mediaCode = media;
    Built m = Build(p);
    ASSERT_EQ(m.status, kStatusOk) << media;
    const int16_t method = m.context->derivedParams.conversionMethod;
    EXPECT_EQ(method, m.context->variantFlag != 0 ? 4 : 3);
    seen[method == 4] = true;
    CloseContext(m.context);
  }
  EXPECT_TRUE(seen[0]);
  EXPECT_TRUE(seen[1]);
}

TEST(InitContext, BlackOnlyClassReadsNoColourTables) {
  OwnedSet set = owntest::Shipped();
  set.Install();
  for (uint16_t code : {768, 769, 803}) {
    Built b = Build(BlackOnly(PlainWC3(code)));
    if (code == 769) {  // a variant-1 code: no print-mode row
      EXPECT_EQ(b.status, kStatusBadArgument);
      continue;
    }
    ASSERT_EQ(b.status, kStatusOk) << code;
    WCContext* ctx = b.context;
    for (int o = 0; o < 3; ++o) EXPECT_TRUE(IsZero(ctx->outputCurves[o], 256));
    EXPECT_TRUE(IsZero(ctx->hueMixWeights, 6));
    EXPECT_TRUE(IsZero(ctx->ucrCurves, sizeof ctx->ucrCurves));
    EXPECT_TRUE(IsZero(ctx->blackGenCurve, 256));
    EXPECT_FALSE(IsZero(ctx->outputCurves[3], 256));
    // The stored default input curve is not used by this class.
    for (int t = 0; t < 3; ++t) EXPECT_TRUE(IsRamp(ctx->inputCurves[t], true));
    // A variant-35 code has no print mode: no dither matrix.
    if (code == 803) {
      EXPECT_TRUE(IsZero(&ctx->ditherDescriptor, sizeof ctx->ditherDescriptor));
    } else {
      EXPECT_EQ(ctx->ditherDescriptor.matrixMode, 1);
    }
    CloseContext(ctx);
  }
}

TEST(InitContext, ShippedTablesKeepWhiteWhite) {
  OwnedSet set = owntest::Shipped();
  set.Install();
  const WC3Params blocks[] = {
      Adjusted(PlainWC3(0)),
      Adjusted(PlainWC3(0), 2),
      Adjusted(At(PlainWC3(512), 720, 720)),
      Adjusted(WithInkSetCode(PlainWC3(1315), 1), 2),
      Adjusted(At(PlainWC3(1792), 600, 600)),
      Adjusted(At(PlainWC3(2816, 54), 300, 300), 2),
      Adjusted(At(PlainWC3(2560, 46), 720, 720)),
  };
  for (const WC3Params& base : blocks) {
    for (uint16_t bits : {1, 8}) {
      WC3Params p = base;
      p.outputBits = bits;
      Built b = Build(p);
      ASSERT_EQ(b.status, kStatusOk) << base.modelCode;
      WCContext* ctx = b.context;
      const int16_t method = ctx->derivedParams.correctionMethod;
      EXPECT_TRUE(method == kCorrectMatrix || method == kCorrectMatrixGray);
      // White after colours, including one that takes white's cache slot, so
      // white goes through the arithmetic (and the stage, at 1 bit).
      uint8_t px[] = {255, 255, 255, 10, 120, 240, 255, 255, 255, 47, 31, 15, 255, 255, 255};
      for (int16_t flag : {0, 1}) {
        uint8_t run[sizeof px];
        std::memcpy(run, px, sizeof px);
        CorrectBgr(run, run, 5, 0, 0, ctx, flag);
        for (int i : {0, 6, 12}) {
          EXPECT_EQ(run[i], 255) << base.modelCode << " bits " << bits << " flag " << flag;
          EXPECT_EQ(run[i + 1], 255);
          EXPECT_EQ(run[i + 2], 255);
        }
      }
      CloseContext(ctx);
    }
  }
}

}  // namespace
