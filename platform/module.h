// Modules, their own resources, and libraries loaded by file name.
//
// Callers rely on:
// - A library's own module is attached once per process by its entry glue
//   (dllentry.h) before any export runs; its handle finds the resources that
//   were compiled into that library, by (type, integer id). Type names
//   compare ignoring case. Resource bytes stay valid and unchanged while the
//   module is loaded.
// - LoadLibraryA takes a bare file name, looks it up case-insensitively in
//   the system directory of the system root and loads it; null when it is
//   missing, not a bare name, or cannot be loaded. GetProcAddress finds an
//   export by name (null when absent). FreeLibrary releases the load.
//   While loaded, the library's file is marked in use (platform/files.h).
// - The resources of a library loaded by file name are those of the
//   resource directory in its file (platform/resdir.h), read at the first
//   lookup and kept while it is loaded; a file without one has none.
// - ModuleName gives the name a module was attached or loaded under (for
//   the layer's records); null for a null module.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

struct ResourceEntry {
  const char* type;
  uint16_t id;
  const uint8_t* data;
  uint32_t size;
};

struct ModuleRecord;
using HMODULE = ModuleRecord*;
using HINSTANCE = HMODULE;
using HRSRC = const ResourceEntry*;
using HRESDATA = const ResourceEntry*;

inline constexpr uint32_t kDllProcessDetach = 0;
inline constexpr uint32_t kDllProcessAttach = 1;

// Attaches the calling library's own module (one per library copy of this
// layer) with the resources compiled into it. Called from the entry glue.
HMODULE AttachOwnModule(const char* name, const ResourceEntry* table, size_t count);

HRSRC FindResourceA(HMODULE module, uint16_t id, const char* type);
HRESDATA LoadResource(HMODULE module, HRSRC resource);
const void* LockResource(HRESDATA data);
uint32_t SizeofResource(HMODULE module, HRSRC resource);

const char* ModuleName(HMODULE module);
// The resource whose bytes begin at `data` (what LockResource gave): looked
// for in `module`, then, when not found there, in every module of this
// process; null when none. It lets calls given only a resource's address
// (an in-memory dialog template) read it inside its bounds.
HRSRC FindResourceByData(HMODULE module, const void* data);

HMODULE LoadLibraryA(const char* fileName);
void* GetProcAddress(HMODULE module, const char* name);
bool FreeLibrary(HMODULE module);

namespace hooks {
// A module that exists only for tests, with the given resources.
HMODULE MakeTestModule(const char* name, const ResourceEntry* table, size_t count);
// Replaces the resource table of a module (own or test module); returns the
// previous table through the out parameters.
void SwapResources(HMODULE module, const ResourceEntry* table, size_t count, const ResourceEntry** previous = nullptr,
                   size_t* previousCount = nullptr);
// Libraries loaded through LoadLibraryA and not yet freed.
long LoadedLibraries();
}  // namespace hooks

}  // namespace platform
