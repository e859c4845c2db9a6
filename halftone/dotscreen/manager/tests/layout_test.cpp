// The plane layouts, the print-mode fields and the model flags.
#include <gtest/gtest.h>

#include "halftone/dotscreen/manager/layout.h"
#include "halftone/dotscreen/manager/tests/mode_fixture.h"

namespace {

using namespace halftone;
using modetest::Mode;

// Each case gives a layout code and a plane, and the byte offset and pixel size expected for that
// plane. For example, code 12 plane 3 expects offset 3 of a 4-byte pixel.
TEST(PlaneLayouts, OffsetsAndStridesByCodeAndPlane) {
  struct Case {
    int16_t code, plane, offset, bytes;
  };
  // Codes 15 and 21 expect the same planes at different offsets. Code 15 puts plane 0 at offset 3
  // and plane 3 at offset 0, so the lookup has to keep the code and the plane together.
  for (const Case c : {Case{11, 3, 0, 1}, Case{12, 3, 3, 4}, Case{13, 2, 2, 4}, Case{15, 0, 3, 4}, Case{15, 3, 0, 4},
                       Case{16, 5, 5, 6}, Case{18, 4, 5, 6}, Case{18, 0, 3, 6}, Case{19, 6, 6, 7}, Case{21, 4, 6, 7},
                       Case{21, 6, 4, 7}, Case{128, 6, 0, 1}}) {
    const PlaneLayout* r = FindPlaneLayout(c.code, c.plane);
    ASSERT_NE(r, nullptr) << c.code << " " << c.plane;
    EXPECT_EQ(r->offset, c.offset) << c.code << " " << c.plane;
    EXPECT_EQ(r->bytesPerPixel, c.bytes);
    // Checking planeIndex catches a lookup that returns the wrong row for the plane even when its
    // offset and size happen to match.
    EXPECT_EQ(r->planeIndex, c.plane);
  }
  // Code 11 is expected to have plane 3 only, so each of these other planes finds nothing.
  for (int16_t plane : {0, 1, 2, 4}) EXPECT_EQ(FindPlaneLayout(11, plane), nullptr);
  EXPECT_EQ(FindPlaneLayout(13, 4), nullptr);
  EXPECT_EQ(FindPlaneLayout(16, 6), nullptr);
  // The expected null shows that the lookup does not mask 128 off 141 to reach code 13's rows.
  EXPECT_EQ(FindPlaneLayout(128 + 13, 0), nullptr) << "128 stands alone";
  EXPECT_EQ(FindPlaneLayout(14, 0), nullptr);
}

TEST(PrintModeFields, CopiedWithTheirMasks) {
  // These values are chosen so each mask shows. Ink 0x3D and flags 0x1FF both have bits set that
  // the copy must drop.
  Mode mo = Mode().Model(73).Media(5, 6, 7).Ink(0x3D).Flags(0x1FF).Quality(0x104).Halftone(256).Mono(2);
  mo.Res(360, 180, 720, 180);
  // reserved26 has no builder setter, so it is written straight into the parameter block.
  mo.p.reserved26[0] = 5;
  mo.p.lineWidth = 1000;
  mo.p.linePeriod = -1;
  mo.p.callerHalftones = 1;
  mo.p.ownTableValue = 0x12345678;
  PrintModeFields f{};
  CopyHalftoneParams(mo.Bytes(), f);
  EXPECT_EQ(f.modelNumber, 73);
  EXPECT_EQ(f.mediaCode, 5);
  EXPECT_EQ(f.secondMedia, 6);
  EXPECT_EQ(f.thirdMedia, 7);
  // 0x3D & 0x0F = 0x0D. Of that, bit 3 gives 0x08 and the low three bits give 0x05.
  EXPECT_EQ(f.inkSet, 0x0D);
  EXPECT_EQ(f.inkSetBit3, 0x08);
  EXPECT_EQ(f.inkSetLowBits, 0x05);
  // 0x1FF & 0x90 = 0x90: only bits 4 and 7 of the mode flags are expected to survive.
  EXPECT_EQ(f.modeFlags, 0x90);
  EXPECT_EQ(f.qualityCode, 0x104);
  EXPECT_EQ(f.halftoneMode, 256);
  EXPECT_EQ(f.monoMode, 2);
  // Res(360, 180, 720, 180) set input Y to 180 and output X to 720. These two values tell the Y
  // and X fields apart.
  EXPECT_EQ(f.inputResolutionY, 180);
  EXPECT_EQ(f.outputResolutionX, 720);
  EXPECT_EQ(f.word26, 2) << "5 is stored as 2";
  EXPECT_EQ(f.lineWidth, 1000);
  EXPECT_EQ(f.linePeriod, -1);
  // callerHalftones, the field Export() sets, is expected to arrive as exportFlag.
  EXPECT_EQ(f.exportFlag, 1);
  EXPECT_EQ(f.ownTableValue, 0x12345678u);
}

TEST(ModelFlags, ByModelAtTwoToOne) {
  struct Case {
    int16_t model, ink, second, mono;
    bool twoToOne;
    // For example, 15 means planes 0 to 3 and 8 means plane 3 alone.
    uint8_t flags;  // bit p = dot flag of plane p
  };
  // Model 22 gets plane 3 only at 2:1 and nothing at 1:1. Model 75 gets planes 0 to 3, but with
  // mono 1 it drops to plane 3 alone.
  const Case cases[] = {
      {22, 0, 0, 0, true, 8},  {22, 0, 0, 0, false, 0}, {26, 1, 0, 0, true, 8},  {26, 9, 0, 0, true, 0},
      {26, 2, 0, 0, true, 0},  {30, 0, 7, 0, true, 8},  {30, 0, 6, 0, true, 0},  {34, 9, 0, 0, true, 8},
      {34, 2, 0, 0, true, 0},  {59, 0, 0, 0, true, 15}, {59, 0, 0, 0, false, 0}, {75, 0, 0, 0, true, 15},
      {75, 0, 0, 1, true, 8},  {24, 1, 7, 0, true, 0},  {89, 1, 0, 0, true, 8},  {90, 0, 7, 0, true, 8},
      {82, 0, 0, 1, true, 15},
  };
  for (const Case& c : cases) {
    // twoToOne picks an output X of 720 against an input of 360, and 360 otherwise.
    auto m = modetest::Fields(
        Mode().Model(c.model).Ink(c.ink).Media(0, c.second).Mono(c.mono).Res(360, 360, c.twoToOne ? 720 : 360, 360));
    ApplyModelFlags(*m);
    uint8_t got = 0;
    // Packs dotFlags[0..7] into one byte, one bit per plane, so any nonzero flag counts as set.
    for (int p = 0; p < 8; ++p) got = static_cast<uint8_t>(got | (m->dotFlags[p] ? 1 << p : 0));
    EXPECT_EQ(got, c.flags) << "model " << c.model;
  }
}

}  // namespace
