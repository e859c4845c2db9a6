/*
 * Checks that CloseContext releases every block a context owns by comparing the platform's
 * live-block count before allocation and after closing. It also covers a null context and a
 * context that holds only one conversion cache.
 */
#include <gtest/gtest.h>

#include <vector>

#include "colour/context/closecontext.h"
#include "colour/tables/cache.h"
#include "colour/tables/lut3d.h"
#include "libbase/memblock.h"
#include "platform/memory.h"

namespace {

using namespace colour;

// The context is allocated through libbase's object allocator, so the context itself counts among
// the live blocks that CloseContext must return.
WCContext* NewContext() { return static_cast<WCContext*>(libbase::AllocObject(sizeof(WCContext))); }

TEST(CloseContext, FreesEverythingTheContextOwns) {
  const long before = platform::hooks::LiveBlocks();
  WCContext* c = NewContext();
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(AllocResultCache(c, kCacheEntries), 0);
  ASSERT_EQ(AllocConversionCache(c, kCacheEntries), 0);
  ASSERT_EQ(AllocSixInkCache(c, kCacheEntries), 0);
  ASSERT_EQ(AllocSevenInkCache(c, kCacheEntries), 0);
  ASSERT_EQ(CreateLut3d(3, 17, &c->correctionLut), 0);
  ASSERT_EQ(CreateLut3d(4, 17, &c->conversionLut), 0);
  c->lutSelect = 1;
  // Seven blocks: the context, four caches and two lookup tables. This relies on each allocation
  // adding exactly one live block.
  EXPECT_EQ(platform::hooks::LiveBlocks(), before + 7);
  CloseContext(c);
  // The count returns to its starting value with no separate free, so closing also releases the
  // context object itself.
  EXPECT_EQ(platform::hooks::LiveBlocks(), before);
}

TEST(CloseContext, EmptyContextAndNull) {
  const long before = platform::hooks::LiveBlocks();
  // A null context must be accepted without changing the block count.
  CloseContext(nullptr);
  WCContext* c = NewContext();
  ASSERT_EQ(AllocConversionCache(c, kCacheEntries), 0);  // a legacy context: one cache, no tables
  CloseContext(c);
  EXPECT_EQ(platform::hooks::LiveBlocks(), before);
}

}  // namespace
