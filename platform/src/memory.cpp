#include "platform/memory.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_set>

namespace platform {

// A block is one calloc'd area: this header, then the caller's bytes. The
// handle is the header's address, so a handle is never the block's address.
// Live handles are kept in a set so that a foreign or stale handle or address
// is recognised without reading through it.
struct GlobalBlock {
  uint32_t size;
  int32_t locks;
  uint64_t pad;
};
static_assert(sizeof(GlobalBlock) == 16);

namespace {
// Refuse absurd sizes the way the real allocator runs out of memory.
constexpr uint32_t kMaxBlock = 1u << 30;

std::mutex g_lock;
// An object, not a leaked heap pointer: a library unloaded with dlclose then
// frees it with its other statics.
std::unordered_set<const GlobalBlock*>& Live() {
  static std::unordered_set<const GlobalBlock*> set;
  return set;
}
std::atomic<long> g_calls{0};
std::atomic<long> g_failAt{0};

bool ValidLocked(const GlobalBlock* b) { return b != nullptr && Live().count(b) != 0; }
unsigned char* DataOf(GlobalBlock* b) { return reinterpret_cast<unsigned char*>(b + 1); }
}  // namespace

HGLOBAL GlobalAlloc(uint32_t /*flags*/, uint32_t bytes) {
  g_calls.fetch_add(1, std::memory_order_relaxed);
  if (g_failAt.load(std::memory_order_relaxed) > 0 &&
      g_failAt.fetch_sub(1, std::memory_order_relaxed) == 1) {
    return nullptr;
  }
  if (bytes > kMaxBlock) return nullptr;
  // Every block is zero-filled, with or without kGmemZeroInit: stale bytes
  // never leak from one user to the next.
  void* raw = std::calloc(1, sizeof(GlobalBlock) + bytes);
  if (raw == nullptr) return nullptr;
  auto* b = new (raw) GlobalBlock{bytes, 0, 0};
  std::lock_guard<std::mutex> guard(g_lock);
  Live().insert(b);
  return b;
}

void* GlobalLock(HGLOBAL block) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (!ValidLocked(block) || block->size == 0) return nullptr;
  ++block->locks;
  return DataOf(block);
}

bool GlobalUnlock(HGLOBAL block) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (!ValidLocked(block) || block->locks <= 0) return false;
  return --block->locks > 0;
}

HGLOBAL GlobalHandle(const void* address) {
  if (address == nullptr) return nullptr;
  // Compute the would-be header address as an integer: no read happens
  // unless the set says it is a live block.
  auto candidate = reinterpret_cast<const GlobalBlock*>(
      reinterpret_cast<uintptr_t>(address) - sizeof(GlobalBlock));
  std::lock_guard<std::mutex> guard(g_lock);
  return ValidLocked(candidate) ? const_cast<GlobalBlock*>(candidate) : nullptr;
}

HGLOBAL GlobalFree(HGLOBAL block) {
  {
    std::lock_guard<std::mutex> guard(g_lock);
    if (!ValidLocked(block)) return block;
    Live().erase(block);
  }
  block->~GlobalBlock();
  std::free(block);
  return nullptr;
}

namespace hooks {
void FailAllocationAt(long n) { g_failAt.store(n < 0 ? 0 : n, std::memory_order_relaxed); }
long LiveBlocks() {
  std::lock_guard<std::mutex> guard(g_lock);
  return static_cast<long>(Live().size());
}
long AllocationCalls() { return g_calls.load(std::memory_order_relaxed); }
}  // namespace hooks

}  // namespace platform
