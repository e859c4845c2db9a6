// The run-length decoders through the library's exports, on streams encoded
// by hand: encoded and absolute runs with their pads, end of line, end of
// bitmap, deltas, runs cut at the row's end, the white index and the limits
// of what the decoders read and write.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "raster/dibfetch.h"
#include "raster/rle.h"
#include "raster/tests/support.h"

namespace {

using rastertest::Exact;
using rastertest::Guarded;
using rastertest::HeaderBytes;
using rastertest::HeaderFields;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kFill = 0x5A;  // rows not written keep it
constexpr int kNoWhite = -1;

// A colour table of 2^bits entries, none white except `white`.
Bytes Table(uint32_t bits, int white) {
  Bytes t;
  for (uint32_t i = 0; i < (1u << bits); ++i) {
    const bool w = static_cast<int>(i) == white;
    t.insert(t.end(), {w ? uint8_t{255} : static_cast<uint8_t>(i % 255), 255, 255, 0});
  }
  return t;
}

struct RleCase {
  std::string name;
  uint32_t bits;
  uint32_t rowSize;
  int32_t height;
  int white;
  Bytes stream;
  std::vector<Bytes> rows;          // expected rows, bottom row first
  uint32_t sizeImage = 0xFFFFFFFF;  // default: the stream's length
  uint32_t clrUsed = 0;
};

std::vector<uint8_t> Decode(const RleCase& c, bool* intact) {
  HeaderFields f;
  f.height = c.height;
  f.width = static_cast<int32_t>(c.rowSize * (c.bits == 8 ? 1 : 2));
  f.bitCount = static_cast<uint16_t>(c.bits);
  f.compression = c.bits == 8 ? 1 : 2;
  f.sizeImage = c.sizeImage == 0xFFFFFFFF ? static_cast<uint32_t>(c.stream.size()) : c.sizeImage;
  f.clrUsed = c.clrUsed;
  Bytes header = HeaderBytes(f, 0);
  const Bytes table = Table(c.bits, c.white);
  header.insert(header.end(), table.begin(), table.end());
  Exact h(header), s(c.stream);
  const size_t rows = c.height > 0 ? static_cast<size_t>(c.height) : 0;
  Guarded out(rows * (c.rowSize & 0xFFFF), kFill);
  (c.bits == 8 ? DecodeRLE8DIB : DecodeRLE4DIB)(s.data(), out.data(), h.data(), c.rowSize);
  *intact = out.GuardsIntact();
  return out.Contents();
}

Bytes Join(const std::vector<Bytes>& rows) {
  Bytes all;
  for (const Bytes& r : rows) all.insert(all.end(), r.begin(), r.end());
  return all;
}

const Bytes U(8, kFill);  // an untouched 8-byte row
constexpr uint8_t W = 3;  // the RLE8 cases' white index

// clang-format off
const RleCase kRle8Cases[] = {
  {"run_then_end_of_line_fills_white", 8, 8, 2, W,
   {5, 7, 0, 0, 8, 1, 0, 1},
   {{7, 7, 7, 7, 7, W, W, W}, {1, 1, 1, 1, 1, 1, 1, 1}}},
  {"end_of_line_at_a_full_row_is_consumed", 8, 8, 3, W,
   {8, 2, 0, 0, 8, 4, 0, 0, 1, 9, 0, 1},
   {{2, 2, 2, 2, 2, 2, 2, 2}, {4, 4, 4, 4, 4, 4, 4, 4}, {9, W, W, W, W, W, W, W}}},
  {"two_ends_of_line_leave_a_white_row", 8, 8, 3, W,
   {2, 1, 0, 0, 0, 0, 8, 2, 0, 1},
   {{1, 1, W, W, W, W, W, W}, {W, W, W, W, W, W, W, W}, {2, 2, 2, 2, 2, 2, 2, 2}}},
  {"absolute_run_of_3_skips_a_pad_byte", 8, 8, 1, W,
   {0, 3, 0xA, 0xB, 0xC, 0xEE, 5, 1, 0, 1},
   {{0xA, 0xB, 0xC, 1, 1, 1, 1, 1}}},
  {"absolute_run_of_4_has_no_pad", 8, 8, 1, W,
   {0, 4, 0xA, 0xB, 0xC, 0xD, 4, 2, 0, 1},
   {{0xA, 0xB, 0xC, 0xD, 2, 2, 2, 2}}},
  {"end_of_bitmap_in_row_2_of_4", 8, 8, 4, W,
   {8, 1, 3, 5, 0, 1, 8, 8},
   {{1, 1, 1, 1, 1, 1, 1, 1}, {5, 5, 5, W, W, W, W, W}, U, U}},
  {"end_of_bitmap_after_a_full_row", 8, 8, 3, W,
   {8, 1, 0, 1, 8, 8},
   {{1, 1, 1, 1, 1, 1, 1, 1}, U, U}},
  {"no_white_entry_gives_index_0", 8, 8, 1, kNoWhite,
   {2, 9, 0, 0},
   {{9, 9, 0, 0, 0, 0, 0, 0}}},
  {"delta_along_the_row", 8, 8, 1, W,
   {2, 1, 0, 2, 3, 0, 3, 2, 0, 1},
   {{1, 1, W, W, W, 2, 2, 2}}},
  // Two rows on, one pixel right of where it was: the row left, the row
  // skipped and the new row's first three pixels are white.
  {"delta_rows_on_keeps_the_column", 8, 4, 4, W,
   {2, 1, 0, 2, 1, 2, 1, 6, 0, 1},
   {{1, 1, W, W}, {W, W, W, W}, {W, W, W, 6}, {kFill, kFill, kFill, kFill}}},
  {"delta_past_the_last_row", 8, 4, 2, W,
   {1, 1, 0, 2, 0, 5, 4, 4},
   {{1, W, W, W}, {W, W, W, W}}},
  {"delta_past_the_row_end_stops_there", 8, 4, 2, W,
   {1, 1, 0, 2, 10, 0, 0, 0, 4, 8, 0, 1},
   {{1, W, W, W}, {8, 8, 8, 8}}},
  {"encoded_run_cut_at_the_row_end", 8, 4, 2, W,
   {6, 1, 2, 2, 0, 1},
   {{1, 1, 1, 1}, {2, 2, W, W}}},
  // The cut run leaves the stream at its next value byte: 2, 7 is a run.
  {"absolute_run_cut_at_the_row_end", 8, 4, 2, W,
   {0, 6, 0xA, 0xB, 0xC, 0xD, 2, 7, 0, 1},
   {{0xA, 0xB, 0xC, 0xD}, {7, 7, W, W}}},
  {"height_0_decodes_nothing", 8, 4, 0, W, {4, 1, 0, 1}, {}},
  {"negative_height_decodes_nothing", 8, 4, -2, W, {4, 1, 0, 1}, {}},
  {"row_size_low_16_bits", 8, 0x10004, 1, W, {2, 1, 0, 1}, {{1, 1, W, W}}},
  // The stream's stored length ends it like an end of bitmap.
  {"stream_ends_inside_a_row", 8, 8, 2, W,
   {3, 5, 3, 6, 3, 7, 0, 1}, {{5, 5, 5, 6, 6, 6, W, W}, U}, 4},
  {"stream_ends_at_a_row_end", 8, 3, 2, W,
   {3, 5, 3, 6}, {{5, 5, 5}, {kFill, kFill, kFill}}, 2},
  {"stream_ends_inside_an_absolute_run", 8, 8, 1, W,
   {0, 5, 1, 2, 3, 4, 5, 0}, {{1, 2, W, W, W, W, W, W}}, 4},
  {"stream_ends_inside_a_delta", 8, 4, 1, W,
   {1, 1, 0, 2, 1}, {{1, W, W, W}}},
  // Without a stored length the stream is read to its end of bitmap.
  {"no_stored_length", 8, 4, 2, W,
   {4, 1, 2, 2, 0, 1}, {{1, 1, 1, 1}, {2, 2, W, W}}, 0},
  // A colour-count of 3 hides the white entry at 3.
  {"colours_used_limit_the_white_search", 8, 4, 1, W,
   {1, 1, 0, 0}, {{1, 0, 0, 0}}, 0xFFFFFFFF, 3},
};

constexpr uint8_t E = 0xE;  // the RLE4 cases' white index
const RleCase kRle4Cases[] = {
  {"run_alternates_nibbles", 4, 4, 1, E,
   {5, 0x12, 0, 0},
   {{0x12, 0x12, 0x1E, 0xEE}}},
  {"run_at_an_odd_pixel", 4, 4, 1, E,
   {0, 2, 1, 0, 4, 0x12, 0, 1},
   {{0xE1, 0x21, 0x2E, 0xEE}}},
  {"absolute_run_of_3_in_2_bytes", 4, 4, 1, E,
   {0, 3, 0xAB, 0xC0, 2, 0x55, 0, 0},
   {{0xAB, 0xC5, 0x5E, 0xEE}}},
  {"absolute_run_of_4_has_no_pad", 4, 4, 1, E,
   {0, 4, 0x12, 0x34, 4, 0x56, 0, 1},
   {{0x12, 0x34, 0x56, 0x56}}},
  {"absolute_run_of_5_skips_a_pad_byte", 4, 4, 1, E,
   {0, 5, 0x12, 0x34, 0x50, 0xFF, 3, 0x77, 0, 1},
   {{0x12, 0x34, 0x57, 0x77}}},
  {"absolute_run_of_6_skips_a_pad_byte", 4, 4, 1, E,
   {0, 6, 0x12, 0x34, 0x56, 0xFF, 2, 0x77, 0, 1},
   {{0x12, 0x34, 0x56, 0x77}}},
  {"absolute_run_of_7_in_4_bytes", 4, 4, 1, E,
   {0, 7, 0x12, 0x34, 0x56, 0x70, 1, 0x99, 0, 1},
   {{0x12, 0x34, 0x56, 0x79}}},
  {"end_of_line_and_end_of_bitmap", 4, 2, 3, E,
   {3, 0x12, 0, 0, 4, 0x34, 0, 0, 1, 0x55, 0, 1},
   {{0x12, 0x1E}, {0x34, 0x34}, {0x5E, 0xEE}}},
  {"delta_rows_on_at_an_odd_column", 4, 2, 3, E,
   {1, 0x10, 0, 2, 2, 1, 1, 0x70, 0, 1},
   {{0x1E, 0xEE}, {0xEE, 0xE7}, {kFill, kFill}}},
  {"encoded_run_cut_at_the_row_end", 4, 2, 2, E,
   {6, 0x12, 1, 0x30, 0, 1},
   {{0x12, 0x12}, {0x3E, 0xEE}}},
  // Cut after an even count: the next row reads 0x56, 0x00 as a run.
  {"absolute_run_cut_after_a_whole_byte", 4, 2, 2, E,
   {0, 6, 0x12, 0x34, 0x56, 0x00, 0, 1},
   {{0x12, 0x34}, {0x00, 0x00}}},
  // Cut after a high nibble: the next row reads from that same byte.
  {"absolute_run_cut_after_a_high_nibble", 4, 2, 2, E,
   {0, 2, 1, 0, 0, 4, 0x12, 0x34, 0x9A, 0, 1},
   {{0xE1, 0x23}, {0x9A, 0x9A}}},
  {"white_search_covers_16_entries", 4, 2, 1, kNoWhite,
   {1, 0x50, 0, 1},
   {{0x50, 0x00}}},
};
// clang-format on

TEST(RunLength, Rle8Streams) {
  for (const RleCase& c : kRle8Cases) {
    SCOPED_TRACE(c.name);
    bool intact = false;
    EXPECT_EQ(Decode(c, &intact), Join(c.rows));
    EXPECT_TRUE(intact);
  }
}

TEST(RunLength, Rle4Streams) {
  for (const RleCase& c : kRle4Cases) {
    SCOPED_TRACE(c.name);
    bool intact = false;
    EXPECT_EQ(Decode(c, &intact), Join(c.rows));
    EXPECT_TRUE(intact);
  }
}

TEST(RunLength, WhiteIndex) {
  Bytes t = Table(8, 200);
  EXPECT_EQ(raster::FindWhiteIndex(t.data(), 256), 200u);
  EXPECT_EQ(raster::FindWhiteIndex(t.data(), 200), 0u);
  t[4 * 17] = 255;  // entry 17 white too: the first one wins
  EXPECT_EQ(raster::FindWhiteIndex(t.data(), 256), 17u);
  t[4 * 17 + 2] = 254;  // red 254 is not white
  EXPECT_EQ(raster::FindWhiteIndex(t.data(), 256), 200u);
}

TEST(RunLength, WhiteSearchEntries) {
  auto entries = [](uint16_t bitCount, uint32_t clrUsed, uint32_t bits) {
    HeaderFields f;
    f.bitCount = bitCount;
    f.clrUsed = clrUsed;
    Exact h(HeaderBytes(f, 0));
    return raster::WhiteSearchEntries(h.data(), bits);
  };
  EXPECT_EQ(entries(8, 0, 8), 256u);
  EXPECT_EQ(entries(4, 0, 4), 16u);
  EXPECT_EQ(entries(8, 20, 8), 20u);
  EXPECT_EQ(entries(8, 300, 8), 256u);
  EXPECT_EQ(entries(32, 0, 8), 256u);  // never more than the decoder's depth
  EXPECT_EQ(entries(4, 0, 8), 16u);    // nor more than the header's
  EXPECT_EQ(entries(1, 0, 4), 2u);
  EXPECT_EQ(entries(0, 0, 4), 1u);
}

}  // namespace
