// Reads a whole file into memory with one sized read: the readers of
// libraries (symbol tables, resource directories, version stamps) take files
// of tens of megabytes, which a character-by-character stream copy reads
// many times slower. Header-only, so any module may include it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace common {

// The file's bytes in *out; false (and *out empty) when it cannot be opened
// or read whole.
template <typename Byte>
bool ReadWholeFile(const std::string& path, std::vector<Byte>* out) {
  static_assert(sizeof(Byte) == 1, "a byte vector");
  out->clear();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  bool ok = std::fseek(f, 0, SEEK_END) == 0;
  const long size = ok ? std::ftell(f) : -1;
  ok = size >= 0 && std::fseek(f, 0, SEEK_SET) == 0;
  if (ok) {
    out->resize(static_cast<size_t>(size));
    ok = std::fread(out->data(), 1, out->size(), f) == out->size();
    // A file that grew since it was sized: the reader wants all of it.
    if (ok && std::fgetc(f) != EOF) ok = false;
  }
  std::fclose(f);
  if (!ok) out->clear();
  return ok;
}

}  // namespace common
