/*
 * Tests how one 3D lookup table is loaded from a table library. The fixture allocates a context
 * and derived parameters. Use installs and loads a library version. Correction or Conversion picks
 * the table and node list, and Load runs LoadLutNodes and then LoadLut3d. Checks compare
 * interpolated output with ReferenceValue on a sampled grid, and also check the node list, the
 * resource read log and open handles. TearDown frees everything and requires the live block count
 * taken in SetUp, so each test must leave no allocation behind.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "colour/params/codes.h"
#include "colour/params/context.h"
#include "colour/tables/lut3d.h"
#include "colour/tables/tablelib.h"
#include "colour/tests/standin_root.h"
#include "libbase/memblock.h"
#include "platform/memory.h"

namespace {

using namespace colour;
using namespace qzgen::libtables;
using standin::Root;

// Packed fields are compared by value.
const void* P(const void* p) { return p; }

// A context and derived block for one lookup table of one reference library.
class LutLoad : public Root {
 protected:
  void SetUp() override {
    Root::SetUp();
    // The baseline is taken before the context is allocated, so in the failure tests live_ + 1
    // means the context alone is still live.
    live_ = platform::hooks::LiveBlocks();
    context_ = static_cast<WCContext*>(libbase::AllocObject(sizeof(WCContext)));
    ASSERT_NE(context_, nullptr);
    derived_ = WC4DerivedParams{};
    // -1 stands for no node list resource; with it the table's default 17-node list is used, as
    // BareTableOnTheDefaultList shows.
    derived_.conversionNodeListId = -1;
    derived_.correctionNodeListId = -1;
  }
  void TearDown() override {
    // The table blocks are freed before the context that holds them, then the library, and only
    // then is the live count compared.
    libbase::MemBlockFree(&context_->correctionLut);
    libbase::MemBlockFree(&context_->conversionLut);
    libbase::FreeObject(context_);
    FreeTableLibrary(&derived_);
    EXPECT_EQ(platform::hooks::LiveBlocks(), live_);
    Root::TearDown();
  }
  // Installs and loads the reference library of the version; returns the
  // test's own handle on it.
  void* Use(int16_t version, const char* variant = "_ref") {
    // One handle per version (slots 0 to 6): the library is installed and opened once per test,
    // and later calls reuse the handle.
    void*& h = handles_[version];
    if (h == nullptr) h = Open(Install(version, variant));
    derived_.tableVersion = version;
    // LoadTableLibrary runs on every call, even with a cached handle, which is why loops over
    // versions free the library after each case.
    EXPECT_EQ(LoadTableLibrary(&derived_), 0);
    return h;
  }
  void Correction(int16_t tableId, int16_t listId = -1) {
    // lutSelect 0 picks the correction table and node list, 1 the conversion ones; Selected and
    // Nodes read the same switch.
    context_->lutSelect = 0;
    derived_.correctionTableId = tableId;
    derived_.correctionNodeListId = listId;
  }
  void Conversion(int16_t outputKind, int16_t tableId, int16_t listId = -1) {
    context_->lutSelect = 1;
    // The output kind decides the conversion table's channel count: kind 3 gives 4 channels, and
    // kinds 4, 6 and 7 give that many.
    context_->outputKind = outputKind;
    derived_.conversionTableId = tableId;
    derived_.conversionNodeListId = listId;
  }
  int16_t Load() {
    int16_t s = LoadLutNodes(context_, &derived_);
    // A node failure returns before any fill is attempted.
    if (s != 0) return s;
    return LoadLut3d(context_, &derived_);
  }
  const Lut3d* Selected() const {
    return static_cast<const Lut3d*>(context_->lutSelect == 0 ? context_->correctionLut.pointer
                                                              : context_->conversionLut.pointer);
  }
  // The filled table reproduces the reference functions exactly at every
  // sampled coordinate.
  void ExpectReference(int d, bool correction) {
    const Lut3d* lut = Selected();
    ASSERT_NE(lut, nullptr);
    ASSERT_EQ(+lut->fillMark, kLut3dFillMark);
    ASSERT_EQ(+lut->channels, d);
    std::vector<uint8_t> out(d);
    // Steps 17, 5 and 3 all divide 255, so each axis samples both 0 and 255: 16 × 52 × 86 = 71552
    // points per call.
    for (int g0 = 0; g0 < 256; g0 += 17)
      for (int g1 = 0; g1 < 256; g1 += 5)
        for (int g2 = 0; g2 < 256; g2 += 3) {
          InterpolateLut3d(lut, static_cast<uint8_t>(g0), static_cast<uint8_t>(g1), static_cast<uint8_t>(g2), d,
                           out.data());
          for (int j = 0; j < d; ++j) {
            // Exact equality; the first mismatch stops the check and prints its coordinates and
            // channel.
            ASSERT_EQ(out[j], ReferenceValue(j, static_cast<uint8_t>(g0), static_cast<uint8_t>(g1),
                                             static_cast<uint8_t>(g2), correction))
                << g0 << " " << g1 << " " << g2 << " channel " << j;
          }
        }
  }
  std::vector<uint8_t> Nodes() const {
    const bool conv = context_->lutSelect != 0;
    const uint8_t* p = conv ? context_->conversionNodes : context_->correctionNodes;
    // Only the first node count bytes are returned, so a list shorter than the array compares
    // cleanly.
    return {p, p + (conv ? context_->conversionNodeCount : context_->correctionNodeCount)};
  }

  WCContext* context_ = nullptr;
  WC4DerivedParams derived_{};
  void* handles_[7] = {};
  long live_ = 0;
};

// A vector copy so that Nodes() can be compared with it directly.
const std::vector<uint8_t> k17(std::begin(kNodes17), std::end(kNodes17));

TEST_F(LutLoad, BareTableOnTheDefaultList) {
  void* h = Use(0);
  Correction(5000);
  ASSERT_EQ(Load(), 0);
  EXPECT_EQ(Nodes(), k17);
  ExpectReference(3, true);
  // Node list from no resource; the table read twice, each released.
  EXPECT_EQ(Log(h), (std::vector<uint16_t>{5000, 5000}));
  EXPECT_EQ(OpenHandles(h), 0);
}

TEST_F(LutLoad, ConversionChannelsFollowTheOutputKind) {
  struct Case {
    int16_t version, kind, table;
    int d;
  };
  // Each case is version, output kind, table and expected channels; kind 3 with table 5202 expects
  // 4 channels.
  const Case cases[] = {{0, 6, 5035, 6}, {0, 4, 5046, 4}, {2, 7, 5203, 7},
                        {2, 3, 5202, 4}, {5, 6, 5503, 6}, {6, 4, 5660, 4}};
  for (const Case& k : cases) {
    Use(k.version);
    Conversion(k.kind, k.table);
    ASSERT_EQ(Load(), 0) << k.table;
    ExpectReference(k.d, false);
    // The table is closed and the library freed so that the next case starts from an empty lookup
    // block and a fresh load.
    CloseLut3d(context_);
    EXPECT_EQ(P(context_->conversionLut.pointer), nullptr);
    FreeTableLibrary(&derived_);
  }
}

TEST_F(LutLoad, Kind0TableWithItsNodeListResource) {
  void* h = Use(4);
  Correction(5400, 5429);
  ASSERT_EQ(Load(), 0);
  EXPECT_EQ(Nodes(), k17);
  ExpectReference(3, true);
  // The list resource 5429 is read first, then the table twice: once for its nodes and once for
  // the fill.
  EXPECT_EQ(Log(h), (std::vector<uint16_t>{5429, 5400, 5400}));
  EXPECT_EQ(OpenHandles(h), 0);
}

TEST_F(LutLoad, OwnListOfTheTableReplacesTheListResource) {
  void* h = Use(4);
  Conversion(4, 5421, 5430);  // the table carries the 13-node list
  ASSERT_EQ(Load(), 0);
  EXPECT_EQ(Nodes(), std::vector<uint8_t>(std::begin(kNodes13), std::end(kNodes13)));
  // The table's own 13-node list wins over the resource's, and the table is shaped from it.
  EXPECT_EQ(+Selected()->nodesPerAxis, 13);
  ExpectReference(4, false);
  EXPECT_EQ(Log(h), (std::vector<uint16_t>{5430, 5421, 5421}));
  EXPECT_EQ(OpenHandles(h), 0);
}

TEST_F(LutLoad, SmallTableAndUnknownKind) {
  Use(3);
  Conversion(7, kSmallTable);
  ASSERT_EQ(Load(), 0);
  // The small table has only the two end nodes.
  EXPECT_EQ(Nodes(), (std::vector<uint8_t>{0, 255}));
  ExpectReference(7, false);
  CloseLut3d(context_);

  // Kind 2 is not a head: the node data starts at offset 0, marker included.
  Correction(kUnknownKindTable);
  ASSERT_EQ(Load(), 0);
  const uint8_t* n = Lut3dNodes(Selected());
  // 17 nodes per axis give 4913 nodes in each channel plane of the source data.
  const uint32_t plane = 17 * 17 * 17;
  EXPECT_EQ(n[0], 0xFF);                             // node 0, channel 0 = byte 0
  EXPECT_EQ(n[1], static_cast<uint8_t>(plane * 7));  // channel 1 = byte plane
  EXPECT_EQ(n[3], 0x00);                             // node 1, channel 0 = byte 1
  EXPECT_EQ(n[6], 0xFF);                             // node 2, channel 0 = byte 2
}

TEST_F(LutLoad, MissingResourcesGiveNoMemoryAndReleaseEverything) {
  void* h = Use(4);
  setenv("QZ_TINTRES_MISSING", "5429", 1);
  Correction(5400, 5429);
  // With the list resource hidden the load reports no memory and creates no table.
  EXPECT_EQ(Load(), kStatusNoMemory);
  EXPECT_EQ(P(context_->correctionLut.pointer), nullptr);
  setenv("QZ_TINTRES_MISSING", "5400", 1);
  EXPECT_EQ(LoadLutNodes(context_, &derived_), kStatusNoMemory);
  EXPECT_EQ(P(context_->correctionLut.pointer), nullptr);
  EXPECT_EQ(OpenHandles(h), 0);
  // Only the context remains live: no block leaked by either failed call.
  EXPECT_EQ(platform::hooks::LiveBlocks(), live_ + 1);

  // Present for the nodes, gone for the fill: the table stays created until
  // the caller closes it.
  unsetenv("QZ_TINTRES_MISSING");
  ASSERT_EQ(LoadLutNodes(context_, &derived_), 0);
  setenv("QZ_TINTRES_MISSING", "5400", 1);
  // The nodes loaded, so the table block exists; with the table resource now hidden, the fill
  // fails.
  EXPECT_EQ(LoadLut3d(context_, &derived_), kStatusNoMemory);
  // A zero fill mark means created but never filled.
  EXPECT_EQ(+Selected()->fillMark, 0u);
  CloseLut3d(context_);
  EXPECT_EQ(P(context_->correctionLut.pointer), nullptr);
  EXPECT_EQ(OpenHandles(h), 0);
}

TEST_F(LutLoad, MalformedTablesAreRefusedWithoutAReadPastThem) {
  struct Case {
    uint16_t table;
    int16_t list;
    int16_t nodesStatus;  // of LoadLutNodes
    int16_t fillStatus;   // of LoadLut3d, when the nodes passed
  };
  const Case cases[] = {
      {kBadKind1Count0, -1, kStatusBadArgument, 0},
      {kBadKind1Count24, -1, kStatusBadArgument, 0},
      {kBadKind1Repeated, -1, kStatusBadArgument, 0},
      {kBadKind1NoZero, -1, kStatusBadArgument, 0},
      {kBadKind1No255, -1, kStatusBadArgument, 0},
      {kBadShortData, -1, 0, kStatusBadArgument},
      {kBadMarkerOnly, -1, kStatusBadArgument, 0},
      {kBadKind1ShortList, -1, kStatusBadArgument, 0},
      {5203, kBadListCount0, kStatusBadArgument, 0},
      {5203, kBadListCount24, kStatusBadArgument, 0},
      {5203, kBadListShort, kStatusBadArgument, 0},
      {5203, kBadListRepeated, kStatusBadArgument, 0},
      {5203, kBadCurvesShort, kStatusBadArgument, 0},  // count 7, every position 7
      {5203, kListTwoNodes, 0, 0},                     // 17-node data is longer: fine
      {kBadCurvesShort, -1, 0, kStatusBadArgument},    // 100 bytes, not 17*17*17*7
  };
  void* h = Use(2);
  for (const Case& k : cases) {
    Conversion(7, static_cast<int16_t>(k.table), k.list);
    // A non-zero node status means the fill is never tried and no table is created.
    EXPECT_EQ(LoadLutNodes(context_, &derived_), k.nodesStatus) << k.table << " " << k.list;
    if (k.nodesStatus == 0) {
      EXPECT_EQ(LoadLut3d(context_, &derived_), k.fillStatus) << k.table << " " << k.list;
      CloseLut3d(context_);
    } else {
      EXPECT_EQ(P(context_->conversionLut.pointer), nullptr);
    }
    EXPECT_EQ(OpenHandles(h), 0);
    // After each case, whether it passed or was refused, only the context is live.
    EXPECT_EQ(platform::hooks::LiveBlocks(), live_ + 1);
  }
}

TEST_F(LutLoad, PlanarDataShorterThanItsShapeIsRefused) {
  context_->lutSelect = 0;
  // A hand-made 2-node, 3-channel table: 2³ = 8 nodes × 3 channels = 24 planar bytes.
  context_->correctionNodeCount = 2;
  context_->correctionNodes[0] = 0;
  context_->correctionNodes[1] = 255;
  ASSERT_EQ(CreateLut3d(3, 2, &context_->correctionLut), 0);
  std::vector<uint8_t> planar(24);
  for (size_t i = 0; i < planar.size(); ++i) planar[i] = static_cast<uint8_t>(i);
  // One byte short of the shape is refused before anything is written.
  EXPECT_EQ(LoadLutData({planar.data(), 23}, context_), kStatusBadArgument);
  ASSERT_EQ(LoadLutData(planar, context_), 0);
  // Interleaved: node i channel j = planar[j*8 + i].
  const uint8_t* n = Lut3dNodes(Selected());
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 3; ++j) ASSERT_EQ(n[i * 3 + j], j * 8 + i);
  CloseLut3d(context_);
}

TEST_F(LutLoad, EveryAllocationFailureLeavesNoLiveBlock) {
  void* h = Use(4);
  Conversion(4, 5424, 5430);
  // The nth allocation is made to fail, n = 1, 2, …, until a load succeeds without hitting the
  // failure.
  for (long n = 1;; ++n) {
    platform::hooks::FailAllocationAt(n);
    const int16_t s = Load();
    platform::hooks::FailAllocationAt(0);
    // Read before closing: whether the table block was created before the failed allocation.
    const bool created = context_->conversionLut.pointer != nullptr;
    if (s == 0) {
      ExpectReference(4, false);
      CloseLut3d(context_);
      EXPECT_GE(n, 4);  // the table, the list copy, the interleaved block
      break;
    }
    EXPECT_EQ(s, kStatusNoMemory) << n;
    // Live blocks are the context plus the table, if it was created; closing must leave just the
    // context.
    EXPECT_EQ(platform::hooks::LiveBlocks(), live_ + 1 + (created ? 1 : 0)) << n;
    CloseLut3d(context_);
    EXPECT_EQ(platform::hooks::LiveBlocks(), live_ + 1) << n;
    EXPECT_EQ(OpenHandles(h), 0);
  }
}

// The shipped tables: every lookup table of every library builds, paper
// white needs no ink and keeps white, black stays black or takes full
// density, and the curves run from 0 to 255 without falling.
TEST_F(LutLoad, ShippedTablesBuildAndArePlausible) {
  int built = 0;
  for (const LibraryManifest& m : kLibraries) {
    // The empty variant installs the shipped library rather than the reference one.
    void* h = Use(m.version, "");
    for (const IdRange& r : m.ids) {
      for (uint32_t id = r.first; id <= r.last; ++id) {
        const int16_t i = static_cast<int16_t>(id);
        const int16_t list = m.version == 4 ? 5429 : -1;  // as the 068 selection asks
        if (r.role == Role::Correction) {
          Correction(i, list);
        } else if (r.role == Role::Conversion) {
          Conversion(r.inks, i, list);
        } else if (r.role == Role::OutputCurves) {
          TableResource t(&derived_, static_cast<uint16_t>(id));
          ASSERT_TRUE(t.ok());
          // Each 256-byte output curve must start at 0, end at 255 and never decrease.
          for (size_t k = 0; k < t.bytes().size(); k += 256) {
            EXPECT_EQ(t.bytes()[k], 0) << id;
            EXPECT_EQ(t.bytes()[k + 255], 255) << id;
            for (size_t x = 1; x < 256; ++x) ASSERT_GE(t.bytes()[k + x], t.bytes()[k + x - 1]);
          }
          continue;
        } else {
          continue;
        }
        ASSERT_EQ(Load(), 0) << m.name << " " << id;
        // Correction tables map RGB to RGB (3 channels); conversion tables have one channel per
        // ink of the range.
        const int d = r.role == Role::Correction ? 3 : r.inks;
        uint8_t white[kLut3dMaxChannels], black[kLut3dMaxChannels];
        InterpolateLut3d(Selected(), 255, 255, 255, d, white);
        InterpolateLut3d(Selected(), 0, 0, 0, d, black);
        for (int j = 0; j < d; ++j) {
          if (r.role == Role::Correction) {
            EXPECT_EQ(white[j], 255) << id;
            EXPECT_EQ(black[j], 0) << id;
          } else {
            EXPECT_EQ(white[j], 0) << id << " channel " << j;
          }
        }
        if (r.role == Role::Conversion) {
          // Channel 3 of a conversion result is the black ink.
          EXPECT_GE(black[3], 150) << id;  // black takes mostly the black ink
        }
        CloseLut3d(context_);
        ++built;
      }
    }
    EXPECT_EQ(OpenHandles(h), 0);
    FreeTableLibrary(&derived_);
  }
  // Only Correction and Conversion entries reach the count; curve entries and other roles continue
  // before it. The sum is 340 tables.
  EXPECT_EQ(built, 66 + 56 + 52 + 23 + 62 + 81);
}

}  // namespace
