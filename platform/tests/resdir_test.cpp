// The resource directory: built, found inside other bytes, and refused when
// any field points outside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "platform/resdir.h"

namespace {

using namespace platform;

std::vector<uint8_t> Sample(std::vector<size_t>* offsets) {
  return BuildResourceDir({{"#6", 1, {1, 2, 3}}, {"QZTABLE", 900, {}}, {"#5", 65535, {9}}}, offsets);
}

TEST(ResourceDir, RoundTripAndFoundInAFile) {
  std::vector<size_t> offsets;
  const auto dir = Sample(&offsets);
  EXPECT_EQ(dir.size() % 4, 0u);
  std::vector<ResourceDirEntry> entries;
  size_t size = 0;
  ASSERT_TRUE(ParseResourceDir(dir, &entries, &size));
  EXPECT_EQ(size, dir.size());
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].type, "#6");
  EXPECT_EQ(entries[0].size, 3u);
  EXPECT_EQ(entries[0].offset, offsets[0]);
  EXPECT_EQ(dir[entries[0].offset + 2], 3);
  EXPECT_EQ(entries[1].type, "QZTABLE");
  EXPECT_EQ(entries[1].size, 0u);
  EXPECT_EQ(entries[2].id, 65535);
  // Inside a file, after a false start: a bare magic that leads nowhere.
  // The file is laid out at its full size and filled in place: 37 bytes of
  // 0xEE, the magic, 5 zeros, the directory, 11 bytes of 0x55.
  const size_t magicAt = 37;
  const size_t at = magicAt + sizeof kResourceDirMagic + 5;
  std::vector<uint8_t> file(at + dir.size() + 11, 0);
  std::fill_n(file.begin(), magicAt, 0xEE);
  std::copy(std::begin(kResourceDirMagic), std::end(kResourceDirMagic), file.begin() + magicAt);
  std::copy(dir.begin(), dir.end(), file.begin() + at);
  std::fill(file.begin() + at + dir.size(), file.end(), 0x55);
  EXPECT_EQ(FindResourceDir(file, &entries, &size), at);
  EXPECT_EQ(entries.size(), 3u);
  std::vector<uint8_t> none(100, 0);
  EXPECT_EQ(FindResourceDir(none, &entries, &size), SIZE_MAX);
  EXPECT_TRUE(entries.empty());
}

TEST(ResourceDir, EveryCutAndStrayOffsetFails) {
  std::vector<size_t> offsets;
  const auto dir = Sample(&offsets);
  std::vector<ResourceDirEntry> entries;
  size_t size = 0;
  for (size_t cut = 0; cut < dir.size(); ++cut) {
    EXPECT_FALSE(ParseResourceDir(common::Bytes(dir.data(), cut), &entries, &size)) << cut;
  }
  auto with = [&](size_t at, uint32_t v) {
    auto d = dir;
    common::StoreLe32(common::FirstMut<4>(d, at), v);
    return ParseResourceDir(d, &entries, &size);
  };
  EXPECT_FALSE(with(20, 1000));                                    // more entries than room
  EXPECT_FALSE(with(24, 3));                                       // a name inside the header
  EXPECT_FALSE(with(24 + 4, 70000));                               // an id over 16 bits
  EXPECT_FALSE(with(24 + 12, static_cast<uint32_t>(dir.size())));  // data past the end
  EXPECT_FALSE(with(16, 8));                                       // a size below the header
  // Names without their zero: everything after the three entries is 'x'.
  auto d = dir;
  for (size_t i = 24 + 3 * 16; i < d.size(); ++i) d[i] = 'x';
  EXPECT_FALSE(ParseResourceDir(d, &entries, &size));
}

}  // namespace
