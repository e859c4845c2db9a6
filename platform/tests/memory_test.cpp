/*
 * Exercises the handle-based global memory blocks, the single process heap and the named tagged
 * allocators of the platform layer. Counters from the hooks show how many blocks are live, so each
 * test compares them before and after its allocations. The failure hooks count allocations from
 * the call that arms them: N fails only the Nth one, and 0 switches the hook off. They can be
 * narrowed to one allocator or one tag.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/memory.h"

namespace {

using namespace platform;

constexpr uint32_t kFlags = kGmemMoveable | kGmemZeroInit;

// The live count is compared with its value before the test, since other tests may leave blocks.
// The block is locked twice: the first unlock reports it still locked, the second reports it
// unlocked.
TEST(GlobalMemory, ZeroFilledLockableAndFreed) {
  long before = hooks::LiveBlocks();
  HGLOBAL h = GlobalAlloc(kFlags, 1000);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(hooks::LiveBlocks(), before + 1);
  auto* p = static_cast<unsigned char*>(GlobalLock(h));
  ASSERT_NE(p, nullptr);
  EXPECT_NE(static_cast<void*>(p), static_cast<void*>(h)) << "a handle is not the address";
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(p[i], 0) << i;
  EXPECT_EQ(GlobalLock(h), p) << "the block does not move";
  EXPECT_EQ(GlobalHandle(p), h);
  EXPECT_TRUE(GlobalUnlock(h)) << "still locked once";
  EXPECT_FALSE(GlobalUnlock(h));
  EXPECT_EQ(GlobalFree(h), nullptr);
  EXPECT_EQ(hooks::LiveBlocks(), before);
}

TEST(GlobalMemory, ForeignAndStaleHandlesAreRefused) {
  int local = 0;
  EXPECT_EQ(GlobalHandle(&local), nullptr);
  EXPECT_EQ(GlobalHandle(nullptr), nullptr);
  EXPECT_EQ(GlobalLock(nullptr), nullptr);
  HGLOBAL h = GlobalAlloc(kFlags, 8);
  void* p = GlobalLock(h);
  // Only the start address of a block maps back to its handle; p+1 maps to none.
  EXPECT_EQ(GlobalHandle(static_cast<char*>(p) + 1), nullptr);
  GlobalUnlock(h);
  ASSERT_EQ(GlobalFree(h), nullptr);
  // A second free returns the handle itself as a failure, and the freed handle neither locks nor
  // maps back.
  EXPECT_EQ(GlobalFree(h), h) << "a second free fails";
  EXPECT_EQ(GlobalLock(h), nullptr);
  EXPECT_EQ(GlobalHandle(p), nullptr);
}

TEST(GlobalMemory, ZeroByteBlockCannotBeLocked) {
  // A zero-byte block is allocated and freed, but it gives no address to lock.
  HGLOBAL h = GlobalAlloc(kFlags, 0);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GlobalLock(h), nullptr);
  EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST(GlobalMemory, FailureHookFailsExactlyTheNthAllocation) {
  // Arming with 3 fails c only; a, b and d succeed.
  hooks::FailAllocationAt(3);
  HGLOBAL a = GlobalAlloc(kFlags, 4);
  HGLOBAL b = GlobalAlloc(kFlags, 4);
  HGLOBAL c = GlobalAlloc(kFlags, 4);
  HGLOBAL d = GlobalAlloc(kFlags, 4);
  EXPECT_NE(a, nullptr);
  EXPECT_NE(b, nullptr);
  EXPECT_EQ(c, nullptr);
  EXPECT_NE(d, nullptr) << "the hook fires once";
  for (HGLOBAL h : {a, b, d}) GlobalFree(h);
  hooks::FailAllocationAt(1);
  // Arming with 1 and then 0 leaves the hook off, so e succeeds.
  hooks::FailAllocationAt(0);
  HGLOBAL e = GlobalAlloc(kFlags, 4);
  EXPECT_NE(e, nullptr) << "0 switches the hook off";
  GlobalFree(e);
}

TEST(GlobalMemory, AbsurdSizeFails) { EXPECT_EQ(GlobalAlloc(kFlags, 0xFFFFFFFFu), nullptr); }

}  // namespace

namespace {

TEST(ProcessHeap, ZeroFilledBlocksOfTheOneHeapWithItsFailureHook) {
  HANDLE heap = GetProcessHeap();
  ASSERT_NE(heap, nullptr);
  auto* p = static_cast<unsigned char*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, 64));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(p[i], 0) << i;
  // The heap is counted under its own allocator name, so exactly one live block is seen here.
  EXPECT_EQ(hooks::LiveBlocksOf(kProcessHeapAllocator), 1);
  int local = 0;
  EXPECT_FALSE(HeapFree(heap, 0, &local)) << "not a block of the heap";
  EXPECT_EQ(HeapAlloc(nullptr, 0, 8), nullptr) << "no other heap";
  EXPECT_TRUE(HeapFree(heap, 0, p));
  EXPECT_FALSE(HeapFree(heap, 0, p)) << "freed already";
  hooks::FailAllocationAt(1, kProcessHeapAllocator);
  EXPECT_EQ(HeapAlloc(heap, HEAP_ZERO_MEMORY, 8), nullptr);
  void* q = HeapAlloc(heap, HEAP_ZERO_MEMORY, 8);
  EXPECT_NE(q, nullptr) << "only the one call fails";
  EXPECT_TRUE(HeapFree(heap, 0, q));
  EXPECT_EQ(hooks::LiveBlocksOf(kProcessHeapAllocator), 0);
}

TEST(TaggedAllocators, CountPerAllocatorAndTagAndFailByTag) {
  using namespace platform;
  // Two distinct tag values, used with both allocators.
  const uint32_t a = 0x41414141, b = 0x42424242;
  void* x = AllocateTagged("alpha", a, 10);
  void* y = AllocateTagged("alpha", b, 6);
  void* z = AllocateTagged("beta", a, 1);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(static_cast<unsigned char*>(x)[9], 0);
  EXPECT_EQ(hooks::LiveBlocksOf("alpha"), 2);
  EXPECT_EQ(hooks::LiveBlocksOf("alpha", a), 1);
  // Live bytes for "alpha" are 10 + 6 = 16; "beta" is counted apart.
  EXPECT_EQ(hooks::LiveBytesOf("alpha"), 16);
  size_t bytes = 0;
  uint32_t tag = 0;
  EXPECT_TRUE(TaggedBlockInfo("alpha", y, &bytes, &tag));
  EXPECT_EQ(bytes, 6u);
  EXPECT_EQ(tag, b);
  EXPECT_FALSE(FreeTagged("beta", x)) << "another allocator's block is refused";
  EXPECT_TRUE(FreeTagged("alpha", x));
  EXPECT_FALSE(FreeTagged("alpha", x)) << "twice";
  // Only "alpha" allocations with tag b count toward the hook: p with tag a is skipped, q is the
  // first b and succeeds, and r is the second and fails.
  hooks::FailAllocationAt(2, "alpha", b);
  void* p = AllocateTagged("alpha", a, 1);  // another tag: not counted
  void* q = AllocateTagged("alpha", b, 1);
  void* r = AllocateTagged("alpha", b, 1);
  EXPECT_NE(p, nullptr);
  EXPECT_NE(q, nullptr);
  EXPECT_EQ(r, nullptr);
  for (void* v : {p, q}) FreeTagged("alpha", v);
  FreeTagged("alpha", y);
  FreeTagged("beta", z);
  EXPECT_EQ(hooks::LiveBlocksOf("alpha"), 0);
  EXPECT_EQ(hooks::LiveBytesOf("beta"), 0);
}

}  // namespace
