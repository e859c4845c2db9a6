/*
 * Tests the locked-memory helpers and the MemBlock descriptor against the platform's memory hooks.
 * LiveBlocks counts outstanding blocks, so a leak shows as a changed count, and FailAllocationAt
 * makes an allocation fail on demand. The descriptor tests fill it with junk bytes first, to show
 * that allocating and freeing leave known contents. The CopyBytes tests check the count rule and
 * byte-wise access at an odd address.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "libbase/memblock.h"
#include "platform/memory.h"

namespace {

using namespace libbase;

// Compares every byte of the packed descriptor with zero, reserved included, rather than comparing
// field by field.
bool IsEmpty(const MemBlock& b) {
  MemBlock zero;
  std::memset(&zero, 0, sizeof zero);
  return std::memcmp(&b, &zero, sizeof b) == 0;
}

TEST(LockedMemory, BlocksReadAsZeroAndFreeCleanly) {
  long before = platform::hooks::LiveBlocks();
  auto* p = static_cast<unsigned char*>(AllocLocked(4096));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(p[i], 0);
  void* o = AllocObject(16);
  ASSERT_NE(o, nullptr);
  // Two more live blocks, because AllocObject allocates through the same path as AllocLocked.
  EXPECT_EQ(platform::hooks::LiveBlocks(), before + 2);
  FreeLocked(p);
  FreeObject(o);
  EXPECT_EQ(platform::hooks::LiveBlocks(), before);
}

TEST(LockedMemory, NullFreesAreIgnored) {
  long before = platform::hooks::LiveBlocks();
  FreeLocked(nullptr);
  FreeObject(nullptr);
  EXPECT_EQ(platform::hooks::LiveBlocks(), before);
}

TEST(LockedMemory, FailedAllocationGivesNull) {
  // The hook is set again before each call, so both AllocLocked and AllocObject meet a failing
  // allocation.
  platform::hooks::FailAllocationAt(1);
  EXPECT_EQ(AllocLocked(8), nullptr);
  platform::hooks::FailAllocationAt(1);
  EXPECT_EQ(AllocObject(8), nullptr);
}

TEST(MemBlockDescriptor, AllocateFreeAndFreeAgain) {
  long before = platform::hooks::LiveBlocks();
  MemBlock b;
  std::memset(&b, 0xAB, sizeof b);  // whatever it held before
  ASSERT_EQ(MemBlockAlloc(100, &b), 0);
  ASSERT_NE(b.pointer, nullptr);
  EXPECT_EQ(b.state, 0);
  // Before the call reserved held 0xABABABAB; it is cleared by the step that empties the
  // descriptor.
  EXPECT_EQ(b.reserved, 0u);
  EXPECT_EQ(static_cast<unsigned char*>(b.pointer)[99], 0);
  MemBlockFree(&b);
  EXPECT_TRUE(IsEmpty(b));
  MemBlockFree(&b);  // harmless: the first free emptied it
  EXPECT_TRUE(IsEmpty(b));
  EXPECT_EQ(platform::hooks::LiveBlocks(), before);
}

TEST(MemBlockDescriptor, FailedAllocationLeavesEmptyDescriptor) {
  MemBlock b;
  std::memset(&b, 0x5A, sizeof b);
  platform::hooks::FailAllocationAt(1);
  EXPECT_EQ(MemBlockAlloc(100, &b), -1);
  EXPECT_TRUE(IsEmpty(b));
  // Freeing the descriptor a failed allocation left behind does nothing, since its pointer is
  // null.
  MemBlockFree(&b);
  EXPECT_TRUE(IsEmpty(b));
}

TEST(MemBlockDescriptor, EmptyDescriptorFreesHarmlessly) {
  MemBlock b = kEmptyMemBlock;
  long before = platform::hooks::LiveBlocks();
  MemBlockFree(&b);
  EXPECT_TRUE(IsEmpty(b));
  EXPECT_EQ(platform::hooks::LiveBlocks(), before);
}

TEST(CopyBytesTest, CopiesForwardAndIgnoresNonPositiveCounts) {
  struct Case {
    int16_t count;
    int copied;
  };
  // -32768 is the most negative int16_t, so the loop test 0 < count fails at once and nothing is
  // copied.
  for (Case c : {Case{5, 5}, Case{1, 1}, Case{0, 0}, Case{-1, 0}, Case{-32768, 0}}) {
    unsigned char dst[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    const unsigned char src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    CopyBytes(dst, src, c.count);
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(dst[i], i < c.copied ? src[i] : 0xEE) << "count " << c.count << " byte " << i;
    }
  }
}

TEST(CopyBytesTest, UnalignedSourceReadsWordsByteWise) {
  const unsigned char src[5] = {0xFF, 0x34, 0x12, 0x78, 0x56};
  uint16_t words[2] = {0, 0};
  // src + 1 is an odd address, and the bytes still land in order: the first word's bytes read 0x34
  // then 0x12, whatever the host's byte order.
  CopyBytes(words, src + 1, 4);
  const auto* w = reinterpret_cast<const unsigned char*>(words);
  EXPECT_EQ(w[0], 0x34);
  EXPECT_EQ(w[1], 0x12);
  EXPECT_EQ(w[3], 0x56);
}

}  // namespace
