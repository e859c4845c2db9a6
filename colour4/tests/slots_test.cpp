// Colour tables and lookup slots on hand-made files: node lists (stored,
// default, chosen by gamma), the planar-to-interleaved order, the white
// presets of the caches, the channel counts, and the cache index.
#include <gtest/gtest.h>

#include "colour/tables/lut3d.h"
#include "colour4/api/tintmatch4.h"
#include "colour4/curves/curves.h"
#include "colour4/tables/slots.h"
#include "colour4/tests/fixture.h"

namespace {

using namespace colour4;
using namespace colour4_test;

// Casts the slot's lut block to the Lut3d header that the tests read for channel count, axis size
// and node data.
const colour::Lut3d* LutOf(const WC4Context* c, int slot) {
  return static_cast<const colour::Lut3d*>(c->slot[slot].lut.pointer);
}

// Copies nodeCount bytes of the slot's node list into a vector, so one EXPECT_EQ can compare a
// whole list.
std::vector<uint8_t> NodesOf(const WC4Context* c, int slot) {
  const LookupSlot& s = c->slot[slot];
  return std::vector<uint8_t>(s.nodes, s.nodes + s.nodeCount);
}

// Init passes the expected WC4Init return code (1 unless a test says otherwise) and hands back
// whatever context was made, which may be null; each test checks it with ASSERT_NE and frees it
// with WC4Close.
class Slots : public Tm4Test {
 protected:
  WC4Context* Init(const colour::WC4Params& p, int16_t expect = 1) {
    WC4Context* c = nullptr;
    EXPECT_EQ(WC4Init(&c, &p), expect);
    return c;
  }
};

// Planar data whose every byte tells its channel and node: channel ch at
// node (i, j, l) holds (ch * 64 + i * 9 + j * 3 + l) & 0xFF.
std::vector<uint8_t> Numbered(size_t c, int channels) {
  // Channel is the outer loop, so the result is planar: one c*c*c block per channel, with l
  // changing fastest. With c = 3, channel 1 at node (2,0,1) sits at 27 + 18 + 1 = 46 and holds 64
  // + 18 + 1 = 83. The cast wraps larger sums modulo 256.
  std::vector<uint8_t> b;
  for (int ch = 0; ch < channels; ++ch)
    for (size_t i = 0; i < c; ++i)
      for (size_t j = 0; j < c; ++j)
        for (size_t l = 0; l < c; ++l) b.push_back(static_cast<uint8_t>(ch * 64 + i * 9 + j * 3 + l));
  return b;
}

TEST_F(Slots, NodeDataIsInterleavedNodeByNode) {
  World w;
  const std::vector<uint8_t> three = {0, 128, 255};
  // Three nodes per axis and six channels give 27 nodes of 6 bytes each, so the stored data must
  // be turned from planar into node-by-node order.
  w.tables[InkTableFor(6)] = ColourTableNodes(three, Numbered(3, 6));
  Install(w);
  WC4Context* c = Init(Params(1));
  ASSERT_NE(c, nullptr);
  const colour::Lut3d* lut = LutOf(c, kInkSlot);
  ASSERT_NE(lut, nullptr);
  EXPECT_EQ(lut->channels, 6);
  EXPECT_EQ(lut->nodesPerAxis, 3);
  EXPECT_EQ(NodesOf(c, kInkSlot), three);
  const uint8_t* nodes = colour::Lut3dNodes(lut);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int l = 0; l < 3; ++l)
        for (int ch = 0; ch < 6; ++ch) {
          // The interleaved offset is the node index times 6 plus the channel. For node (1,2,0),
          // channel 3, the index is 9 + 6 + 0 = 15, the offset is 15*6 + 3 = 93, and the byte must
          // be 3*64 + 15 = 207.
          ASSERT_EQ(nodes[(i * 9 + j * 3 + l) * 6 + ch], (ch * 64 + i * 9 + j * 3 + l) & 0xFF)
              << i << j << l << " channel " << ch;
        }
  WC4Close(c);
}

TEST_F(Slots, CachesStartWhiteWithNoInkAndWhiteStaysWhite) {
  Install(World{});
  for (int16_t key : {0, 1}) {  // four inks: 4-byte results; six: 8-byte
    WC4Context* c = Init(Params(key));
    ASSERT_NE(c, nullptr);
    const bool wide = key == 1;
    const LookupSlot& ink = c->slot[kInkSlot];
    // Only one ink cache exists per context: cache4 for the four-ink key 0 and cache8 for the
    // six-ink key 1. The correction slot has cache4 in both cases.
    EXPECT_EQ(ink.cache4.pointer == nullptr, wide);
    EXPECT_EQ(ink.cache8.pointer == nullptr, !wide);
    const LookupSlot& corr = c->slot[kCorrectionSlot];
    EXPECT_TRUE(corr.cache4.pointer != nullptr);
    EXPECT_TRUE(corr.cache8.pointer == nullptr);
    struct Expect {
      const libbase::MemBlock* block;
      uint32_t result;
      uint8_t fill;
    } expects[] = {{wide ? &ink.cache8 : &ink.cache4, wide ? 8u : 4u, 0x00}, {&corr.cache4, 4u, 0xFF}};
    for (const Expect& e : expects) {
      const auto* cache = static_cast<const colour::ResultCache*>(e.block->pointer);
      EXPECT_EQ(cache->count, 4096);
      EXPECT_EQ(cache->current, 0);
      // Entries begin 4 bytes into the cache. Each entry is a 4-byte key followed by the result,
      // so the stride is 8 bytes for four-byte results and 12 for eight-byte ones.
      const auto* entry = reinterpret_cast<const uint8_t*>(cache) + 4;
      for (int n = 0; n < 4096; ++n, entry += 4 + e.result) {
        // Every one of the 4096 entries starts with the white key 0, 255, 255, 255, whatever its
        // index.
        ASSERT_EQ(entry[0], 0) << n;
        ASSERT_EQ(entry[1], 255);
        ASSERT_EQ(entry[2], 255);
        ASSERT_EQ(entry[3], 255);
        for (uint32_t b = 0; b < e.result; ++b) ASSERT_EQ(entry[4 + b], e.fill) << n;
      }
    }
    WC4Close(c);
  }
}

TEST_F(Slots, CacheLookupIndexesByTheLowNibbles) {
  Install(World{});
  WC4Context* c = Init(Params(0));
  ASSERT_NE(c, nullptr);
  auto* cache = static_cast<colour::ResultCache*>(c->slot[kInkSlot].cache4.pointer);
  // Key bytes a = 0x12, b = 0x34, c = 0x56: index 2 | 6 << 4 | 4 << 8.
  EXPECT_EQ(CacheLookup(0x56341200u, cache, 4), 0);
  // The index is 2 + 6*16 + 4*256 = 1122. A miss returns 0 and still leaves current on the probed
  // entry.
  EXPECT_EQ(cache->current, 1122);
  EXPECT_EQ(CacheLookup(kWhiteKey, cache, 4), 1) << "the preset white entry";
  EXPECT_EQ(cache->current, 4095);
  // The key bytes are 0x00, 0xEF, 0xFF, 0xFF. That gives index 15 | 15 << 4 | 15 << 8 = 4095, the
  // same entry as white, but the key differs, so the lookup misses.
  EXPECT_EQ(CacheLookup(0xFFFFEF00u, cache, 4), 0) << "239, 255, 255 shares white's entry";
  EXPECT_EQ(cache->current, 4095);
  WC4Close(c);
}

TEST_F(Slots, ModeThreeDropsAStoredListButItsDataStillFollowsIt) {
  World w;
  const std::vector<uint8_t> stored = {0, 100, 255};
  // The stored list has 3 nodes, but the data is a 17-per-axis grid; the test shows which of the
  // two the slot follows.
  w.tables[kCorrection3] = ColourTableNodes(stored, Numbered(17, 3));
  Install(w);
  colour::WC4Params p = Params(0);
  p.matchingMode = 3;
  p.gamma = 22;
  WC4Context* c = Init(p);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(NodesOf(c, kCorrectionSlot), DefaultNodes());
  const uint8_t* nodes = colour::Lut3dNodes(LutOf(c, kCorrectionSlot));
  EXPECT_EQ(nodes[0], 0);  // node (0,0,0), channel 0
  // Node (16,16,16), channel 2, is at offset (4624 + 272 + 16)*3 + 2 = 14738. It holds (128 + 144
  // + 48 + 16) & 0xFF = 80.
  EXPECT_EQ(nodes[(16 * 289 + 16 * 17 + 16) * 3 + 2], (128 + 16 * 9 + 16 * 3 + 16) & 0xFF);
  EXPECT_EQ(c->work.gamma, 14) << "mode 3 takes gamma 1.4";
  // In mode 3 the input curve is the identity even though the requested gamma is 22.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(c->inputCurve[i], i);
  WC4Close(c);
  p.matchingMode = 0;  // mode 0 uses table 11 (format 0): the gamma applies
  c = Init(p);
  ASSERT_NE(c, nullptr);
  // The same parameters without mode 3 give a curve that is no longer the identity and keep the
  // requested gamma.
  EXPECT_EQ(c->inputCurve[128], 86);
  EXPECT_EQ(c->work.gamma, 22);
  WC4Close(c);
}

TEST_F(Slots, GammaListsAreChosenByTheGamma) {
  World w;
  std::vector<std::vector<uint8_t>> lists;
  for (uint8_t k = 0; k < 5; ++k) lists.push_back({0, static_cast<uint8_t>(10 * (k + 1)), 255});
  w.tables[kCorrection0] = ColourTableGamma(lists, IdentityCorrection(lists[0]));
  Install(w);
  const struct {
    int16_t gamma, mode;
    uint8_t middle;
  } cases[] = {{10, 0, 20}, {14, 0, 30}, {16, 0, 30}, {18, 0, 40}, {22, 0, 50}, {0, 0, 30}, {22, 3, 10}};
  for (const auto& k : cases) {
    colour::WC4Params p = Params(0);
    p.gamma = k.gamma;
    p.matchingMode = k.mode;
    // The mode-3 table gets the same gamma lists, so any difference in the chosen list comes from
    // the mode alone. The copy stays in w for later cases.
    if (k.mode == 3) w.tables[kCorrection3] = w.tables[kCorrection0];
    Install(w);
    WC4Context* c = Init(p);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(NodesOf(c, kCorrectionSlot), std::vector<uint8_t>({0, k.middle, 255}))
        << "gamma " << k.gamma << " mode " << k.mode;
    EXPECT_EQ(c->work.gamma, 14);
    // Because the chosen list carries the gamma, the work gamma stays 14 and the input curve stays
    // the identity in every case.
    EXPECT_EQ(c->inputCurve[128], 128) << "the gamma is in the node list";
    WC4Close(c);
  }
}

TEST_F(Slots, ColourMatchedRgbReadsFourChannelsAndBlackReadsNone) {
  World w;
  // Init(Params(3)) still succeeds later, which shows that black-only output never opens the
  // record's ink table.
  w.db.records[3].inkTableId = 999;  // the black-only record names no table that exists
  Install(w);
  colour::WC4Params p = Params(1);  // a six-ink record
  p.rgbOutput = 1;
  WC4Context* c = Init(p);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->outputKind, kOutputRgb);
  // RGB output from a six-ink record narrows the ink slot and its Lut3d to four channels.
  EXPECT_EQ(c->slot[kInkSlot].channels, 4);
  EXPECT_EQ(LutOf(c, kInkSlot)->channels, 4);
  WC4Close(c);
  c = Init(Params(4));  // four planes, the first of method 256
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->outputKind, kOutputRgb);
  EXPECT_EQ(c->slot[kInkSlot].channels, 4);
  WC4Close(c);
  c = Init(Params(3));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->outputKind, kOutputBlack);
  EXPECT_EQ(c->slot[kInkSlot].lut.pointer == nullptr, true);
  EXPECT_TRUE(c->slot[kInkSlot].cache4.pointer == nullptr);
  WC4Close(c);
}

TEST_F(Slots, WithoutAdjustmentNoCorrectionTableIsRead) {
  World w;
  w.tables.erase(kCorrection0);
  Install(w);
  // Expects WC4Init to return 0 while still making a context, even though the correction table has
  // been removed.
  WC4Context* c = Init(Params(0, 0), 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->slot[kCorrectionSlot].lut.pointer == nullptr, true);
  EXPECT_TRUE(c->slot[kCorrectionSlot].cache4.pointer == nullptr);
  EXPECT_EQ(c->outputCurve[0], 255);
  EXPECT_EQ(c->outputCurve[128], 54) << "the density curve";
  WC4Close(c);
}

TEST_F(Slots, InkCountsNoConversionTakesStillInitialise) {
  // Two, five and eight planes: the context builds (a Lut3d of that many
  // channels; no channels for none) and the conversions will refuse it.
  for (int planes : {0, 2, 5, 8}) {
    World w;
    ModeRecordSpec r = Record(0, 4, InkTableFor(7));
    // Only the first `planes` entries carry 1 in the third field. The test counts these as the
    // planes, and they set both outputKind and the slot's channel count.
    for (int p = 0; p < 8; ++p) r.ink[p] = InkPlane{0, 2, p < planes ? 1u : 0u, 0, 0};
    w.db.records = {r};
    const std::vector<uint8_t> nodes = DefaultNodes();
    // The table always holds eight channels, whatever the number of planes the record uses.
    w.tables[InkTableFor(7)] = ColourTableWithFormat(0, LinearInks(nodes, 8));
    Install(w);
    WC4Context* c = Init(Params(0));
    ASSERT_NE(c, nullptr) << planes;
    EXPECT_EQ(c->outputKind, planes);
    EXPECT_EQ(c->slot[kInkSlot].channels, planes);
    WC4Close(c);
  }
}

}  // namespace
