/*
 * Tests building and freeing a lookup-table colour context from a print-mode parameter block.
 * MakeLutDerived copies the block into derived parameters, DeriveLutParams and ResolutionCode add
 * the version, ink, flag, balance and resolution fields, and SelectTables chooses resource ids.
 * InitLutContext then loads the table library, reads node lists, tables and curves in a fixed
 * order, builds the lookup tables, caches and hue tables, and releases the library before it
 * returns; FreeLutContext frees what the build made. The LutBuild fixture installs stamped own
 * curve resources and records the counts of live blocks and loaded libraries, and teardown
 * requires both counts to be back where they started. The later tests drive FindLibraryTableEntry,
 * ReadLibraryTable and the curve-method loaders on tables built by hand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "colour/context/curves.h"
#include "colour/context/lutcontext.h"
#include "colour/params/codes.h"
#include "colour/params/context.h"
#include "colour/tables/cache.h"
#include "colour/tables/lut3d.h"
#include "colour/tables/select.h"
#include "colour/tables/tablelib.h"
#include "colour/tests/owntable_fixture.h"
#include "colour/tests/standin_root.h"
#include "libbase/memblock.h"
#include "platform/memory.h"
#include "platform/module.h"

namespace {

using namespace colour;
using standin::Root;
namespace lt = qzgen::libtables;

// Passes a pointer through as const void*, so comparisons with nullptr deal in plain pointer
// values.
const void* P(const void* p) { return p; }

// --- print modes -----------------------------------------------------------

struct Block {
  WC4Params p{};
  // The memset also clears padding. Later checks compare the whole parameter block bytewise with
  // the copies the build keeps.
  explicit Block(int16_t model) {
    // Defaults are 360 by 360 resolution and gamma 18; each setter returns *this so a print mode
    // reads as one chain.
    std::memset(&p, 0, sizeof p);
    p.modelNumber = model;
    p.outputResolutionX = p.outputResolutionY = 360;
    p.gamma = 18;
  }
  Block& Ink(int16_t v) {
    p.inkSetCode = v;
    return *this;
  }
  Block& Mono(int16_t v) {
    p.monoMode = v;
    return *this;
  }
  Block& Halftone(int16_t v) {
    p.halftoneMode = v;
    return *this;
  }
  Block& Media(int16_t v) {
    p.mediaCode = v;
    return *this;
  }
  Block& Sub(int16_t a, int16_t b = 0) {
    p.mediaSubCode1 = a;
    p.mediaSubCode2 = b;
    return *this;
  }
  Block& Res(int16_t x, int16_t y) {
    p.outputResolutionX = x;
    p.outputResolutionY = y;
    return *this;
  }
  Block& Adjust(int16_t v) {
    p.colourAdjust = v;
    return *this;
  }
  Block& Matching(int16_t v) {
    p.matchingMode = v;
    return *this;
  }
  Block& Gamma(int16_t v) {
    p.gamma = v;
    return *this;
  }
  Block& InputCurve(int16_t v) {
    p.inputCurve = v;
    return *this;
  }
  Block& Balance(int16_t c, int16_t m, int16_t y, int16_t k) {
    p.balance[0] = c;
    p.balance[1] = m;
    p.balance[2] = y;
    p.balance[3] = k;
    return *this;
  }
  Block& Brightness(int16_t v) {
    p.brightness = v;
    return *this;
  }
  Block& Rgb() {
    p.rgbOutput = 1;
    return *this;
  }
};

// The version of a model number used below.
int16_t VersionOf(int16_t model) { return TableVersionOf(model); }

// --- own curve resources ---------------------------------------------------

// Distinct bytes for every curve of 921 and 922, so a read of the wrong
// resource, kind or entry shows.
uint8_t Stamp(uint16_t id, uint16_t kind, int entry, int i) {
  // Each curve byte differs by resource (plus 13 for 921), by kind (plus 101 for 102), by entry
  // (steps of 37) and by position. For example, entry 1 of kind 100 in 922 starts with byte 37.
  return static_cast<uint8_t>(i + 37 * entry + (kind == 102 ? 101 : 0) + (id == 921 ? 13 : 0));
}

// Kind 100 has four slots after a 24-byte header, and kind 102 has five after a 30-byte header.
// Each slot is an offset from the block to an entry whose length word must be 256 before the 256
// curve bytes are overwritten.
void StampCurves(owntest::OwnedSet& set) {
  for (uint16_t id : {921, 922}) {
    std::vector<uint8_t>& b = set.Resource(id);
    for (uint16_t kind : {100, 102}) {
      const size_t block = owntest::Word(b, kind);
      const size_t header = kind == 100 ? 24 : 30;
      for (int e = 0; e < (kind == 100 ? 4 : 5); ++e) {
        const size_t entry = block + owntest::Word(b, block + header + 2 * e);
        ASSERT_EQ(owntest::Word(b, entry), 256);
        for (int i = 0; i < 256; ++i) b.at(entry + 2 + i) = Stamp(id, kind, e, i);
      }
    }
  }
}

// The curve a plain reading of the resource gives: kind 100 by its key,
// kind 102 by its key or (key < 0) the fifth, default row.
std::vector<uint8_t> OwnCurve(const std::vector<uint8_t>& b, uint16_t kind, int key) {
  // Rows are 6 bytes long, with the key at +2 and the slot number at +4. The default row of kind
  // 102 is the fifth, so its slot lies at 6 * 4 + 4 = 28.
  const size_t block = owntest::Word(b, kind);
  const size_t header = kind == 100 ? 24 : 30;
  if (kind == 102 && key < 0) return owntest::EntryBytes(b, kind, header, owntest::Word(b, block + 28));
  for (int r = 0; r < 4; ++r) {
    if (owntest::Word(b, block + 6 * r + 2) == key) {
      return owntest::EntryBytes(b, kind, header, owntest::Word(b, block + 6 * r + 4));
    }
  }
  // A key with no row records a failure and returns an empty curve, which then also fails the
  // comparison that uses it.
  ADD_FAILURE() << "no row for key " << key;
  return {};
}

std::vector<uint8_t> Curve(const uint8_t* c) { return {c, c + 256}; }
std::vector<uint8_t> Ramp(bool down = false) {
  std::vector<uint8_t> r(256);
  for (int i = 0; i < 256; ++i) r[i] = static_cast<uint8_t>(down ? 255 - i : i);
  return r;
}
// The content expected in any curve slot the build does not load.
const std::vector<uint8_t> kZero(256, 0);

// --- fixture ---------------------------------------------------------------

class LutBuild : public Root {
 protected:
  void SetUp() override {
    Root::SetUp();
    // The own resources are installed before the baseline counts are taken, so the counts the
    // teardown compares leave them out.
    own_ = std::make_unique<owntest::OwnedSet>(owntest::Reference());
    StampCurves(*own_);
    own_->Install();
    live_ = platform::hooks::LiveBlocks();
    loaded_ = platform::hooks::LoadedLibraries();
  }
  void TearDown() override {
    // Clears any pending allocation failure first, so that neither the checks nor the base
    // teardown are hit by a forced failure.
    platform::hooks::FailAllocationAt(0);
    EXPECT_EQ(platform::hooks::LiveBlocks(), live_);
    EXPECT_EQ(platform::hooks::LoadedLibraries(), loaded_);
    own_.reset();
    Root::TearDown();
  }
  // Opens each table version at most once and keeps the handle in handles_, indexed by version, so
  // that the load log of one library gathers across the calls in a test.
  void* Use(int16_t version, const char* variant = "_ref") {
    void*& h = handles_[version];
    if (h == nullptr) h = Open(Install(version, variant));
    return h;
  }
  // Builds; the handle variable starts as garbage to show it is written.
  int16_t Build(const Block& b, WCContext** context, WC4DerivedParams* d) {
    *d = MakeLutDerived(b.p);
    *context = reinterpret_cast<WCContext*>(0x10);
    // InitLutContext receives the same derived block the caller then inspects, so its fields show
    // the selection and methods the build used.
    return InitLutContext(context, d);
  }
  // After a failed build: nothing allocated, nothing loaded, nothing open.
  void ExpectNothingLeft(WCContext* context, void* h, const std::string& what) {
    EXPECT_EQ(P(context), nullptr) << what;
    EXPECT_EQ(platform::hooks::LiveBlocks(), live_) << what;
    EXPECT_EQ(platform::hooks::LoadedLibraries(), loaded_) << what;
    // A null handle means no library was opened for this check, so there is no handle count to
    // compare.
    if (h != nullptr) {
      EXPECT_EQ(OpenHandles(h), 0) << what;
    }
  }
  const std::vector<uint8_t>& Own(uint16_t id) { return own_->Resource(id); }

  std::unique_ptr<owntest::OwnedSet> own_;
  // Seven slots, one for each version number from 0 to 6 that Use is given.
  void* handles_[7] = {};
  long live_ = 0;
  long loaded_ = 0;
};

// The loads a build asks of the library, in order: the correction node
// list and table (twice: nodes, then data) when adjustment is on, the output
// curves, then the conversion node list and table unless black only.
std::vector<uint16_t> ExpectedLog(const WC4DerivedParams& d) {
  std::vector<uint16_t> log;
  if (d.adjustment == 1) {
    // A node-list id of -1 means no separate node-list resource, so nothing is loaded for it.
    if (d.correctionNodeListId != -1) log.push_back(static_cast<uint16_t>(d.correctionNodeListId));
    log.push_back(static_cast<uint16_t>(d.correctionTableId));
    log.push_back(static_cast<uint16_t>(d.correctionTableId));
  }
  log.push_back(static_cast<uint16_t>(d.outputCurveId));
  if (d.outputKind != kOutputBlack) {
    if (d.conversionNodeListId != -1) log.push_back(static_cast<uint16_t>(d.conversionNodeListId));
    log.push_back(static_cast<uint16_t>(d.conversionTableId));
    log.push_back(static_cast<uint16_t>(d.conversionTableId));
  }
  return log;
}

// The lookup table reproduces the reference functions of the stand-ins.
void ExpectReferenceLut(const libbase::MemBlock& block, int d, bool correction) {
  // Samples the cube at steps of 51, 17 and 15. Each step divides 255, so every axis includes both
  // 0 and 255, giving 6 * 16 * 18 = 1728 points.
  const auto* lut = static_cast<const Lut3d*>(block.pointer);
  ASSERT_NE(lut, nullptr);
  ASSERT_EQ(+lut->fillMark, kLut3dFillMark);
  ASSERT_EQ(+lut->channels, d);
  std::vector<uint8_t> out(d);
  for (int g0 = 0; g0 < 256; g0 += 51)
    for (int g1 = 0; g1 < 256; g1 += 17)
      for (int g2 = 0; g2 < 256; g2 += 15) {
        InterpolateLut3d(lut, static_cast<uint8_t>(g0), static_cast<uint8_t>(g1), static_cast<uint8_t>(g2), d,
                         out.data());
        for (int j = 0; j < d; ++j) {
          ASSERT_EQ(out[j], lt::ReferenceValue(j, static_cast<uint8_t>(g0), static_cast<uint8_t>(g1),
                                               static_cast<uint8_t>(g2), correction));
        }
      }
}

// --- derivation ------------------------------------------------------------

TEST(LutDerive, ResolutionCodes) {
  struct Case {
    int16_t x, y, code;
  };
  // Only the listed pairs give a nonzero code. Swapped or unequal pairs such as 360 by 720 and 600
  // by 1200 fall back to 0, and so do zero resolutions.
  const Case cases[] = {{180, 180, 0},  {360, 360, 1},   {720, 360, 2}, {720, 720, 3}, {1440, 720, 4}, {300, 300, 10},
                        {600, 600, 11}, {1200, 600, 12}, {600, 300, 0}, {360, 720, 0}, {600, 1200, 0}, {0, 0, 0}};
  for (const Case& c : cases) {
    WC4DerivedParams d = MakeLutDerived(Block(59).Res(c.x, c.y).p);
    ResolutionCode(&d);
    EXPECT_EQ(d.tableResolutionCode, c.code) << c.x << "x" << c.y;
  }
}

TEST(LutDerive, FieldsFromTheBlock) {
  Block b(73);
  b.p.inkSetCode = 0x1234;   // ink set 4
  b.p.modeFlags = 0x00FF;    // flag 128
  b.p.qualityCode = 0x0057;  // quality 7
  b.p.modeKey = 15;
  b.Halftone(256).Mono(3).Media(18).Adjust(1).Matching(2).Gamma(22).InputCurve(5).Brightness(-7);
  b.Res(1200, 600);
  WC4DerivedParams d = MakeLutDerived(b.p);
  // Model 73 gives table version 5. DeriveLutParams returns false only for a model without a
  // version, as model 84 shows below.
  ASSERT_TRUE(DeriveLutParams(&d));
  EXPECT_EQ(d.tableVersion, 5);
  EXPECT_EQ(d.inkSet, 4);
  EXPECT_EQ(d.flagBit, 128);
  EXPECT_EQ(d.qualityCode, 7);
  EXPECT_EQ(d.modeKey, 15);
  EXPECT_EQ(d.halftoneMode, 256);
  EXPECT_EQ(d.monoMode, 3);
  EXPECT_EQ(d.mediaCode, 18);
  EXPECT_EQ(d.adjustment, 1);
  EXPECT_EQ(d.matchingMode, 2);
  EXPECT_EQ(d.gammaKey, 22);
  EXPECT_EQ(d.inputCurveKey, 5);
  EXPECT_EQ(d.brightness, -7);
  EXPECT_EQ(d.tableResolutionCode, 12);
  b.p.modeFlags = 0x7F;
  d = MakeLutDerived(b.p);
  DeriveLutParams(&d);
  // With 0x7F no bit 0x80 is set and the flag is 0, whereas 0xFF gave 128.
  EXPECT_EQ(d.flagBit, 0);
  // The copy of the block is untouched; a number without version says so.
  EXPECT_EQ(std::memcmp(&d.params, &b.p, sizeof b.p), 0);
  d = MakeLutDerived(Block(84).p);
  // Model 84 has no table version, so derivation refuses it.
  EXPECT_FALSE(DeriveLutParams(&d));
}

TEST(LutDerive, Balances) {
  struct Case {
    int16_t model, mono, adjust;
    std::vector<int16_t> want;
  };
  const Case cases[] = {
      {59, 0, 1, {10, -20, 30, -40}}, {59, 0, 2, {10, -20, 30, -40}}, {59, 1, 1, {0, 0, 0, 0}},
      {59, 3, 1, {0, 0, 0, 0}},       {59, 0, 0, {0, 0, 0, 0}},       {68, 0, 1, {10, -20, 30, 0}},
      {90, 0, 1, {10, -20, 30, 0}},   {73, 0, 1, {10, -20, 30, -40}},
  };
  for (const Case& c : cases) {
    WC4DerivedParams d = MakeLutDerived(
        Block(c.model).Mono(c.mono).Adjust(c.adjust).Balance(10, -20, 30, -40).Brightness(9).p);
    DeriveLutParams(&d);
    EXPECT_EQ(std::vector<int16_t>(d.balances, d.balances + 4), c.want) << c.model << " " << c.mono;
    EXPECT_EQ(d.brightness, 9);
  }
}

TEST(LutDerive, HueTablesComposeBalanceOnBrightness) {
  WC4DerivedParams d = MakeLutDerived(Block(59).p);
  d.brightness = 0;
  d.balances[0] = 50;
  d.balances[1] = -50;
  uint8_t t[4][256];
  // The 0xA5 fill shows that every byte of the four tables is written.
  std::memset(t, 0xA5, sizeof t);
  EXPECT_EQ(BuildHueTables(t, &d), 0);
  for (int i = 0; i < 256; ++i) {
    // Balance 50: (255 * i) / 128 clamped; -50: ((127 * -127 + 32640) * i) / 32640.
    EXPECT_EQ(t[0][i], std::min(255, 255 * i / 128)) << i;
    EXPECT_EQ(t[1][i], (16511 * i) / 32640) << i;
    EXPECT_EQ(t[2][i], i);
    EXPECT_EQ(t[3][i], i);
  }
  d.brightness = 30;
  d.balances[2] = -20;
  BuildHueTables(t, &d);
  uint8_t base[256], level[256];
  MakeToneCurve(base, 30);
  for (int k = 0; k < 4; ++k) {
    MakeLevelCurve(level, d.balances[k]);
    // With a nonzero brightness each table is its level curve applied after the tone curve:
    // level[base[i]].
    for (int i = 0; i < 256; ++i) EXPECT_EQ(t[k][i], level[base[i]]) << k << " " << i;
  }
}

// --- refusals --------------------------------------------------------------

TEST_F(LutBuild, NullArguments) {
  WC4DerivedParams d = MakeLutDerived(Block(59).p);
  // A null context pointer or a null derived block is refused before any other work.
  EXPECT_EQ(InitLutContext(nullptr, &d), kStatusBadArgument);
  WCContext* c = reinterpret_cast<WCContext*>(0x10);
  EXPECT_EQ(InitLutContext(&c, nullptr), kStatusBadArgument);
}

TEST_F(LutBuild, NumbersWithoutTablesAreRefusedBeforeAnythingLoads) {
  // Every library is opened first, so their empty logs prove that the refusal came before any
  // resource load.
  for (int16_t v : {0, 2, 3, 4, 5, 6}) Use(v);
  for (int16_t model : {28, 83, 84, 91, 0, 100, 61, 62}) {
    const long calls = platform::hooks::AllocationCalls();
    WCContext* c;
    WC4DerivedParams d;
    EXPECT_EQ(Build(Block(model), &c, &d), kStatusBadArgument) << model;
    ExpectNothingLeft(c, nullptr, std::to_string(model));
    // No allocation calls were made either, so refusals of model numbers cost nothing.
    EXPECT_EQ(platform::hooks::AllocationCalls(), calls) << model;
    for (int16_t v : {0, 2, 3, 4, 5, 6}) EXPECT_TRUE(Log(handles_[v]).empty()) << model;
  }
}

// --- builds ----------------------------------------------------------------

struct BuildCase {
  Block block;
  // The output kind the selector should choose for the block. Kind 3 builds a 4-channel conversion
  // table and kind 1 builds none; kinds 6 and 7 add the fifth to seventh output curves.
  int16_t kind;
};

// At least one print mode per table version and per output kind.
std::vector<BuildCase> Matrix() {
  return {
      {Block(59).Ink(4).Media(5), 6},
      {Block(60).Ink(1).Media(3), 4},
      {Block(70).Ink(1).Halftone(256).Media(1).Sub(23, 24), 3},
      {Block(77).Ink(1).Mono(1).Media(0), 1},
      {Block(64).Ink(4).Res(600, 600).Media(3).Halftone(1), 7},
      {Block(65).Ink(1).Media(1).Res(300, 300), 4},
      {Block(64).Ink(1).Halftone(256).Res(1200, 600).Media(4), 3},
      {Block(64).Ink(4).Rgb().Res(600, 600).Media(3).Halftone(1), 3},
      {Block(64).Ink(1).Mono(1), 1},
      {Block(66).Ink(2).Media(3), 4},
      {Block(87).Ink(1).Halftone(256).Res(720, 720).Media(16), 3},
      {Block(79).Ink(1).Mono(1).Media(4), 1},
      {Block(68).Ink(2).Halftone(256).Media(0), 4},
      {Block(69).Ink(1).Halftone(256).Media(0), 3},
      {Block(90).Ink(1).Halftone(1).Media(6), 4},
      {Block(72).Ink(1).Mono(1), 1},
      {Block(73).Ink(4).Res(600, 600).Media(3), 6},
      {Block(74).Ink(1).Res(300, 300), 4},
      {Block(73).Ink(1).Res(300, 300).Halftone(256), 3},
      {Block(73).Ink(4).Mono(2).Res(600, 600), 1},
      {Block(75).Sub(27), 4},
      {Block(76).Media(21).Sub(26).Halftone(256), 3},
      {Block(75).Media(22).Sub(26).Mono(1), 1},
      {Block(75).Sub(27).Rgb(), 3},
  };
}

TEST_F(LutBuild, EveryVersionAndOutputKind) {
  std::set<std::pair<int16_t, int16_t>> covered;
  // Every print mode is built once with adjustment on and once with it off, and both builds must
  // succeed.
  for (int16_t adjust : {1, 0}) {
    for (BuildCase& k : Matrix()) {
      k.block.Adjust(adjust).Gamma(14).Balance(5, 0, -5, 10).Brightness(3);
      const int16_t v = VersionOf(k.block.p.modelNumber);
      void* h = Use(v);
      ClearLog(h);
      const std::string what = "model " + std::to_string(k.block.p.modelNumber) + " kind " + std::to_string(k.kind) +
                               " adjust " + std::to_string(adjust);
      WCContext* c;
      WC4DerivedParams d;
      ASSERT_EQ(Build(k.block, &c, &d), 0) << what;
      ASSERT_NE(P(c), nullptr);
      covered.insert({v, k.kind});
      // By the time the build returns, the library is released and its handles closed, and the
      // derived block no longer refers to a module.
      EXPECT_EQ(platform::hooks::LoadedLibraries(), loaded_) << what << ": library released";
      EXPECT_EQ(OpenHandles(h), 0) << what;
      EXPECT_EQ(d.library.module, nullptr);

      // The selection the build made is that of the selector.
      WC4DerivedParams s = MakeLutDerived(k.block.p);
      DerivedParams m{};
      // A separate derivation and selection on a fresh copy must name the same table ids and
      // output kind as the build used.
      DeriveLutParams(&s);
      ASSERT_TRUE(SelectTables(&s, &m));
      EXPECT_EQ(d.outputKind, k.kind) << what;
      EXPECT_EQ(s.outputKind, k.kind) << what;
      EXPECT_EQ(d.correctionTableId, s.correctionTableId);
      EXPECT_EQ(d.conversionTableId, s.conversionTableId);
      EXPECT_EQ(d.outputCurveId, s.outputCurveId);
      EXPECT_EQ(Log(h), ExpectedLog(d)) << what;

      // Settings.
      EXPECT_EQ(c->outputKind, k.kind);
      EXPECT_EQ(c->derivedParams.correctionMethod, kCorrectLut);
      EXPECT_EQ(c->derivedParams.conversionMethod, kConvertLut);
      EXPECT_EQ(c->derivedParams.xrgbFastPath, k.block.p.rgbOutput);
      EXPECT_EQ(d.correctionMethod, kCorrectLut);
      EXPECT_EQ(d.conversionMethod, kConvertLut);
      EXPECT_EQ(c->wc2ColorMode, 0);
      EXPECT_EQ(std::memcmp(&c->wc4Params, &k.block.p, sizeof k.block.p), 0);
      // The context's copy of the derived block must match up to and including
      // correctionNodeListId; fields after it are not compared.
      EXPECT_EQ(std::memcmp(&c->wc4Derived, &d, offsetof(WC4DerivedParams, correctionNodeListId) + sizeof(int16_t)), 0);
      EXPECT_EQ(c->wc4Derived.library.module, nullptr);
      for (uint16_t q : c->squareTable) ASSERT_EQ(q, 0);
      // The expected cache choice is 2 for kind 6, 4 for kind 7, 0 for kind 1 and 1 otherwise. The
      // three conversion caches below exist exactly as that choice says, and with choice 0 none of
      // them exists.
      const int16_t cacheChoice = k.kind == 6 ? 2 : k.kind == 7 ? 4 : k.kind == 1 ? 0 : 1;
      EXPECT_EQ(d.cacheChoice, cacheChoice) << what;

      // Caches.
      EXPECT_EQ(c->correctionCache.cache != nullptr, adjust == 1) << what;
      EXPECT_EQ(c->conversionCache.cache != nullptr, cacheChoice == 1) << what;
      EXPECT_EQ(c->sixInkCache.cache != nullptr, cacheChoice == 2) << what;
      EXPECT_EQ(c->sevenInkCache.cache != nullptr, cacheChoice == 4) << what;
      if (c->conversionCache.cache != nullptr) {
        EXPECT_EQ(c->conversionCache.cache->count, 4096);
      }

      // Lookup tables.
      if (adjust == 1) {
        ExpectReferenceLut(c->correctionLut, 3, true);
      } else {
        EXPECT_EQ(P(c->correctionLut.pointer), nullptr);
      }
      if (k.kind == kOutputBlack) {
        EXPECT_EQ(P(c->conversionLut.pointer), nullptr) << what;
      } else {
        // Kind 3 builds a conversion table of 4 channels; every other kind that builds one has as
        // many channels as its number.
        ExpectReferenceLut(c->conversionLut, k.kind == 3 ? 4 : k.kind, false);
      }

      // Curves: the reference output curves are ramps.
      for (int ink = 0; ink < 4; ++ink) EXPECT_EQ(Curve(c->outputCurves[ink]), Ramp()) << ink;
      EXPECT_EQ(Curve(c->outputCurves[4]), k.kind >= 6 ? Ramp() : kZero) << what;
      EXPECT_EQ(Curve(c->outputCurves[5]), k.kind >= 6 ? Ramp() : kZero) << what;
      EXPECT_EQ(Curve(c->outputCurves[6]), k.kind == 7 ? Ramp() : kZero) << what;
      // With adjustment on, the input curves are a descending ramp and the tone curves are the
      // kind-100 row of 922 for gamma 14. With it off, the input curves are 922's default kind-102
      // row and the tone curves stay zero.
      const std::vector<uint8_t> input = adjust != 0 ? Ramp(true) : OwnCurve(Own(922), 102, -1);
      const std::vector<uint8_t> tone = adjust == 1 ? OwnCurve(Own(922), 100, 14) : kZero;
      for (int ch = 0; ch < 3; ++ch) {
        EXPECT_EQ(Curve(c->inputCurves[ch]), input) << what;
        EXPECT_EQ(Curve(c->toneCurves[ch]), tone) << what;
      }
      uint8_t hue[4][256];
      BuildHueTables(hue, &d);
      EXPECT_EQ(std::memcmp(hue, c->hueTables, sizeof hue), 0);
      // Balances survive only when adjustment is on and the mode is not mono.
      const bool balanced = adjust != 0 && k.block.p.monoMode == 0;
      EXPECT_EQ(d.balances[0], balanced ? 5 : 0) << what;

      FreeLutContext(c);
      EXPECT_EQ(platform::hooks::LiveBlocks(), live_) << what;
    }
  }
  for (int16_t v : {0, 2, 3, 4, 5, 6}) {
    // Each version must be covered with a colour kind (4, 6 or 7), with black only (1) and with
    // kind 3.
    EXPECT_TRUE(covered.count({v, 4}) || covered.count({v, 6}) || covered.count({v, 7})) << v;
    EXPECT_TRUE(covered.count({v, 1})) << v;
    EXPECT_TRUE(covered.count({v, 3})) << v;
  }
  EXPECT_TRUE(covered.count({0, 6}) && covered.count({5, 6}) && covered.count({2, 7}));
}

// Load logs worked by hand for print modes that match no table row (media 5)
// or a row fixed in advance.
TEST_F(LutBuild, LoadOrderByHand) {
  struct Case {
    Block block;
    std::vector<uint16_t> log;
  };
  std::vector<Case> cases = {
      {Block(59).Ink(4).Media(5), {5149, 5035, 5035}},
      {Block(59).Ink(1).Media(5).Adjust(1), {5000, 5000, 5148, 5046, 5046}},
      {Block(64).Ink(4).Media(5).Halftone(1).Adjust(1), {5200, 5200, 5205, 5203, 5203}},
      {Block(64).Ink(1).Media(1).Adjust(1), {5260, 5260, 5204, 5261, 5261}},
      {Block(66).Ink(1).Halftone(256).Media(5), {5399, 5363, 5363}},
      {Block(68).Ink(2).Media(5).Adjust(1), {5429, 5400, 5400, 5449, 5429, 5417, 5417}},
      {Block(68).Ink(1).Halftone(256).Media(0), {5449, 5431, 5421, 5421}},
      {Block(73).Ink(1).Mono(1).Media(5).Adjust(1), {5500, 5500, 5598}},
      {Block(73).Ink(1).Halftone(256).Res(300, 300).Adjust(1), {5551, 5551, 5598, 5510, 5510}},
      {Block(75).Sub(27).Adjust(1).Matching(2), {5642, 5642, 5699, 5684, 5684}},
      {Block(75).Media(5), {5699, 5660, 5660}},
  };
  for (const Case& k : cases) {
    void* h = Use(VersionOf(k.block.p.modelNumber));
    ClearLog(h);
    WCContext* c;
    WC4DerivedParams d;
    ASSERT_EQ(Build(k.block, &c, &d), 0) << k.block.p.modelNumber;
    // The resource ids are listed in the order of the library's load log, from the selection
    // worked out by hand for this print mode.
    EXPECT_EQ(Log(h), k.log) << k.block.p.modelNumber;
    FreeLutContext(c);
  }
}

// The shipped libraries: output curves differ per ink, so K from the first
// curve and the extra inks from the curves after C, M, Y show.
TEST_F(LutBuild, OutputCurvesFromTheCurveResource) {
  struct Case {
    Block block;
    int16_t curves;
  };
  std::vector<Case> cases = {{Block(59).Ink(4).Media(5), 5149},
                             {Block(64).Ink(4).Media(5).Halftone(1), 5205},
                             {Block(64).Ink(1).Media(5).Halftone(1), 5204},
                             {Block(73).Ink(4).Media(5), 5599},
                             {Block(66).Ink(1).Halftone(256).Media(5), 5399}};
  std::map<int16_t, void*> opened;
  for (Case& k : cases) {
    const int16_t v = VersionOf(k.block.p.modelNumber);
    // The shipped variant of each version, opened once and kept in the map for later cases.
    if (opened[v] == nullptr) opened[v] = Open(Install(v, ""));
    void* h = opened[v];
    using LoadFn = void* (*)(uint32_t, uint32_t);
    using LockFn = const uint8_t* (*)(void*);
    using UnlockFn = int32_t (*)(void*);
    const std::string suffix = standin::Manifest(v).suffix;
    // The library's exports are looked up by name with the version's suffix, so the test reads the
    // curve resource independently of the build.
    auto load = reinterpret_cast<LoadFn>(dlsym(h, ("LoadResource" + suffix).c_str()));
    auto lock = reinterpret_cast<LockFn>(dlsym(h, ("LockResource" + suffix).c_str()));
    auto unlock = reinterpret_cast<UnlockFn>(dlsym(h, ("UnlockFreeResource" + suffix).c_str()));
    void* r = load(static_cast<uint32_t>(k.curves), 0);
    ASSERT_NE(r, nullptr);
    const uint8_t* bytes = lock(r);
    WCContext* c;
    WC4DerivedParams d;
    ASSERT_EQ(Build(k.block, &c, &d), 0) << k.curves;
    const int16_t kind = d.outputKind;
    EXPECT_EQ(Curve(c->outputCurves[0]), Curve(bytes));
    EXPECT_EQ(Curve(c->outputCurves[1]), Curve(bytes + 256));
    EXPECT_EQ(Curve(c->outputCurves[2]), Curve(bytes + 512));
    // The K slot takes the first curve of the resource, the same bytes as slot 0.
    EXPECT_EQ(Curve(c->outputCurves[3]), Curve(bytes));
    EXPECT_NE(Curve(c->outputCurves[1]), Curve(c->outputCurves[0]));
    // The fifth and sixth curves come after C, M and Y only when the kind is above 4, and the
    // seventh only when it is above 6; other slots stay zero.
    EXPECT_EQ(Curve(c->outputCurves[4]), kind > 4 ? Curve(bytes + 768) : kZero) << kind;
    EXPECT_EQ(Curve(c->outputCurves[5]), kind > 4 ? Curve(bytes + 1024) : kZero) << kind;
    EXPECT_EQ(Curve(c->outputCurves[6]), kind > 6 ? Curve(bytes + 1280) : kZero) << kind;
    unlock(r);
    FreeLutContext(c);
    // The test's own lock has been released and the build released its handles, so none remain
    // open.
    EXPECT_EQ(OpenHandles(h), 0);
  }
}

TEST_F(LutBuild, ToneCurvesByGammaAndInputCurves) {
  Use(3);
  for (int16_t gamma : {10, 14, 18, 22}) {
    WCContext* c;
    WC4DerivedParams d;
    ASSERT_EQ(Build(Block(66).Ink(2).Adjust(1).Gamma(gamma), &c, &d), 0) << gamma;
    for (int ch = 0; ch < 3; ++ch) {
      // The tone curves follow the gamma key through kind-100 rows of 922, and the input curves
      // are the descending ramp while adjustment is on.
      EXPECT_EQ(Curve(c->toneCurves[ch]), OwnCurve(Own(922), 100, gamma)) << gamma;
      EXPECT_EQ(Curve(c->inputCurves[ch]), Ramp(true));
    }
    FreeLutContext(c);
  }
  // Adjustment off: the input curves are the default kind-102 curve of 922
  // whatever the input-curve key.
  for (int16_t key : {0, 5, 7}) {
    WCContext* c;
    WC4DerivedParams d;
    ASSERT_EQ(Build(Block(66).Ink(2).InputCurve(key), &c, &d), 0);
    EXPECT_EQ(Curve(c->inputCurves[0]), OwnCurve(Own(922), 102, -1));
    // The default curves of 922 and 921 differ by their stamp, so this shows which of the two
    // resources was read.
    EXPECT_NE(Curve(c->inputCurves[0]), OwnCurve(Own(921), 102, -1));
    EXPECT_EQ(Curve(c->toneCurves[0]), kZero);
    FreeLutContext(c);
  }
}

// --- failures --------------------------------------------------------------

TEST_F(LutBuild, EveryAllocationFailureLeavesNothing) {
  std::vector<Block> modes = {Block(64).Ink(4).Res(600, 600).Media(3).Halftone(1).Adjust(1),
                              Block(59).Ink(4).Media(5).Adjust(1),
                              Block(68).Ink(2).Media(3).Adjust(1),
                              Block(66).Ink(1).Halftone(256).Adjust(1),
                              Block(73).Ink(1).Mono(1).Adjust(1),
                              Block(75).Sub(27)};
  for (const Block& b : modes) {
    void* h = Use(VersionOf(b.p.modelNumber));
    WCContext* c;
    WC4DerivedParams d;
    const long before = platform::hooks::AllocationCalls();
    ASSERT_EQ(Build(b, &c, &d), 0);
    // The number of allocations one successful build makes. Each of them is then forced to fail in
    // turn, from the first to the last.
    const long calls = platform::hooks::AllocationCalls() - before;
    FreeLutContext(c);
    EXPECT_GE(calls, 3) << b.p.modelNumber;
    for (long n = 1; n <= calls; ++n) {
      platform::hooks::FailAllocationAt(n);
      const int16_t s = Build(b, &c, &d);
      platform::hooks::FailAllocationAt(0);
      const std::string what = "model " + std::to_string(b.p.modelNumber) + " allocation " + std::to_string(n);
      // Every forced failure must come back as no-memory, with the context null and nothing
      // allocated, loaded or open.
      EXPECT_EQ(s, kStatusNoMemory) << what;
      ExpectNothingLeft(c, h, what);
      EXPECT_EQ(d.library.module, nullptr) << what;
    }
  }
}

TEST_F(LutBuild, EveryMissingResourceLeavesNothing) {
  for (BuildCase& k : Matrix()) {
    k.block.Adjust(1);
    void* h = Use(VersionOf(k.block.p.modelNumber));
    ClearLog(h);
    WCContext* c;
    WC4DerivedParams d;
    ASSERT_EQ(Build(k.block, &c, &d), 0);
    FreeLutContext(c);
    const std::vector<uint16_t> log = Log(h);
    // Each distinct id the build loaded is made missing once through the environment variable, and
    // every such build must fail cleanly.
    for (uint16_t id : std::set<uint16_t>(log.begin(), log.end())) {
      setenv("QZ_TINTRES_MISSING", std::to_string(id).c_str(), 1);
      const int16_t s = Build(k.block, &c, &d);
      unsetenv("QZ_TINTRES_MISSING");
      const std::string what = "model " + std::to_string(k.block.p.modelNumber) + " without " + std::to_string(id);
      EXPECT_EQ(s, kStatusNoMemory) << what;
      ExpectNothingLeft(c, h, what);
    }
  }
}

TEST_F(LutBuild, MissingOwnCurveResource) {
  Use(3);
  for (int16_t adjust : {0, 1}) {
    // Without 922 the tone curve (adjusted) or the input curve cannot be had.
    owntest::OwnedSet set = owntest::Reference();
    for (size_t i = 0; i < set.ids.size(); ++i) {
      // Renaming 922 to 999 leaves the set without 922, which the build needs with adjustment on
      // and with it off.
      if (set.ids[i] == 922) set.ids[i] = 999;
    }
    set.Install();
    WCContext* c;
    WC4DerivedParams d;
    EXPECT_EQ(Build(Block(66).Ink(2).Adjust(adjust), &c, &d), kStatusNoMemory) << adjust;
    ExpectNothingLeft(c, handles_[3], "no 922");
  }
  // Puts back the stamped set from SetUp for the rest of the test and its teardown.
  own_->Install();
}

TEST_F(LutBuild, LibraryOrExportMissing) {
  WCContext* c;
  WC4DerivedParams d;
  const long calls = platform::hooks::AllocationCalls();
  // With no library installed for version 5 the build fails with the no-library status.
  EXPECT_EQ(Build(Block(73).Ink(1), &c, &d), kStatusNoLibrary);
  ExpectNothingLeft(c, nullptr, "no library");
  for (const char* missing : {"_noLoad", "_noLock", "_noUnlockFree"}) {
    Install(5, missing);
    EXPECT_EQ(Build(Block(73).Ink(1), &c, &d), kStatusNoLibrary) << missing;
    ExpectNothingLeft(c, nullptr, missing);
  }
  // None of the library failures above made an allocation.
  EXPECT_EQ(platform::hooks::AllocationCalls(), calls);
  // The size export is optional.
  Install(5, "_noSizeof");
  // A library without the size export still builds, and its conversion table matches the
  // reference.
  ASSERT_EQ(Build(Block(73).Ink(4).Res(600, 600).Media(3).Adjust(1), &c, &d), 0);
  ExpectReferenceLut(c->conversionLut, 6, false);
  FreeLutContext(c);
}

TEST_F(LutBuild, GammaWithoutARowFails) {
  void* h = Use(4);
  for (int16_t gamma : {0, 12, 20}) {
    WCContext* c;
    WC4DerivedParams d;
    // Gamma keys with no kind-100 row fail with the no-library status, after which nothing is left
    // allocated, loaded or open.
    EXPECT_EQ(Build(Block(68).Ink(2).Adjust(1).Gamma(gamma), &c, &d), kStatusNoLibrary) << gamma;
    ExpectNothingLeft(c, h, "gamma " + std::to_string(gamma));
  }
}

TEST(LutClose, NullAndEmptyContexts) {
  const long live = platform::hooks::LiveBlocks();
  // A null context is accepted without effect, and so is a context that owns no tables or caches,
  // which is freed itself.
  FreeLutContext(nullptr);
  auto* c = static_cast<WCContext*>(libbase::AllocObject(sizeof(WCContext)));
  ASSERT_NE(c, nullptr);
  FreeLutContext(c);
  EXPECT_EQ(platform::hooks::LiveBlocks(), live);
}

// --- the library-table reader ---------------------------------------------

// A table resource in the layout of the library tables: a 256-byte
// directory; kinds 100 and 102 as in the own resources; other kinds with
// `rows` rows of (kind, halftone, media, resolution, entry).
struct KindSpec {
  uint16_t kind;
  // For kinds 100 and 102 each row is (key, entry); for other kinds each row is (halftone, media,
  // resolution, entry), preceded in the table by the kind word.
  std::vector<std::vector<uint16_t>> rows;  // 100/102: (key, entry); others: (ht, media, res, entry)
  std::vector<std::vector<uint8_t>> entries;
  uint16_t firstWord = 0;  // 0: the kind
};

std::vector<uint8_t> MakeTable(const std::vector<KindSpec>& kinds) {
  // The 256-byte directory holds, at byte offset kind, the little-endian offset of that kind's
  // block.
  std::vector<uint8_t> b(256, 0);
  auto put = [&](size_t at, uint16_t v) {
    if (b.size() < at + 2) b.resize(at + 2, 0);
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  for (const KindSpec& k : kinds) {
    // Each block starts on a 256-byte boundary; the first goes at 256, just after the directory.
    b.resize((b.size() + 255) / 256 * 256, 0);
    const size_t block = b.size();
    put(k.kind, static_cast<uint16_t>(block));
    const bool curves = k.kind == 100 || k.kind == 102;
    // Rows are 3 words (6 bytes) for curve kinds and 5 words (10 bytes) for the others.
    const size_t rowWords = curves ? 3 : 5;
    for (size_t r = 0; r < k.rows.size(); ++r) {
      // firstWord replaces the kind word in the first row only, so a block can carry a wrong kind
      // there.
      put(block + 2 * rowWords * r, r == 0 && k.firstWord ? k.firstWord : k.kind);
      for (size_t w = 0; w < k.rows[r].size(); ++w) put(block + 2 * rowWords * r + 2 + 2 * w, k.rows[r][w]);
    }
    // The slot offsets follow the rows directly. With 20 rows of 10 bytes they begin 200 bytes
    // into the block, which is why the keyed tests expect 200 + 2 * entry.
    const size_t offsets = block + 2 * rowWords * k.rows.size();
    size_t at = offsets + 2 * k.entries.size();
    for (size_t e = 0; e < k.entries.size(); ++e) {
      // Each slot holds its entry's offset from the block start. The entry is a length word
      // followed by that many bytes.
      put(offsets + 2 * e, static_cast<uint16_t>(at - block));
      put(at, static_cast<uint16_t>(k.entries[e].size()));
      b.resize(at + 2 + k.entries[e].size());
      std::copy(k.entries[e].begin(), k.entries[e].end(), b.begin() + static_cast<long>(at) + 2);
      at += 2 + k.entries[e].size();
    }
  }
  return b;
}

std::vector<uint8_t> Bytes(size_t n, uint8_t first, int step = 1) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + step * static_cast<int>(i));
  return v;
}

std::vector<uint8_t> Ucr(int e) {
  std::vector<uint8_t> v(1024);
  // Each entry is 1024 bytes; the loaders take the first 768 as UCR curves and the last 256 as the
  // black-generation curve. Entries differ by 50 * e per byte.
  for (int i = 0; i < 1024; ++i) v[i] = static_cast<uint8_t>(i / 4 + i % 4 + 50 * e);
  return v;
}

WC4DerivedParams Reading(int16_t ht, int16_t media, int16_t res) {
  WC4DerivedParams d{};
  d.halftoneMode = ht;
  d.mediaCode = media;
  d.tableResolutionCode = res;
  // Twenty rows, the count TwentyRows builds; tests lower it to hide the last row.
  d.directoryRows = 20;
  return d;
}

// Twenty keyed rows: row r is (256, r, 2) with entry r % 3, except rows 3
// and 10, both (0, 3, 1) with entries 2 and 0, and the last, (0, 5, 1) with
// entry 1.
std::vector<std::vector<uint16_t>> TwentyRows() {
  std::vector<std::vector<uint16_t>> rows;
  for (uint16_t r = 0; r < 20; ++r) rows.push_back({256, r, 2, static_cast<uint16_t>(r % 3)});
  rows[3] = {0, 3, 1, 2};
  rows[10] = {0, 3, 1, 0};
  rows[19] = {0, 5, 1, 1};
  return rows;
}

TEST(LibraryTableEntry, KeyedKinds) {
  const std::vector<uint8_t> t = MakeTable({{8, TwentyRows(), {Bytes(4, 1), Bytes(4, 2), Bytes(4, 3)}}});
  const std::span<const uint8_t> block(t.data() + 256, t.size() - 256);
  WC4DerivedParams d = Reading(0, 3, 1);
  // Rows 3 and 10 both match (0, 3, 1), and the first of them, row 3 with entry 2, wins: slot
  // offset 200 + 4.
  EXPECT_EQ(FindLibraryTableEntry(block, 8, &d), 200 + 2 * 2);  // the first match
  d = Reading(256, 7, 2);
  // Row 7 matches (256, 7, 2) and holds entry 7 % 3 = 1.
  EXPECT_EQ(FindLibraryTableEntry(block, 8, &d), 200 + 2 * (7 % 3));
  d = Reading(256, 7, 1);
  EXPECT_EQ(FindLibraryTableEntry(block, 8, &d), -1);
  // Only the first word is compared with the kind.
  d = Reading(0, 3, 1);
  // The blocks' rows carry kind word 8, so a search for kind 10 matches none.
  EXPECT_EQ(FindLibraryTableEntry(block, 10, &d), -1);
  // Fewer directory rows: the rows after them are not searched.
  d = Reading(0, 5, 1);
  d.directoryRows = 19;
  EXPECT_EQ(FindLibraryTableEntry(block, 8, &d), -1);
  d.directoryRows = 20;
  EXPECT_EQ(FindLibraryTableEntry(block, 8, &d), 200 + 2 * 1);
  // The slots follow the rows, wherever their count puts them.
  d = Reading(256, 18, 2);
  d.directoryRows = 19;
  // With 19 rows the slots begin at 19 * 10 = 190, and the matching row 18 holds entry 18 % 3 = 0.
  EXPECT_EQ(FindLibraryTableEntry(block, 8, &d), 190 + 2 * 0);
  d.directoryRows = 20;
  EXPECT_EQ(FindLibraryTableEntry(block, 8, &d), 200 + 2 * 0);
  // A block too short for its rows finds nothing past its end.
  d = Reading(0, 3, 1);
  // The first 40 bytes hold rows 0 to 3, so row 3 is found even though its slot lies past the end
  // of the cut span.
  EXPECT_EQ(FindLibraryTableEntry(block.first(40), 8, &d), 200 + 4);  // row 3 lies inside
  d = Reading(256, 18, 2);
  EXPECT_EQ(FindLibraryTableEntry(block.first(40), 8, &d), -1);
}

TEST(LibraryTableEntry, CurveKinds) {
  const std::vector<uint8_t> t = MakeTable({
      {100, {{10, 3}, {14, 2}, {18, 1}, {22, 0}}, {Bytes(4, 0), Bytes(4, 1), Bytes(4, 2), Bytes(4, 3)}},
      {102,
       {{0, 4}, {5, 3}, {2, 2}, {3, 1}, {0xFFFF, 0}},
       {Bytes(4, 0), Bytes(4, 1), Bytes(4, 2), Bytes(4, 3), Bytes(4, 4)}},
  });
  const size_t b100 = 256, b102 = 512;
  const std::span<const uint8_t> k100(t.data() + b100, 256), k102(t.data() + b102, t.size() - b102);
  WC4DerivedParams d{};
  for (auto [gamma, slot] : std::vector<std::pair<int16_t, int>>{{10, 3}, {14, 2}, {18, 1}, {22, 0}}) {
    d.gammaKey = gamma;
    // Four rows of 6 bytes put kind 100's slots at 24. Gamma 10 maps to slot 3, 14 to slot 2, 18
    // to slot 1 and 22 to slot 0.
    EXPECT_EQ(FindLibraryTableEntry(k100, 100, &d), 24 + 2 * slot) << gamma;
  }
  d.gammaKey = 12;
  EXPECT_EQ(FindLibraryTableEntry(k100, 100, &d), -1);
  // Adjustment off: the fifth row whatever the key; on: by the key.
  d.adjustment = 0;
  for (int16_t key : {0, 5, 9}) {
    d.inputCurveKey = key;
    // Five rows put kind 102's slots at 30. With adjustment off the fifth row's entry, slot 0, is
    // taken whatever the key.
    EXPECT_EQ(FindLibraryTableEntry(k102, 102, &d), 30 + 2 * 0) << key;
  }
  d.adjustment = 1;
  for (auto [key, slot] : std::vector<std::pair<int16_t, int>>{{0, 4}, {5, 3}, {2, 2}, {3, 1}}) {
    d.inputCurveKey = key;
    EXPECT_EQ(FindLibraryTableEntry(k102, 102, &d), 30 + 2 * slot) << key;
  }
  d.inputCurveKey = 1;
  EXPECT_EQ(FindLibraryTableEntry(k102, 102, &d), -1);
  // A block of another kind is not searched by key.
  d.gammaKey = 10;
  EXPECT_EQ(FindLibraryTableEntry(k102, 100, &d), -1);
}

// The reader on tables served as own resources (a version without a
// library reads through the own resources for every kind).
class LibraryTableRead : public ::testing::Test {
 protected:
  void SetUp() override {
    set_ = std::make_unique<owntest::OwnedSet>(owntest::Reference());
    StampCurves(*set_);
    // Resource 950 holds kinds 4 (15-byte matrices) and 6 (UCR data). 951 holds kinds 8 (black
    // curves), 10 (colour curves), 12 (6-byte weights) and 14 (15-byte matrices).
    Add(950, MakeTable({{4, TwentyRows(), {Bytes(15, 40), Bytes(15, 60), Bytes(15, 80)}},
                        {6, TwentyRows(), {Ucr(0), Ucr(1), Ucr(2)}}}));
    Add(951, MakeTable({{8, TwentyRows(), {Bytes(256, 9), Bytes(256, 0, 2), Bytes(256, 5, 5)}},
                        {10, TwentyRows(), {Bytes(768, 1), Bytes(1536, 0, 3), Bytes(1280, 7)}},
                        {12, TwentyRows(), {Bytes(6, 1), Bytes(6, 10), Bytes(6, 20)}},
                        {14, TwentyRows(), {Bytes(15, 100), Bytes(15, 110), Bytes(15, 120)}}}));
    set_->Install();
    live_ = platform::hooks::LiveBlocks();
    // Reading (0, 3, 1) matches row 3 first, so every keyed kind below yields its entry 2.
    d_ = Reading(0, 3, 1);  // rows 3 (entry 2): the first match
    // The own table version makes the reader take every kind from the own resources by id.
    d_.tableVersion = kOwnTableVersion;
    d_.correctionTableId = 950;
    d_.conversionTableId = 951;
  }
  void TearDown() override {
    platform::hooks::FailAllocationAt(0);
    EXPECT_EQ(platform::hooks::LiveBlocks(), live_);
    set_.reset();
  }
  void Add(uint16_t id, std::vector<uint8_t> bytes) {
    set_->ids.push_back(id);
    set_->bytes.push_back(std::make_unique<std::vector<uint8_t>>(std::move(bytes)));
  }
  std::unique_ptr<owntest::OwnedSet> set_;
  WC4DerivedParams d_{};
  long live_ = 0;
};

TEST_F(LibraryTableRead, LengthRulesAndGuards) {
  constexpr uint8_t kGuard = 0xA5;
  std::vector<uint8_t> buf(64, kGuard);
  uint16_t length = 0;
  // A length of 0 asks for the size only: the call succeeds, sets the length to 15 and writes no
  // byte.
  EXPECT_EQ(ReadLibraryTable(4, &d_, buf.data() + 16, &length), 0);
  EXPECT_EQ(length, 15);
  for (uint8_t v : buf) EXPECT_EQ(v, kGuard);  // a size query copies nothing
  length = 14;
  // A buffer length below the entry size is refused, with the length and every buffer byte left as
  // they were.
  EXPECT_EQ(ReadLibraryTable(4, &d_, buf.data() + 16, &length), kStatusNoLibrary);
  EXPECT_EQ(length, 14);
  for (uint8_t v : buf) EXPECT_EQ(v, kGuard);
  length = 15;
  EXPECT_EQ(ReadLibraryTable(4, &d_, buf.data() + 16, &length), 0);
  EXPECT_EQ(length, 15);
  // Entry 2 of kind 4 is Bytes(15, 80). The guard bytes on both sides show that exactly 15 bytes
  // were written.
  EXPECT_EQ(std::vector<uint8_t>(buf.begin() + 16, buf.begin() + 31), Bytes(15, 80));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(buf[i], kGuard);
  for (size_t i = 31; i < buf.size(); ++i) EXPECT_EQ(buf[i], kGuard);
  // Kinds 4 and 6 from the correction table, the rest from the conversion
  // table; a kind the resource lacks, or no row, gives -118.
  uint8_t m[15];
  length = 15;
  EXPECT_EQ(ReadLibraryTable(14, &d_, m, &length), 0);
  EXPECT_EQ(std::vector<uint8_t>(m, m + 15), Bytes(15, 120));
  length = 15;
  EXPECT_EQ(ReadLibraryTable(16, &d_, m, &length), kStatusNoLibrary);
  WC4DerivedParams none = d_;
  none.mediaCode = 99;
  length = 15;
  EXPECT_EQ(ReadLibraryTable(4, &none, m, &length), kStatusNoLibrary);
  // A missing resource gives -108.
  none = d_;
  none.correctionTableId = 952;
  length = 15;
  // A resource id that is not installed gives the no-memory status, unlike a missing kind or row.
  EXPECT_EQ(ReadLibraryTable(4, &none, m, &length), kStatusNoMemory);
}

TEST_F(LibraryTableRead, CurveKindsComeFrom922Or921) {
  uint8_t c[256];
  uint16_t length = 256;
  d_.gammaKey = 18;
  // Kind 100 comes from 922 by default and from 921 once the conversion method is kConvertCurves.
  ASSERT_EQ(ReadLibraryTable(100, &d_, c, &length), 0);
  EXPECT_EQ(Curve(c), OwnCurve(set_->Resource(922), 100, 18));
  d_.conversionMethod = kConvertCurves;
  length = 256;
  ASSERT_EQ(ReadLibraryTable(100, &d_, c, &length), 0);
  EXPECT_EQ(Curve(c), OwnCurve(set_->Resource(921), 100, 18));
  d_.adjustment = 1;
  d_.inputCurveKey = 5;
  length = 256;
  ASSERT_EQ(ReadLibraryTable(102, &d_, c, &length), 0);
  EXPECT_EQ(Curve(c), OwnCurve(set_->Resource(921), 102, 5));
  // A 100-byte buffer is too short for a 256-byte curve and is refused.
  length = 100;
  EXPECT_EQ(ReadLibraryTable(102, &d_, c, &length), kStatusNoLibrary);
}

TEST_F(LibraryTableRead, ResourceShorterThanItsEntrySays) {
  // Cut the conversion table inside the last entry of kind 14.
  std::vector<uint8_t>& b = set_->Resource(951);
  // Kind 14 is the last block of 951, and its entry 2 is the last entry, so cutting 3 bytes leaves
  // that entry shorter than its length word.
  b.resize(b.size() - 3);
  set_->Install();
  uint8_t m[15];
  uint16_t length = 15;
  EXPECT_EQ(ReadLibraryTable(14, &d_, m, &length), kStatusNoLibrary);
  length = 0;
  // The cut entry is refused for a size query too, not only for a copy.
  EXPECT_EQ(ReadLibraryTable(14, &d_, m, &length), kStatusNoLibrary);
}

// The curve methods' loaders, which the selectors never choose.
TEST_F(LibraryTableRead, CurveMethodLoaders) {
  auto* c = static_cast<WCContext*>(libbase::AllocObject(sizeof(WCContext)));
  ASSERT_NE(c, nullptr);
  d_.correctionMethod = kCorrectMatrix;
  d_.conversionMethod = kConvertCurves;
  d_.adjustment = 1;
  d_.gammaKey = 14;
  d_.inputCurveKey = 2;
  ASSERT_EQ(LoadCorrectionTables(c, &d_), 0);
  // The correction matrix is kind 4, entry 2, of the correction table.
  EXPECT_EQ(std::vector<uint8_t>(c->correctionMatrix, c->correctionMatrix + 15), Bytes(15, 80));
  const std::vector<uint8_t> tone = OwnCurve(set_->Resource(921), 100, 14);
  const std::vector<uint8_t> input = OwnCurve(set_->Resource(921), 102, 2);
  // Each tone-curve byte is the input curve applied to the tone curve: input[tone[i]], using gamma
  // 14 and input key 2 from 921.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(c->toneCurves[1][i], input[tone[i]]) << i;
  d_.correctionMethod = kCorrectMatrixGray;
  ASSERT_EQ(LoadCorrectionTables(c, &d_), 0);
  // The gray matrix is kind 14, entry 2, of the conversion table.
  EXPECT_EQ(std::vector<uint8_t>(c->correctionMatrixGray, c->correctionMatrixGray + 15), Bytes(15, 120));

  // Rows (256, media, 2) take entry media % 3: entry 0 holds 768 bytes of
  // output curves, 1 holds 1536, 2 holds 1280.
  const std::vector<std::vector<uint8_t>> colour = {Bytes(768, 1), Bytes(1536, 0, 3), Bytes(1280, 7)};
  const std::vector<std::vector<uint8_t>> black = {Bytes(256, 9), Bytes(256, 0, 2), Bytes(256, 5, 5)};
  const std::vector<std::vector<uint8_t>> weights = {Bytes(6, 1), Bytes(6, 10), Bytes(6, 20)};
  // Media 0, 6 and 9 take entry 0 (768 bytes, three inks), media 4 takes entry 1 (1536 bytes) and
  // media 5 takes entry 2 (1280 bytes). Each entry is larger than the inks its kind reads.
  for (auto [kind, media] : std::vector<std::pair<int16_t, int16_t>>{{4, 0}, {3, 6}, {1, 9}, {6, 5}, {7, 4}}) {
    const int e = media % 3;
    WC4DerivedParams d = d_;
    d.halftoneMode = 256;
    d.mediaCode = media;
    d.tableResolutionCode = 2;
    d.outputKind = kind;
    // The slots are cleared before each load, so any slot the load leaves alone must still read
    // zero.
    std::memset(c->outputCurves, 0, sizeof c->outputCurves);
    std::memset(c->hueMixWeights, 0, sizeof c->hueMixWeights);
    std::memset(c->ucrCurves, 0, sizeof c->ucrCurves);
    std::memset(c->blackGenCurve, 0, sizeof c->blackGenCurve);
    ASSERT_EQ(LoadConversionTables(c, &d), 0) << kind;
    EXPECT_EQ(c->outputKind, kind);
    EXPECT_EQ(Curve(c->inputCurves[0]), Ramp(true));
    EXPECT_EQ(Curve(c->outputCurves[3]), black[e]) << kind;
    for (int ink = 0; ink < 3; ++ink) {
      EXPECT_EQ(Curve(c->outputCurves[ink]), Curve(colour[e].data() + 256 * ink)) << kind;
    }
    EXPECT_EQ(Curve(c->outputCurves[4]), kind > 4 ? Curve(colour[e].data() + 768) : kZero) << kind;
    EXPECT_EQ(Curve(c->outputCurves[5]), kind > 4 ? Curve(colour[e].data() + 1024) : kZero) << kind;
    EXPECT_EQ(Curve(c->outputCurves[6]), kind > 6 ? Curve(colour[e].data() + 1280) : kZero) << kind;
    // A black-only kind loads no mix weights and no UCR or black-generation curves.
    const bool black0 = kind == kOutputBlack;
    EXPECT_EQ(std::vector<uint8_t>(c->hueMixWeights, c->hueMixWeights + 6),
              black0 ? std::vector<uint8_t>(6, 0) : weights[e])
        << kind;
    // The UCR and black-generation curves: kind 6 of the correction table.
    const std::vector<uint8_t> ucr = black0 ? std::vector<uint8_t>(1024, 0) : Ucr(e);
    EXPECT_EQ(std::memcmp(c->ucrCurves, ucr.data(), 768), 0) << kind;
    EXPECT_EQ(std::memcmp(c->blackGenCurve, ucr.data() + 768, 256), 0) << kind;
  }
  // The curve block fails cleanly.
  d_.outputKind = 4;
  platform::hooks::FailAllocationAt(1);
  // A failed allocation inside the curve loader returns no-memory; teardown then checks that
  // nothing was left allocated.
  EXPECT_EQ(LoadOutputCurves(c->outputCurves, &d_), kStatusNoMemory);
  platform::hooks::FailAllocationAt(0);
  FreeLutContext(c);
}

TEST_F(LibraryTableRead, CurveBlockTooSmallForItsEntry) {
  // Media 4 rows (entry 1 of kind 10 holds 1536 bytes): four inks take at
  // most 768 bytes, so the entry does not fit.
  auto* c = static_cast<WCContext*>(libbase::AllocObject(sizeof(WCContext)));
  d_.conversionMethod = kConvertCurves;
  // Media 4 matches row 4 with entry 1, the 1536-byte colour entry.
  d_ = Reading(256, 4, 2);
  d_.tableVersion = kOwnTableVersion;
  d_.correctionTableId = 950;
  d_.conversionTableId = 951;
  d_.conversionMethod = kConvertCurves;
  d_.outputKind = 4;
  // Kind 4 cannot hold a 1536-byte entry and is refused with the no-library status; kind 7 accepts
  // it.
  EXPECT_EQ(LoadOutputCurves(c->outputCurves, &d_), kStatusNoLibrary);
  d_.outputKind = 7;
  EXPECT_EQ(LoadOutputCurves(c->outputCurves, &d_), 0);
  FreeLutContext(c);
}

// Stand-in tables that do not fit what the loaders need.
TEST_F(LutBuild, LoadersPassOnBadTables) {
  Use(2);
  auto* c = static_cast<WCContext*>(libbase::AllocObject(sizeof(WCContext)));
  ASSERT_NE(c, nullptr);
  WC4DerivedParams d = MakeLutDerived(Block(64).p);
  DeriveLutParams(&d);
  DerivedParams m{};
  SelectTables(&d, &m);
  d.conversionMethod = kConvertLut;
  d.correctionMethod = kCorrectLut;
  // The library is loaded directly and must be freed with FreeTableLibrary, so that no handle
  // remains open.
  ASSERT_EQ(LoadTableLibrary(&d), 0);
  d.outputCurveId = lt::kBadCurvesShort;  // 100 bytes of curves
  // A curve resource of 100 bytes is too short for the curves it must supply and gives the
  // no-library status.
  EXPECT_EQ(LoadOutputCurves(c->outputCurves, &d), kStatusNoLibrary);
  d.outputCurveId = 5204;
  d.conversionTableId = lt::kBadKind1Repeated;  // node list 0 128 128 255
  // The repeated node is refused by FillLut3d with the bad-argument status, and the loader passes
  // that status on.
  EXPECT_EQ(LoadConversionTables(c, &d), kStatusBadArgument);
  FreeTableLibrary(&d);
  FreeLutContext(c);
  EXPECT_EQ(OpenHandles(handles_[2]), 0);
}

}  // namespace
