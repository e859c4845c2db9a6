// The generated own colour tables: the validator on both sets, the faults it
// catches, the shape of the shipped tables and the hand-worked values of the
// reference tables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "colour/params/codes.h"
#include "colour/tables/owntables.h"
#include "colour/tests/owntable_fixture.h"
#include "common/bytes.h"
#include "data/gen/owntablelayout.h"
#include "testsupport/bytes.h"

namespace {

using namespace colour;
using owntest::OwnedSet;

// Wraps each owned resource as a generator resource of type QZTABLE holding a copy of its bytes,
// the form the validator takes.
std::vector<qzgen::Resource> AsResources(const OwnedSet& set) {
  std::vector<qzgen::Resource> out;
  for (size_t i = 0; i < set.ids.size(); ++i) {
    out.push_back({"QZTABLE", set.ids[i], *set.bytes[i]});
  }
  return out;
}

TEST(OwnTableData, BothSetsPassTheValidator) {
  // Validate returns an empty string when a set passes and a message otherwise.
  EXPECT_EQ(qzgen::owntables::Validate(AsResources(owntest::Shipped())), "");
  EXPECT_EQ(qzgen::owntables::Validate(AsResources(owntest::Reference())), "");
  EXPECT_EQ(qzdata::tintmatch_shipped_count, 21u);
  EXPECT_EQ(qzdata::tintmatch_reference_count, 21u);
}

TEST(OwnTableData, TheValidatorCatchesStructuralFaults) {
  using Resources = std::vector<qzgen::Resource>;
  // Falls back to the first resource when the id is absent, so a fault always has bytes to damage.
  auto find = [](Resources& r, uint16_t id) -> std::vector<uint8_t>& {
    for (auto& x : r) {
      if (x.id == id) return x.bytes;
    }
    return r[0].bytes;
  };
  auto put = [](std::vector<uint8_t>& b, size_t at, uint16_t v) { testsupport::PutLe16(b, at, v); };
  auto word = [](const std::vector<uint8_t>& b, size_t at) { return common::LoadLe16(common::First<2>(b, at)); };
  struct Fault {
    const char* name;
    std::function<void(Resources&)> apply;
  };
  // Each fault damages a copy of the shipped set in one way. A directory slot is the word at the
  // kind's own offset and holds that kind's block offset. A keyed row is 10 bytes: kind, class
  // variant, media class, resolution code and entry index.
  const std::vector<Fault> faults = {
      {"a resource missing", [](Resources& r) { r.pop_back(); }},
      {"a resource twice", [](Resources& r) { r.back().id = 921; }},
      {"wrong type", [](Resources& r) { r[3].type = "QZTABLX"; }},
      {"block off its boundary",
       [&](Resources& r) {
         auto& b = find(r, 901);
         // Moves the start of 901's kind-4 block two bytes on.
         put(b, 4, word(b, 4) + 2);
       }},
      {"kind missing", [&](Resources& r) { put(find(r, 905), 16, 0); }},
      {"extra kind", [&](Resources& r) { put(find(r, 904), 4, 512); }},
      {"end slot wrong",
       [&](Resources& r) {
         auto& b = find(r, 903);
         put(b, 18, word(b, 18) + 256);
       }},
      {"918 kind 20 not kind 18", [&](Resources& r) { put(find(r, 918), 20, 0); }},
      {"row key changed",
       [&](Resources& r) {
         auto& b = find(r, 908);
         // Offset 4 of row 7 in 908's kind-8 block is that row's media class.
         put(b, word(b, 8) + 10 * 7 + 4, 7);
       }},
      {"row of another kind",
       [&](Resources& r) {
         auto& b = find(r, 912);
         // Offset 0 of row 3 is the row's own kind, set to 4 inside a kind-6 block.
         put(b, word(b, 6) + 10 * 3, 4);
       }},
      {"row names a missing entry",
       [&](Resources& r) {
         auto& b = find(r, 902);
         // Offset 8 of row 17 is its entry index, pointed here at entry 4.
         put(b, word(b, 4) + 10 * 17 + 8, 4);
       }},
      {"entry of the wrong size",
       [&](Resources& r) {
         auto& b = find(r, 906);
         const size_t block = word(b, 20);
         // 906 keys 9 rows, so the entry offset table of its kind-20 block starts 90 bytes in. The
         // first entry's length word becomes 8.
         put(b, block + word(b, block + 90), 8);
       }},
      {"entry past its block",
       [&](Resources& r) {
         auto& b = find(r, 906);
         const size_t block = word(b, 20);
         // The first entry's offset becomes 250, which points past the block.
         put(b, block + 90, 250);
       }},
      {"gamma key changed",
       [&](Resources& r) {
         auto& b = find(r, 921);
         // Tone rows are three words: kind, key and entry. Offset 2 of the kind-100 block is
         // therefore the first row's key.
         put(b, word(b, 100) + 2, 11);
       }},
      {"version text",
       [&](Resources& r) {
         auto& b = find(r, 907);
         b[word(b, 2) + 4] = '2';
       }},
      {"truncated",
       [&](Resources& r) {
         auto& b = find(r, 910);
         b.resize(b.size() - 1);
       }},
  };
  // Each fault starts from an unmodified set, so one fault never hides another.
  for (const Fault& f : faults) {
    Resources r = AsResources(owntest::Shipped());
    f.apply(r);
    EXPECT_NE(qzgen::owntables::Validate(r), "") << f.name;
  }
}

TEST(OwnTableData, LayoutRowsAgreeWithTheReader) {
  for (const qzgen::owntables::ResourceLayout& l : qzgen::owntables::Layouts()) {
    // The generator's row count for each resource must equal the library's, since every keyed
    // block header is 10 bytes per row.
    EXPECT_EQ(l.Rows(), OwnTableRows(l.id)) << l.id;
  }
}

// --- shipped ------------------------------------------------------------

bool NeverDecreases(const uint8_t* c, int n = 256) {
  // Equal neighbours pass; only a strict drop fails.
  for (int i = 1; i < n; ++i) {
    if (c[i] < c[i - 1]) return false;
  }
  return true;
}

class Shipped : public ::testing::Test {
 protected:
  // Installs the shipped set before each test, so ReadTable serves these bytes.
  void SetUp() override { set_.Install(); }

  // Calls `check` with the entry that each row of each keyed resource reads.
  void ForEveryRow(uint16_t kind, uint32_t room,
                   const std::function<void(uint16_t, const std::vector<uint8_t>&)>& check) {
    // These are the keyed resources. 900, which holds the tone and input curves, is checked on its
    // own below.
    for (uint16_t id : {901, 902, 903, 904, 905, 906, 907, 908, 910, 911, 912, 913, 914, 915, 917, 918, 919, 920}) {
      const std::vector<uint8_t>& b = set_.Resource(id);
      const uint16_t block = owntest::Word(b, kind);
      // Skips kinds the resource does not hold: an empty slot, a slot past the end, or a block
      // whose first word names another kind, as 918's slot 20 does.
      if (block == 0 || block >= b.size() || owntest::Word(b, block) != kind) continue;
      for (const owntest::Row& row : owntest::KeyedRows(b, id, kind)) {
        std::vector<uint8_t> out(room);
        uint32_t length = room;
        // Each stored row's keys become derived params, so the library's lookup must land on that
        // row's entry.
        ASSERT_EQ(ReadTable(kind, owntest::AtRow(id, row), out.data(), &length), kStatusOk);
        // Keeps only the length ReadTable reports.
        out.resize(length);
        check(id, out);
      }
    }
  }

  OwnedSet set_ = owntest::Shipped();
};

TEST_F(Shipped, OutputCurvesStartAtZeroAndNeverDecrease) {
  ForEveryRow(kTableBlackCurve, 256, [](uint16_t id, const std::vector<uint8_t>& c) {
    ASSERT_EQ(c.size(), 256u);
    EXPECT_EQ(c[0], 0) << id;
    EXPECT_TRUE(NeverDecreases(c.data())) << id;
    EXPECT_GT(c[255], 200) << id;
  });
  ForEveryRow(kTableColourCurves, 1536, [](uint16_t id, const std::vector<uint8_t>& c) {
    // 918 carries six 256-byte curves; every other resource carries three.
    ASSERT_EQ(c.size(), id == 918 ? 1536u : 768u);
    for (size_t k = 0; k < c.size() / 256; ++k) {
      EXPECT_EQ(c[256 * k], 0) << id;
      EXPECT_TRUE(NeverDecreases(c.data() + 256 * k)) << id << " curve " << k;
      EXPECT_GT(c[256 * k + 255], 180) << id;
    }
  });
}

TEST_F(Shipped, UnderColourRemovalAndBlackGenerationRiseSmoothly) {
  ForEveryRow(kTableUcr, 1024, [](uint16_t id, const std::vector<uint8_t>& c) {
    ASSERT_EQ(c.size(), 1024u);
    for (int k = 0; k < 4; ++k) {
      const uint8_t* curve = c.data() + 256 * k;
      EXPECT_EQ(curve[0], 0) << id << " curve " << k;
      EXPECT_TRUE(NeverDecreases(curve)) << id << " curve " << k;
      // Each step between neighbouring values is at most 4.
      for (int i = 1; i < 256; ++i) EXPECT_LE(curve[i] - curve[i - 1], 4) << id;
    }
    const uint8_t* black = c.data() + 768;
    EXPECT_EQ(black[40], 0) << "no black in the highlights";
    EXPECT_EQ(black[255], 255);
    // The colour removed under black grows too: gray minus cyan kept.
    for (int i = 1; i < 256; ++i) EXPECT_GE(i - c[i], (i - 1) - c[i - 1] - 1) << id;
  });
}

TEST_F(Shipped, CorrectionMatricesAreNearIdentity) {
  auto near = [](uint16_t id, const std::vector<uint8_t>& m, const int identity[15]) {
    ASSERT_EQ(m.size(), 15u);
    int positive[3] = {0, 0, 0};
    for (int i = 0; i < 15; ++i) {
      // Matrix bytes are signed. Each must lie within 6 of the identity, and each row's positive
      // terms must total at most 128.
      const int v = static_cast<int8_t>(m[i]);
      EXPECT_LE(std::abs(v - identity[i]), 6) << id << " m" << i;
      if (v > 0) positive[i / 5] += v;
    }
    for (int p : positive) EXPECT_LE(p, 128) << id;
  };
  // Three rows of five terms, with 64 on the diagonal of the first three columns.
  static const int kMethod1[15] = {64, 0, 0, 0, 0, 0, 64, 0, 0, 0, 0, 0, 64, 0, 0};
  // The gray form adds 64 in the fourth column of each row. Each row's positive sum is then
  // exactly 128, the bound.
  static const int kMethod3[15] = {64, 0, 0, 64, 0, 0, 64, 0, 64, 0, 0, 0, 64, 64, 0};
  ForEveryRow(kTableMatrix, 15, [&](uint16_t id, const std::vector<uint8_t>& m) {
    near(id, m, kMethod1);
    // A gray keeps its density: each row's density terms add up to 64.
    for (int r = 0; r < 3; ++r) {
      EXPECT_EQ(static_cast<int8_t>(m[5 * r]) + static_cast<int8_t>(m[5 * r + 1]) + static_cast<int8_t>(m[5 * r + 2]),
                64);
    }
  });
  ForEveryRow(kTableMatrixGray, 15, [&](uint16_t id, const std::vector<uint8_t>& m) { near(id, m, kMethod3); });
}

TEST_F(Shipped, SmallWeightsAndRatioCurvesInRange) {
  ForEveryRow(kTableHueMix, 6, [](uint16_t id, const std::vector<uint8_t>& w) {
    // Hue mix bytes are signed and stay within ±16.
    for (uint8_t v : w) EXPECT_LE(std::abs(static_cast<int8_t>(v)), 16) << id;
  });
  ForEveryRow(kTableWeights, 7, [](uint16_t id, const std::vector<uint8_t>& w) {
    ASSERT_EQ(w.size(), 7u);
    EXPECT_LE(w[0], 64) << id;
    for (int i = 1; i < 7; ++i) EXPECT_LE(w[i], 64) << id;
  });
  ForEveryRow(kTableRatioCurves, 136, [](uint16_t id, const std::vector<uint8_t>& d) {
    ASSERT_EQ(d.size(), 136u);
    for (int k = 0; k < 2; ++k) {
      // Each of the two 68-byte descriptors holds a word 16, a word 512, then 16 points of x and y
      // words.
      const uint8_t* desc = d.data() + 68 * k;
      EXPECT_EQ(desc[0] | desc[1] << 8, 16) << id;
      EXPECT_EQ(desc[2] | desc[3] << 8, 512) << id;
      int lastX = -1;
      bool ended = false;
      for (int p = 0; p < 16; ++p) {
        // Points rise strictly in x until one at x = 511 ends the curve. Every later point must be
        // zero, and the end must be reached.
        const int x = desc[4 + 4 * p] | desc[5 + 4 * p] << 8;
        const int y = desc[6 + 4 * p] | desc[7 + 4 * p] << 8;
        if (ended) {
          EXPECT_EQ(x | y, 0) << id;
          continue;
        }
        EXPECT_GT(x, lastX) << id;
        EXPECT_LE(y, 128) << id;  // black ratio and gain at most 1
        lastX = x;
        ended = x == 511;
      }
      EXPECT_TRUE(ended) << id;
    }
  });
}

TEST_F(Shipped, ToneAndInputCurves) {
  const std::vector<uint8_t>& b = set_.Resource(900);
  for (uint16_t e = 0; e < 4; ++e) {
    // The kind-100 block of 900 has 4 rows of 6 bytes, giving a 24-byte header. Kind 102 has 5
    // rows, giving 30 bytes.
    const std::vector<uint8_t> c = owntest::EntryBytes(b, 100, 24, e);
    EXPECT_EQ(c[0], 0);
    EXPECT_EQ(c[255], 255);
    EXPECT_TRUE(NeverDecreases(c.data()));
  }
  const std::vector<uint8_t> identity = owntest::EntryBytes(b, 100, 24, 0);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(identity[i], i) << "gamma code 0 is 1.0";
  for (uint16_t e = 0; e < 5; ++e) {
    const std::vector<uint8_t> c = owntest::EntryBytes(b, 102, 30, e);
    EXPECT_EQ(c[255], 0) << "white gives no ink";
    EXPECT_EQ(c[0], 255);
    // Input curves never rise from one value to the next.
    for (int i = 1; i < 256; ++i) EXPECT_LE(c[i], c[i - 1]);
  }
}

TEST_F(Shipped, SevenInkLatticeIsSmoothAndWhiteHasNoInk) {
  ForEveryRow(kTableVariant, 8192, [](uint16_t id, const std::vector<uint8_t>& t) {
    // Resources other than 918 hold a one-byte flag of 0 or 1.
    if (id != 918) {
      ASSERT_EQ(t.size(), 1u);
      EXPECT_LE(t[0], 1);
      return;
    }
    ASSERT_EQ(t.size(), 5103u);
    // Gray column: 9 nodes per plane; node 0 is white.
    for (int p = 0; p < 7; ++p) EXPECT_EQ(t[9 * p], 0) << "plane " << p;
    // Along every column, neighbouring table nodes (32 apart in K) differ
    // by a bounded step in every ink.
    size_t at = 0;
    int maxStep = 0;
    // Ring r holds 1 node when r = 0 and 6r nodes otherwise. Each node stores 7 planes of 9 - r
    // levels. That gives 63 + 42 × (8 + 14 + 18 + 20 + 20 + 18 + 14 + 8) = 5103 bytes.
    for (int r = 0; r <= 8; ++r) {
      const int h = 9 - r;
      for (int k = 0; k < (r == 0 ? 1 : 6 * r); ++k) {
        for (int p = 0; p < 7; ++p) {
          for (int j = 1; j < h; ++j) {
            maxStep = std::max(maxStep, std::abs(t[at + h * p + j] - t[at + h * p + j - 1]));
          }
        }
        at += 7 * h;
      }
    }
    EXPECT_EQ(at, 5103u);
    EXPECT_LE(maxStep, 140);
    // The corners of ring 8 at level 0 are the full primaries and
    // secondaries: yellow's corner (sector 0, offset 0: Y and M at 256)
    // carries yellow and magenta ink and no cyan or black.
    const size_t ring8 = 4767;
    EXPECT_EQ(t[ring8 + 0], 0);    // C
    EXPECT_GT(t[ring8 + 1], 200);  // M
    EXPECT_EQ(t[ring8 + 2], 255);  // Y
    EXPECT_EQ(t[ring8 + 3], 0);    // K
  });
}

// --- reference ----------------------------------------------------------

TEST(OwnTableData, ReferenceTablesHoldTheirHandWorkedValues) {
  OwnedSet set = owntest::Reference();
  set.Install();
  // Row keys: kind 0, class variant 2083, media class 16, resolution code 11.
  DerivedParams d = owntest::AtRow(918, {0, 2083, 16, 11, 0});
  std::vector<uint8_t> lattice(5103);
  uint32_t length = 5103;
  ASSERT_EQ(ReadTable(kTableVariant, d, lattice.data(), &length), kStatusOk);
  // Row of media 16 is row 7 of 9: entry 7 * 4 / 9 = 3. Planes of the gray
  // column: bytes 9p .. 9p + 8 hold 16 (p + 1) + 3.
  for (int p = 0; p < 7; ++p) {
    for (int j = 0; j < 9; ++j) EXPECT_EQ(lattice[9 * p + j], 16 * (p + 1) + 3);
  }
  // The last byte is plane 6 of ring 8's last node, so it holds 16 × 7 + 3.
  EXPECT_EQ(lattice[5102], 16 * 7 + 3);

  d = owntest::AtRow(906, {0, 1315, 3, 1, 0});  // row 3 of 9: entry 1, flag 1
  uint8_t flag = 9;
  length = 1;
  ASSERT_EQ(ReadTable(kTableVariant, d, &flag, &length), kStatusOk);
  EXPECT_EQ(flag, 1);
  d.mediaClass = 2;  // row 2: entry 0
  ASSERT_EQ(ReadTable(kTableVariant, d, &flag, &length), kStatusOk);
  EXPECT_EQ(flag, 0);

  // The matrix and UCR reads reuse the 906 params, now with media class 2.
  uint8_t m[15];
  length = 15;
  ASSERT_EQ(ReadTable(kTableMatrixGray, d, m, &length), kStatusOk);
  const uint8_t gray[15] = {64, 0, 0, 64, 0, 0, 64, 0, 64, 0, 0, 0, 64, 64, 0};
  EXPECT_EQ(std::memcmp(m, gray, 15), 0);
  uint8_t ucr[1024];
  length = 1024;
  ASSERT_EQ(ReadTable(kTableUcr, d, ucr, &length), kStatusOk);
  // The first three UCR curves are all zero, and the black curve is the identity.
  for (int i = 0; i < 768; ++i) EXPECT_EQ(ucr[i], 0);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(ucr[768 + i], i);
}

}  // namespace
