// dotscreen6's HT2 calls on table files the tests describe: handle states,
// every failure status with nothing left after HT2Close, the matrix
// answers in both formats with their plane orders, the guarded copy, the
// plane-bits query, and the per-line call (layouts, skips, curve choice).
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <set>
#include <vector>

#include "halftone/dotscreen6/tests/ht2_fixture.h"
#include "halftone/engine/answerset.h"
#include "testsupport/buffers.h"
#include "testsupport/bytes.h"

namespace {

using namespace dotscreen6_test;
using dotscreen6::HalftoneHandle;
using testsupport::Guarded;

uint16_t Word(const uint8_t* b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

// Four planes of ordered dither, one bit; plane p's matrix 20 + p is 2 x 1:
// 16 x (10 + p) and 2064 (linearised through the identity: 10 + p and 128).
Mode FourInks(int16_t halftone = 0, int16_t mono = 0) {
  Mode m;
  m.halftone = halftone;
  m.mono = mono;
  m.record.halftoneDataId = 10;
  for (int p = 0; p < 4; ++p) m.record.ink[static_cast<size_t>(p)] = Ink(0, 1, 2, 20 + p);
  return m;
}

class Ht2 : public Ht2Test {
 protected:
  void AddFourMatrices() {
    for (uint16_t p = 0; p < 4; ++p)
      AddMatrix(static_cast<uint16_t>(20 + p), 2, 1, {static_cast<uint16_t>(16 * (10 + p)), 2064});
  }
  // The standard file of these tests with the given modes.
  void Standard(const std::vector<Mode>& modes) {
    AddIdentityCurves(10, 7);
    AddFourMatrices();
    WriteFile(modes);
  }
};

// ---- handle states -------------------------------------------------------

TEST_F(Ht2, AHandleNotOpenedIsRefusedAndLeftUnchanged) {
  Standard({FourInks()});
  auto h = std::make_unique<HalftoneHandle>();
  std::memset(h.get(), 0x5C, sizeof(HalftoneHandle));
  std::vector<uint8_t> before(reinterpret_cast<uint8_t*>(h.get()),
                              reinterpret_cast<uint8_t*>(h.get()) + sizeof(HalftoneHandle));
  const colour::WC4Params p = ParamsOf(FourInks());
  EXPECT_EQ(HT2Init(&p, h.get()), -128);
  uint8_t line[8] = {};
  const uint8_t in[8] = {};
  EXPECT_EQ(HT2Binary(in, line, 11, 3, 8, 0, 0, 0, 0, 0, 0, h.get()), -128);
  EXPECT_EQ(HT2GetHSDitherMatrixSize(h.get()), 0);
  EXPECT_EQ(HT2GetDitherMatrix(line, h.get()), -128);
  HT2Close(h.get());
  EXPECT_EQ(std::memcmp(before.data(), h.get(), sizeof(HalftoneHandle)), 0);
  EXPECT_EQ(HT2Init(&p, nullptr), -128);
  EXPECT_EQ(HT2Open(nullptr), -128);
}

TEST_F(Ht2, OpenInitBinaryClose) {
  Standard({FourInks()});
  Handle h = Open();
  const colour::WC4Params p = ParamsOf(FourInks());
  // Four planes of 1 bit: result word 1 x 256 + 4.
  EXPECT_EQ(HT2Init(&p, h.get()), 260);
  EXPECT_EQ(h->initTag, dotscreen6::kInitialisedTag);
  // K (plane 3, thresholds 16 x 13 = 208 and 2064, which reaches the
  // method as 2048): 13 (208) gives no dot at column 0, 14 (224) one; 128
  // (2048) none at column 1, 129 (2064) one.
  Guarded out(1, 0x00);
  const uint8_t in[4] = {13, 128, 14, 129};
  ASSERT_EQ(HT2Binary(in, out.data(), 11, 3, 4, 0, 0, 0, 0, 0, 0, h.get()), 0);
  EXPECT_EQ(out[0], 0x30);
  EXPECT_TRUE(out.GuardsIntact());
  // No answers in a halftoning mode.
  EXPECT_EQ(HT2GetHSDitherMatrixSize(h.get()), 0);
  EXPECT_EQ(HT2GetDitherMatrixSize(h.get()), 0);
  uint8_t answer[8];
  EXPECT_EQ(HT2GetHSDitherMatrix(answer, h.get()), -128);
}

TEST_F(Ht2, FailuresReportTheirStatusAndLeaveNothing) {
  struct Case {
    const char* what;
    std::function<void(Mode&)> make;
    int16_t status;
  };
  const Case cases[] = {
      {"file missing", [](Mode&) {}, -138},
      {"no database for the media",
       [this](Mode& m) {
         gen::TableFileWriter w;
         w.Add(8, 1001, gen::ModeDbBody(gen::ModeDbSpec{}));
         Install(kFile, w.Write());
         (void)m;
       },
       -128},
      {"database of format 2",
       [this](Mode& m) {
         AddIdentityCurves(10);
         WriteFile({m}, 2);
       },
       -128},
      {"no record for the print mode",
       [this](Mode& m) {
         Mode other = m;
         other.word94 = 3;
         Standard({other});
       },
       -128},
      {"curve chunk missing",
       [this](Mode& m) {
         AddFourMatrices();
         WriteFile({m});
       },
       -1},
      {"curve id 0",
       [this](Mode& m) {
         m.record.halftoneDataId = 0;
         Standard({m});
       },
       -1},
      {"matrix chunk missing",
       [this](Mode& m) {
         m.record.ink[2].matrixId = 77;
         Standard({m});
       },
       -1},
      {"matrix kind 4",
       [this](Mode& m) {
         m.record.ink[1].matrixId = 30;
         AddMatrix(30, 2, 1, {1, 2}, 1, 4);
         Standard({m});
       },
       -128},
      {"width mode 3",
       [this](Mode& m) {
         m.record.planeNibbles = 0x03000000;  // plane 1
         Standard({m});
       },
       -128},
      {"curve record of format 2",
       [this](Mode& m) {
         AddChunk(10, {0xFF, 0xFF, 2, 0});
         AddFourMatrices();
         WriteFile({m});
       },
       -128},
  };
  for (const Case& c : cases) {
    chunks_.clear();
    std::remove((platform::SystemDirectory() + "/" + kFile).c_str());
    Mode m = FourInks();
    c.make(m);
    Handle h = Open();
    const colour::WC4Params p = ParamsOf(m);
    EXPECT_EQ(HT2Init(&p, h.get()), c.status) << c.what;
    EXPECT_EQ(h->initTag, 0u) << c.what << ": the init tag stays";
    h.reset();
    EXPECT_EQ(platform::hooks::LiveBlocks(), liveBefore_) << c.what;
  }
}

TEST_F(Ht2, AMethodThatRefusesItsPlaneFailsTheSetUpWithNoInstanceLeft) {
  struct Case {
    const char* what;
    gen::InkPlane plane;
    uint32_t modeClass, subclass;
    int16_t status;
  } cases[] = {
      {"layers other than levels - 1", Ink(0, 2, 4, 20), 0, 0, -128},
      {"levels beyond the bits", Ink(1, 1, 3, 0), 0, 0, -128},
      {"levels beyond the bits in a doubling class", Ink(1, 1, 3, 0), 3, 8, 260},
      {"one level", Ink(1, 1, 1, 0), 0, 0, -128},
      {"nine bits", Ink(1, 9, 2, 0), 0, 0, -128},
      {"method 2", Ink(2, 1, 2, 0), 0, 0, -128},
      {"method 9", Ink(9, 1, 2, 0), 0, 0, -128},
      {"three bits", Ink(1, 3, 2, 0), 0, 0, -128},
  };
  for (const Case& c : cases) {
    chunks_.clear();
    Mode m = FourInks();
    m.record.modeClass = c.modeClass;
    m.record.modeSubclass = c.subclass;
    m.record.ink[2] = c.plane;
    Standard({m});
    Handle h = Open();
    const colour::WC4Params p = ParamsOf(m);
    EXPECT_EQ(HT2Init(&p, h.get()), c.status) << c.what;
    EXPECT_EQ(h->initTag, dotscreen6::kInitialisedTag) << c.what;
    if (c.status >= 0) continue;
    for (const dotscreen6::PlaneSetup& plane : h->planes) EXPECT_TRUE(plane.instance.pointer == nullptr) << c.what;
    uint8_t line[8] = {};
    const uint8_t in[8] = {};
    for (int16_t q = 0; q < 4; ++q)
      EXPECT_EQ(HT2Binary(in, line, 128, q, 8, 0, 0, 0, 0, 0, 0, h.get()), -128) << c.what;
  }
}

TEST_F(Ht2, ASecondInitReleasesTheFirst) {
  Mode seven = FourInks();
  for (int p = 4; p < 7; ++p) seven.record.ink[static_cast<size_t>(p)] = Ink(1, 2, 4, 0);
  seven.word104 = 7;
  Standard({FourInks(), seven});
  const colour::WC4Params four = ParamsOf(FourInks()), sevenParams = ParamsOf(seven);
  Handle h = Open();
  ASSERT_EQ(HT2Init(&sevenParams, h.get()), 2 * 256 + 7);
  ASSERT_EQ(HT2Init(&four, h.get()), 260);
  const long held = platform::hooks::LiveBlocks() - liveBefore_;
  // A handle initialised once for the same mode holds as many blocks.
  Handle fresh = Open();
  ASSERT_EQ(HT2Init(&four, fresh.get()), 260);
  EXPECT_EQ(platform::hooks::LiveBlocks() - liveBefore_ - held, held);
}

TEST_F(Ht2, EveryAllocationFailedInTurn) {
  // A mode of every kind of load: format-1 curves, a scrambled matrix with
  // history tables for method 5, two layers for method 0, Floyd-Steinberg.
  Mode m;
  m.record.halftoneDataId = 11;
  m.record.ink[0] = Ink(5, 1, 2, 40);
  m.record.ink[1] = Ink(0, 2, 3, 41);
  m.record.ink[2] = Ink(3, 2, 4, 0);
  m.record.ink[3] = Ink(1, 1, 2, 0);
  std::vector<gen::PlaneCurves> curves(4, gen::PlaneCurves{{0, 1}, {Identity(), Identity()}});
  AddChunk(11, gen::ToneCurvesV1(curves));
  AddMatrix(40, 4, 4, std::vector<uint16_t>(16, 20), 1, 3, std::vector<uint16_t>(512, 0),
            std::vector<uint16_t>(512, 1));
  AddMatrix(41, 2, 2, {100, 200, 300, 400, 500, 600, 700, 800}, 2);
  WriteFile({m});
  const colour::WC4Params p = ParamsOf(m);
  std::set<int16_t> seen;
  for (long n = 1;; ++n) {
    Handle h = Open();
    platform::hooks::FailAllocationAt(n);
    const int16_t s = HT2Init(&p, h.get());
    platform::hooks::FailAllocationAt(0);
    h.reset();
    EXPECT_EQ(platform::hooks::LiveBlocks(), liveBefore_) << "allocation " << n;
    if (s == 2 * 256 + 4) break;
    seen.insert(s);
    // Out of memory in the database read counts as no database (-128), for
    // a chunk's body as a chunk that cannot be loaded (-1), anywhere else
    // -108.
    EXPECT_TRUE(s == -108 || s == -1 || s == -128) << "allocation " << n << ": " << s;
    ASSERT_LT(n, 200);
  }
  EXPECT_EQ(seen, (std::set<int16_t>{-128, -108, -1}));
  platform::hooks::FailAllocationAt(1);
  HalftoneHandle* h = reinterpret_cast<HalftoneHandle*>(1);
  EXPECT_EQ(HT2Open(&h), -108);
  EXPECT_EQ(h, nullptr);
  platform::hooks::FailAllocationAt(0);
}

// ---- the matrix answers --------------------------------------------------

TEST_F(Ht2, HsModeAnswersEveryPlaneInPlaneOrderInverted) {
  Standard({FourInks(256)});
  Handle h = Open();
  const colour::WC4Params p = ParamsOf(FourInks(256));
  ASSERT_EQ(HT2Init(&p, h.get()), 0);
  const int32_t size = HT2GetHSDitherMatrixSize(h.get());
  ASSERT_EQ(size, 2 + 4 * (6 + 2 * 2));
  Guarded answer(static_cast<size_t>(size));
  ASSERT_EQ(HT2GetHSDitherMatrix(answer.data(), h.get()), 0);
  EXPECT_TRUE(answer.GuardsIntact());
  EXPECT_EQ(Word(answer.data(), 0), 1) << "the answer plane count";
  for (int i = 0; i < 4; ++i) {
    const size_t at = 2 + 10 * static_cast<size_t>(i);
    EXPECT_EQ(Word(answer.data(), at), 2);
    EXPECT_EQ(Word(answer.data(), at + 2), 1);
    EXPECT_EQ(Word(answer.data(), at + 4), 10);
    EXPECT_EQ(Word(answer.data(), at + 6), 255 - (10 + i)) << "plane " << i;
    EXPECT_EQ(Word(answer.data(), at + 8), 127);
  }
  uint8_t line[8] = {};
  const uint8_t in[8] = {};
  EXPECT_EQ(HT2Binary(in, line, 128, 0, 8, 0, 0, 0, 0, 0, 0, h.get()), -128);
}

TEST_F(Ht2, ExportModeZeroAnswersKYMCInvertedWhenBlackOnly) {
  Standard({FourInks(0, 0), FourInks(0, 1)});
  for (int16_t mono : {0, 1}) {
    Handle h = Open();
    const colour::WC4Params p = ParamsOf(FourInks(0, mono), 64, 1);
    ASSERT_EQ(HT2Init(&p, h.get()), 0);
    const int32_t size = HT2GetHSDitherMatrixSize(h.get());
    ASSERT_EQ(size, 42);
    std::vector<uint8_t> answer(static_cast<size_t>(size));
    ASSERT_EQ(HT2GetHSDitherMatrix(answer.data(), h.get()), 0);
    EXPECT_EQ(Word(answer.data(), 0), 4);
    for (int i = 0; i < 4; ++i) {
      const int plane = 3 - i;
      const int v = 10 + plane;
      EXPECT_EQ(Word(answer.data(), 2 + 10 * i + 6), mono ? 255 - v : v) << mono << " record " << i;
      EXPECT_EQ(Word(answer.data(), 2 + 10 * i + 8), mono ? 127 : 128);
    }
  }
}

TEST_F(Ht2, LargeMatrixExportAnswersTheDitherSetAndCopiesGuarded) {
  // Plane 3 with two layers (2 bits, 3 levels); the HS answer cannot hold it.
  Mode m = FourInks(2);
  m.record.ink[3] = Ink(0, 2, 3, 30);
  AddMatrix(30, 2, 2, {16, 32, 48, 64, 80, 96, 112, 128}, 2);
  Standard({m});
  Handle h = Open();
  const colour::WC4Params p = ParamsOf(m, 64, 1);
  ASSERT_EQ(HT2Init(&p, h.get()), 0);
  EXPECT_EQ(HT2GetHSDitherMatrixSize(h.get()), 0);
  const size_t size = 2 + halftone::DitherRecordBytes(2) + 3 * halftone::DitherRecordBytes(1);
  ASSERT_EQ(HT2GetDitherMatrixSize(h.get()), static_cast<int32_t>(size));
  Guarded answer(size);
  ASSERT_EQ(HT2GetDitherMatrix(answer.data(), h.get()), 0);
  EXPECT_TRUE(answer.GuardsIntact());
  uint8_t* a = answer.data();
  EXPECT_EQ(Word(a, 0), 4);
  EXPECT_EQ(Word(a, 2), 2);  // plane 3 first: 2 x 2, two layers
  EXPECT_EQ(Word(a, 4), 2);
  EXPECT_EQ(Word(a, 6), halftone::DitherRecordBytes(2));
  EXPECT_EQ(Word(a, 8), 2);
  for (size_t k = 0; k < 2 * sizeof(void*); ++k) EXPECT_EQ(a[10 + k], 0);
  // The caller's buffers: plane 3's two layers and one for each other plane.
  std::vector<std::vector<uint8_t>> layers = {std::vector<uint8_t>(4, 0xEE), std::vector<uint8_t>(4, 0xEE),
                                              std::vector<uint8_t>(2, 0xEE), std::vector<uint8_t>(2, 0xEE),
                                              std::vector<uint8_t>(2, 0xEE)};
  size_t at = 2, next = 0;
  for (int r = 0; r < 4; ++r) {
    const int count = Word(a, at + 6);
    for (int j = 0; j < count; ++j) {
      uint8_t* target = layers[next++].data();
      std::memcpy(a + at + 8 + static_cast<size_t>(j) * sizeof(void*), &target, sizeof target);
    }
    at += Word(a, at + 4);
  }
  EXPECT_EQ(HT2GetDitherMatrixThresholdArray(a, 0x1234, h.get()), -128);
  for (const auto& l : layers) EXPECT_EQ(l, std::vector<uint8_t>(l.size(), 0xEE)) << "a wrong guard copies nothing";
  // A record of another shape (plane 1's, the third) and those after it
  // are left alone.
  const size_t third = 2 + halftone::DitherRecordBytes(2) + halftone::DitherRecordBytes(1);
  a[third] = 3;
  ASSERT_EQ(HT2GetDitherMatrixThresholdArray(a, dotscreen6::kMatrixCopyGuard, h.get()), 0);
  EXPECT_EQ(layers[0], (std::vector<uint8_t>{1, 2, 3, 4}));  // 16 x level through the identity
  EXPECT_EQ(layers[1], (std::vector<uint8_t>{5, 6, 7, 8}));
  EXPECT_EQ(layers[2], (std::vector<uint8_t>{12, 128}));     // plane 2
  EXPECT_EQ(layers[3], (std::vector<uint8_t>{0xEE, 0xEE}));  // plane 1: its record changed
  EXPECT_EQ(layers[4], (std::vector<uint8_t>{0xEE, 0xEE}));
}

TEST_F(Ht2, WithAnHsSetBothSizeQueriesAnswer) {
  Standard({FourInks(0)});
  Handle h = Open();
  const colour::WC4Params p = ParamsOf(FourInks(0), 64, 1);
  ASSERT_EQ(HT2Init(&p, h.get()), 0);
  EXPECT_EQ(HT2GetHSDitherMatrixSize(h.get()), 42);
  EXPECT_EQ(HT2GetDitherMatrixSize(h.get()), static_cast<int32_t>(2 + 4 * halftone::DitherRecordBytes(1)));
}

TEST_F(Ht2, TheRecordCountNeverPromisesMoreRecordsThanFollow) {
  // Six inks answered in export mode 0, of which only planes 0-3 have
  // matrices: four records, and a count of four, not six.
  Mode six = FourInks(0);
  for (int p = 4; p < 6; ++p) six.record.ink[static_cast<size_t>(p)] = Ink(1, 1, 2, 0);
  six.word104 = 6;
  Standard({six});
  Handle h = Open();
  const colour::WC4Params p = ParamsOf(six, 64, 1);
  ASSERT_EQ(HT2Init(&p, h.get()), 0);
  std::vector<uint8_t> answer(static_cast<size_t>(HT2GetHSDitherMatrixSize(h.get())));
  ASSERT_EQ(answer.size(), 42u);
  ASSERT_EQ(HT2GetHSDitherMatrix(answer.data(), h.get()), 0);
  EXPECT_EQ(Word(answer.data(), 0), 4);
}

// ---- the plane-bits query ------------------------------------------------

TEST_F(Ht2, BinParmAnswersThePlanesBits) {
  Mode m = FourInks();
  m.record.ink[3] = Ink(1, 2, 4, 0);
  Standard({m});
  const colour::WC4Params p = ParamsOf(m);
  for (bool planeBits : {true, false}) {
    Guarded b(dotscreen6::kBinParmBytes, 0x77);
    ASSERT_EQ(HT2GetBinParm(planeBits ? dotscreen6::kBinParmPlaneBits : 7u, &p, b.data()), 0);
    EXPECT_TRUE(b.GuardsIntact());
    EXPECT_EQ(Word(b.data(), 0), 4);
    EXPECT_EQ(Word(b.data(), 2), 0);
    for (int q = 0; q < 8; ++q) {
      const size_t at = 4 + 20 * static_cast<size_t>(q);
      const int expected = q < 4 ? (planeBits ? (q == 3 ? 2 : 1) : 2) : 0;
      EXPECT_EQ(Word(b.data(), at), expected) << planeBits << " plane " << q;
      for (size_t k = 2; k < 20; ++k) EXPECT_EQ(b[at + k], 0);
    }
  }
  // The export modes: all zero.
  for (auto [halftone, exportFlag] : {std::pair<int16_t, int16_t>{256, 0}, {0, 1}, {2, 1}}) {
    colour::WC4Params e = p;
    e.halftoneMode = halftone;
    e.callerHalftones = exportFlag;
    std::vector<uint8_t> b(dotscreen6::kBinParmBytes, 0x77);
    EXPECT_EQ(HT2GetBinParm(dotscreen6::kBinParmPlaneBits, &e, b.data()), 0);
    EXPECT_EQ(b, std::vector<uint8_t>(dotscreen6::kBinParmBytes, 0));
  }
  std::vector<uint8_t> b(dotscreen6::kBinParmBytes);
  colour::WC4Params none = p;
  none.modeKey = 5;
  EXPECT_EQ(HT2GetBinParm(0, &none, b.data()), -128);
  colour::WC4Params otherMedia = p;
  otherMedia.mediaCode = 4;
  EXPECT_EQ(HT2GetBinParm(0, &otherMedia, b.data()), -138);
}

// ---- lines ---------------------------------------------------------------

TEST_F(Ht2, SkipsAreClearedAndASpanOfSkipsCallsNoMethod) {
  Mode m;
  m.mono = 1;
  m.record.halftoneDataId = 10;
  m.record.ink[3] = Ink(7, 1, 2, 0);  // fill: 1 in each byte's lowest bit
  m.record.ink[2] = Ink(7, 2, 2, 0);
  Standard({m});
  Handle h = Open();
  const colour::WC4Params p = ParamsOf(m, 32);
  ASSERT_EQ(HT2Init(&p, h.get()), 2 * 256 + 2);
  const std::vector<uint8_t> in(16, 0);
  auto line = [&](int16_t plane, uint16_t x, uint16_t count, uint16_t left, uint16_t right) {
    Guarded out(4, 0xFF);
    EXPECT_EQ(HT2Binary(in.data(), out.data(), 128, plane, count, left, right, x, 0, 0, 0, h.get()), 0);
    EXPECT_TRUE(out.GuardsIntact());
    return out.Contents();
  };
  // Pixels 4, 5 and 9-11 cleared, 6-8 filled (pixel 7 a byte's lowest bit).
  EXPECT_EQ(line(3, 4, 8, 2, 3), (std::vector<uint8_t>{0xF1, 0x0F, 0xFF, 0xFF}));
  // count = left + right: pixels 4-8 cleared, nothing filled.
  EXPECT_EQ(line(3, 4, 5, 2, 3), (std::vector<uint8_t>{0xF0, 0x7F, 0xFF, 0xFF}));
  // A left skip of 3 on a 2-bit plane at x offset 5: bits 10-15.
  EXPECT_EQ(line(2, 5, 3, 3, 0), (std::vector<uint8_t>{0xFF, 0xC0, 0xFF, 0xFF}));
}

TEST_F(Ht2, TheLineNumberPicksTheCurve) {
  // K alone, one bit, threshold 2000; its curve list 0, 1 alternates an
  // empty curve and a full one.
  Mode m;
  m.mono = 1;
  m.record.halftoneDataId = 12;
  m.record.ink[3] = Ink(0, 1, 2, 31);
  AddMatrix(31, 1, 1, {2000});
  gen::ToneCurve full{};
  full.fill(4080);
  std::vector<gen::PlaneCurves> planes(4, gen::PlaneCurves{{0}, {Identity()}});
  planes[3] = {{0, 1}, {gen::ToneCurve{}, full}};
  AddChunk(12, gen::ToneCurvesV1(planes));
  WriteFile({m});
  Handle h = Open();
  const colour::WC4Params p = ParamsOf(m, 8);
  ASSERT_EQ(HT2Init(&p, h.get()), 256 + 1);
  const std::vector<uint8_t> in(8, 200);
  for (uint16_t line = 0; line < 4; ++line) {
    uint8_t out = 0x5A;
    ASSERT_EQ(HT2Binary(in.data(), &out, 11, 3, 8, 0, 0, 0, 0, 0, line, h.get()), 0);
    EXPECT_EQ(out, line % 2 ? 0xFF : 0x00) << line;
  }
}

TEST_F(Ht2, LayoutsPlaceEachPlanesBytes) {
  Mode seven = FourInks();
  for (int p = 4; p < 7; ++p) seven.record.ink[static_cast<size_t>(p)] = Ink(0, 1, 2, 20);
  seven.word104 = 7;
  Standard({seven});
  Handle h = Open();
  const colour::WC4Params p = ParamsOf(seven, 8);
  ASSERT_EQ(HT2Init(&p, h.get()), 256 + 7);
  // Layout 21, plane 4: byte 6 of each 7-byte pixel. Layout 15, plane 0:
  // byte 3 of each 4-byte pixel. Only those bytes are 255: dots everywhere
  // (plane 4 uses matrix 20: 160 and 2064).
  std::vector<uint8_t> seven7(8 * 7, 0), four4(8 * 4, 0);
  for (int x = 0; x < 8; ++x) seven7[static_cast<size_t>(7 * x + 6)] = 255, four4[static_cast<size_t>(4 * x + 3)] = 255;
  uint8_t out = 0;
  ASSERT_EQ(HT2Binary(seven7.data(), &out, 21, 4, 8, 0, 0, 0, 0, 0, 0, h.get()), 0);
  EXPECT_EQ(out, 0xFF);
  out = 0;
  ASSERT_EQ(HT2Binary(four4.data(), &out, 15, 0, 8, 0, 0, 0, 0, 0, 0, h.get()), 0);
  EXPECT_EQ(out, 0xFF);
  // Another byte of the pixel is not the plane's.
  out = 0;
  ASSERT_EQ(HT2Binary(seven7.data(), &out, 19, 4, 8, 0, 0, 0, 0, 0, 0, h.get()), 0);
  EXPECT_EQ(out, 0x00);
  // Layout 11 holds K alone; plane 7 is in no row.
  EXPECT_EQ(HT2Binary(seven7.data(), &out, 11, 0, 8, 0, 0, 0, 0, 0, 0, h.get()), -128);
  EXPECT_EQ(HT2Binary(seven7.data(), &out, 128, 7, 8, 0, 0, 0, 0, 0, 0, h.get()), -128);
}

TEST_F(Ht2, TheModeBytesAndTheClassFlagReachThePlanes) {
  Mode m = FourInks();
  m.record.modeClass = 5;
  m.record.modeSubclass = 6;
  Standard({m});
  Handle h = Open();
  colour::WC4Params p = ParamsOf(m);
  for (int i = 0; i < 6; ++i) p.methodBytes[i] = static_cast<uint8_t>(0xA0 + i);
  ASSERT_EQ(HT2Init(&p, h.get()), 260);
  EXPECT_EQ(std::memcmp(h->modeBytes, p.methodBytes, 6), 0);
  EXPECT_EQ(h->planes[0].classFlag, 1);
  // The doubled two-dot form: columns 2x and 2x + 1 of plane 0's matrix
  // (160, 2064): input 11 (176) gives 10, 130 gives 11.
  uint8_t out = 0;
  const uint8_t in[2] = {11, 130};
  ASSERT_EQ(HT2Binary(in, &out, 128, 0, 2, 0, 0, 0, 0, 0, 0, h.get()), 0);
  EXPECT_EQ(out, 0xB0);
}

}  // namespace
