#include "platform/module.h"

#include <dlfcn.h>

#include <atomic>
#include <memory>
#include <vector>
#include <mutex>
#include <string>

#include "platform/root.h"

namespace platform {

struct ModuleRecord {
  enum class Kind { Own, Loaded, Test } kind;
  std::string name;
  const ResourceEntry* table = nullptr;
  size_t count = 0;
  void* dl = nullptr;
};

namespace {
std::mutex g_lock;
std::atomic<long> g_loaded{0};

bool SameTypeName(const char* a, const char* b) {
  for (;; ++a, ++b) {
    char ca = (*a >= 'a' && *a <= 'z') ? static_cast<char>(*a - 'a' + 'A') : *a;
    char cb = (*b >= 'a' && *b <= 'z') ? static_cast<char>(*b - 'a' + 'A') : *b;
    if (ca != cb) return false;
    if (ca == '\0') return true;
  }
}

bool OwnsEntry(const ModuleRecord* m, HRSRC r) {
  return m != nullptr && r != nullptr && m->table != nullptr && r >= m->table &&
         r < m->table + m->count;
}
}  // namespace

HMODULE AttachOwnModule(const char* name, const ResourceEntry* table, size_t count) {
  // One record per copy of this layer, which is one per library: it lives
  // as long as the library.
  static ModuleRecord own{ModuleRecord::Kind::Own, {}, nullptr, 0, nullptr};
  std::lock_guard<std::mutex> guard(g_lock);
  own.name = name != nullptr ? name : "";
  own.table = table;
  own.count = count;
  return &own;
}

HRSRC FindResourceA(HMODULE module, uint16_t id, const char* type) {
  if (module == nullptr || type == nullptr) return nullptr;
  std::lock_guard<std::mutex> guard(g_lock);
  for (size_t i = 0; i < module->count; ++i) {
    const ResourceEntry& e = module->table[i];
    if (e.id == id && SameTypeName(e.type, type)) return &e;
  }
  return nullptr;
}

HRESDATA LoadResource(HMODULE module, HRSRC resource) {
  if (module == nullptr) return nullptr;
  std::lock_guard<std::mutex> guard(g_lock);
  return OwnsEntry(module, resource) ? resource : nullptr;
}

const void* LockResource(HRESDATA data) { return data != nullptr ? data->data : nullptr; }

uint32_t SizeofResource(HMODULE module, HRSRC resource) {
  if (module == nullptr) return 0;
  std::lock_guard<std::mutex> guard(g_lock);
  return OwnsEntry(module, resource) ? resource->size : 0;
}

HMODULE LoadLibraryA(const char* fileName) {
  if (fileName == nullptr) return nullptr;
  auto path = FindFileNoCase(SystemDirectory(), fileName);
  if (!path) return nullptr;
  void* dl = dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL);
  if (dl == nullptr) return nullptr;
  auto* m = new ModuleRecord{ModuleRecord::Kind::Loaded, fileName, nullptr, 0, dl};
  g_loaded.fetch_add(1, std::memory_order_relaxed);
  return m;
}

void* GetProcAddress(HMODULE module, const char* name) {
  if (module == nullptr || name == nullptr || module->kind != ModuleRecord::Kind::Loaded) {
    return nullptr;
  }
  return dlsym(module->dl, name);
}

bool FreeLibrary(HMODULE module) {
  if (module == nullptr || module->kind != ModuleRecord::Kind::Loaded) return false;
  dlclose(module->dl);
  delete module;
  g_loaded.fetch_sub(1, std::memory_order_relaxed);
  return true;
}

namespace hooks {
HMODULE MakeTestModule(const char* name, const ResourceEntry* table, size_t count) {
  // Test modules live until the process ends.
  static std::vector<std::unique_ptr<ModuleRecord>> modules;
  std::lock_guard<std::mutex> guard(g_lock);
  modules.push_back(std::make_unique<ModuleRecord>(
      ModuleRecord{ModuleRecord::Kind::Test, name != nullptr ? name : "", table, count, nullptr}));
  return modules.back().get();
}

void SwapResources(HMODULE module, const ResourceEntry* table, size_t count,
                   const ResourceEntry** previous, size_t* previousCount) {
  if (module == nullptr) return;
  std::lock_guard<std::mutex> guard(g_lock);
  if (previous != nullptr) *previous = module->table;
  if (previousCount != nullptr) *previousCount = module->count;
  module->table = table;
  module->count = count;
}

long LoadedLibraries() { return g_loaded.load(std::memory_order_relaxed); }
}  // namespace hooks

}  // namespace platform
