// The HT2 exports over the engine: states, the export paths, the layouts,
// lines worked by hand, failures driven by the allocation hook, and two
// handles used interleaved.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "halftone/dotscreen/dotscreen.h"
#include "halftone/dotscreen/manager/tests/mode_fixture.h"
#include "halftone/dotscreen/tables/builtin.h"
#include "halftone/dotscreen/tables/tests/tables_fixture.h"
#include "platform/memory.h"
#include "testsupport/buffers.h"

namespace {

using halftone::HalftoneHandle;
using modetest::Mode;

// Drives the HT2 functions over the engine with the reference tables from ReferenceTablesTest.
// HT2Open creates a handle. HT2Init selects a configuration and returns a result word, 0 for
// export modes, or a negative status. HT2Binary halftones one line of one plane, and HT2Close
// releases everything. Live() is expected to be 1 while only a handle is held and 0 after each
// close, and the allocation hook fails a chosen allocation to check that failures give -108 and
// leak nothing. Word reads a little-endian 16-bit value from an answer buffer.
uint16_t Word(const uint8_t* b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

// Gives every mode a line width of 64; the mode is taken by value and returned changed.
Mode Line(Mode m) {
  m.p.lineWidth = 64;
  return m;
}

class Ht2 : public dottest::ReferenceTablesTest {
 protected:
  // A failed open is recorded as a test failure without stopping the test, and the caller closes
  // the handle.
  HalftoneHandle* Open() {
    HalftoneHandle* h = nullptr;
    EXPECT_EQ(HT2Open(&h), 0);
    return h;
  }
};

// Init and the size query refuse a handle that came from BinOpen, and HT2Close leaves that handle
// allocated until BinClose releases it.
TEST_F(Ht2, InitNeedsAHandleFromHt2Open) {
  const Mode m = Line(Mode().Model(73).Res(300));
  EXPECT_EQ(HT2Init(&m.p, nullptr), -128);
  HalftoneHandle* bin = nullptr;
  ASSERT_EQ(BinOpen(&bin), 0);
  EXPECT_EQ(HT2Init(&m.p, bin), -128);
  EXPECT_EQ(HT2GetHSDitherMatrixSize(bin), 0);
  HT2Close(bin);  // not the manager's: left alone
  EXPECT_EQ(Live(), 1);
  BinClose(bin);
  EXPECT_EQ(Live(), 0);
  // h starts non-null, so the test can see that a failed open writes null into it.
  HalftoneHandle* h = reinterpret_cast<HalftoneHandle*>(&bin);
  // Failing the first allocation makes HT2Open return -108.
  platform::hooks::FailAllocationAt(1);
  EXPECT_EQ(HT2Open(&h), -108);
  EXPECT_EQ(h, nullptr) << "a null handle is stored";
  EXPECT_EQ(HT2Open(nullptr), -128);
  ASSERT_EQ(HT2Open(&h), 0);
  uint8_t line[8] = {};
  EXPECT_EQ(HT2Binary(line, line, 13, 3, 8, 0, 0, 0, 0, 0, 0, h), -128) << "open, not initialised";
  HT2Close(h);
  EXPECT_EQ(Live(), 0);
}

TEST_F(Ht2, DitherLineWorkedByHand) {
  HalftoneHandle* h = Open();
  const Mode m = Line(Mode().Model(73).Res(300));
  ASSERT_EQ(HT2Init(&m.p, h), 260);
  // Row 0 of matrix A, plain rule: 63 190 127 15 162 242 194 67; a dot
  // where the threshold is below 100: 1 0 0 1 0 0 0 1.
  std::vector<uint8_t> in(8 * 4, 0);
  // Only byte 3 of each 4-byte pixel is set, and layout 13 reads plane 3 from that byte.
  for (int x = 0; x < 8; ++x) in[static_cast<size_t>(4 * x + 3)] = 100;
  // One output byte with guards on both sides, so any write past it shows up.
  testsupport::Guarded out(1, 0);
  EXPECT_EQ(HT2Binary(in.data(), out.data(), 13, 3, 8, 0, 0, 0, 0, 0, 0, h), 0);
  // Bits are packed most significant first: dots at x = 0, 3 and 7 give 1001 0001, which is 0x91.
  EXPECT_EQ(out[0], 0x91);
  EXPECT_TRUE(out.GuardsIntact());
  // Layout 15 reads plane 0 from byte 3: C takes matrix B (192 64 128 240
  // 92 12 60 188 -> 191 64 127 239 92 12 60 187; below 100: 0 1 0 0 1 1 1 0).
  testsupport::Guarded c(1, 0);
  EXPECT_EQ(HT2Binary(in.data(), c.data(), 15, 0, 8, 0, 0, 0, 0, 0, 0, h), 0);
  EXPECT_EQ(c[0], 0x4E);
  EXPECT_EQ(HT2Binary(in.data(), c.data(), 13, 0, 8, 0, 0, 0, 0, 0, 0, h), 0);
  EXPECT_EQ(c[0], 0x00) << "layout 13 reads C from byte 0";
  EXPECT_EQ(HT2Binary(in.data(), c.data(), 13, 4, 8, 0, 0, 0, 0, 0, 0, h), -128) << "no plane 4";
  EXPECT_EQ(HT2Binary(in.data(), c.data(), 14, 0, 8, 0, 0, 0, 0, 0, 0, h), -128) << "no layout 14";
  HT2Close(h);
  EXPECT_EQ(Live(), 0);
}

// After a black-only init, every layout code tried halftones plane 3 and refuses planes 0, 1, 2
// and 4 with -128.
TEST_F(Ht2, BlackOnlyTakesPlaneThreeInEveryLayout) {
  HalftoneHandle* h = Open();
  const Mode m = Line(Mode().Model(73).Res(300).Mono());
  ASSERT_EQ(HT2Init(&m.p, h), 257);
  // Seven bytes per pixel so that the widest layout tried has input for all its bytes.
  std::vector<uint8_t> in(8 * 7, 200);
  uint8_t out[4] = {};
  for (int16_t code : {11, 12, 13, 15, 16, 18, 19, 21, 128}) {
    EXPECT_EQ(HT2Binary(in.data(), out, code, 3, 8, 0, 0, 0, 0, 0, 0, h), 0) << code;
    for (int16_t plane : {0, 1, 2, 4}) EXPECT_EQ(HT2Binary(in.data(), out, code, plane, 8, 0, 0, 0, 0, 0, 0, h), -128);
  }
  HT2Close(h);
}

TEST_F(Ht2, SevenInkPlanesReadTheirBytes) {
  // Models 64/65 with third media 15: method 5, seven planes of 2 bits and 4
  // levels. Full ink diffuses to code 3 everywhere, no ink to 0.
  HalftoneHandle* h = Open();
  const Mode m = Line(Mode().Model(64).Halftone(1).Media(1, 0, 15).Ink(4).Res(360));
  // The result word is 2 × 256 + 7 for seven planes of 2 bits.
  ASSERT_EQ(HT2Init(&m.p, h), 2 * 256 + 7);
  std::vector<uint8_t> in(8 * 7, 0);
  // Only byte 6 of each 7-byte pixel carries ink.
  for (int x = 0; x < 8; ++x) in[static_cast<size_t>(7 * x + 6)] = 255;
  testsupport::Guarded out(2, 0x00);
  ASSERT_EQ(HT2Binary(in.data(), out.data(), 21, 4, 8, 0, 0, 0, 0, 0, 0, h), 0);
  // 8 pixels at 2 bits each fill 2 bytes, and code 3 in every pixel gives 0xFF 0xFF.
  EXPECT_EQ(out.Contents(), (std::vector<uint8_t>{0xFF, 0xFF})) << "layout 21 reads plane 4 from byte 6";
  // The output is prefilled with 0xAA, so the zeros show it was overwritten.
  testsupport::Guarded none(2, 0xAA);
  ASSERT_EQ(HT2Binary(in.data(), none.data(), 21, 5, 8, 0, 0, 0, 0, 0, 0, h), 0);
  EXPECT_EQ(none.Contents(), (std::vector<uint8_t>{0x00, 0x00}));
  HT2Close(h);
  EXPECT_EQ(Live(), 0);
}

TEST_F(Ht2, ExportModesPrepareAnswersAndHalftoneNothing) {
  HalftoneHandle* h = Open();
  for (const Mode& m : {Line(Mode().Model(73).Export().Res(300)), Line(Mode().Model(73).Halftone(256).Res(300))}) {
    ASSERT_EQ(HT2Init(&m.p, h), 0);
    const int32_t size = HT2GetHSDitherMatrixSize(h);
    // The sizes match the configuration tests: 136 for one HS plane and 538 for four export
    // planes.
    EXPECT_EQ(size, m.p.halftoneMode == 256 ? 136 : 538);
    EXPECT_EQ(HT2GetDitherMatrixSize(h), 0);
    // The buffer is exactly the reported size, so its guards catch any write beyond the answer.
    testsupport::Guarded answer(static_cast<size_t>(size));
    HT2GetHSDitherMatrix(answer.data(), h);
    EXPECT_TRUE(answer.GuardsIntact());
    uint8_t line[8] = {};
    // An export-prepared handle refuses to halftone.
    EXPECT_EQ(HT2Binary(line, line, 13, 3, 1, 0, 0, 0, 0, 0, 0, h), -128);
  }
  // A halftoning init after an export one leaves no answer.
  const Mode normal = Line(Mode().Model(73).Res(300));
  ASSERT_EQ(HT2Init(&normal.p, h), 260);
  EXPECT_EQ(HT2GetHSDitherMatrixSize(h), 0);
  EXPECT_EQ(HT2GetDitherMatrixSize(h), 0);
  HT2Close(h);
  EXPECT_EQ(Live(), 0);
}

TEST_F(Ht2, LargeMatrixExportAndTheGuardedCopy) {
  HalftoneHandle* h = Open();
  // Each record is 8 bytes followed by a pointer; the answer starts with a word counting the
  // records.
  const size_t record = 8 + sizeof(void*);
  for (int16_t mono : {0, 1}) {
    const Mode m = Line(Mode().Model(70).Halftone(2).Export().Ink(1).Res(360).Mono(mono));
    ASSERT_EQ(HT2Init(&m.p, h), 0);
    const size_t records = mono ? 1 : 4;
    ASSERT_EQ(static_cast<size_t>(HT2GetDitherMatrixSize(h)), 2 + records * record);  // 50 or 14 on 32 bits
    std::vector<uint8_t> answer(2 + records * record);
    HT2GetDitherMatrix(answer.data(), h);
    EXPECT_EQ(Word(answer.data(), 0), records);
    std::vector<std::vector<uint8_t>> layers(records, std::vector<uint8_t>(65536, 0xAB));
    for (size_t i = 0; i < records; ++i) {
      uint8_t* p = layers[i].data();
      // The caller puts its own 65536-byte layer buffer at offset 8 of each record, and the
      // threshold copy fills that buffer.
      std::memcpy(answer.data() + 2 + i * record + 8, &p, sizeof p);
    }
    // With any guard value other than kDitherMatrixGuard, the layers are left as they were.
    HT2GetDitherMatrixThresholdArray(answer.data(), halftone::kDitherMatrixGuard ^ 1u, h);
    EXPECT_EQ(layers[0][256 * 9 + 3], 0xAB) << "wrong guard: untouched";
    HT2GetDitherMatrixThresholdArray(answer.data(), halftone::kDitherMatrixGuard, h);
    // Index 256 × 9 + 3 is row 9, column 3 of a 256-wide layer.
    EXPECT_EQ(layers[0][256 * 9 + 3], 9) << "plane 3 first (threshold = row)";
    if (!mono) {
      EXPECT_EQ(layers[1][256 * 9 + 3], 3);
    }
  }
  HT2Close(h);
  EXPECT_EQ(Live(), 0);
}

TEST_F(Ht2, EveryStateClosesWithNothingLeft) {
  const Mode modes[] = {
      Line(Mode().Model(73).Res(300)),           // initialised
      Line(Mode().Model(73).Export().Res(300)),  // export: in progress
      Line(Mode().Model(73).Res(301)),           // no row: failed
      Line(Mode().Model(73).Res(300).Media(0)),  // again initialised
  };
  HalftoneHandle* opened = Open();
  HT2Close(opened);
  EXPECT_EQ(Live(), 0);
  for (const Mode& m : modes) {
    HalftoneHandle* h = Open();
    HT2Init(&m.p, h);
    HT2Close(h);
    EXPECT_EQ(Live(), 0);
  }
  // Re-initialising releases the previous preparation.
  HalftoneHandle* h = Open();
  ASSERT_EQ(HT2Init(&modes[0].p, h), 260);
  // Initialising again with the same mode must not raise the live count, so the earlier
  // preparation is released first.
  const long once = Live();
  ASSERT_EQ(HT2Init(&modes[0].p, h), 260);
  EXPECT_EQ(Live(), once);
  // The same handle can then be initialised with another mode, which yields 516.
  const Mode other = Line(Mode().Model(12).Res(360, 360, 720, 360));
  EXPECT_EQ(HT2Init(&other.p, h), 516);
  HT2Close(h);
  EXPECT_EQ(Live(), 0);
}

TEST_F(Ht2, EveryAllocationFailureGives108AndCloses) {
  const Mode modes[] = {
      Line(Mode().Model(73).Res(300)),                                     // linearised dither
      Line(Mode().Model(12).Res(360, 360, 720, 360)),                      // plain copy, derived matrix
      Line(Mode().Model(70).Halftone(2).Ink(1).Res(360)),                  // large matrices
      Line(Mode().Model(73).Export().Res(300)),                            // export
      Line(Mode().Model(64).Halftone(1).Media(1, 0, 15).Ink(4).Res(360)),  // method with tone curves
  };
  for (const Mode& m : modes) {
    // For each mode, allocation n fails for n = 1, 2, … until an init succeeds; every failing n
    // must give -108, and n must stay below 100.
    for (long n = 1;; ++n) {
      HalftoneHandle* h = Open();
      platform::hooks::FailAllocationAt(n);
      const int16_t status = HT2Init(&m.p, h);
      // The hook is reset right after init, so the close and the next open allocate normally.
      platform::hooks::FailAllocationAt(0);
      if (status < 0) {
        ASSERT_EQ(Live(), 1) << "only the handle stays after allocation " << n;
      }
      HT2Close(h);
      ASSERT_EQ(Live(), 0) << "allocation " << n;
      if (status >= 0) break;
      ASSERT_EQ(status, -108) << "allocation " << n;
      ASSERT_LT(n, 100);
    }
  }
}

TEST_F(Ht2, MissingTablesGive118) {
  // With linearisation 10416 and large matrix 14997 removed, the inits that need them return -118
  // and free what they had built.
  tables_.Remove(10416);
  tables_.Remove(14997);
  tables_.Install();
  HalftoneHandle* h = Open();
  const Mode dither = Line(Mode().Model(73).Res(300));
  EXPECT_EQ(HT2Init(&dither.p, h), -118);
  EXPECT_EQ(Live(), 1) << "nothing left but the handle";
  const Mode large = Line(Mode().Model(70).Halftone(2).Ink(1).Res(360));
  EXPECT_EQ(HT2Init(&large.p, h), -118);
  const Mode falling = Line(Mode().Model(73).Res(300));
  // Installing set 10213 under id 10416 gives -128 instead of -118.
  tables_.Add(10416, tables_.Resource(10213));  // a set that falls
  tables_.Install();
  EXPECT_EQ(HT2Init(&falling.p, h), -128);
  HT2Close(h);
  EXPECT_EQ(Live(), 0);
}

TEST_F(Ht2, TwoHandlesInterleavedMatchOneAfterTheOther) {
  // The class table's doubled row uses entry 3 (the derived matrix).
  const Mode a = Line(Mode().Model(12).Res(360, 360, 720, 360));
  const Mode b = Line(Mode().Model(73).Res(300));
  std::vector<uint8_t> in(64 * 4);
  // Fills the input with a fixed, repeatable pattern so that runs can be compared byte for byte.
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i * 7);
  auto run = [&](HalftoneHandle* h, uint16_t line) {
    std::vector<uint8_t> out(32, 0);
    for (int16_t plane = 0; plane < 4; ++plane) {
      HT2Binary(in.data(), out.data() + 8 * plane, 13, plane, 16, 0, 0, 0, 0, 0, line, h);
    }
    return out;
  };
  HalftoneHandle* h1 = Open();
  ASSERT_EQ(HT2Init(&a.p, h1), 516);
  const auto alone1 = run(h1, 3);
  HT2Close(h1);
  HalftoneHandle* h2 = Open();
  ASSERT_EQ(HT2Init(&b.p, h2), 260);
  const auto alone2 = run(h2, 3);
  HT2Close(h2);

  h1 = Open();
  h2 = Open();
  ASSERT_EQ(HT2Init(&a.p, h1), 516);
  ASSERT_EQ(HT2Init(&b.p, h2), 260);
  EXPECT_EQ(run(h1, 3), alone1);
  EXPECT_EQ(run(h2, 3), alone2);
  // While both handles are open, entry 3 of the builtin table is set; closing h2 clears it, yet
  // h1's output stays the same.
  const uint8_t* entry3 = halftone::BuiltinMatrixTable()[3];
  EXPECT_NE(entry3, nullptr);
  HT2Close(h2);
  EXPECT_EQ(halftone::BuiltinMatrixTable()[3], nullptr) << "closed handle no longer reachable";
  EXPECT_EQ(run(h1, 3), alone1);
  HT2Close(h1);
  EXPECT_EQ(Live(), 0);
}

}  // namespace

namespace {

// Sweep fixture with the same reference tables as Ht2 but no Open helper.
class Ht2Sweep : public dottest::ReferenceTablesTest {};

TEST_F(Ht2Sweep, EveryModelPathAndMonoInitialisesOrIsRefused) {
  // Statuses an initialisation may end in here: a result word, 0 (export),
  // or -128 (no table or row, or a method the engine does not have yet).
  int initialised = 0;
  for (int16_t n = 0; n <= 300; ++n) {
    for (int16_t mode : {0, 256, 2, 1, 512}) {
      for (int16_t exportFlag : {0, 1}) {
        for (int16_t mono : {0, 1}) {
          // Ink 1 and media (1, 27) are fixed, so only model, mode, export and mono vary.
          Mode m = Line(Mode().Model(n).Halftone(mode).Res(360).Mono(mono).Ink(1).Media(1, 27));
          if (exportFlag) m.Export();
          HalftoneHandle* h = nullptr;
          ASSERT_EQ(HT2Open(&h), 0);
          const int16_t status = HT2Init(&m.p, h);
          ASSERT_TRUE(status >= 0 || status == -128) << n << " " << mode << " " << status;
          // Counts the inits that returned a positive result word.
          initialised += status > 0;
          HT2Close(h);
        }
      }
    }
  }
  // At least one combination in the sweep must be ready to halftone.
  EXPECT_GT(initialised, 0);
  EXPECT_EQ(Live(), 0);
}

}  // namespace
