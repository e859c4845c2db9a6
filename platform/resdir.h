// The resource directory: how a module's resources are laid out in its
// file, so that a library loaded by file name, and the resource compiler's
// listing, find them without running the module.
//
// Layout (little-endian): 16 bytes of kResourceDirMagic; u32 the directory's
// whole size (header, entries, names and data); u32 the entry count; per
// entry u32 offset of the type name (ending in 0), u32 id (0 to 65535), u32
// offset and u32 size of the data; then the names and the data. Offsets
// count from the magic's first byte and lie inside the directory.
//
// Callers rely on: ParseResourceDir checks every field against the span and
// the stated size and fails (false) on anything outside; FindResourceDir
// returns the first well-formed directory in a file's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/bytes.h"

namespace platform {

inline constexpr uint8_t kResourceDirMagic[16] = {'Q', 'Z', 'R', 'E', 'S', 'D', 'I', 'R', 0x1A, 0, 0, 0, 1, 0, 0, 0};
inline constexpr size_t kResourceDirHeader = 24;
inline constexpr size_t kResourceDirEntry = 16;

struct ResourceDirEntry {
  std::string type;
  uint16_t id;
  size_t offset;  // from the directory's start
  uint32_t size;
};

// The directory at the start of `bytes`: its entries and its size.
bool ParseResourceDir(common::Bytes bytes, std::vector<ResourceDirEntry>* entries, size_t* size);
// Offset of the first well-formed directory in `file`, or SIZE_MAX.
size_t FindResourceDir(common::Bytes file, std::vector<ResourceDirEntry>* entries, size_t* size);

struct ResourceDirInput {
  std::string type;
  uint16_t id;
  std::vector<uint8_t> data;
};
// The directory holding `resources` (data aligned to 4 bytes); `offsets`
// receives each resource's data offset.
std::vector<uint8_t> BuildResourceDir(const std::vector<ResourceDirInput>& resources, std::vector<size_t>* offsets);

}  // namespace platform
