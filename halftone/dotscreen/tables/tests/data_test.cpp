// The generated tables of dotscreen: both sets pass the validator, the
// validator catches the faults that matter, and the shipped and reference
// tables hold what the generator's comment says.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "data/gen/dottablecheck.h"
#include "halftone/dotscreen/tables/dottables.h"
#include "halftone/dotscreen/tables/tests/tables_fixture.h"

namespace {

namespace dt = halftone::dottables;
namespace check = qzgen::dottables;
using dottest::Level;

// Wraps each fixture table as a "QZTABLE" resource with its id, in fixture order. The bytes are
// copied, so the fault lambdas below can edit them without touching the fixture.
std::vector<qzgen::Resource> AsResources(const dottest::OwnedTables& t) {
  std::vector<qzgen::Resource> out;
  for (size_t i = 0; i < t.ids.size(); ++i) out.push_back({"QZTABLE", t.ids[i], *t.bytes[i]});
  return out;
}

// Undoes the stored scrambling by XOR with PlainStream, not with DescrambleBytes, so these data
// checks do not rest on the scrambler they sit beside.
std::vector<uint8_t> Descrambled(const std::vector<uint8_t>& stored) {
  const std::vector<uint8_t> stream = dottest::PlainStream(dt::kScrambleSeed, stored.size());
  std::vector<uint8_t> out(stored.size());
  for (size_t i = 0; i < stored.size(); ++i) out[i] = stored[i] ^ stream[i];
  return out;
}

TEST(DotTablesData, BothSetsPassTheValidator) {
  // An empty string from Validate means no fault was found.
  EXPECT_EQ(check::Validate(AsResources(dottest::Shipped()), check::SetKind::kShipped), "");
  EXPECT_EQ(check::Validate(AsResources(dottest::Reference()), check::SetKind::kReference), "");
  EXPECT_EQ(qzdata::dotscreen_shipped_count, 162u);
  EXPECT_EQ(qzdata::dotscreen_reference_count, 162u);
}

TEST(DotTablesData, ResourceSizesFollowThePlaneCounts) {
  dottest::OwnedTables t = dottest::Shipped();
  struct Case {
    uint16_t id;
    size_t bytes;
  };
  // At 256 two-byte levels per plane, a set is 512 bytes per plane. So 2048 is 4 planes, 3072 is 6
  // and 3584 is 7. The 65536-byte resources are large matrices.
  for (const Case c : {Case{10001, 3584}, Case{10003, 2048}, Case{10009, 3584}, Case{10013, 3584}, Case{10014, 2048},
                       Case{10108, 3072}, Case{10109, 2048}, Case{10407, 3072}, Case{10418, 3072}, Case{10454, 2048},
                       Case{10527, 2048}, Case{14996, 65536}, Case{14997, 65536}, Case{14998, 2048}, Case{14999, 3072},
                       Case{15000, 3584}}) {
    EXPECT_EQ(t.Resource(c.id).size(), c.bytes) << c.id;
  }
  for (uint16_t absent : {10000, 10017, 10100, 10404, 10414, 10455, 10524, 14995}) {
    // Each absent id is compared against every shipped id.
    for (uint16_t id : t.ids) EXPECT_NE(id, absent);
  }
}

TEST(DotTablesData, ShippedCurvesHaveTheirTypicalShapes) {
  dottest::OwnedTables t = dottest::Shipped();
  const std::vector<uint8_t>& s = t.Resource(10001);
  for (int p : {0, 1, 2}) {
    // Planes 0 to 2 of 10001 are expected to be the identity curve 16 * i. For example, level 77
    // is 1232 and level 255 is 4080.
    for (int i : {0, 1, 77, 128, 255}) EXPECT_EQ(Level(s, p, i), 16 * i);
  }
  const int k[6] = {0, 14, 27, 40, 53, 66};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Level(s, 3, i), k[i]);
  EXPECT_EQ(Level(s, 3, 128), 1536);
  EXPECT_EQ(Level(s, 3, 255), 4080);
  // In 10213, plane 3 is expected to drop from 1920 to 1904 between levels 149 and 150.
  const std::vector<uint8_t>& f = t.Resource(10213);
  EXPECT_EQ(Level(f, 3, 149), 1920);
  EXPECT_EQ(Level(f, 3, 150), 1904);
  // A tone set: starts at 0, never falls, ends at or below full.
  const std::vector<uint8_t>& tone = t.Resource(10403);
  for (int p = 0; p < 6; ++p) {
    EXPECT_EQ(Level(tone, p, 0), 0);
    // ASSERT stops at the first fall instead of reporting every later level of the plane.
    for (int i = 1; i < 256; ++i) ASSERT_GE(Level(tone, p, i), Level(tone, p, i - 1));
    EXPECT_LE(Level(tone, p, 255), 4080);
    // The identity curve would give 16 * 128 = 2048 at level 128; this set must stay below that.
    EXPECT_LT(Level(tone, p, 128), 16 * 128) << "dot gain is taken back: less ink at midtones";
  }
}

TEST(DotTablesData, ShippedLargeMatricesHoldEveryThresholdEquallyOften) {
  dottest::OwnedTables t = dottest::Shipped();
  for (uint16_t id : {dt::kLargeMatrixK, dt::kLargeMatrixCmy}) {
    const std::vector<uint8_t> m = Descrambled(t.Resource(id));
    std::vector<int> count(256, 0);
    for (uint8_t v : m) ++count[v];
    // 65536 bytes with each of the 256 thresholds exactly 256 times.
    for (int v = 0; v < 256; ++v) ASSERT_EQ(count[v], 256) << id << " threshold " << v;
    EXPECT_NE(t.Resource(id), m) << "stored scrambled";
    const check::Spread s = check::MeasureSpread(m);
    EXPECT_GE(s.minDistanceSquared, 81) << id;
  }
  // The K and CMY matrices must be different tables, not one table stored twice.
  EXPECT_NE(t.Resource(dt::kLargeMatrixK), t.Resource(dt::kLargeMatrixCmy));
}

TEST(DotTablesData, ReferenceTablesFollowTheirRules) {
  dottest::OwnedTables t = dottest::Reference();
  EXPECT_EQ(Level(t.Resource(10003), 2, 100), 1600);
  EXPECT_EQ(Level(t.Resource(10010), 1, 100), 800);
  const std::vector<uint8_t>& flat = t.Resource(10016);
  // Levels 8 to 13 of plane 0 are expected to hold 200 for three levels in a row between 150 and
  // 220.
  const int run[6] = {128, 150, 200, 200, 200, 220};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Level(flat, 0, 8 + i), run[i]);
  // The reference 10213 also falls at level 150, but by its own values: 2384 to 2368, against the
  // shipped set's 1920 to 1904.
  EXPECT_EQ(Level(t.Resource(10213), 3, 149), 2384);
  EXPECT_EQ(Level(t.Resource(10213), 3, 150), 2368);
  const std::vector<uint8_t> cmy = Descrambled(t.Resource(14997));
  const std::vector<uint8_t> k = Descrambled(t.Resource(14996));
  // Byte 256 * 7 + 200 is row 7 column 200 of a 256-wide matrix. The CMY reference holds 200 there
  // and the K reference holds 7.
  EXPECT_EQ(cmy[256 * 7 + 200], 200);
  EXPECT_EQ(k[256 * 7 + 200], 7);
}

TEST(DotTablesData, TheValidatorCatchesFaults) {
  using Resources = std::vector<qzgen::Resource>;
  // An id that is not found falls back to the first resource, so a wrong id edits another table
  // instead of failing to compile or crash.
  auto find = [](Resources& r, uint16_t id) -> std::vector<uint8_t>& {
    for (auto& x : r) {
      if (x.id == id) return x.bytes;
    }
    return r[0].bytes;
  };
  struct Fault {
    const char* name;
    std::function<void(Resources&)> apply;
  };
  // Each fault breaks one property, and both sets must reject every one of them.
  const std::vector<Fault> faults = {
      {"a resource missing", [](Resources& r) { r.pop_back(); }},
      {"a resource twice", [](Resources& r) { r.back().id = r.front().id; }},
      {"an id of no table", [](Resources& r) { r.front().id = 10017; }},
      {"wrong type", [](Resources& r) { r[3].type = "QZTABLX"; }},
      {"a set of the wrong size", [&](Resources& r) { find(r, 10101).resize(2048); }},
      {"a curve above full", [&](Resources& r) { dottest::SetLevel(find(r, 10200), 1, 255, 4081); }},
      {"a curve not starting at 0", [&](Resources& r) { dottest::SetLevel(find(r, 10301), 2, 0, 1); }},
      {"a tone curve that falls",
       [&](Resources& r) {
         auto& b = find(r, 10151);
         // Level 100 is set one below level 99, so the curve falls by one.
         dottest::SetLevel(b, 0, 100, static_cast<uint16_t>(Level(b, 0, 99) - 1));
       }},
      {"a linearisation curve that falls",
       [&](Resources& r) {
         auto& b = find(r, 10506);
         dottest::SetLevel(b, 3, 200, static_cast<uint16_t>(Level(b, 3, 199) - 1));
       }},
      {"10213 no longer falling",
       [&](Resources& r) {
         auto& b = find(r, 10213);
         // Making level 150 equal to level 149 removes the fall that 10213 is required to have.
         dottest::SetLevel(b, 3, 150, Level(b, 3, 149));
       }},
      {"an identity set changed", [&](Resources& r) { dottest::SetLevel(find(r, 14999), 5, 10, 161); }},
      {"a large matrix stored unscrambled",
       [&](Resources& r) {
         auto& b = find(r, 14997);
         // The stored bytes are replaced by their descrambled form, as if the matrix had been
         // stored plain.
         b = Descrambled(b);
       }},
      {"a large matrix of the wrong size", [&](Resources& r) { find(r, 14996).pop_back(); }},
  };
  for (const Fault& f : faults) {
    for (check::SetKind kind : {check::SetKind::kShipped, check::SetKind::kReference}) {
      // Each fault and each kind gets a fresh copy of the set, so the faults do not add up.
      Resources r = AsResources(kind == check::SetKind::kShipped ? dottest::Shipped() : dottest::Reference());
      f.apply(r);
      EXPECT_NE(check::Validate(r, kind), "") << f.name;
    }
  }
  // A clumped matrix: every threshold still on 256 cells, but in rows.
  Resources r = AsResources(dottest::Shipped());
  std::vector<uint8_t> rows(65536);
  // i / 256 puts threshold r on all of row r. The counts still pass, and only the spread check can
  // reject it.
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i / 256);
  find(r, 14996) = Descrambled(rows);  // scrambling is its own inverse
  EXPECT_NE(check::Validate(r, check::SetKind::kShipped), "");
}

}  // namespace
