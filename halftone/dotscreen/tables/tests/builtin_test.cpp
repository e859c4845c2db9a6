// The built-in matrix table, the derived 16 x 8 matrix and the scrambler.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "common/scramble.h"
#include "halftone/dotscreen/tables/builtin.h"
#include "halftone/dotscreen/tables/tests/tables_fixture.h"

namespace {

using namespace halftone;

TEST(BuiltinMatrices, EntriesHoldTheirSizesAndValues) {
  const uint8_t* const* t = BuiltinMatrixTable();
  const uint32_t sizes[9] = {8, 64, 64, 0, 256, 256, 64, 64, 128};
  // Forgets whatever entry 3 points at, so the expected size of 0 holds even if an earlier test in
  // the process left it pointed.
  ForgetDerivedHsEntry(t[3]);
  // The sizes are width times height from the table layout. For example, 16 x 16 is 256 and 16 x 8
  // is 128.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(BuiltinMatrixBytes(i), sizes[i]) << i;
  // Indexes outside 0-8 report 0 bytes instead of reading past the table.
  EXPECT_EQ(BuiltinMatrixBytes(-1), 0u);
  EXPECT_EQ(BuiltinMatrixBytes(9), 0u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(t[0][i], 0);
  // Corners of each listed matrix.
  struct Spot {
    int entry;
    int at;
    int value;
  };
  // at is a byte offset read row by row. For example, entry 5 byte 241 is row 15 column 1 of its
  // 16 x 16 matrix.
  for (const Spot s :
       {Spot{1, 0, 63}, Spot{1, 9, 255}, Spot{1, 63, 131}, Spot{2, 0, 192}, Spot{2, 9, 0}, Spot{2, 63, 124},
        Spot{4, 0, 255}, Spot{4, 255, 234}, Spot{5, 0, 1}, Spot{5, 241, 255}, Spot{5, 255, 22}, Spot{6, 0, 255},
        Spot{6, 63, 123}, Spot{7, 0, 1}, Spot{7, 63, 133}, Spot{8, 0, 159}, Spot{8, 127, 65}}) {
    EXPECT_EQ(t[s.entry][s.at], s.value) << "entry " << s.entry << " byte " << s.at;
  }
  // Matrix B is entry 2 itself, not a copy.
  EXPECT_EQ(BuiltinMatrixB(), t[2]);
}

TEST(BuiltinMatrices, TheDerivedMatrixHalvesMatrixBIntoRowsOf16) {
  uint8_t d[128];
  DeriveHsMatrix16x8(d);
  // Row 0 of matrix B: 192 64 128 240 92 12 60 188.
  const uint8_t row0[16] = {96, 224, 32, 160, 64, 192, 120, 248, 46, 174, 6, 134, 30, 158, 94, 222};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(d[i], row0[i]) << i;
  // Last byte of B is 124: 62, then 190.
  EXPECT_EQ(d[126], 62);
  EXPECT_EQ(d[127], 190);
}

TEST(BuiltinMatrices, EntryThreeFollowsTheLastPointerUntilThatOneIsForgotten) {
  uint8_t a[128] = {};
  uint8_t b[128] = {};
  PointDerivedHsEntry(a);
  EXPECT_EQ(BuiltinMatrixTable()[3], a);
  EXPECT_EQ(BuiltinMatrixBytes(3), 128u);
  PointDerivedHsEntry(b);
  // Forgetting clears entry 3 only when the pointer is the one it currently holds.
  ForgetDerivedHsEntry(a);  // not the current one: stays
  EXPECT_EQ(BuiltinMatrixTable()[3], b);
  ForgetDerivedHsEntry(b);
  // Once the current pointer is forgotten, the entry is null and reports 0 bytes.
  EXPECT_EQ(BuiltinMatrixTable()[3], nullptr);
  EXPECT_EQ(BuiltinMatrixBytes(3), 0u);
}

TEST(Scrambler, StreamWorkedByHand) {
  // Seed 0x4000: low byte 0x00; shifted to 0x8000, bits 15 and 14 differ,
  // so 0x8001: 0x01; shifted to 0x0002: 0x02; then 0x04, 0x08.
  std::vector<uint8_t> z(5, 0);
  common::DescrambleBytes(z.data(), 5, 0x4000);
  EXPECT_EQ(z, (std::vector<uint8_t>{0x00, 0x01, 0x02, 0x04, 0x08}));
  // Seed 0x00FF on 0x0F: 0xF0. Seed 0: unchanged.
  uint8_t one = 0x0F;
  // The first stream byte is the seed's low byte, 0xFF, and 0x0F XOR 0xFF = 0xF0.
  common::DescrambleBytes(&one, 1, 0x00FF);
  EXPECT_EQ(one, 0xF0);
  uint8_t same[3] = {1, 2, 3};
  // A zero state shifts to zero and never has bits 15 and 14 differing, so the stream stays zero.
  common::DescrambleBytes(same, 3, 0);
  EXPECT_EQ(same[2], 3);
}

TEST(Scrambler, MatchesThePlainStreamAndUndoesItself) {
  // The fixed seed 7 makes every run use the same bytes. The seeds below set the top bits, the low
  // bit and all bits.
  std::mt19937 rng(7);
  for (uint16_t seed : {0x0001, 0x8000, 0xA5C3, 0xFFFF}) {
    std::vector<uint8_t> bytes(3000);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
    const std::vector<uint8_t> original = bytes;
    const std::vector<uint8_t> stream = dottest::PlainStream(seed, bytes.size());
    common::DescrambleBytes(bytes.data(), static_cast<uint32_t>(bytes.size()), seed);
    // Descrambling is an XOR with the stream, so each byte must equal the original XOR the
    // reference stream at that position.
    for (size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], original[i] ^ stream[i]) << i;
    common::DescrambleBytes(bytes.data(), static_cast<uint32_t>(bytes.size()), seed);
    EXPECT_EQ(bytes, original) << "twice with one seed gives the bytes back";
  }
}

}  // namespace
