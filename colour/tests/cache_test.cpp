/*
 * Tests the four result caches of a WCContext: the slot taken from a key, the preset contents
 * after allocation, lookup, get and put, refused counts, failed allocation and freeing. Each
 * fixture test records the live block count before allocating its context, and TearDown frees
 * every cache and the context and checks the count is back, so any leaked block fails the test. In
 * these tests Get and Put follow a Lookup of the same key, which sets the cache's current index.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "colour/params/codes.h"
#include "colour/tables/cache.h"
#include "libbase/memblock.h"
#include "platform/memory.h"

namespace {

using namespace colour;

// Packed fields are compared by value.
const void* P(const void* p) { return p; }

// Byte 0 is always 0; Key(1, 2, 3) is 0x03020100.
uint32_t Key(uint8_t c0, uint8_t c1, uint8_t c2) {
  // Bytes 0, c0, c1, c2 from the lowest up.
  return static_cast<uint32_t>(c0) << 8 | static_cast<uint32_t>(c1) << 16 | static_cast<uint32_t>(c2) << 24;
}

class Caches : public ::testing::Test {
 protected:
  void SetUp() override {
    live_ = platform::hooks::LiveBlocks();
    context_ = static_cast<WCContext*>(libbase::AllocObject(sizeof(WCContext)));
    ASSERT_NE(context_, nullptr);
  }
  // Frees all four caches even when a test allocated fewer, so freeing an empty slot must be
  // harmless.
  void TearDown() override {
    FreeCorrectionCache(context_);
    FreeConversionCache(context_);
    FreeSixInkCache(context_);
    FreeSevenInkCache(context_);
    libbase::FreeObject(context_);
    EXPECT_EQ(platform::hooks::LiveBlocks(), live_);
  }
  WCContext* context_ = nullptr;
  long live_ = 0;
};

// The slot is c0's low nibble, then c2's, then c1's: {0x12, 0x34, 0x56} gives 2, 6 and 4, so
// 0x462.
TEST(CacheSlot, LowNibblesOfC0C2C1) {
  struct Case {
    uint8_t c0, c1, c2;
    uint16_t slot;
  };
  const Case cases[] = {
      {0, 0, 0, 0x000},      {255, 255, 255, 0xFFF}, {0x12, 0x34, 0x56, 0x462}, {1, 2, 3, 0x231},
      {0xF0, 0xF0, 0xF0, 0}, {0x0F, 0, 0, 0x00F},    {0, 0x0F, 0, 0xF00},       {0, 0, 0x0F, 0x0F0},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(CacheSlotOf(Key(k.c0, k.c1, k.c2)), k.slot) << int(k.c0) << " " << int(k.c1);
  }
  // Whatever byte 0 holds, the slot stays inside 4096 entries.
  for (uint32_t b0 = 0; b0 < 256; ++b0) EXPECT_LT(CacheSlotOf(0xFFFFFF00u | b0), 4096);
}

TEST_F(Caches, PresetsOfEachCache) {
  ASSERT_EQ(AllocResultCache(context_, 4096), 0);
  ASSERT_EQ(AllocConversionCache(context_, 4096), 0);
  ASSERT_EQ(AllocSixInkCache(context_, 4096), 0);
  ASSERT_EQ(AllocSevenInkCache(context_, 4096), 0);
  struct Shape {
    CacheSlot* slot;
    size_t entry;
    std::vector<uint8_t> result;
  };
  // Entries are a 4-byte key plus 4, 4, 6 or 7 result bytes after a 4-byte header of count and
  // current index; every key starts as Key(255, 255, 255), and only the correction results start
  // as white.
  const Shape shapes[] = {
      {&context_->correctionCache, 8, {0, 255, 255, 255}},
      {&context_->conversionCache, 8, {0, 0, 0, 0}},
      {&context_->sixInkCache, 10, {0, 0, 0, 0, 0, 0}},
      {&context_->sevenInkCache, 11, {0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Shape& s : shapes) {
    ASSERT_EQ(P(s.slot->cache), P(s.slot->block.pointer));
    const auto* bytes = static_cast<const uint8_t*>(s.slot->block.pointer);
    EXPECT_EQ(bytes[0] | bytes[1] << 8, 4096);  // count
    EXPECT_EQ(bytes[2] | bytes[3] << 8, 0);     // current index
    for (size_t i = 0; i < 4096; ++i) {
      const uint8_t* e = bytes + 4 + i * s.entry;
      const uint8_t white[4] = {0, 255, 255, 255};
      ASSERT_EQ(std::memcmp(e, white, 4), 0) << i;
      ASSERT_EQ(std::memcmp(e + 4, s.result.data(), s.result.size()), 0) << i;
    }
  }
}

TEST_F(Caches, WhiteHitsAndBlackMissesFromTheStart) {
  ASSERT_EQ(AllocResultCache(context_, 4096), 0);
  ASSERT_EQ(AllocSevenInkCache(context_, 4096), 0);
  const uint32_t white = Key(255, 255, 255), black = Key(0, 0, 0);
  EXPECT_EQ(CorrectionCacheLookup(&white, context_), 1);
  // White maps to slot 0xFFF, which already holds the preset white key.
  EXPECT_EQ(context_->correctionCache.cache->current, 4095);
  uint8_t r[4] = {9, 9, 9, 9};
  CorrectionCacheGet(r, context_);
  const uint8_t whiteBytes[4] = {0, 255, 255, 255};
  EXPECT_EQ(std::memcmp(r, whiteBytes, 4), 0);
  EXPECT_EQ(CorrectionCacheLookup(&black, context_), 0);
  EXPECT_EQ(context_->correctionCache.cache->current, 0);

  EXPECT_EQ(SevenInkCacheLookup(&white, context_), 1);
  uint8_t inks[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
  SevenInkCacheGet(inks + 1, context_);
  const uint8_t want[9] = {1, 0, 0, 0, 0, 0, 0, 0, 1};  // 7 bytes written, no more
  EXPECT_EQ(std::memcmp(inks, want, 9), 0);
  EXPECT_EQ(SevenInkCacheLookup(&black, context_), 0);
}

TEST_F(Caches, PutThenHitAndEvictionBySharedSlot) {
  ASSERT_EQ(AllocSixInkCache(context_, 4096), 0);
  const uint32_t a = Key(0x13, 0x24, 0x35);
  // Both keys have low nibbles 3, 4 and 5, so both take slot 0x453, and the cache keeps one entry
  // per slot.
  const uint32_t b = Key(0xA3, 0x54, 0xF5);  // same low nibbles: same slot
  ASSERT_EQ(CacheSlotOf(a), CacheSlotOf(b));
  const uint8_t ra[6] = {1, 2, 3, 4, 5, 6}, rb[6] = {60, 50, 40, 30, 20, 10};
  EXPECT_EQ(SixInkCacheLookup(&a, context_), 0);
  SixInkCachePut(&a, ra, context_);
  EXPECT_EQ(SixInkCacheLookup(&a, context_), 1);
  uint8_t got[6];
  SixInkCacheGet(got, context_);
  EXPECT_EQ(std::memcmp(got, ra, 6), 0);
  EXPECT_EQ(SixInkCacheLookup(&b, context_), 0);
  SixInkCachePut(&b, rb, context_);
  EXPECT_EQ(SixInkCacheLookup(&a, context_), 0);  // replaced: newest wins
  EXPECT_EQ(SixInkCacheLookup(&b, context_), 1);
  SixInkCacheGet(got, context_);
  EXPECT_EQ(std::memcmp(got, rb, 6), 0);
  // The neighbouring slots are untouched.
  const uint32_t c = Key(0x14, 0x24, 0x35);
  // c differs only in c0's low nibble, giving slot 0x454, which still holds the preset white key.
  EXPECT_EQ(SixInkCacheLookup(&c, context_), 0);
}

TEST_F(Caches, PutWritesOnlyItsEntry) {
  ASSERT_EQ(AllocConversionCache(context_, 4096), 0);
  const auto* bytes = static_cast<const uint8_t*>(context_->conversionCache.block.pointer);
  // The snapshot starts after the header, since Lookup changes the current index there.
  std::vector<uint8_t> before(bytes, bytes + 4 + 4096 * 8);
  const uint32_t k = Key(1, 2, 3);
  ConversionCacheLookup(&k, context_);
  const uint8_t r[4] = {7, 8, 9, 10};
  ConversionCachePut(&k, r, context_);
  // Key(1, 2, 3) gives slot 0x231; its entry holds the key's little-endian bytes followed by the
  // four result bytes.
  const size_t slot = 0x231;
  for (size_t i = 4; i < before.size(); ++i) {
    if (i >= 4 + slot * 8 && i < 4 + slot * 8 + 8) continue;
    ASSERT_EQ(bytes[i], before[i]) << i;
  }
  const uint8_t entry[8] = {0, 1, 2, 3, 7, 8, 9, 10};
  EXPECT_EQ(std::memcmp(bytes + 4 + slot * 8, entry, 8), 0);
}

TEST_F(Caches, CountsThatCannotHoldEverySlotAreRefused) {
  using Alloc = int16_t (*)(WCContext*, int16_t);
  const Alloc allocs[] = {AllocResultCache, AllocConversionCache, AllocSixInkCache, AllocSevenInkCache};
  for (Alloc alloc : allocs) {
    // Every count below 4096 is refused, as the 12-bit slot can reach 4095; nothing stays
    // allocated after a refusal.
    for (int16_t n : {int16_t{0}, int16_t{-1}, int16_t{-32768}, int16_t{1}, int16_t{4095}}) {
      EXPECT_EQ(alloc(context_, n), kStatusBadArgument) << n;
      EXPECT_EQ(platform::hooks::LiveBlocks(), live_ + 1);  // the context alone
    }
  }
  EXPECT_EQ(P(context_->correctionCache.block.pointer), nullptr);
  EXPECT_EQ(context_->sevenInkCache.cache, nullptr);
}

TEST_F(Caches, OutOfMemoryGivesNoMemoryAndLeavesTheSlotEmpty) {
  using Alloc = int16_t (*)(WCContext*, int16_t);
  const Alloc allocs[] = {AllocResultCache, AllocConversionCache, AllocSixInkCache, AllocSevenInkCache};
  for (Alloc alloc : allocs) {
    platform::hooks::FailAllocationAt(1);
    EXPECT_EQ(alloc(context_, 4096), kStatusNoMemory);
    platform::hooks::FailAllocationAt(0);
  }
  EXPECT_EQ(platform::hooks::LiveBlocks(), live_ + 1);
  EXPECT_EQ(P(context_->correctionCache.block.pointer), nullptr);
  EXPECT_EQ(context_->conversionCache.cache, nullptr);
  EXPECT_EQ(context_->sixInkCache.cache, nullptr);
  EXPECT_EQ(context_->sevenInkCache.cache, nullptr);
}

TEST_F(Caches, FreeReleasesAndClearsAndFreeingTwiceDoesNothing) {
  ASSERT_EQ(AllocResultCache(context_, 4096), 0);
  ASSERT_EQ(AllocConversionCache(context_, 4096), 0);
  // One block per allocated cache, plus the context.
  EXPECT_EQ(platform::hooks::LiveBlocks(), live_ + 3);
  FreeCorrectionCache(context_);
  FreeConversionCache(context_);
  FreeSixInkCache(context_);  // never allocated
  FreeSevenInkCache(context_);
  EXPECT_EQ(platform::hooks::LiveBlocks(), live_ + 1);
  EXPECT_EQ(P(context_->correctionCache.block.pointer), nullptr);
  EXPECT_EQ(context_->correctionCache.cache, nullptr);
  EXPECT_EQ(context_->conversionCache.cache, nullptr);
  FreeCorrectionCache(context_);
  EXPECT_EQ(platform::hooks::LiveBlocks(), live_ + 1);
}

}  // namespace
