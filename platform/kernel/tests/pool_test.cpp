// The tagged pool over the platform's memory service.
#include <gtest/gtest.h>

#include "platform/kernel/pool.h"
#include "platform/kernel/tests/fixture.h"
#include "platform/memory.h"

namespace {

using namespace platform::kernel;

class Pool : public kerneltest::KernelTest {};

// Block c carries a different tag, so the counts for tag cover only a and b: 100 + 28 = 128 bytes
// in 2 blocks, across both pool types.
TEST_F(Pool, BlocksAreZeroFilledAndCountedPerTag) {
  const ULONG tag = PoolTag("Tst1");
  EXPECT_EQ(tag, 0x31747354u) << "first character in the low byte";
  auto* a = static_cast<uint8_t*>(ExAllocatePoolWithTag(NonPagedPool, 100, tag));
  auto* b = static_cast<uint8_t*>(ExAllocatePoolWithTag(PagedPool, 28, tag));
  void* c = ExAllocatePoolWithTag(NonPagedPool, 5, kerneltest::kWdmTag);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // The pool zero-fills its blocks, so all 100 bytes of a must read zero straight after
  // allocation.
  for (int i = 0; i < 100; ++i) ASSERT_EQ(a[i], 0);
  EXPECT_EQ(hooks::PoolLiveBlocks(tag), 2);
  EXPECT_EQ(hooks::PoolLiveBytes(tag), 128);
  EXPECT_EQ(hooks::PoolLiveBlocks(kerneltest::kWdmTag), 1);
  // ExFreePool and ExFreePoolWithTag both drop a block from its tag's counts, so the tag returns
  // to 0 blocks and 0 bytes.
  ExFreePool(a);
  ExFreePoolWithTag(b, tag);
  ExFreePool(c);
  EXPECT_EQ(hooks::PoolLiveBlocks(tag), 0);
  EXPECT_EQ(hooks::PoolLiveBytes(tag), 0);
}

TEST_F(Pool, TheOneFailureHookFailsByTag) {
  const ULONG other = PoolTag("Othr");
  // Fails only the second pool allocation carrying kWdmTag: a uses another tag and is not counted,
  // b is the first, c is the second and gets nullptr, and d is the third and succeeds.
  platform::hooks::FailAllocationAt(2, kPoolAllocator, kerneltest::kWdmTag);
  void* a = ExAllocatePoolWithTag(NonPagedPool, 8, other);  // another tag does not count
  void* b = ExAllocatePoolWithTag(NonPagedPool, 8, kerneltest::kWdmTag);
  void* c = ExAllocatePoolWithTag(NonPagedPool, 8, kerneltest::kWdmTag);
  void* d = ExAllocatePoolWithTag(NonPagedPool, 8, kerneltest::kWdmTag);
  EXPECT_NE(a, nullptr);
  EXPECT_NE(b, nullptr);
  EXPECT_EQ(c, nullptr);
  EXPECT_NE(d, nullptr) << "only the n-th fails";
  ExFreePool(a);
  ExFreePool(b);
  ExFreePool(d);
  // With no allocator or tag given, the very next allocation of any kind fails; GlobalAlloc takes
  // that failure, which leaves the pool call for e unaffected.
  platform::hooks::FailAllocationAt(1);  // every allocator: GlobalAlloc counts too
  EXPECT_EQ(platform::GlobalAlloc(platform::kGmemZeroInit, 4), nullptr);
  void* e = ExAllocatePoolWithTag(NonPagedPool, 8, other);
  EXPECT_NE(e, nullptr);
  ExFreePool(e);
}

using PoolDeathTest = Pool;

// Each misuse must abort with a message naming it: freeing a stack address, freeing one block
// twice, and freeing with a tag other than the one it was allocated with.
TEST_F(PoolDeathTest, FreeingWhatThePoolDidNotGiveAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  int local = 0;
  EXPECT_DEATH(ExFreePool(&local), "kernel: ExFreePool of .* which the pool did not give");
  auto twice = [] {
    void* p = ExAllocatePoolWithTag(NonPagedPool, 4, PoolTag("Dbl "));
    ExFreePool(p);
    ExFreePool(p);
  };
  EXPECT_DEATH(twice(), "kernel: ExFreePool of");
  auto wrongTag = [] {
    void* p = ExAllocatePoolWithTag(NonPagedPool, 4, PoolTag("One "));
    ExFreePoolWithTag(p, PoolTag("Two "));
  };
  EXPECT_DEATH(wrongTag(), "kernel: ExFreePoolWithTag of a block tagged");
}

}  // namespace
