/*
 * Loads the colour-table library of a table version by file name, resolves its four exports into
 * derived->library, and routes each load, lock, size and unlock either to those exports or to the
 * own-table functions of libbase. The route depends only on whether the version has a names entry,
 * not on whether its library loaded, so LoadTableLibrary must succeed before a library version's
 * reads, and tableVersion must stay the same from load to unlock. TableResource pairs one load and
 * lock with an unlock in its destructor.
 */
#include "colour/tables/tablelib.h"

#include "colour/params/codes.h"
#include "colour/params/wc4derived.h"
#include "libbase/owntable.h"
#include "platform/log.h"

namespace colour {

namespace {

// Versions 0 and 2 to 6; version 1 reads the own resources.
const TableLibraryNames kNames[7] = {
    {"tintres059x.dll", "LoadResource059", "LockResource059", "UnlockFreeResource059", "SizeofResource059"},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
    {"tintres064x.dll", "LoadResource064", "LockResource064", "UnlockFreeResource064", "SizeofResource064"},
    {"tintres066x.dll", "LoadResource066", "LockResource066", "UnlockFreeResource066", "SizeofResource066"},
    {"tintres068x.dll", "LoadResource068", "LockResource068", "UnlockFreeResource068", "SizeofResource068"},
    {"tintres073.dll", "LoadResource073", "LockResource073", "UnlockFreeResource073", "SizeofResource073"},
    {"tintres075.dll", "LoadResource075", "LockResource075", "UnlockFreeResource075", "SizeofResource075"},
};

// Version 1, kNoTableVersion and any value outside 0 to 6 take the own-table route.
bool UsesLibrary(int16_t version) { return TableLibraryNamesOf(version) != nullptr; }

}  // namespace

const TableLibraryNames* TableLibraryNamesOf(int16_t version) {
  if (version < 0 || version > 6 || kNames[version].fileName == nullptr) return nullptr;
  return &kNames[version];
}

int16_t LoadTableLibrary(WC4DerivedParams* derived) {
  // Starts empty so every failure return leaves no stale handles in the record.
  derived->library = TableLibrary{};
  const TableLibraryNames* names = TableLibraryNamesOf(derived->tableVersion);
  if (names == nullptr) return kStatusOk;
  platform::HMODULE module = platform::LoadLibraryA(names->fileName);
  if (module == nullptr) {
    QZ_LOG("tintmatch", "colour-table library %s cannot be loaded", names->fileName);
    return kStatusNoLibrary;
  }
  TableLibrary lib{};
  lib.module = module;
  lib.load = reinterpret_cast<TableLoadFn>(platform::GetProcAddress(module, names->load));
  lib.lock = reinterpret_cast<TableLockFn>(platform::GetProcAddress(module, names->lock));
  lib.unlockFree = reinterpret_cast<TableUnlockFn>(platform::GetProcAddress(module, names->unlockFree));
  lib.size = reinterpret_cast<TableSizeFn>(platform::GetProcAddress(module, names->size));
  // The size export is optional; the other three are required, and the module is released when one
  // is missing.
  if (lib.load == nullptr || lib.lock == nullptr || lib.unlockFree == nullptr) {
    QZ_LOG("tintmatch", "colour-table library %s lacks an export", names->fileName);
    platform::FreeLibrary(module);
    return kStatusNoLibrary;
  }
  QZ_LOG("tintmatch", "colour-table library %s loaded", names->fileName);
  derived->library = lib;
  return kStatusOk;
}

void FreeTableLibrary(WC4DerivedParams* derived) {
  if (derived->library.module != nullptr) platform::FreeLibrary(derived->library.module);
  derived->library = TableLibrary{};
}

void* TableLoadResource(const WC4DerivedParams* derived, uint16_t id, uint32_t resourceValue) {
  if (UsesLibrary(derived->tableVersion)) {
    // A library version whose library is not loaded finds nothing rather than falling back to the
    // own tables.
    if (derived->library.load == nullptr) return nullptr;
    return derived->library.load(id, resourceValue);
  }
  return const_cast<platform::ResourceEntry*>(libbase::FindOwnTable(id, resourceValue));
}

const uint8_t* TableLockResource(const WC4DerivedParams* derived, void* handle) {
  if (handle == nullptr) return nullptr;
  if (UsesLibrary(derived->tableVersion)) {
    if (derived->library.lock == nullptr) return nullptr;
    return static_cast<const uint8_t*>(derived->library.lock(handle));
  }
  return libbase::LockOwnTable(static_cast<libbase::OwnTableHandle>(handle));
}

uint32_t TableResourceSize(const WC4DerivedParams* derived, void* handle) {
  if (handle == nullptr) return 0;
  if (UsesLibrary(derived->tableVersion)) {
    // Without the size export the size is reported as kUnknownTableSize.
    if (derived->library.size == nullptr) return kUnknownTableSize;
    return derived->library.size(handle);
  }
  return libbase::OwnTableSize(static_cast<libbase::OwnTableHandle>(handle));
}

void TableUnlockResource(const WC4DerivedParams* derived, void* handle) {
  if (handle == nullptr) return;
  if (UsesLibrary(derived->tableVersion)) {
    if (derived->library.unlockFree != nullptr) derived->library.unlockFree(handle);
    return;
  }
  libbase::ReleaseOwnTable(static_cast<libbase::OwnTableHandle>(handle));
}

TableResource::TableResource(const WC4DerivedParams* derived, uint16_t id) : derived_(derived) {
  handle_ = TableLoadResource(derived, id, derived->params.resourceValue);
  if (handle_ == nullptr) {
    QZ_LOG("tintmatch", "table resource %u is missing", id);
    return;
  }
  const uint8_t* data = TableLockResource(derived, handle_);
  // When locking fails handle_ stays set, so the destructor still unlocks and releases the loaded
  // resource; data_ stays null and ok() is false.
  uint32_t size = TableResourceSize(derived, handle_);
  // A resource that cannot be locked counts as missing; an empty one is
  // present with no bytes.
  if (data == nullptr) {
    QZ_LOG("tintmatch", "table resource %u cannot be locked", id);
    return;
  }
  data_ = data;
  size_ = size;
  QZ_LOG("tintmatch", "table resource %u: %u bytes", id, size);
}

TableResource::~TableResource() {
  // Only a resource that was loaded is released.
  if (handle_ != nullptr) TableUnlockResource(derived_, handle_);
}

}  // namespace colour
