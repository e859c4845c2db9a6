#include "platform/memory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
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

// The one failure hook: the n-th allocation that matches the filter fails.
struct FailHook {
  std::mutex lock;
  long countdown = 0;
  std::string allocator;  // empty: every allocator
  uint32_t tag = 0;       // 0: every tag
};
FailHook& Hook() {
  static FailHook hook;
  return hook;
}
std::atomic<bool> g_hookArmed{false};

bool HookFails(const char* allocator, uint32_t tag) {
  if (!g_hookArmed.load(std::memory_order_relaxed)) return false;
  FailHook& h = Hook();
  std::lock_guard<std::mutex> guard(h.lock);
  if (h.countdown <= 0) return false;
  if (!h.allocator.empty() && h.allocator != allocator) return false;
  if (h.tag != 0 && h.tag != tag) return false;
  if (--h.countdown == 0) {
    g_hookArmed.store(false, std::memory_order_relaxed);
    return true;
  }
  return false;
}

bool ValidLocked(const GlobalBlock* b) { return b != nullptr && Live().count(b) != 0; }
unsigned char* DataOf(GlobalBlock* b) { return reinterpret_cast<unsigned char*>(b + 1); }
}  // namespace

HGLOBAL GlobalAlloc(uint32_t /*flags*/, uint32_t bytes) {
  g_calls.fetch_add(1, std::memory_order_relaxed);
  if (HookFails(kGlobalAllocator, 0)) return nullptr;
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
  auto candidate = reinterpret_cast<const GlobalBlock*>(reinterpret_cast<uintptr_t>(address) - sizeof(GlobalBlock));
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

// ---- tagged allocators ----

namespace {

// The header in front of a tagged block. Live blocks are kept in a map from
// their data address, so a foreign or stale pointer is recognised without
// reading through it.
struct alignas(16) TaggedHeader {
  const char* allocator;
  uint32_t tag;
  size_t bytes;
};
static_assert(sizeof(TaggedHeader) % 16 == 0);

struct TaggedState {
  std::mutex lock;
  std::unordered_map<const void*, TaggedHeader*> live;
  // (allocator, tag) -> live blocks and bytes
  std::map<std::pair<std::string, uint32_t>, std::pair<long, long>> counts;
};
TaggedState& Tagged() {
  static TaggedState state;
  return state;
}

bool SameAllocator(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

}  // namespace

void* AllocateTagged(const char* allocator, uint32_t tag, size_t bytes) {
  if (allocator == nullptr) return nullptr;
  if (HookFails(allocator, tag)) return nullptr;
  if (bytes > kMaxBlock) return nullptr;
  void* raw = std::calloc(1, sizeof(TaggedHeader) + (bytes == 0 ? 1 : bytes));
  if (raw == nullptr) return nullptr;
  auto* h = new (raw) TaggedHeader{allocator, tag, bytes};
  void* data = h + 1;
  TaggedState& t = Tagged();
  std::lock_guard<std::mutex> guard(t.lock);
  t.live.emplace(data, h);
  auto& c = t.counts[{allocator, tag}];
  c.first += 1;
  c.second += static_cast<long>(bytes);
  return data;
}

bool FreeTagged(const char* allocator, void* block) {
  if (allocator == nullptr || block == nullptr) return false;
  TaggedHeader* h = nullptr;
  {
    TaggedState& t = Tagged();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.live.find(block);
    if (it == t.live.end() || !SameAllocator(it->second->allocator, allocator)) return false;
    h = it->second;
    t.live.erase(it);
    auto& c = t.counts[{h->allocator, h->tag}];
    c.first -= 1;
    c.second -= static_cast<long>(h->bytes);
  }
  std::memset(block, 0xDD, h->bytes);
  h->~TaggedHeader();
  std::free(h);
  return true;
}

bool TaggedBlockInfo(const char* allocator, const void* block, size_t* bytes, uint32_t* tag) {
  if (allocator == nullptr) return false;
  TaggedState& t = Tagged();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.live.find(block);
  if (it == t.live.end() || !SameAllocator(it->second->allocator, allocator)) return false;
  if (bytes != nullptr) *bytes = it->second->bytes;
  if (tag != nullptr) *tag = it->second->tag;
  return true;
}

// ---- the process heap ----

namespace {
// A value no other handle of the layer takes: the table's handles are
// registered objects, this one is a fixed mark.
HANDLE const kProcessHeap = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x48454150u));
}  // namespace

HANDLE GetProcessHeap() { return kProcessHeap; }

void* HeapAlloc(HANDLE heap, uint32_t, size_t bytes) {
  if (heap != kProcessHeap) return nullptr;
  return AllocateTagged(kProcessHeapAllocator, 0, bytes);
}

bool HeapFree(HANDLE heap, uint32_t, void* block) {
  return heap == kProcessHeap && FreeTagged(kProcessHeapAllocator, block);
}

namespace hooks {
void FailAllocationAt(long n, const char* allocator, uint32_t tag) {
  FailHook& h = Hook();
  std::lock_guard<std::mutex> guard(h.lock);
  h.countdown = n < 0 ? 0 : n;
  h.allocator = allocator != nullptr ? allocator : "";
  h.tag = tag;
  g_hookArmed.store(h.countdown > 0, std::memory_order_relaxed);
}
long LiveBlocksOf(const char* allocator, uint32_t tag) {
  TaggedState& t = Tagged();
  std::lock_guard<std::mutex> guard(t.lock);
  long n = 0;
  for (const auto& [key, c] : t.counts) {
    if (key.first == allocator && (tag == 0 || key.second == tag)) n += c.first;
  }
  return n;
}
long LiveBytesOf(const char* allocator, uint32_t tag) {
  TaggedState& t = Tagged();
  std::lock_guard<std::mutex> guard(t.lock);
  long n = 0;
  for (const auto& [key, c] : t.counts) {
    if (key.first == allocator && (tag == 0 || key.second == tag)) n += c.second;
  }
  return n;
}
long LiveBlocks() {
  std::lock_guard<std::mutex> guard(g_lock);
  return static_cast<long>(Live().size());
}
long AllocationCalls() { return g_calls.load(std::memory_order_relaxed); }
}  // namespace hooks

}  // namespace platform
