// Stand-in for one colour-table library. Built once per library from this
// source: QZ_TINTRES_SUFFIX gives the export names (LoadResource059, ...),
// QZ_TINTRES_SET the generated table set it carries.
//
// Resources: the set's "TINTMAP" resource maps each resource id to one of
// the set's "TINTRES" contents. A handle is the address of that content's
// entry.
//
// Test switches (this is not a deliverable):
// - QZ_TINTRES_MISSING in the environment, a list of decimal ids separated
//   by commas or spaces: the load export returns null for those ids;
// - StandInLoadLog / StandInClearLog: every id asked of the load export, in
//   order, found or not;
// - StandInOpenHandles: handles loaded and not yet unlocked-and-freed.
// Leaving out an export is done at link time (see CMakeLists.txt).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "common/bytes.h"
#include "data/gen/libtables.h"
#include "platform/qzapi.h"
#include "platform/resourceset.h"

#define QZ_CAT_(a, b) a##b
#define QZ_CAT(a, b) QZ_CAT_(a, b)

// One more level so QZ_TINTRES_SET is expanded before it is pasted.
#define QZ_DECLARE_SET(symbol) QZ_DECLARE_RESOURCE_SET(symbol)
QZ_DECLARE_SET(QZ_TINTRES_SET)

namespace {

const platform::ResourceEntry* Table() { return qzdata::QZ_CAT(QZ_TINTRES_SET, _table); }
size_t Count() { return qzdata::QZ_CAT(QZ_TINTRES_SET, _count); }

bool TypeIs(const platform::ResourceEntry& e, const char* type) {
  return e.type != nullptr && std::strcmp(e.type, type) == 0;
}

const platform::ResourceEntry* FindEntry(const char* type, uint16_t id) {
  for (size_t i = 0; i < Count(); ++i) {
    if (Table()[i].id == id && TypeIs(Table()[i], type)) return &Table()[i];
  }
  return nullptr;
}

bool IsOurs(const void* handle) {
  const auto* e = static_cast<const platform::ResourceEntry*>(handle);
  return e != nullptr && e >= Table() && e < Table() + Count();
}

bool ListedMissing(uint32_t id) {
  const char* list = std::getenv("QZ_TINTRES_MISSING");
  if (list == nullptr) return false;
  while (*list != '\0') {
    char* end = nullptr;
    unsigned long v = std::strtoul(list, &end, 10);
    if (end == list) {
      ++list;  // a separator
      continue;
    }
    if (v == id) return true;
    list = end;
  }
  return false;
}

constexpr int kLogRoom = 4096;
std::mutex g_lock;
uint16_t g_log[kLogRoom];
int32_t g_logged = 0;
int32_t g_open = 0;

}  // namespace

QZ_EXPORT void* QZ_API QZ_CAT(LoadResource, QZ_TINTRES_SUFFIX)(uint32_t id, uint32_t /*resourceValue*/) {
  {
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_logged < kLogRoom) g_log[g_logged] = static_cast<uint16_t>(id);
    ++g_logged;
  }
  if (id > 0xFFFF || ListedMissing(id)) return nullptr;
  namespace lt = qzgen::libtables;
  const platform::ResourceEntry* map = FindEntry(lt::kMapType, lt::kMapId);
  if (map == nullptr) return nullptr;
  for (common::ByteCursor entry(common::Bytes(map->data, map->size)); entry.remaining() >= lt::kMapEntryBytes;) {
    const uint16_t key = entry.U16();
    const uint16_t n = entry.U16();
    if (key != id) continue;
    const platform::ResourceEntry* e = FindEntry(lt::kContentType, n);
    if (e == nullptr) return nullptr;
    std::lock_guard<std::mutex> guard(g_lock);
    ++g_open;
    return const_cast<platform::ResourceEntry*>(e);
  }
  return nullptr;
}

QZ_EXPORT const void* QZ_API QZ_CAT(LockResource, QZ_TINTRES_SUFFIX)(void* resource) {
  if (!IsOurs(resource)) return nullptr;
  return static_cast<const platform::ResourceEntry*>(resource)->data;
}

QZ_EXPORT int32_t QZ_API QZ_CAT(UnlockFreeResource, QZ_TINTRES_SUFFIX)(void* resource) {
  if (!IsOurs(resource)) return 0;
  std::lock_guard<std::mutex> guard(g_lock);
  --g_open;
  return 1;
}

QZ_EXPORT uint32_t QZ_API QZ_CAT(SizeofResource, QZ_TINTRES_SUFFIX)(void* resource) {
  if (!IsOurs(resource)) return 0;
  return static_cast<const platform::ResourceEntry*>(resource)->size;
}

// Copies up to room logged ids into ids (may be null) and returns how many
// loads were asked for since the last clear.
QZ_EXPORT int32_t QZ_API StandInLoadLog(uint16_t* ids, int32_t room) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (ids != nullptr) {
    const int32_t kept = g_logged < kLogRoom ? g_logged : kLogRoom;
    for (int32_t i = 0; i < kept && i < room; ++i) ids[i] = g_log[i];
  }
  return g_logged;
}

QZ_EXPORT void QZ_API StandInClearLog() {
  std::lock_guard<std::mutex> guard(g_lock);
  g_logged = 0;
}

QZ_EXPORT int32_t QZ_API StandInOpenHandles() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_open;
}
