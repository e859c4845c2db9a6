// The row writers through the library's exports: every writer at every bit
// count on rows worked out by hand, the colour tables they fill, the row
// stepping, and the limits of what they may touch.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "raster/dibfetch.h"
#include "raster/tables.h"
#include "raster/tests/support.h"
#include "raster/writers.h"

namespace {

using rastertest::Exact;
using rastertest::Guarded;
using rastertest::HeaderBytes;
using rastertest::HeaderFields;
using rastertest::Rng;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kFill = 0x5A;  // what untouched bytes hold

// A bitmap: header and room for 256 table entries, and `rows` rows of
// rowSize bytes, both guarded. Band row k lies (rows - 1 - k) rows up from
// the start, since the writers walk down from the band's first row.
struct Dib {
  Dib(int width, uint16_t bitCount, uint32_t rowSize, uint32_t rows, uint32_t biSize = 40)
      : rowSize(rowSize), rows(rows), headerSize(biSize), header(biSize + 1024, kFill),
        pixels(static_cast<size_t>(rowSize) * rows, kFill) {
    HeaderFields f;
    f.size = biSize;
    f.width = width;
    f.height = static_cast<int32_t>(rows);
    f.bitCount = bitCount;
    const Bytes h = HeaderBytes(f, 0);
    std::memcpy(header.data(), h.data(), 40);
  }
  uint8_t* First() { return pixels.data() + static_cast<size_t>(rows - 1) * rowSize; }
  Bytes Row(uint32_t k) const {
    const uint8_t* p = pixels.data() + static_cast<size_t>(rows - 1 - k) * rowSize;
    return Bytes(p, p + rowSize);
  }
  Bytes Entry(uint32_t i) const {
    const uint8_t* p = header.data() + headerSize + 4 * i;
    return Bytes(p, p + 4);
  }
  bool TableUntouchedFrom(uint32_t entry) const {
    for (size_t i = headerSize + 4 * entry; i < header.size(); ++i)
      if (header.data()[i] != kFill) return false;
    return true;
  }
  bool PixelsUntouched() const {
    for (size_t i = 0; i < pixels.size(); ++i)
      if (pixels.data()[i] != kFill) return false;
    return true;
  }
  bool Intact() const { return header.GuardsIntact() && pixels.GuardsIntact(); }

  uint32_t rowSize, rows, headerSize;
  Guarded header, pixels;
};

// A row of rowSize bytes: `lead` then untouched bytes.
Bytes RowOf(Bytes lead, uint32_t rowSize) {
  lead.resize(rowSize, kFill);
  return lead;
}

Bytes Bgr(uint8_t b, uint8_t g, uint8_t r, uint8_t reserved = kFill) { return {b, g, r, reserved}; }

// ---------------------------------------------------------------- P_SetDIB

// Nine pixels: red, green, blue bits 100 010 110 001 101 011 111 000 111,
// so indexes 9 10 11 12 13 14 15 0 15.
const Bytes kRed = {0xAA, 0x80}, kGreen = {0x66, 0x80}, kBlue = {0x1E, 0x80};

void CallP(Dib& d, uint32_t rowCount = 1) {
  Exact r(kRed), g(kGreen), b(kBlue);
  P_SetDIB(d.First(), d.header.data(), d.rowSize, r.data(), g.data(), b.data(), 2, 0, 1, 0, rowCount);
}

TEST(PlaneWriters, LightPlanesAt8Bits) {
  Dib d(9, 8, 12, 1);
  CallP(d);
  EXPECT_EQ(d.Row(0), RowOf({9, 10, 11, 12, 13, 14, 15, 0, 15}, 12));
  EXPECT_TRUE(d.Intact());
}

TEST(PlaneWriters, LightPlanesAt4Bits) {
  Dib d(9, 4, 8, 1);
  CallP(d);
  EXPECT_EQ(d.Row(0), RowOf({0x9A, 0xBC, 0xDE, 0xF0, 0xF0}, 8));
  EXPECT_TRUE(d.Intact());
}

TEST(PlaneWriters, LightPlanesAt24Bits) {
  Dib d(9, 24, 28, 1);
  CallP(d);
  EXPECT_EQ(d.Row(0), RowOf({0,   0,   255, 0, 255, 0,   0,   255, 255, 255, 0,   0,   255, 0,
                             255, 255, 255, 0, 255, 255, 255, 0,   0,   0,   255, 255, 255},
                            28));
  EXPECT_TRUE(d.Intact());
}

TEST(PlaneWriters, PlaneColoursFillSixteenEntriesKeepingReservedBytes) {
  for (uint16_t bits : {1, 4, 8, 16, 24, 32}) {
    SCOPED_TRACE(bits);
    Dib d(9, bits, 32, 1, 44);  // a longer header: the table starts at byte 44
    CallP(d);
    EXPECT_EQ(d.Entry(0), Bgr(0, 0, 0));
    EXPECT_EQ(d.Entry(1), Bgr(0, 0, 128));
    EXPECT_EQ(d.Entry(6), Bgr(128, 128, 0));
    EXPECT_EQ(d.Entry(7), Bgr(128, 128, 128));
    EXPECT_EQ(d.Entry(8), Bgr(192, 192, 192));
    EXPECT_EQ(d.Entry(9), Bgr(0, 0, 255));
    EXPECT_EQ(d.Entry(12), Bgr(255, 0, 0));
    EXPECT_EQ(d.Entry(15), Bgr(255, 255, 255));
    EXPECT_TRUE(d.TableUntouchedFrom(16));
    if (bits != 4 && bits != 8 && bits != 24) {
      EXPECT_TRUE(d.PixelsUntouched());
    }
    EXPECT_TRUE(d.Intact());
  }
}

TEST(PlaneWriters, WholePixelsOnlyInsideTheRowSize) {
  // Two 24-bit pixels do not fit in 4 bytes: the second is not written.
  Dib d(2, 24, 4, 1);
  CallP(d);
  EXPECT_EQ(d.Row(0), RowOf({0, 0, 255}, 4));
  // Nine 4-bit pixels in a 3-byte row: six of them.
  Dib e(9, 4, 3, 1);
  CallP(e);
  EXPECT_EQ(e.Row(0), (Bytes{0x9A, 0xBC, 0xDE}));
  EXPECT_TRUE(d.Intact());
  EXPECT_TRUE(e.Intact());
}

// ---------------------------------------------------------------- Q_SetDIB

// Nine pixels of cyan, magenta, yellow, black: none, C, M, Y, K, CMY, CMYK,
// CK, MY, so indexes 15 14 13 11 0 0 0 6 9.
void CallQ(Dib& d) {
  Exact c(Bytes{0x47, 0x00}), m(Bytes{0x26, 0x80}), y(Bytes{0x16, 0x80}), k(Bytes{0x0B, 0x00});
  Q_SetDIB(d.First(), d.header.data(), d.rowSize, c.data(), m.data(), y.data(), k.data(), 2, 0, 1, 0, 1);
}

TEST(PlaneWriters, InkPlanesAt8Bits) {
  Dib d(9, 8, 9, 1);
  CallQ(d);
  EXPECT_EQ(d.Row(0), (Bytes{15, 14, 13, 11, 0, 0, 0, 6, 9}));
  EXPECT_EQ(d.Entry(8), Bgr(192, 192, 192));
  EXPECT_TRUE(d.Intact());
}

TEST(PlaneWriters, InkPlanesAt4And24Bits) {
  Dib d(9, 4, 5, 1);
  CallQ(d);
  EXPECT_EQ(d.Row(0), (Bytes{0xFE, 0xDB, 0x00, 0x06, 0x90}));
  Dib e(9, 24, 27, 1);
  CallQ(e);
  EXPECT_EQ(e.Row(0), (Bytes{255, 255, 255, 255, 255, 0, 255, 0,   255, 0, 255, 255, 0,  0,
                             0,   0,   0,   0,   0,   0, 0,   128, 128, 0, 0,   0,   255}));
  EXPECT_TRUE(d.Intact());
  EXPECT_TRUE(e.Intact());
}

// ------------------------------------------------------ P_SetDIBMono, Q_...

using MonoWriter = void (*)(uint8_t*, void*, uint32_t, const uint8_t*, const void*, const void*, uint32_t, uint32_t,
                            uint32_t, uint32_t, uint32_t);

TEST(PlaneWriters, MonoPlaneAtEveryBitCount) {
  struct Case {
    uint16_t bits;
    uint32_t rowSize;
    Bytes row;
  };
  // Plane bits 1 0 1 0 0 1 0 1 1 (0xA5 0x80), width 9.
  const Case cases[] = {
      {1, 4, {0xA5, 0x80, 0x12, 0x34}},  // the plane's rowSize bytes as they are
      {4, 6, RowOf({0x10, 0x10, 0x01, 0x01, 0x10}, 6)},
      {8, 9, {1, 0, 1, 0, 0, 1, 0, 1, 1}},
      {24, 27, {255, 255, 255, 0,   0, 0, 255, 255, 255, 0,   0,   0,   0,  0,
                0,   255, 255, 255, 0, 0, 0,   255, 255, 255, 255, 255, 255}},
  };
  for (MonoWriter w : {P_SetDIBMono, Q_SetDIBMono}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.bits);
      Dib d(9, c.bits, c.rowSize, 1);
      Exact plane(Bytes{0xA5, 0x80, 0x12, 0x34});
      w(d.First(), d.header.data(), d.rowSize, plane.data(), nullptr, nullptr, 4, 0, 1, 0, 1);
      EXPECT_EQ(d.Row(0), c.row);
      EXPECT_EQ(d.Entry(0), Bgr(0, 0, 0));
      EXPECT_EQ(d.Entry(1), Bgr(255, 255, 255));
      EXPECT_TRUE(d.TableUntouchedFrom(2));
      EXPECT_TRUE(d.Intact());
    }
  }
}

// ---------------------------------------------------------------- F_SetDIB

void CallF(Dib& d, const Bytes& src, uint32_t sourceAdvance, uint32_t packed = 0, uint32_t rowCount = 1) {
  Exact s(src);
  F_SetDIB(d.First(), d.header.data(), d.rowSize, s.data(), sourceAdvance, 0, 1, 0, rowCount, packed, 0);
}

TEST(RowWriters, RgbAt4BitsNearestStandardColour) {
  // 128 gray, 192 gray, white, black, near red, dark gray, near blue, a tie
  // of black and dark red (lowest index wins), just nearer dark red.
  const Bytes src = {128, 128, 128, 192, 192, 192, 255, 255, 255, 0, 0,   0, 250, 5,
                     5,   100, 100, 100, 0,   0,   130, 64,  0,   0, 191, 0, 0};
  Dib d(9, 4, 7, 1);
  CallF(d, src, 27);
  // 8 7 15 0 9 8 4 0 1: five bytes, the last with a zero low nibble.
  EXPECT_EQ(d.Row(0), RowOf({0x87, 0xF0, 0x98, 0x40, 0x10}, 7));
  EXPECT_EQ(d.Entry(7), Bgr(192, 192, 192, 0));
  EXPECT_EQ(d.Entry(8), Bgr(128, 128, 128, 0));
  EXPECT_EQ(d.Entry(9), Bgr(0, 0, 255, 0));
  EXPECT_EQ(d.Entry(15), Bgr(255, 255, 255, 0));
  EXPECT_TRUE(d.TableUntouchedFrom(16));
  EXPECT_TRUE(d.Intact());
}

TEST(RowWriters, RgbAt8BitsNearestStandardColour) {
  const Bytes src = {255, 255, 255, 0, 0, 0, 128, 0, 0, 192, 192, 192, 128, 128, 128, 255, 251, 240, 1, 1, 1, 64, 0, 0};
  Dib d(8, 8, 8, 1);
  CallF(d, src, 24);
  // White is entry 255; dark red 1 (again at 19); light gray 7 (again at
  // 182); 808080 at 112 (again at 248); FFFBF0 at 246; 400000 at 11.
  EXPECT_EQ(d.Row(0), (Bytes{255, 0, 1, 7, 112, 246, 0, 11}));
  EXPECT_EQ(d.Entry(9), Bgr(0xF0, 0xCA, 0xA6, 0));
  EXPECT_EQ(d.Entry(246), Bgr(0xF0, 0xFB, 0xFF, 0));
  EXPECT_EQ(d.Entry(255), Bgr(255, 255, 255, 0));
  EXPECT_TRUE(d.Intact());
}

TEST(RowWriters, RgbAt24Bits) {
  Dib d(2, 24, 8, 1);
  CallF(d, {1, 2, 3, 4, 5, 6}, 6);
  EXPECT_EQ(d.Row(0), RowOf({3, 2, 1, 6, 5, 4}, 8));
  EXPECT_TRUE(d.TableUntouchedFrom(0));
  EXPECT_TRUE(d.Intact());
}

TEST(RowWriters, PackedOneBitRowsAreCopiedAndPaddedWhite) {
  Dib d(40, 1, 5, 1);
  CallF(d, {0x12, 0x34, 0x56}, 3, 1);
  EXPECT_EQ(d.Row(0), (Bytes{0x12, 0x34, 0x56, 0xFF, 0xFF}));
  EXPECT_EQ(d.Entry(0), Bgr(0, 0, 0));
  EXPECT_EQ(d.Entry(1), Bgr(255, 255, 255));
  EXPECT_TRUE(d.TableUntouchedFrom(2));
  Dib e(40, 1, 5, 1);
  CallF(e, {1, 2, 3, 4, 5, 6, 7, 8}, 8, 1);  // a longer source row: the row size
  EXPECT_EQ(e.Row(0), (Bytes{1, 2, 3, 4, 5}));
  EXPECT_TRUE(d.Intact());
  EXPECT_TRUE(e.Intact());
}

TEST(RowWriters, RgbDitherUsesTheReadersGrayAndLeavesTheSourceAlone) {
  // Pure red is gray 76. One row to write: matrix row 1 (111 255 207 143 35
  // 83 147 19): above 35 and 19 only. (With red weighing 10 it would be 25,
  // above 19 only.)
  Bytes src;
  for (int i = 0; i < 10; ++i) src.insert(src.end(), {255, 0, 0});
  Exact s(src);
  Dib d(10, 1, 2, 1);
  F_SetDIB(d.First(), d.header.data(), d.rowSize, s.data(), 30, 0, 1, 0, 1, 0, 0);
  EXPECT_EQ(d.Row(0), (Bytes{0x09, 0x00}));
  for (size_t i = 0; i < src.size(); ++i) ASSERT_EQ(s[i], src[i]);
  EXPECT_TRUE(d.Intact());
}

TEST(RowWriters, UnsupportedBitCountWritesNothing) {
  for (uint16_t bits : {2, 16, 32}) {
    Dib d(4, bits, 16, 1);
    CallF(d, Bytes(12, 9), 12);
    EXPECT_TRUE(d.PixelsUntouched());
    EXPECT_TRUE(d.TableUntouchedFrom(0));
    Exact g(Bytes(4, 9));
    F_SetDIBMono(d.First(), d.header.data(), d.rowSize, g.data(), 4, 0, 1, 0, 1, 0, 0);
    EXPECT_TRUE(d.PixelsUntouched());
    EXPECT_TRUE(d.TableUntouchedFrom(0));
  }
}

// ------------------------------------------------------------ F_SetDIBMono

void CallG(Dib& d, const Bytes& src, uint32_t sourceAdvance, uint32_t rowCount = 1, uint32_t packed = 0) {
  Exact s(src);
  F_SetDIBMono(d.First(), d.header.data(), d.rowSize, s.data(), sourceAdvance, 0, 1, 0, rowCount, packed, 0);
}

TEST(RowWriters, GrayAt4BitsTakesTheHighNibble) {
  Dib d(8, 4, 4, 1);
  CallG(d, {0, 15, 16, 112, 128, 255, 240, 127}, 8);
  EXPECT_EQ(d.Row(0), (Bytes{0x00, 0x17, 0x8F, 0xF7}));
  EXPECT_EQ(d.Entry(1), Bgr(16, 16, 16, 0));
  EXPECT_EQ(d.Entry(7), Bgr(128, 128, 128, 0));  // gray 112 shows as 128
  EXPECT_EQ(d.Entry(8), Bgr(128, 128, 128, 0));
  EXPECT_EQ(d.Entry(14), Bgr(224, 224, 224, 0));
  EXPECT_EQ(d.Entry(15), Bgr(255, 255, 255, 0));
  EXPECT_TRUE(d.TableUntouchedFrom(16));
  EXPECT_TRUE(d.Intact());
}

TEST(RowWriters, GrayAt8And24Bits) {
  Dib d(3, 8, 4, 1);
  CallG(d, {7, 200, 255}, 3);
  EXPECT_EQ(d.Row(0), RowOf({7, 200, 255}, 4));
  EXPECT_EQ(d.Entry(0), Bgr(0, 0, 0, 0));
  EXPECT_EQ(d.Entry(77), Bgr(77, 77, 77, 0));
  EXPECT_EQ(d.Entry(255), Bgr(255, 255, 255, 0));
  Dib e(3, 24, 9, 1);
  CallG(e, {7, 200, 255}, 3);
  EXPECT_EQ(e.Row(0), (Bytes{7, 7, 7, 200, 200, 200, 255, 255, 255}));
  EXPECT_TRUE(e.TableUntouchedFrom(0));
  EXPECT_TRUE(d.Intact());
  EXPECT_TRUE(e.Intact());
}

TEST(RowWriters, GrayDitherPhaseCountsTheRowsStillToWrite) {
  // Gray 128, two rows from one source row: the first is dithered with
  // matrix row 2 (175 223 239 79 59 187 123 11 -> 0001 1011), the second
  // with row 1 (111 255 207 143 35 83 147 19 -> 1000 1101).
  Dib d(8, 1, 1, 2);
  CallG(d, Bytes(8, 128), 0, 2);
  EXPECT_EQ(d.Row(0), (Bytes{0x1B}));
  EXPECT_EQ(d.Row(1), (Bytes{0x8D}));
  // Eight rows to write: the first takes matrix row 0 (63 191 127 15 163
  // 243 195 67 -> 1011 0001).
  Dib e(8, 1, 1, 8);
  CallG(e, Bytes(8, 128), 0, 8);
  EXPECT_EQ(e.Row(0), (Bytes{0xB1}));
  EXPECT_TRUE(d.Intact());
  EXPECT_TRUE(e.Intact());
}

TEST(RowWriters, WhiteStaysWhiteAndBlackStaysBlack) {
  // Every phase of the matrix, width 11: the last byte's low bits are 0.
  Dib w(11, 1, 2, 8), b(11, 1, 2, 8);
  CallG(w, Bytes(11, 255), 0, 8);
  CallG(b, Bytes(11, 0), 0, 8);
  for (uint32_t k = 0; k < 8; ++k) {
    EXPECT_EQ(w.Row(k), (Bytes{0xFF, 0xE0}));
    EXPECT_EQ(b.Row(k), (Bytes{0x00, 0x00}));
  }
  EXPECT_TRUE(w.Intact());
  EXPECT_TRUE(b.Intact());
}

TEST(RowWriters, PackedGrayRowsAreCopied) {
  Dib d(16, 1, 3, 1);
  CallG(d, {0xAB, 0xCD}, 2, 1, 1);
  EXPECT_EQ(d.Row(0), (Bytes{0xAB, 0xCD, 0xFF}));
  EXPECT_TRUE(d.Intact());
}

// ------------------------------------------------------------ row stepping

// Four source rows of 4 gray bytes: row s holds s*16 + 0..3.
Bytes SourceRows() {
  Bytes b;
  for (uint8_t s = 0; s < 4; ++s)
    for (uint8_t i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(s * 16 + i));
  return b;
}

Bytes SourceRow(uint8_t s) {
  return {static_cast<uint8_t>(s * 16), static_cast<uint8_t>(s * 16 + 1), static_cast<uint8_t>(s * 16 + 2),
          static_cast<uint8_t>(s * 16 + 3)};
}

TEST(RowStepping, RowsAndRepeats) {
  struct Case {
    const char* name;
    uint32_t advance, phase, divisor, repeat, count;
    std::vector<uint8_t> expected;  // source row of each band row
  };
  const Case cases[] = {
      {"consecutive", 4, 0, 1, 0, 4, {0, 1, 2, 3}},
      {"each_twice", 0, 0, 2, 4, 6, {0, 0, 1, 1, 2, 2}},
      {"phase_one", 0, 1, 2, 4, 6, {0, 1, 1, 2, 2, 3}},
      {"both_advances", 4, 0, 2, 4, 3, {0, 1, 3}},
      {"phase_wraps_at_16_bits", 0, 0xFFFF, 3, 4, 5, {0, 1, 1, 1, 2}},
      {"low_16_bits_of_everything", 0x10000, 0x10000, 0x10002, 0x10004, 0x10004, {0, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t rows = static_cast<uint32_t>(c.expected.size());
    Dib d(4, 8, 4, rows);
    Exact s(SourceRows());
    F_SetDIBMono(d.First(), d.header.data(), 4, s.data(), c.advance, c.phase, c.divisor, c.repeat, c.count, 0, 0);
    for (uint32_t k = 0; k < rows; ++k) EXPECT_EQ(d.Row(k), SourceRow(c.expected[k])) << k;
    EXPECT_TRUE(d.Intact());
  }
}

TEST(RowStepping, EveryWriterWalksDownOneRowSizeAtATime) {
  // A band of two rows from the top row of a three-row bitmap: the first
  // source row is all red, the second all off; the bottom row stays as it was.
  Dib d(8, 8, 10, 3);
  Exact r(Bytes{0xFF, 0x00}), g(Bytes{0x00, 0x00}), b(Bytes{0x00, 0x00});
  P_SetDIB(d.First(), d.header.data(), 10, r.data(), g.data(), b.data(), 1, 0, 1, 0, 2);
  EXPECT_EQ(d.Row(0), RowOf(Bytes(8, 9), 10));
  EXPECT_EQ(d.Row(1), RowOf(Bytes(8, 0), 10));
  EXPECT_EQ(d.Row(2), Bytes(10, kFill));
  EXPECT_TRUE(d.Intact());
}

TEST(RowStepping, RepeatDivisorZeroWritesNothing) {
  Dib d(8, 8, 8, 2);
  Exact s(SourceRows()), p(Bytes(4, 0xFF));
  F_SetDIBMono(d.First(), d.header.data(), 8, s.data(), 4, 0, 0, 0, 2, 0, 0);
  F_SetDIB(d.First(), d.header.data(), 8, s.data(), 4, 0, 0x10000, 0, 2, 0, 0);
  P_SetDIB(d.First(), d.header.data(), 8, p.data(), p.data(), p.data(), 1, 0, 0, 0, 2);
  Q_SetDIB(d.First(), d.header.data(), 8, p.data(), p.data(), p.data(), p.data(), 1, 0, 0, 0, 2);
  P_SetDIBMono(d.First(), d.header.data(), 8, p.data(), nullptr, nullptr, 1, 0, 0, 0, 2);
  EXPECT_TRUE(d.PixelsUntouched());
  EXPECT_TRUE(d.TableUntouchedFrom(0));
  EXPECT_TRUE(d.Intact());
}

TEST(RowStepping, RowCountZeroWritesOnlyTheTable) {
  Dib d(8, 8, 8, 1);
  Exact s(SourceRows());
  F_SetDIBMono(d.First(), d.header.data(), 8, s.data(), 4, 0, 1, 0, 0, 0, 0);
  EXPECT_TRUE(d.PixelsUntouched());
  EXPECT_EQ(d.Entry(3), Bgr(3, 3, 3, 0));
  EXPECT_TRUE(d.Intact());
}

// ------------------------------------------------------- internal routines

TEST(NearestColour, SixteenColourEdgeCases) {
  EXPECT_EQ(raster::NearestColor16(128, 128, 128), 8u);
  EXPECT_EQ(raster::NearestColor16(192, 192, 192), 7u);
  EXPECT_EQ(raster::NearestColor16(255, 255, 255), 15u);
  EXPECT_EQ(raster::NearestColor16(0, 0, 0), 0u);
  EXPECT_EQ(raster::NearestColor16(64, 0, 0), 0u);  // tie of 0 and 1
  EXPECT_EQ(raster::NearestColor16(0, 0, 130), 4u);
}

// The plain search: every entry, squared distance, first strictly nearest.
template <size_t N>
uint32_t PlainNearest(const std::array<raster::Rgb, N>& t, int r, int g, int b) {
  long best = 3L * 255 * 255;
  uint32_t answer = 0;
  for (uint32_t i = 0; i < N; ++i) {
    const long d = (b - t[i].blue) * (b - t[i].blue) + (g - t[i].green) * (g - t[i].green) +
                   (r - t[i].red) * (r - t[i].red);
    if (d < best) {
      best = d;
      answer = i;
    }
  }
  return answer;
}

TEST(NearestColour, MatchesThePlainSearch) {
  Rng rng(0x5EED0161);
  for (int i = 0; i < 3000; ++i) {
    const uint8_t r = rng.Byte(), g = rng.Byte(), b = rng.Byte();
    ASSERT_EQ(raster::NearestColor16(r, g, b), PlainNearest(raster::kStandardColours16, r, g, b));
    ASSERT_EQ(raster::NearestColor256(r, g, b), PlainNearest(raster::kStandardColours256, r, g, b));
  }
  // The same through the writer, on rows with repeats, so the kept index of
  // a repeated colour is checked too.
  Bytes src;
  std::vector<uint32_t> want16, want256;
  for (int x = 0; x < 300; ++x) {
    uint8_t r = rng.Byte(), g = rng.Byte(), b = rng.Byte();
    if (x > 0 && rng.Below(3) == 0) {
      r = src[src.size() - 3];
      g = src[src.size() - 2];
      b = src[src.size() - 1];
    }
    src.insert(src.end(), {r, g, b});
    want16.push_back(PlainNearest(raster::kStandardColours16, r, g, b));
    want256.push_back(PlainNearest(raster::kStandardColours256, r, g, b));
  }
  Dib d8(300, 8, 300, 1), d4(300, 4, 150, 1);
  CallF(d8, src, 900);
  CallF(d4, src, 900);
  for (int x = 0; x < 300; ++x) {
    ASSERT_EQ(d8.Row(0)[x], want256[x]) << x;
    ASSERT_EQ((d4.Row(0)[x / 2] >> (x % 2 ? 0 : 4)) & 15, want16[x]) << x;
  }
}

TEST(Tables, StandardPalettesAndMatrix) {
  // The 16-colour palette holds each 0/128 and 0/255 combination once, with
  // the light gray at 7 and dark gray at 8.
  EXPECT_EQ(raster::kStandardColours16[7].red, 192);
  EXPECT_EQ(raster::kStandardColours16[8].red, 128);
  // Its 256-colour form begins with the same 8 colours (gray 192 at 7) and
  // ends with the bright ones, gray 128 at 248.
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(raster::kStandardColours256[i].red, raster::kStandardColours16[i].red);
    EXPECT_EQ(raster::kStandardColours256[i].green, raster::kStandardColours16[i].green);
    EXPECT_EQ(raster::kStandardColours256[i].blue, raster::kStandardColours16[i].blue);
    EXPECT_EQ(raster::kStandardColours256[248 + i].red, raster::kStandardColours16[8 + i].red);
    EXPECT_EQ(raster::kStandardColours256[248 + i].green, raster::kStandardColours16[8 + i].green);
    EXPECT_EQ(raster::kStandardColours256[248 + i].blue, raster::kStandardColours16[8 + i].blue);
  }
  // The dither matrix holds 4k + 3 for k = 0 to 63, each once.
  std::vector<int> seen(64, 0);
  for (const auto& row : raster::kDitherMatrix8)
    for (uint8_t t : row) {
      ASSERT_EQ(t % 4, 3);
      ++seen[t / 4];
    }
  for (int k = 0; k < 64; ++k) EXPECT_EQ(seen[k], 1) << k;
}

TEST(Dither, RowToBitsByHand) {
  Guarded out(2);
  const Bytes gray = {128, 128, 128, 128, 128, 128, 128, 128, 255, 0, 64};
  Exact g(gray);
  // Row 8 is matrix row 0; the second byte: 255 white, 0 black, 64 > 191 no.
  raster::DitherRowToBits(g.data(), 8, 11, out.data());
  EXPECT_EQ(out.Contents(), (Bytes{0xB1, 0x80}));
  EXPECT_TRUE(out.GuardsIntact());
}

}  // namespace
