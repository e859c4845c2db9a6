// Plain and linearised threshold copies, the inverse walk and the large
// matrices, worked by hand on the reference tables.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "halftone/dotscreen/tables/dottables.h"
#include "halftone/dotscreen/tables/preparedmatrices.h"
#include "halftone/dotscreen/tables/tests/tables_fixture.h"
#include "platform/memory.h"

namespace {

using namespace halftone;
namespace dt = halftone::dottables;

// A zeroed manager record whose plane 0 and plane 3 use `source` as an
// w x h matrix (the other planes none).
std::unique_ptr<ManagerFields> Fields(int16_t planeCount, const uint8_t* source, int16_t w, int16_t h,
                                      uint32_t sourceBytes) {
  // The record is zero-filled so that every plane other than 0 and 3 has no source and every
  // prepared descriptor starts null, which NothingPrepared depends on.
  auto m = std::make_unique<ManagerFields>();
  std::memset(m.get(), 0, sizeof(ManagerFields));
  m->planeCount = planeCount;
  for (int p : {0, 3}) {
    m->shapes[p] = {w, h, 12, 1};
    m->sourceMatrices[p] = source;
    // A 16 x 16 shape needs 256 source bytes, so passing 64 here makes the shape overrun its
    // source, which AShapeBeyondItsSourceIsRefused exercises.
    m->sourceBytes[p] = sourceBytes;
  }
  return m;
}

// Every threshold 0-255 once, as a 16 x 16 matrix.
struct AllValues {
  uint8_t v[256];
  AllValues() {
    // Each threshold sits at its own index, so entry v of a prepared matrix is whatever threshold
    // v became.
    for (int i = 0; i < 256; ++i) v[i] = static_cast<uint8_t>(i);
  }
};

const uint8_t* First(const ManagerFields& m, int plane) {
  // Reads layer 0 of the plane as bytes.
  return static_cast<const uint8_t*>(m.matrices[plane][0].pointer);
}

// A prepared matrix's address by value (the descriptors are packed).
const void* Block(const ManagerFields& m, int plane, int layer) { return m.matrices[plane][layer].pointer; }

bool NothingPrepared(const ManagerFields& m) {
  // Walks every layer of every plane; a preparation that fails must leave all of them null.
  for (const auto& plane : m.matrices) {
    for (const libbase::MemBlock& b : plane) {
      if (b.pointer != nullptr) return false;
    }
  }
  return true;
}

// The expected plain copy keeps 0 to 127 and lowers 128 to 255 by one, so 127 stays 127, 128
// becomes 127 and 255 becomes 254.
int Reduced(int v) { return v >= 128 ? v - 1 : v; }

class Thresholds : public dottest::ReferenceTablesTest {
 protected:
  AllValues all_;
};

TEST_F(Thresholds, PlainCopyLowersTheUpperHalfByOne) {
  auto m = Fields(4, all_.v, 16, 16, 256);
  ASSERT_EQ(CopyThresholds(*m), 0);
  // The values straddle the 128 boundary and both ends of the range.
  for (int v : {0, 1, 127, 128, 129, 200, 254, 255}) {
    EXPECT_EQ(First(*m, 0)[v], Reduced(v)) << v;
    EXPECT_EQ(First(*m, 3)[v], Reduced(v)) << v;
  }
  // Planes 1 and 2 have no source matrix and stay empty, and only layer 0 of a listed plane is
  // prepared.
  EXPECT_EQ(Block(*m, 1, 0), nullptr) << "no matrix, no block";
  EXPECT_EQ(Block(*m, 2, 0), nullptr);
  EXPECT_EQ(Block(*m, 0, 1), nullptr);
  ReleasePreparedMatrices(*m);
  // Releasing frees every block the copy allocated.
  EXPECT_EQ(Live(), 0);
}

TEST_F(Thresholds, BlackOnlyWalksFourPlanes) {
  auto m = Fields(1, all_.v, 16, 16, 256);
  ASSERT_EQ(CopyThresholds(*m), 0);
  // With a plane count of 1, plane 3 is still prepared, so the copy looks at all four planes
  // whatever the count.
  EXPECT_NE(Block(*m, 3, 0), nullptr) << "plane 3 lies beyond a count of 1";
  ReleasePreparedMatrices(*m);
}

TEST_F(Thresholds, AShapeBeyondItsSourceIsRefused) {
  auto m = Fields(4, all_.v, 16, 16, 64);
  // A source of 64 bytes behind a 256-cell shape is refused with -128 and prepares nothing.
  EXPECT_EQ(CopyThresholds(*m), -128);
  EXPECT_TRUE(NothingPrepared(*m));
  m = Fields(4, all_.v, 16, 16, 64);
  m->linearisationId = dt::kIdentity4;
  EXPECT_EQ(LinearizeThresholds(*m), -128);
  EXPECT_TRUE(NothingPrepared(*m));
  EXPECT_EQ(Live(), 0);
}

TEST_F(Thresholds, InverseWalkOfAFlatRun) {
  std::vector<uint16_t> q(256);
  // The identity ramp is q[i] = 16 i; levels 9 to 13 are then bent into a flat run.
  for (int i = 0; i < 256; ++i) q[static_cast<size_t>(i)] = static_cast<uint16_t>(16 * i);
  q[9] = 150;
  q[10] = q[11] = q[12] = 200;
  q[13] = 220;
  // The buffer is pre-filled with 0xEE so that every checked entry proves the walk wrote it.
  std::vector<uint8_t> inv(4096, 0xEE);
  ASSERT_TRUE(BuildInverseTable(q.data(), inv.data()));
  // inv[k] is the highest level whose value is at most k: for k from 128 to 149, q[8] = 128 and
  // q[9] = 150, so the level is 8. For the flat run 200, the level is 12, the last level of the
  // run.
  for (int k = 128; k < 150; ++k) EXPECT_EQ(inv[k], 8) << k;
  for (int k = 150; k < 200; ++k) EXPECT_EQ(inv[k], 9) << k;
  for (int k = 200; k < 220; ++k) EXPECT_EQ(inv[k], 12) << k;
  for (int k = 220; k < 224; ++k) EXPECT_EQ(inv[k], 13) << k;
  EXPECT_EQ(inv[4080], 255);
  EXPECT_EQ(inv[4094], 255);
  EXPECT_EQ(inv[4095], 0);
}

TEST_F(Thresholds, InverseWalkOfTheIdentityAndOfACurveStartingAbove0) {
  std::vector<uint16_t> q(256);
  for (int i = 0; i < 256; ++i) q[static_cast<size_t>(i)] = static_cast<uint16_t>(16 * i);
  std::vector<uint8_t> inv(4096);
  ASSERT_TRUE(BuildInverseTable(q.data(), inv.data()));
  // On the identity, k maps to k / 16, so 17 gives 1 and 4080 gives 255.
  for (int k : {0, 15, 16, 17, 2047, 4079, 4080}) EXPECT_EQ(inv[k], k / 16 > 255 ? 255 : k / 16) << k;
  // First value 100, then 120, then 160 up to level 10: positions below
  // q[1] hold 0, and 160 reaches the end of the run at level 10.
  q[0] = 100;
  q[1] = 120;
  for (int i = 2; i < 10; ++i) q[static_cast<size_t>(i)] = 160;
  ASSERT_TRUE(BuildInverseTable(q.data(), inv.data()));
  EXPECT_EQ(inv[0], 0);
  EXPECT_EQ(inv[119], 0);
  EXPECT_EQ(inv[120], 1);
  EXPECT_EQ(inv[159], 1);
  // q[2..9] = 160 and q[10] = 16 x 10 = 160, so the run of 160 ends at level 10.
  EXPECT_EQ(inv[160], 10);
  // Falling anywhere: refused.
  q[0] = 0;
  q[1] = 16;
  // One level below its predecessor is enough to make the curve fall and be refused.
  q[200] = static_cast<uint16_t>(q[199] - 1);
  EXPECT_FALSE(BuildInverseTable(q.data(), inv.data()));
}

TEST_F(Thresholds, IdentityLinearisationEqualsThePlainCopy) {
  auto m = Fields(4, all_.v, 16, 16, 256);
  m->linearisationId = dt::kIdentity4;
  ASSERT_EQ(PrepareMatrices(*m), 0);
  // The identity set linearises to exactly the plain copy's reduced values.
  for (int v = 0; v < 256; ++v) ASSERT_EQ(First(*m, 0)[v], Reduced(v)) << v;
  ReleasePreparedMatrices(*m);
  EXPECT_EQ(Live(), 0) << "curve buffer and inverse tables released";
}

TEST_F(Thresholds, IdentityInModeHsMapsEveryThresholdToItself) {
  auto m = Fields(4, all_.v, 16, 16, 256);
  m->linearisationId = dt::kIdentity4;
  // In halftone mode 256, the identity keeps every threshold unchanged with no reduction; plane 3
  // is checked.
  m->mode.halftoneMode = 256;
  ASSERT_EQ(LinearizeThresholds(*m), 0);
  for (int v = 0; v < 256; ++v) ASSERT_EQ(First(*m, 3)[v], v) << v;
  ReleasePreparedMatrices(*m);
}

TEST_F(Thresholds, HalfCurveDoublesThresholds) {
  // 10010 is 8 x level: inverse[16 v'] = min(2 v', 255).
  auto m = Fields(4, all_.v, 16, 16, 256);
  m->linearisationId = 10010;
  ASSERT_EQ(LinearizeThresholds(*m), 0);
  for (int v = 0; v < 256; ++v) {
    // For v = 100, the reduced value is 100 and inverse[1600] = 200; for v = 200, the reduced
    // value is 199, which doubles to 398 and clips to 255.
    const int want = 2 * Reduced(v) > 255 ? 255 : 2 * Reduced(v);
    ASSERT_EQ(First(*m, 0)[v], want) << v;
  }
  ReleasePreparedMatrices(*m);
}

TEST_F(Thresholds, BlackOnlyExportReversesTheCurve) {
  // Reversed 10010: curve[j] = 4080 - 8 (255 - j) = 8 j + 2040, so levels
  // below 2048 map to 0 and k maps to (k - 2040) / 8.
  auto m = Fields(1, all_.v, 16, 16, 256);
  m->linearisationId = 10010;
  m->mode.exportFlag = 1;
  // The export and mono flags together reverse the curve on the black-only plane.
  m->mode.monoMode = 1;
  ASSERT_EQ(LinearizeThresholds(*m), 0);
  EXPECT_EQ(First(*m, 3)[0], 0);
  EXPECT_EQ(First(*m, 3)[127], 0);    // 16 x 127 = 2032
  EXPECT_EQ(First(*m, 3)[129], 1);    // v' 128: 2048 -> 1
  EXPECT_EQ(First(*m, 3)[200], 143);  // v' 199: 3184 -> 143
  EXPECT_EQ(First(*m, 3)[255], 253);  // v' 254: 4064 -> 253
  ReleasePreparedMatrices(*m);
  // The export flag alone, in colour, does not reverse.
  m = Fields(4, all_.v, 16, 16, 256);
  m->linearisationId = 10010;
  m->mode.exportFlag = 1;
  ASSERT_EQ(LinearizeThresholds(*m), 0);
  // Unreversed, threshold 100 doubles to 200.
  EXPECT_EQ(First(*m, 0)[100], 200);
  ReleasePreparedMatrices(*m);
}

TEST_F(Thresholds, FlatRunThroughTheThresholds) {
  // 10016: 150 at 9, 200 at 10-12, 220 at 13, else 16 x level.
  auto m = Fields(4, all_.v, 16, 16, 256);
  m->linearisationId = 10016;
  ASSERT_EQ(LinearizeThresholds(*m), 0);
  // For v = 9, 16 x 9 = 144 lies below q[9] = 150, so it maps to 8; for v = 13, 208 lies in the
  // run of 200, so it maps to 12; for v = 14, 224 maps to 14.
  const int want[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 8, 9, 9, 9, 12, 14, 15};
  for (int v = 0; v < 16; ++v) EXPECT_EQ(First(*m, 3)[v], want[v]) << v;
  ReleasePreparedMatrices(*m);
}

TEST_F(Thresholds, AFallingCurveFailsWithNothingLeft) {
  auto m = Fields(4, all_.v, 16, 16, 256);
  m->linearisationId = dt::kFallingSet;
  // A falling set is refused with -128 after releasing whatever was prepared.
  EXPECT_EQ(LinearizeThresholds(*m), -128);
  EXPECT_TRUE(NothingPrepared(*m));
  EXPECT_EQ(Live(), 0);
}

TEST_F(Thresholds, MissingOrShortSetsGive118) {
  auto m = Fields(4, all_.v, 16, 16, 256);
  // Set id 10999 is not among the tables, so the result is -118.
  m->linearisationId = 10999;
  EXPECT_EQ(LinearizeThresholds(*m), -118);
  m->linearisationId = 10010;  // 4 planes
  // The set has only four planes, so asking for six is refused with -118.
  m->planeCount = 6;
  EXPECT_EQ(LinearizeThresholds(*m), -118);
  EXPECT_TRUE(NothingPrepared(*m));
  EXPECT_EQ(Live(), 0);
}

TEST_F(Thresholds, EveryAllocationFailureGives108WithNothingLeft) {
  for (int16_t lin : {int16_t{0}, int16_t{dt::kIdentity4}}) {
    long n = 1;
    for (;; ++n) {
      auto m = Fields(4, all_.v, 16, 16, 256);
      m->linearisationId = lin;
      // Fails the n-th allocation from here on. The loop raises n until preparation succeeds, so
      // every allocation point is failed once.
      platform::hooks::FailAllocationAt(n);
      const int16_t status = PrepareMatrices(*m);
      // The hook is reset before the checks, so the release below cannot fail.
      platform::hooks::FailAllocationAt(0);
      if (status == 0) {
        ReleasePreparedMatrices(*m);
        break;
      }
      // Every failed allocation must give -108 and leave no prepared matrix and no live block.
      EXPECT_EQ(status, -108) << "allocation " << n;
      EXPECT_TRUE(NothingPrepared(*m));
      ASSERT_EQ(Live(), 0) << "allocation " << n;
    }
    // Copy: two matrices; linearisation: curves, four inverse tables, two.
    EXPECT_EQ(n, lin == 0 ? 3 : 8);
  }
}

// --- large matrices ----------------------------------------------------

std::unique_ptr<ManagerFields> LargeFields(int16_t planeCount) {
  auto m = std::make_unique<ManagerFields>();
  std::memset(m.get(), 0, sizeof(ManagerFields));
  m->planeCount = planeCount;
  for (int p = 0; p < 4; ++p) {
    // Black-only skips planes 0 to 2, leaving their shapes and ids zero.
    if (planeCount == 1 && p != 3) continue;
    m->shapes[p] = {256, 256, 12, 1};
    m->largeMatrixIds[p][0] = static_cast<int16_t>(p == 3 ? dt::kLargeMatrixK : dt::kLargeMatrixCmy);
  }
  return m;
}

TEST_F(Thresholds, LargeMatricesAreDescrambledAndNotReduced) {
  auto m = LargeFields(4);
  ASSERT_EQ(LoadScrambledMatrices(*m), 0);
  // Reference: 14997 holds x, 14996 holds y, at every cell.
  for (int p = 0; p < 3; ++p) {
    // Every cell of the CMY matrix holds its x: offset 256 x 200 + 130 gives 130, and 255 stays
    // 255 with no reduction.
    EXPECT_EQ(First(*m, p)[0], 0);
    EXPECT_EQ(First(*m, p)[256 * 9 + 255], 255);
    EXPECT_EQ(First(*m, p)[256 * 200 + 130], 130);
  }
  // The K matrix holds y instead, so the same cell gives 200.
  EXPECT_EQ(First(*m, 3)[256 * 200 + 130], 200);
  EXPECT_EQ(First(*m, 3)[256 * 255 + 3], 255);
  EXPECT_EQ(Block(*m, 0, 1), nullptr);
  ReleasePreparedMatrices(*m);
  EXPECT_EQ(Live(), 0);
}

TEST_F(Thresholds, LargeMatricesOfSeveralLayersAndBlackOnly) {
  auto m = LargeFields(1);
  m->shapes[3].layers = 2;
  m->largeMatrixIds[3][1] = static_cast<int16_t>(dt::kLargeMatrixCmy);
  ASSERT_EQ(LoadScrambledMatrices(*m), 0);
  EXPECT_EQ(Block(*m, 0, 0), nullptr);
  // Layer 0 is the K matrix, so cell (9, 5) gives y = 5; layer 1 is the CMY matrix, which gives x
  // = 9.
  EXPECT_EQ(static_cast<const uint8_t*>(Block(*m, 3, 0))[256 * 5 + 9], 5);
  EXPECT_EQ(static_cast<const uint8_t*>(Block(*m, 3, 1))[256 * 5 + 9], 9);
  ReleasePreparedMatrices(*m);
}

TEST_F(Thresholds, LargeMatrixFailuresReleaseEverything) {
  auto m = LargeFields(4);
  // A missing id on the last plane gives -118, and the planes already loaded are released.
  m->largeMatrixIds[3][0] = 14990;  // missing
  EXPECT_EQ(LoadScrambledMatrices(*m), -118);
  EXPECT_TRUE(NothingPrepared(*m));
  EXPECT_EQ(Live(), 0);
  // Each of the first four allocations, one per plane, is failed in turn.
  for (long n = 1; n <= 4; ++n) {
    m = LargeFields(4);
    platform::hooks::FailAllocationAt(n);
    EXPECT_EQ(LoadScrambledMatrices(*m), -108) << n;
    platform::hooks::FailAllocationAt(0);
    EXPECT_TRUE(NothingPrepared(*m));
    ASSERT_EQ(Live(), 0);
  }
}

TEST_F(Thresholds, ATruncatedLargeMatrixGives118) {
  // 65535 bytes is one short of 256 x 256, so the matrix is truncated.
  tables_.Resource(dt::kLargeMatrixCmy).resize(65535);
  tables_.Install();
  auto m = LargeFields(4);
  EXPECT_EQ(LoadScrambledMatrices(*m), -118);
  EXPECT_TRUE(NothingPrepared(*m));
}

}  // namespace
