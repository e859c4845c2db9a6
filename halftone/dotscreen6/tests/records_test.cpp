// The halftone records of the table file: curve formats and their
// refusals, matrix kinds, width modes and the descrambling, the remap and
// the threshold reduction; loads from a file (both byte orders) with -1 for
// what cannot be loaded; every allocation failed in turn.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "data/gen/tablefilewriter.h"
#include "halftone/dotscreen6/halftonerecords.h"
#include "halftone/dotscreen6/tests/support.h"
#include "tablefile/tests/fixture.h"

namespace {

using namespace dotscreen6;
namespace gen = qzgen::tablefile;
using common::Bytes;
using dotscreen6_test::IdentityCurve;

// Values stay below 4096, and entry 0 is 0 for every seed, which FormatZeroHasNoHeader relies on.
gen::ToneCurve CurveOf(int seed) {
  gen::ToneCurve c{};
  for (int v = 0; v < 256; ++v) c[static_cast<size_t>(v)] = static_cast<uint16_t>((v * (seed + 3)) % 4096);
  return c;
}

// A null block gives an empty vector, so a missing curve or matrix fails the comparison instead of
// being read.
std::vector<uint16_t> Words(const libbase::MemBlock& b, size_t n) {
  const auto* p = static_cast<const uint16_t*>(b.pointer);
  return p == nullptr ? std::vector<uint16_t>{} : std::vector<uint16_t>(p, p + n);
}
std::vector<uint16_t> Words(const gen::ToneCurve& c) { return std::vector<uint16_t>(c.begin(), c.end()); }

// A zeroed handle whose curves and matrices are released at the end.
struct Handle {
  std::unique_ptr<HalftoneHandle> h = std::make_unique<HalftoneHandle>();
  // Every plane is released, so a test that fails an assertion part way still frees what the parse
  // kept.
  ~Handle() {
    for (PlaneSetup& p : h->planes) {
      ReleasePlaneCurves(&p);
      ReleasePlaneMatrix(&p);
    }
  }
  HalftoneHandle* operator->() { return h.get(); }
  HalftoneHandle* get() { return h.get(); }
};

// Plain scrambler of the little-endian bytes of the words, bit by bit: a
// 16-bit register from the seed, each byte XORed with its low byte, then
// shifted left with bit 0 set when the new bits 15 and 14 differ.
std::vector<uint16_t> Scrambled(const std::vector<uint16_t>& words, uint16_t seed) {
  std::vector<uint16_t> out;
  unsigned reg = seed;
  auto next = [&](unsigned byte) {
    // The byte is XORed with the register before the register steps, and each byte steps it once,
    // low byte first.
    const unsigned r = byte ^ (reg & 0xFF);
    reg = (reg << 1) & 0xFFFF;
    if (((reg >> 15) & 1) != ((reg >> 14) & 1)) reg |= 1;
    return r;
  };
  for (uint16_t w : words) {
    const unsigned lo = next(w & 0xFF);
    const unsigned hi = next(w >> 8);
    out.push_back(static_cast<uint16_t>(lo | (hi << 8)));
  }
  return out;
}

class Records : public tablefile_test::RootTest {};

// ---- tone curves -------------------------------------------------------------

TEST_F(Records, FormatZeroHasNoHeader) {
  // The first word 0 starts plane 0's curve; four planes of a four-ink mode.
  std::vector<gen::ToneCurve> curves;
  for (int p = 0; p < 6; ++p) curves.push_back(CurveOf(p));
  // A first word of 0 cannot be read as the 0xFFFF marker that format-1 bodies begin with.
  ASSERT_EQ(curves[0][0], 0);
  const std::vector<uint8_t> body = gen::ToneCurvesV0(curves);
  Handle h;
  h->answerPlanes = 4;
  // Four answer planes read four curves, and plane 4 is left without a list.
  ASSERT_EQ(CurvePlanes(*h.get()), 4);
  EXPECT_EQ(ParseToneCurves(body, 4, h.get()), kOk);
  for (int p = 0; p < 4; ++p) {
    EXPECT_EQ(h->planes[p].curveListLength, 1);
    EXPECT_EQ(Words(h->planes[p].curveList, 1), std::vector<uint16_t>{0});
    EXPECT_EQ(Words(h->planes[p].curves[0], 256), Words(curves[static_cast<size_t>(p)])) << p;
  }
  EXPECT_EQ(h->planes[4].curveListLength, 0);
  // Answer plane count 6 reads six curves; black only (1) still reads four.
  h->answerPlanes = 6;
  EXPECT_EQ(CurvePlanes(*h.get()), 6);
  EXPECT_EQ(ParseToneCurves(body, 6, h.get()), kOk);
  EXPECT_EQ(Words(h->planes[5].curves[0], 256), Words(curves[5]));
  h->answerPlanes = 1;
  // A count of 1 answer plane still reads four curves.
  EXPECT_EQ(CurvePlanes(*h.get()), 4);
  // Six planes from a body of four curves: shorter than its shape.
  const std::vector<uint8_t> four = gen::ToneCurvesV0({curves.begin(), curves.begin() + 4});
  EXPECT_EQ(ParseToneCurves(four, 6, h.get()), kInvalid);
  // After the refusal no plane keeps a list, including those filled by the earlier good parses.
  for (const PlaneSetup& p : h->planes) EXPECT_EQ(p.curveListLength, 0);
}

TEST_F(Records, FormatOneListsAndCurvesPerPlane) {
  std::vector<gen::PlaneCurves> planes(4);
  // List entries are curve numbers within the plane: plane 0 uses curve 0, then curve 1 twice.
  planes[0] = {{0, 1, 1}, {CurveOf(1), CurveOf(2)}};
  planes[1] = {{0}, {CurveOf(3)}};
  planes[2] = {{2, 0}, {CurveOf(4), CurveOf(5), CurveOf(6)}};
  planes[3] = {{0}, {CurveOf(7)}};
  const std::vector<uint8_t> body = gen::ToneCurvesV1(planes);
  ASSERT_EQ(body[0], 0xFF);
  ASSERT_EQ(body[1], 0xFF);
  Handle h;
  ASSERT_EQ(ParseToneCurves(body, 4, h.get()), kOk);
  EXPECT_EQ(h->planes[0].curveListLength, 3);
  EXPECT_EQ(Words(h->planes[0].curveList, 3), (std::vector<uint16_t>{0, 1, 1}));
  EXPECT_EQ(Words(h->planes[0].curves[1], 256), Words(CurveOf(2)));
  EXPECT_EQ(Words(h->planes[2].curveList, 2), (std::vector<uint16_t>{2, 0}));
  EXPECT_EQ(Words(h->planes[2].curves[2], 256), Words(CurveOf(6)));
  // Plane 2 has three curves, so its fourth slot stays empty.
  EXPECT_TRUE(h->planes[2].curves[3].pointer == nullptr);
  EXPECT_EQ(Words(h->planes[3].curves[0], 256), Words(CurveOf(7)));
}

TEST_F(Records, BadCurveRecordsAreRefusedWithNothingKept) {
  auto v1 = [](std::vector<gen::PlaneCurves> planes) { return gen::ToneCurvesV1(planes); };
  const gen::PlaneCurves ok{{0}, {CurveOf(1)}};
  // 36 curves in one plane are accepted and 37 refused, which pins the limit between them.
  std::vector<gen::PlaneCurves> thirtySeven(4, ok);
  thirtySeven[2].curves.assign(37, CurveOf(2));
  std::vector<gen::PlaneCurves> thirtySix(4, ok);
  thirtySix[2].curves.assign(36, CurveOf(2));
  std::vector<uint8_t> headerFormat0 = v1({ok, ok, ok, ok});
  // Byte 2 is the low byte of the format word that follows the marker, so the header now names
  // format 0.
  headerFormat0[2] = 0;  // FFFF, 0
  std::vector<uint8_t> format2 = v1({ok, ok, ok, ok});
  format2[2] = 2;
  struct Case {
    const char* what;
    std::vector<uint8_t> body;
    int16_t status;
  } cases[] = {
      {"36 curves", v1(thirtySix), kOk},
      {"37 curves", v1(thirtySeven), kInvalid},
      {"list length 0", v1({ok, {{}, {CurveOf(1)}}, ok, ok}), kInvalid},
      {"curve number at the count", v1({ok, ok, {{0, 1}, {CurveOf(1)}}, ok}), kInvalid},
      {"no curves", v1({ok, ok, ok, {{0}, {}}}), kInvalid},
      {"header naming format 0", headerFormat0, kInvalid},
      {"format 2", format2, kInvalid},
      {"header alone", {0xFF, 0xFF}, kInvalid},
      {"empty", {}, kInvalid},
  };
  for (const Case& c : cases) {
    Handle h;
    EXPECT_EQ(ParseToneCurves(c.body, 4, h.get()), c.status) << c.what;
    if (c.status != kOk) {
      // Only refused cases are checked, and on each of them no plane may keep a curve list.
      for (const PlaneSetup& p : h->planes) EXPECT_TRUE(p.curveList.pointer == nullptr) << c.what;
    }
  }
  // Every cut of a good record is shorter than its shape.
  const std::vector<uint8_t> good = v1({ok, {{0, 0}, {CurveOf(2), CurveOf(3)}}, ok, ok});
  // Prefixes of length 0, 7, 14 and so on below the full size are each refused.
  for (size_t n = 0; n < good.size(); n += 7) {
    Handle h;
    EXPECT_EQ(ParseToneCurves(Bytes(good.data(), n), 4, h.get()), kInvalid) << n;
  }
}

// ---- threshold matrices ------------------------------------------------------

std::vector<uint8_t> Matrix(uint16_t kind, uint16_t w, uint16_t h, uint16_t layers, std::vector<uint16_t> t,
                            std::vector<uint16_t> a = {}, std::vector<uint16_t> b = {}) {
  gen::MatrixSpec s;
  s.kind = kind;
  s.width = w;
  s.height = h;
  s.layers = layers;
  s.thresholds = std::move(t);
  s.tableA = std::move(a);
  s.tableB = std::move(b);
  return gen::ThresholdMatrix(s);
}

TEST_F(Records, WidthModesDoubleEachStoredCell) {
  // One row of two cells, 100 and 4000, read under each width mode.
  const std::vector<uint8_t> body = Matrix(0, 2, 1, 1, {100, 4000});
  struct Case {
    int16_t mode;
    std::vector<uint16_t> row;
  } cases[] = {{0, {100, 4000}}, {1, {50, 2098, 2000, 4048}}, {2, {2098, 50, 4048, 2000}}};
  for (const Case& c : cases) {
    PlaneSetup p{};
    p.widthMode = c.mode;
    ASSERT_EQ(ParsePlaneMatrix(body, &p), kOk) << c.mode;
    EXPECT_EQ(p.matrixWidth, static_cast<int16_t>(c.row.size()));
    EXPECT_EQ(p.matrixHeight, 1);
    EXPECT_EQ(p.layers, 1);
    EXPECT_EQ(Words(p.layerMatrices[0], c.row.size()), c.row) << c.mode;
    ReleasePlaneMatrix(&p);
  }
  PlaneSetup p{};
  p.widthMode = 3;
  // Only modes 0 to 2 are known.
  EXPECT_EQ(ParsePlaneMatrix(body, &p), kInvalid);
}

TEST_F(Records, LayersAndTablesAreStoredPerKind) {
  // Two layers of 2 x 2, row by row, layer by layer.
  PlaneSetup p{};
  ASSERT_EQ(ParsePlaneMatrix(Matrix(0, 2, 2, 2, {1, 2, 3, 4, 11, 12, 13, 14}), &p), kOk);
  EXPECT_EQ(Words(p.layerMatrices[1], 4), (std::vector<uint16_t>{11, 12, 13, 14}));
  // Kind 0 carries no tables.
  EXPECT_TRUE(p.tableA.pointer == nullptr);
  ReleasePlaneMatrix(&p);
  // Kind 2: one layer and the two tables after it.
  std::vector<uint16_t> a(512), b(512);
  // The comma joins the two stores in one loop body; a is offset so some words wrap past 0.
  for (int i = 0; i < 512; ++i)
    a[static_cast<size_t>(i)] = static_cast<uint16_t>(i - 100),
    b[static_cast<size_t>(i)] = static_cast<uint16_t>(i & 1);
  ASSERT_EQ(ParsePlaneMatrix(Matrix(2, 1, 2, 1, {7, 9}, a, b), &p), kOk);
  EXPECT_EQ(Words(p.layerMatrices[0], 2), (std::vector<uint16_t>{7, 9}));
  EXPECT_EQ(Words(p.tableA, 512), a);
  EXPECT_EQ(Words(p.tableB, 512), b);
  ReleasePlaneMatrix(&p);
}

TEST_F(Records, ScrambledKindsAreDescrambledWithTheSeed) {
  const std::vector<uint16_t> thresholds = {0, 1, 255, 256, 2048, 4095, 1234, 3210, 17};
  const std::vector<uint16_t> stored = Scrambled(thresholds, ScramblingSeed());
  // The scrambled words must differ from the plain ones, or the descrambling check could pass on a
  // copy.
  ASSERT_NE(stored, thresholds);
  PlaneSetup p{};
  ASSERT_EQ(ParsePlaneMatrix(Matrix(1, 3, 3, 1, stored), &p), kOk);
  EXPECT_EQ(Words(p.layerMatrices[0], 9), thresholds);
  ReleasePlaneMatrix(&p);
  // Kind 3: the thresholds descrambled, the tables as stored.
  std::vector<uint16_t> a(512, 0x1234), b(512, 0);
  ASSERT_EQ(ParsePlaneMatrix(Matrix(3, 3, 3, 1, stored, a, b), &p), kOk);
  EXPECT_EQ(Words(p.layerMatrices[0], 9), thresholds);
  EXPECT_EQ(Words(p.tableA, 512), a);
  ReleasePlaneMatrix(&p);
  // Kind 0 takes the same words as they stand.
  ASSERT_EQ(ParsePlaneMatrix(Matrix(0, 3, 3, 1, stored), &p), kOk);
  EXPECT_EQ(Words(p.layerMatrices[0], 9), stored);
  ReleasePlaneMatrix(&p);
}

TEST_F(Records, BadMatrixRecordsAreRefused) {
  const std::vector<uint16_t> nine(9, 5);
  struct Case {
    const char* what;
    std::vector<uint8_t> body;
  } cases[] = {
      {"kind 4", Matrix(4, 3, 3, 1, nine)},
      {"kind 2 with two layers", Matrix(2, 3, 3, 2, std::vector<uint16_t>(18, 5))},
      {"kind 0 with nine layers", Matrix(0, 1, 1, 9, std::vector<uint16_t>(9, 5))},
      {"no layers", Matrix(0, 3, 3, 0, {})},
      {"width 0", Matrix(0, 0, 3, 1, {})},
      {"negative height", Matrix(0, 3, 0xFFFF, 1, nine)},
      {"head cut", {0, 0, 3, 0, 3}},
  };
  for (const Case& c : cases) {
    PlaneSetup p{};
    EXPECT_EQ(ParsePlaneMatrix(c.body, &p), kInvalid) << c.what;
    EXPECT_TRUE(p.layerMatrices[0].pointer == nullptr) << c.what;
  }
  // A body one byte shorter than its shape, for each kind.
  for (uint16_t kind = 0; kind <= 3; ++kind) {
    std::vector<uint8_t> body = Matrix(kind, 3, 3, 1, nine);
    PlaneSetup p{};
    ASSERT_EQ(ParsePlaneMatrix(body, &p), kOk) << kind;
    ReleasePlaneMatrix(&p);
    // Removing one byte from a record that parsed must turn it into a refusal for every kind.
    body.pop_back();
    EXPECT_EQ(ParsePlaneMatrix(body, &p), kInvalid) << kind;
    EXPECT_TRUE(p.layerMatrices[0].pointer == nullptr);
  }
}

// ---- the transforms ----------------------------------------------------------

TEST_F(Records, RemapThroughTheIdentityCurve) {
  const std::vector<uint16_t> curve = IdentityCurve();
  const std::vector<uint16_t> in = {160, 2064, 0, 4080};
  std::vector<uint16_t> out(in.size());
  // The last argument selects the inverted form checked two lines on.
  ASSERT_EQ(RemapThresholds(4, in.data(), out.data(), curve.data(), false), kOk);
  // 160 = 16 x 10; 2064 - 16 = 2048 = 16 x 128; 4080 - 16 = 16 x 254.
  EXPECT_EQ(out, (std::vector<uint16_t>{10, 128, 0, 254}));
  ASSERT_EQ(RemapThresholds(4, in.data(), out.data(), curve.data(), true), kOk);
  // Each inverted value is 255 minus the plain one: 255 - 10 = 245, 255 - 128 = 127.
  EXPECT_EQ(out, (std::vector<uint16_t>{245, 127, 255, 1}));
  // Thresholds past the table read its last entry (0), never beyond it.
  const std::vector<uint16_t> past = {4111, 65535};
  ASSERT_EQ(RemapThresholds(2, past.data(), out.data(), curve.data(), false), kOk);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 0);
}

TEST_F(Records, RemapRefusesAFallingCurveAndFailsCleanly) {
  std::vector<uint16_t> curve = IdentityCurve();
  const uint16_t in = 100;
  uint16_t out = 0x7777;
  // Entry 150 lies below entry 149, so the curve falls.
  curve[149] = 1920;
  curve[150] = 1904;
  EXPECT_EQ(RemapThresholds(1, &in, &out, curve.data(), false), kInvalid);
  // A refused remap leaves the output as it was.
  EXPECT_EQ(out, 0x7777);
  // The next allocation fails, so this case shows the remap allocating before it succeeds.
  platform::hooks::FailAllocationAt(1);
  EXPECT_EQ(RemapThresholds(1, &in, &out, IdentityCurve().data(), false), kNoMemory);
}

TEST_F(Records, ThresholdsReachTheMethodsReducedExceptForTheHistoryForm) {
  PlaneSetup p{};
  ASSERT_EQ(ParsePlaneMatrix(Matrix(0, 2, 1, 1, {2047, 2048}), &p), kOk);
  PlaneThresholdSet reduced, asStored;
  // true asks for the reduced thresholds, which shipped_test passes for every method but 5.
  ASSERT_EQ(BuildPlaneThresholdSet(p, true, &reduced), kOk);
  ASSERT_EQ(BuildPlaneThresholdSet(p, false, &asStored), kOk);
  EXPECT_EQ(reduced.width, 2);
  EXPECT_EQ(reduced.layerCount, 1);
  EXPECT_EQ(reduced.layers[0][0], 2047);
  // 2048 comes back as 2032 when reduced, while 2047 is unchanged.
  EXPECT_EQ(reduced.layers[0][1], 2032);
  EXPECT_EQ(asStored.layers[0][0], 2047);
  EXPECT_EQ(asStored.layers[0][1], 2048);
  FreePlaneThresholdSet(&reduced);
  FreePlaneThresholdSet(&asStored);
  ReleasePlaneMatrix(&p);
}

// ---- out of memory -----------------------------------------------------------

TEST_F(Records, EveryAllocationFailedInTurnLeavesNothing) {
  // The four loads cover both curve formats, a kind-3 matrix with tables, and a three-layer matrix
  // in width mode 1.
  std::vector<gen::PlaneCurves> planes(4, gen::PlaneCurves{{0, 1}, {CurveOf(1), CurveOf(2)}});
  const std::vector<uint8_t> curves1 = gen::ToneCurvesV1(planes);
  const std::vector<uint8_t> curves0 = gen::ToneCurvesV0(std::vector<gen::ToneCurve>(4, CurveOf(3)));
  const std::vector<uint8_t> matrix = Matrix(3, 2, 2, 1, {1, 2, 3, 4}, std::vector<uint16_t>(512, 1),
                                             std::vector<uint16_t>(512, 0));
  const std::vector<uint8_t> layered = Matrix(0, 2, 2, 3, std::vector<uint16_t>(12, 9));
  for (int what = 0; what < 4; ++what) {
    int failures = 0;
    // Allocation n fails on pass n, until the call succeeds with no failure reached.
    for (long n = 1;; ++n) {
      Handle h;
      PlaneSetup p{};
      p.widthMode = static_cast<int16_t>(what == 3 ? 1 : 0);
      platform::hooks::FailAllocationAt(n);
      int16_t s;
      if (what == 0) s = ParseToneCurves(curves1, 4, h.get());
      else if (what == 1) s = ParseToneCurves(curves0, 4, h.get());
      else s = ParsePlaneMatrix(what == 2 ? matrix : layered, &p);
      // Disarmed before the checks and before the handle's destructor, so neither is failed.
      platform::hooks::FailAllocationAt(0);
      if (s == kOk) {
        ReleasePlaneMatrix(&p);
        break;
      }
      ++failures;
      EXPECT_EQ(s, kNoMemory) << what << " at " << n;
      EXPECT_TRUE(p.layerMatrices[0].pointer == nullptr);
      for (const PlaneSetup& q : h->planes) EXPECT_TRUE(q.curveList.pointer == nullptr);
      // A bound on the allocations, so a load that never succeeds ends the test.
      ASSERT_LT(n, 40);
    }
    // More than two failures shows each load made at least three allocations.
    EXPECT_GT(failures, 2) << what;
  }
}

// ---- loads from a table file -------------------------------------------------

class Loads : public tablefile_test::RootTest {
 protected:
  // A file with tone curves 40, a kind-1 matrix 41 and a kind-3 matrix 42.
  void Write(gen::ByteOrder order) {
    gen::TableFileWriter w(order);
    std::vector<gen::PlaneCurves> planes(4, gen::PlaneCurves{{0}, {CurveOf(5)}});
    planes[1] = {{1, 0}, {CurveOf(6), CurveOf(7)}};
    // Plane 1 lists curve 1 then curve 0, so the check reads a list that is not in order.
    w.Add(20, 40, gen::ToneCurvesV1(planes, order));
    thresholds_ = {10, 20, 30, 4000};
    gen::MatrixSpec s;
    s.kind = 1;
    s.width = 2;
    s.height = 2;
    // Both matrices hold the same scrambled words, so kinds 1 and 3 must descramble them to
    // thresholds_.
    s.thresholds = Scrambled(thresholds_, ScramblingSeed());
    w.Add(20, 41, gen::ThresholdMatrix(s, order));
    s.kind = 3;
    s.tableA.assign(512, 0xFFF6);
    s.tableB.assign(512, 1);
    w.Add(20, 42, gen::ThresholdMatrix(s, order));
    Install("HT.TBL", w.Write());
  }
  void Check() {
    tablefile::TableFile file = FileRecord("HT.TBL");
    ASSERT_EQ(tablefile::TableFileOpen(&file, tablefile::kOpenRead), 0);
    Handle h;
    h->answerPlanes = 4;
    // Id 0 and an id the file lacks are both missing chunks.
    EXPECT_EQ(LoadToneCurves(0, &file, h.get()), kMissingChunk);
    EXPECT_EQ(LoadToneCurves(43, &file, h.get()), kMissingChunk);
    ASSERT_EQ(LoadToneCurves(40, &file, h.get()), kOk);
    EXPECT_EQ(Words(h->planes[1].curveList, 2), (std::vector<uint16_t>{1, 0}));
    EXPECT_EQ(Words(h->planes[1].curves[1], 256), Words(CurveOf(7)));
    PlaneSetup none{};
    // A plane with matrix id 0 loads nothing and still succeeds.
    EXPECT_EQ(LoadPlaneMatrix(&none, &file), kOk);  // matrix id 0: no matrix
    EXPECT_EQ(none.layers, 0);
    PlaneSetup missing{};
    missing.matrixId = 44;
    EXPECT_EQ(LoadPlaneMatrix(&missing, &file), kMissingChunk);
    for (int16_t id : {41, 42}) {
      PlaneSetup p{};
      p.matrixId = id;
      ASSERT_EQ(LoadPlaneMatrix(&p, &file), kOk) << id;
      EXPECT_EQ(Words(p.layerMatrices[0], 4), thresholds_) << id;
      if (id == 42) {
        EXPECT_EQ(Words(p.tableA, 512), std::vector<uint16_t>(512, 0xFFF6));
      }
      ReleasePlaneMatrix(&p);
    }
    // The body is freed after each load; only the curves stay.
    for (PlaneSetup& p : h->planes) ReleasePlaneCurves(&p);
    // Equal to the count taken before the test, so every chunk body read by these loads was freed.
    EXPECT_EQ(platform::hooks::LiveBlocks(), liveBefore_);
    tablefile::TableFileClose(&file);
  }
  std::vector<uint16_t> thresholds_;
};

TEST_F(Loads, LittleEndianFile) {
  Write(gen::ByteOrder::kLittle);
  Check();
}

TEST_F(Loads, TheOtherByteOrderThroughTheSwappedPath) {
  Write(gen::ByteOrder::kSwapped);
  // The reader is made to take its swapped path, which the swapped file needs.
  tablefile::hooks::SetByteSwapForTests(true);
  Check();
}

TEST_F(Loads, AChunkWhoseBodyCannotBeHeldIsMissing) {
  Write(gen::ByteOrder::kLittle);
  tablefile::TableFile file = FileRecord("HT.TBL");
  ASSERT_EQ(tablefile::TableFileOpen(&file, tablefile::kOpenRead), 0);
  Handle h;
  h->answerPlanes = 4;
  // The directory, then the body: either failing is -1.
  for (long n : {1L, 2L}) {
    platform::hooks::FailAllocationAt(n);
    EXPECT_EQ(LoadToneCurves(40, &file, h.get()), kMissingChunk) << n;
    platform::hooks::FailAllocationAt(0);
  }
  tablefile::TableFileClose(&file);
}

}  // namespace
