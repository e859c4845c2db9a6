/*
 * Reads, finds and builds a resource directory: a header of magic, total size and entry count,
 * then a table of four 32-bit fields per entry (name offset, id, data offset, data size), then
 * NUL-ended names and data, with every offset counted from the directory's start. BuildResourceDir
 * writes the layout that ParseResourceDir checks, and FindResourceDir scans a larger file for the
 * magic and keeps the first place that parses.
 */
#include "platform/resdir.h"

#include <cstring>

namespace platform {

bool ParseResourceDir(common::Bytes bytes, std::vector<ResourceDirEntry>* entries, size_t* size) {
  common::ByteCursor c(bytes);
  common::Bytes magic = c.Span(sizeof kResourceDirMagic);
  const uint32_t total = c.U32();
  const uint32_t count = c.U32();
  if (!c.ok() || std::memcmp(magic.data(), kResourceDirMagic, sizeof kResourceDirMagic) != 0) {
    return false;
  }
  // The count is bounded by the space after the header, so the entry table always fits inside
  // total, which itself fits inside the bytes.
  if (total < kResourceDirHeader || total > bytes.size() || count > (total - kResourceDirHeader) / kResourceDirEntry) {
    return false;
  }
  const common::Bytes dir = bytes.first(total);
  // Cleared only once the header is valid; a later bad entry returns false with the entries read
  // before it still in the vector.
  entries->clear();
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t nameAt = c.U32(), id = c.U32(), dataAt = c.U32(), dataSize = c.U32();
    // Ids above 16 bits are refused so the narrowing cast below loses nothing, and a name may not
    // start inside the header.
    if (id > 0xFFFF || nameAt < kResourceDirHeader || nameAt >= total || !common::Within(total, dataAt, dataSize)) {
      return false;
    }
    // The search stops at total, so a name must end with a NUL inside the directory.
    const void* nul = std::memchr(dir.data() + nameAt, 0, total - nameAt);
    if (nul == nullptr) return false;
    const size_t nameLength = static_cast<const uint8_t*>(nul) - (dir.data() + nameAt);
    entries->push_back(ResourceDirEntry{std::string(reinterpret_cast<const char*>(dir.data() + nameAt), nameLength),
                                        static_cast<uint16_t>(id), dataAt, dataSize});
  }
  *size = total;
  // False if any read of the cursor ran past the bytes.
  return c.ok();
}

size_t FindResourceDir(common::Bytes file, std::vector<ResourceDirEntry>* entries, size_t* size) {
  size_t at = 0;
  while (at < file.size()) {
    const void* hit = memmem(file.data() + at, file.size() - at, kResourceDirMagic, sizeof kResourceDirMagic);
    if (hit == nullptr) break;
    const size_t found = static_cast<const uint8_t*>(hit) - file.data();
    if (ParseResourceDir(file.subspan(found), entries, size)) return found;
    // Moving one byte past the hit lets overlapping candidates be tried too.
    at = found + 1;
  }
  entries->clear();
  return SIZE_MAX;
}

std::vector<uint8_t> BuildResourceDir(const std::vector<ResourceDirInput>& resources, std::vector<size_t>* offsets) {
  // Header and entry table start zeroed; names and data are appended after them, so each offset
  // written is the vector's size at that point.
  std::vector<uint8_t> out(kResourceDirHeader + kResourceDirEntry * resources.size(), 0);
  std::memcpy(out.data(), kResourceDirMagic, sizeof kResourceDirMagic);
  auto put32 = [&](size_t at, uint32_t v) { common::StoreLe32(common::FirstMut<4>(out, at), v); };
  offsets->clear();
  for (size_t i = 0; i < resources.size(); ++i) {
    const size_t entry = kResourceDirHeader + kResourceDirEntry * i;
    put32(entry, static_cast<uint32_t>(out.size()));
    out.insert(out.end(), resources[i].type.begin(), resources[i].type.end());
    out.push_back(0);
    while (out.size() % 4 != 0) out.push_back(0);
    put32(entry + 4, resources[i].id);
    put32(entry + 8, static_cast<uint32_t>(out.size()));
    put32(entry + 12, static_cast<uint32_t>(resources[i].data.size()));
    offsets->push_back(out.size());
    out.insert(out.end(), resources[i].data.begin(), resources[i].data.end());
    while (out.size() % 4 != 0) out.push_back(0);
  }
  // Total and count are written last, at the offsets the parser reads them from after the magic.
  put32(16, static_cast<uint32_t>(out.size()));
  put32(20, static_cast<uint32_t>(resources.size()));
  return out;
}

}  // namespace platform
