// Fuzz target: the device information block reader.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "status/roster/devinfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (auto info = roster::ParseDeviceInfo(common::Bytes(data, size))) {
    // The count must lie in 0..kInkNames, so the loop below stays inside the inks array.
    if (info->inkCount < 0 || info->inkCount > roster::kInkNames) __builtin_trap();
    for (int i = 0; i < info->inkCount; ++i) {
      // An ink's name or text longer than 31 characters traps.
      if (std::strlen(info->inks[i].name) > 31 || std::strlen(info->inks[i].text) > 31) __builtin_trap();
    }
    // Any total of the three strings plus 20 above the input's size traps.
    if (info->textA.size() + info->model.size() + info->command.size() + 20 > size) __builtin_trap();
  }
  return 0;
}
