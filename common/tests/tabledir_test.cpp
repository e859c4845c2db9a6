// The keyed table reader on a hand-built resource: a directory naming one
// keyed block of two rows and one short-row block, each entry worked out
// by hand.
#include <gtest/gtest.h>

#include <vector>

#include "common/tabledir.h"
#include "testsupport/bytes.h"

namespace {

namespace td = common::tabledir;
using testsupport::PutLe16;

// Kind 4 at 256: rows (4, 7, 1, 2, entry 1) and (4, 7, 1, 3, entry 0), two
// entry offsets, entry 0 = {0xAA}, entry 1 = {1, 2, 3}. Kind 100 at 512:
// four short rows keyed 10, 14, 18, 22 naming entries 0-3; only entry 2 is
// stored, the others point past the resource.
std::vector<uint8_t> Resource() {
  std::vector<uint8_t> b(768, 0);
  PutLe16(b, 4, 256);
  PutLe16(b, 100, 512);
  const uint16_t rows[2][5] = {{4, 7, 1, 2, 1}, {4, 7, 1, 3, 0}};
  for (int r = 0; r < 2; ++r)
    for (int w = 0; w < 5; ++w) PutLe16(b, 256 + 10 * r + 2 * w, rows[r][w]);
  PutLe16(b, 256 + 20, 24);  // entry 0 at block + 24
  PutLe16(b, 256 + 22, 27);  // entry 1 at block + 27
  PutLe16(b, 256 + 24, 1);
  b[256 + 26] = 0xAA;
  PutLe16(b, 256 + 27, 3);
  b[256 + 29] = 1;
  b[256 + 30] = 2;
  b[256 + 31] = 3;
  const uint16_t keys[4] = {10, 14, 18, 22};
  for (int r = 0; r < 4; ++r) {
    PutLe16(b, 512 + 6 * r, 100);
    PutLe16(b, 512 + 6 * r + 2, keys[r]);
    PutLe16(b, 512 + 6 * r + 4, static_cast<uint16_t>(r));
    PutLe16(b, 512 + 24 + 2 * r, r == 2 ? 40 : 0x4000);
  }
  PutLe16(b, 512 + 40, 2);
  b[512 + 42] = 9;
  b[512 + 43] = 8;
  return b;
}

TEST(TableDirectory, KeyedRowsFindTheirEntries) {
  const std::vector<uint8_t> r = Resource();
  const auto block = td::KindBlock(r, 4);
  ASSERT_TRUE(block);
  EXPECT_EQ(block->size(), 512u);
  EXPECT_TRUE(td::BlockKindIs(*block, 4));
  const uint16_t second[3] = {7, 1, 3};
  const int32_t slot = td::FindKeyedRow(*block, 2, second);
  EXPECT_EQ(slot, 20);  // rows take 20 bytes, entry 0
  auto entry = td::EntryAt(*block, slot);
  ASSERT_TRUE(entry);
  EXPECT_EQ(std::vector<uint8_t>(entry->begin(), entry->end()), std::vector<uint8_t>{0xAA});
  const uint16_t first[3] = {7, 1, 2};
  entry = td::EntryAt(*block, td::FindKeyedRow(*block, 2, first));
  ASSERT_TRUE(entry);
  EXPECT_EQ(std::vector<uint8_t>(entry->begin(), entry->end()), (std::vector<uint8_t>{1, 2, 3}));
  const uint16_t none[3] = {7, 2, 2};
  EXPECT_EQ(td::FindKeyedRow(*block, 2, none), -1);
  // More rows than the block holds: the search stops at its end.
  EXPECT_EQ(td::FindKeyedRow(block->first(30), 4, none), -1);
}

TEST(TableDirectory, ShortRowsAndTheirBounds) {
  const std::vector<uint8_t> r = Resource();
  const auto block = td::KindBlock(r, 100);
  ASSERT_TRUE(block);
  const int32_t slot = td::FindShortRow(*block, td::kGammaRows, td::kGammaRows, 18);
  EXPECT_EQ(slot, 24 + 2 * 2);
  const auto entry = td::EntryAt(*block, slot);
  ASSERT_TRUE(entry);
  EXPECT_EQ(std::vector<uint8_t>(entry->begin(), entry->end()), (std::vector<uint8_t>{9, 8}));
  EXPECT_EQ(td::ShortRowSlot(*block, td::kGammaRows, 3), 30);
  EXPECT_FALSE(td::EntryAt(*block, 30)) << "an entry offset past the block";
  EXPECT_FALSE(td::EntryAt(*block, -1));
  EXPECT_EQ(td::FindShortRow(*block, td::kGammaRows, td::kGammaRows, 11), -1);
}

TEST(TableDirectory, DirectorySlotsThatNameNoBlock) {
  std::vector<uint8_t> r = Resource();
  EXPECT_FALSE(td::KindBlock(r, 6)) << "slot 0";
  EXPECT_FALSE(td::KindBlock(r, 5)) << "odd kind";
  EXPECT_FALSE(td::KindBlock(r, 256)) << "past the directory";
  PutLe16(r, 8, 768);
  EXPECT_FALSE(td::KindBlock(r, 8)) << "at the end of the resource";
  EXPECT_FALSE(td::KindBlock(std::span<const uint8_t>(r).first(5), 4)) << "slot past the bytes";
  EXPECT_EQ(td::EntrySlot(20, 0x8000), -1) << "a negative index";
}

TEST(TableDirectory, CopyEntryReportsCopiesAndRefuses) {
  const uint8_t bytes[3] = {4, 5, 6};
  uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  uint32_t length = 0;
  EXPECT_EQ(td::CopyEntry(bytes, out, &length), td::CopyResult::kLengthOnly);
  EXPECT_EQ(length, 3u);
  length = 2;
  EXPECT_EQ(td::CopyEntry(bytes, out, &length), td::CopyResult::kTooLong);
  EXPECT_EQ(length, 2u);
  length = 4;
  EXPECT_EQ(td::CopyEntry(bytes, nullptr, &length), td::CopyResult::kNoDestination);
  EXPECT_EQ(out[0], 0xEE);
  EXPECT_EQ(td::CopyEntry(bytes, out, &length), td::CopyResult::kCopied);
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(out[2], 6);
  EXPECT_EQ(out[3], 0xEE);
}

}  // namespace
