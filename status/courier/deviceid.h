// The device-ID items the query engine checks: MDL, CMD and STA of an
// IEEE 1284 device ID, parsed into the record a port's query state keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace courier {

inline constexpr size_t kMaxModelText = 259;

// Found flags of ParseDeviceId.
inline constexpr int kFoundMdl = 0x1;
inline constexpr int kFoundCmd = 0x2;
inline constexpr int kFoundSta = 0x4;

// The result of the device-ID parses of one port; values persist between
// reads.
struct DeviceIdRecord {
  std::string mdl;          // at most 259 characters
  int32_t rasterLevel = 0;  // 0, 1 or 3
  int32_t bscc = 0;
  uint32_t sta = 0;
};

// The device-ID items MDL, CMD and STA into the record; the found flags.
// An item counts only up to its ";" inside the text: one the text ends in
// is not found. MDL is cut at 259 characters; an STA value of more than
// eight hex digits, or with another character, reads as 240.
int ParseDeviceId(const char* text, size_t length, DeviceIdRecord* record);

}  // namespace courier
