/*
 * Keeps one record per module (the layer's own, each library loaded with dlopen, and each test
 * module) with a table of resource entries, and looks resources up in those tables. A loaded
 * library's table is built lazily: the first lookup reads the library's file, finds its resource
 * directory and copies it into the record, so every entry points into memory the record owns. All
 * records are listed in g_modules under g_lock, which FindResourceByData falls back on. Resource
 * handles are pointers into a module's table, and LoadResource and SizeofResource accept one only
 * when it lies inside the table of the module passed.
 */
#include "platform/module.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/wholefile.h"
#include "platform/resdir.h"
#include "platform/root.h"
#include "platform/src/internal.h"

namespace platform {

// An HMODULE points at one of these; the kind decides its lifetime: Own is a function-local
// static, Loaded is heap-allocated and deleted by FreeLibrary, Test is held in a static vector
// until the process ends.
struct ModuleRecord {
  enum class Kind { Own, Loaded, Test };
  ModuleRecord(Kind k, std::string n, const ResourceEntry* t, size_t c, void* d)
      : kind(k), name(std::move(n)), table(t), count(c), dl(d) {}
  Kind kind;
  std::string name;
  const ResourceEntry* table = nullptr;
  size_t count = 0;
  void* dl = nullptr;
  // A loaded library's file, marked in use while it is loaded.
  std::string path;
  // Stays -1 until LoadLibraryA stores what HoldFileInUse returned; FreeLibrary hands the same
  // value to ReleaseFileLock.
  int inUse = -1;
  // Its resources, read from the file at the first lookup.
  bool scanned = false;
  // The entries' data pointers point into this buffer; it is filled once, before the entries are
  // built, and not resized afterwards.
  std::vector<uint8_t> directory;
  // A deque because the entries keep c_str() pointers into these strings, and push_back on a deque
  // never moves the elements already in it.
  std::deque<std::string> types;
  std::vector<ResourceEntry> entries;
};

namespace {
std::mutex g_lock;
// Counts libraries currently loaded, for hooks::LoadedLibraries; atomic because LoadLibraryA and
// FreeLibrary change it outside g_lock.
std::atomic<long> g_loaded{0};
// Every live module of this copy of the layer (lock held to touch it).
std::vector<ModuleRecord*> g_modules;

// Skips a record already listed, so repeated AttachOwnModule calls do not list the one static
// record twice.
void Track(ModuleRecord* m) {
  if (std::find(g_modules.begin(), g_modules.end(), m) == g_modules.end()) g_modules.push_back(m);
}

// ASCII-only case-insensitive compare: "rcdata" matches "RCDATA"; strings of different length
// differ where one reaches its NUL, and the loop ends true only when both reach it together.
bool SameTypeName(const char* a, const char* b) {
  for (;; ++a, ++b) {
    char ca = (*a >= 'a' && *a <= 'z') ? static_cast<char>(*a - 'a' + 'A') : *a;
    char cb = (*b >= 'a' && *b <= 'z') ? static_cast<char>(*b - 'a' + 'A') : *b;
    if (ca != cb) return false;
    if (ca == '\0') return true;
  }
}

// Reads a loaded library's resource directory (lock held).
void ScanLoaded(ModuleRecord* m) {
  if (m->kind != ModuleRecord::Kind::Loaded || m->scanned) return;
  m->scanned = true;
  std::vector<uint8_t> file;
  if (!common::ReadWholeFile(m->path, &file)) return;
  std::vector<ResourceDirEntry> found;
  size_t size = 0;
  // Returns SIZE_MAX when the file has no directory; otherwise the directory's offset and size in
  // the file, and entry offsets are relative to the directory's start.
  const size_t at = FindResourceDir(file, &found, &size);
  if (at == SIZE_MAX) return;
  m->directory.assign(file.begin() + static_cast<std::ptrdiff_t>(at),
                      file.begin() + static_cast<std::ptrdiff_t>(at + size));
  for (const auto& e : found) {
    m->types.push_back(e.type);
    m->entries.push_back(ResourceEntry{m->types.back().c_str(), e.id, m->directory.data() + e.offset, e.size});
  }
  // Pointed at the vector only after every push_back, since pushing can reallocate the entries.
  m->table = m->entries.data();
  m->count = m->entries.size();
}

// A pure address range check, so an entry from another module's table is rejected without reading
// through it.
bool OwnsEntry(const ModuleRecord* m, HRSRC r) {
  return m != nullptr && r != nullptr && m->table != nullptr && r >= m->table && r < m->table + m->count;
}
}  // namespace

// Later calls overwrite the name and table of the same static record and return the same handle.
HMODULE AttachOwnModule(const char* name, const ResourceEntry* table, size_t count) {
  // One record per copy of this layer, which is one per library: it lives
  // as long as the library.
  static ModuleRecord own{ModuleRecord::Kind::Own, {}, nullptr, 0, nullptr};
  std::lock_guard<std::mutex> guard(g_lock);
  own.name = name != nullptr ? name : "";
  own.table = table;
  own.count = count;
  Track(&own);
  return &own;
}

HRSRC FindResourceA(HMODULE module, uint16_t id, const char* type) {
  if (module == nullptr || type == nullptr) return nullptr;
  std::lock_guard<std::mutex> guard(g_lock);
  // Fills a loaded library's table on its first lookup; for the other kinds it returns at once.
  ScanLoaded(module);
  for (size_t i = 0; i < module->count; ++i) {
    const ResourceEntry& e = module->table[i];
    // When two entries share an id and type, the first in table order wins.
    if (e.id == id && SameTypeName(e.type, type)) return &e;
  }
  return nullptr;
}

HRESDATA LoadResource(HMODULE module, HRSRC resource) {
  if (module == nullptr) return nullptr;
  std::lock_guard<std::mutex> guard(g_lock);
  return OwnsEntry(module, resource) ? resource : nullptr;
}

// For a scanned library this pointer lies in the record's copied directory, so it stays usable
// until FreeLibrary deletes the record.
const void* LockResource(HRESDATA data) { return data != nullptr ? data->data : nullptr; }

uint32_t SizeofResource(HMODULE module, HRSRC resource) {
  if (module == nullptr) return 0;
  std::lock_guard<std::mutex> guard(g_lock);
  return OwnsEntry(module, resource) ? resource->size : 0;
}

const char* ModuleName(HMODULE module) { return module != nullptr ? module->name.c_str() : nullptr; }

// Compares data pointers, not bytes: the given module is searched first, then every tracked module
// in the order they were tracked.
HRSRC FindResourceByData(HMODULE module, const void* data) {
  if (data == nullptr) return nullptr;
  std::lock_guard<std::mutex> guard(g_lock);
  auto search = [data](ModuleRecord* m) -> HRSRC {
    ScanLoaded(m);
    for (size_t i = 0; i < m->count; ++i) {
      if (m->table[i].data == data) return &m->table[i];
    }
    return nullptr;
  };
  if (module != nullptr) {
    if (HRSRC r = search(module)) return r;
  }
  for (ModuleRecord* m : g_modules) {
    if (HRSRC r = search(m)) return r;
  }
  return nullptr;
}

HMODULE LoadLibraryA(const char* fileName) {
  if (fileName == nullptr) return nullptr;
  // The file is looked up only within SystemDirectory(); a name not found there fails with no
  // dlopen attempted.
  auto path = FindFileNoCase(SystemDirectory(), fileName);
  if (!path) return nullptr;
  // RTLD_NOW resolves every symbol now, so an unresolved one fails the load here; RTLD_LOCAL keeps
  // the library's symbols from resolving those of libraries loaded later.
  void* dl = dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL);
  if (dl == nullptr) return nullptr;
  // Table and count start empty; ScanLoaded fills them at the first lookup.
  auto* m = new ModuleRecord{ModuleRecord::Kind::Loaded, fileName, nullptr, 0, dl};
  m->path = *path;
  m->inUse = internal::HoldFileInUse(*path);
  g_loaded.fetch_add(1, std::memory_order_relaxed);
  std::lock_guard<std::mutex> guard(g_lock);
  Track(m);
  return m;
}

void* GetProcAddress(HMODULE module, const char* name) {
  // Only loaded libraries hold a dlopen handle; own and test modules give null.
  if (module == nullptr || name == nullptr || module->kind != ModuleRecord::Kind::Loaded) {
    return nullptr;
  }
  return dlsym(module->dl, name);
}

bool FreeLibrary(HMODULE module) {
  if (module == nullptr || module->kind != ModuleRecord::Kind::Loaded) return false;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    // Dropped from the list before dlclose and delete, so searches over g_modules stop finding it
    // first.
    g_modules.erase(std::remove(g_modules.begin(), g_modules.end(), module), g_modules.end());
  }
  dlclose(module->dl);
  internal::ReleaseFileLock(module->inUse);
  delete module;
  g_loaded.fetch_sub(1, std::memory_order_relaxed);
  return true;
}

namespace hooks {
HMODULE MakeTestModule(const char* name, const ResourceEntry* table, size_t count) {
  // Test modules live until the process ends.
  static std::vector<std::unique_ptr<ModuleRecord>> modules;
  std::lock_guard<std::mutex> guard(g_lock);
  modules.push_back(
      std::make_unique<ModuleRecord>(ModuleRecord::Kind::Test, name != nullptr ? name : "", table, count, nullptr));
  Track(modules.back().get());
  return modules.back().get();
}

// Scans first so the library's own table is what comes back in previous, and so the set scanned
// flag stops a later lookup from overwriting the swapped-in table; the caller's table must stay
// valid while the module uses it.
void SwapResources(HMODULE module, const ResourceEntry* table, size_t count, const ResourceEntry** previous,
                   size_t* previousCount) {
  if (module == nullptr) return;
  std::lock_guard<std::mutex> guard(g_lock);
  ScanLoaded(module);
  if (previous != nullptr) *previous = module->table;
  if (previousCount != nullptr) *previousCount = module->count;
  module->table = table;
  module->count = count;
}

long LoadedLibraries() { return g_loaded.load(std::memory_order_relaxed); }
}  // namespace hooks

}  // namespace platform
