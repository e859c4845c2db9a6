/*
 * Keeps the single process-wide table that maps drawing-object handles to their objects. Add hands
 * out the next serial number while holding the lock. The Locked functions expect the caller to
 * hold TableLock(), so several lookups and a removal can run as one step. Find takes the lock
 * itself.
 */
#include "platform/ui/src/drawingobjects.h"

#include <unordered_map>

namespace platform::ui::detail {

namespace {
struct Table {
  std::mutex lock;
  // Handles start above every "system colour index + 1" brush value.
  uintptr_t next = 0x10000;
  std::unordered_map<uintptr_t, std::unique_ptr<Object>> objects;
};
Table& TheTable() {
  static Table table;
  return table;
}
}  // namespace

std::mutex& TableLock() { return TheTable().lock; }

void* Add(std::unique_ptr<Object> object) {
  Table& t = TheTable();
  std::lock_guard<std::mutex> guard(t.lock);
  // Numbers only grow, so a deleted handle never names a later object.
  const uintptr_t h = t.next++;
  t.objects.emplace(h, std::move(object));
  return reinterpret_cast<void*>(h);
}

Object* FindLocked(const void* handle, Kind kind) {
  Table& t = TheTable();
  auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
  if (it == t.objects.end() || it->second->kind != kind) return nullptr;
  return it->second.get();
}

Object* FindAnyLocked(const void* handle) {
  Table& t = TheTable();
  auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
  return it == t.objects.end() ? nullptr : it->second.get();
}

Object* Find(const void* handle, Kind kind) {
  std::lock_guard<std::mutex> guard(TableLock());
  return FindLocked(handle, kind);
}

std::unique_ptr<Object> RemoveLocked(const void* handle) {
  Table& t = TheTable();
  auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
  if (it == t.objects.end()) return nullptr;
  // Ownership moves to the caller, and the object lives on after it leaves the table.
  std::unique_ptr<Object> out = std::move(it->second);
  t.objects.erase(it);
  return out;
}

}  // namespace platform::ui::detail
