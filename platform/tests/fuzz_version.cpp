// Fuzz target: the version block reader (the checks and every query).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  common::Bytes block(data, size);
  if (!platform::VersionBlockSound(block)) return 0;
  size_t offset = 0;
  uint32_t length = 0;
  for (const char* path : {"\\", "\\VarFileInfo\\Translation", "\\StringFileInfo\\040904E4\\FileVersion",
                           "\\StringFileInfo", "\\a\\b\\c\\d"}) {
    if (platform::FindVersionValue(block, path, &offset, &length) && (offset > size || length > size - offset)) {
      __builtin_trap();
    }
  }
  // VerQueryValueA reads a block the caller holds whole.
  std::vector<uint8_t> copy(block.begin(), block.end());
  void* value = nullptr;
  platform::VerQueryValueA(copy.data(), "\\StringFileInfo\\040904E4\\FileVersion", &value, &length);
  return 0;
}
