// Colour-table libraries: loading the library of a table version by file name
// from the system directory, resolving its exports, releasing it, and the
// forwarders through which every table read goes (to the library for the
// versions that have one, to the own "QZTABLE" resources for any other).
#pragma once

#include <cstdint>
#include <span>

#include "colour/params/tablelibrary.h"

namespace colour {

struct WC4DerivedParams;

// Names of the library of one table version.
struct TableLibraryNames {
  const char* fileName;    // e.g. "tintres059x.dll"
  const char* load;        // e.g. "LoadResource059"
  const char* lock;        // e.g. "LockResource059"
  const char* unlockFree;  // e.g. "UnlockFreeResource059"
  const char* size;        // e.g. "SizeofResource059" (optional export)
};

// Size reported for a resource of a library without the size export: the
// readers then take a table at the shape its header states.
inline constexpr uint32_t kUnknownTableSize = 0x7FFFFFFFu;

// The names for versions 0 and 2 to 6; null for a version without a library.
const TableLibraryNames* TableLibraryNamesOf(int16_t version);

// Loads the library of derived->tableVersion into derived->library: 0, or
// -118 when the library or one of its load, lock and unlock-and-free exports
// cannot be had (nothing stays loaded then). The size export is used when
// the library has it. Versions without a library load nothing and give 0.
int16_t LoadTableLibrary(WC4DerivedParams* derived);
// Releases a loaded library and empties derived->library; nothing otherwise.
void FreeTableLibrary(WC4DerivedParams* derived);

// Forwarders. A handle is the library's resource handle for the versions
// with a library and an own-table handle for any other.
void* TableLoadResource(const WC4DerivedParams* derived, uint16_t id, uint32_t resourceValue);
const uint8_t* TableLockResource(const WC4DerivedParams* derived, void* handle);
uint32_t TableResourceSize(const WC4DerivedParams* derived, void* handle);
void TableUnlockResource(const WC4DerivedParams* derived, void* handle);

// One table resource read: loaded and locked on construction, unlocked and
// released on destruction, whatever way the reader leaves.
class TableResource {
 public:
  // Loads resource id with the print-mode block's resource value.
  TableResource(const WC4DerivedParams* derived, uint16_t id);
  ~TableResource();
  TableResource(const TableResource&) = delete;
  TableResource& operator=(const TableResource&) = delete;

  // True when the resource was found and locked.
  bool ok() const { return data_ != nullptr; }
  // Its bytes (empty when not ok).
  std::span<const uint8_t> bytes() const { return {data_, size_}; }

 private:
  const WC4DerivedParams* derived_;
  void* handle_ = nullptr;
  const uint8_t* data_ = nullptr;
  uint32_t size_ = 0;
};

}  // namespace colour
