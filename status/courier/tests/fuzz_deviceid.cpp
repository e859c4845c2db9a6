// Fuzz target: ParseDeviceId over any bytes, on a fresh record and on one
// that already holds values.
#include <cstddef>
#include <cstdint>

#include "status/courier/deviceid.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  courier::DeviceIdRecord fresh;
  courier::DeviceIdRecord kept;
  kept.sta = 1;
  kept.rasterLevel = 3;
  const char* text = reinterpret_cast<const char*>(data);
  int found = courier::ParseDeviceId(text, size, &fresh);
  courier::ParseDeviceId(text, size, &kept);
  if ((found & ~7) != 0 || fresh.mdl.size() > courier::kMaxModelText) __builtin_trap();
  if (fresh.rasterLevel != 0 && fresh.rasterLevel != 1 && fresh.rasterLevel != 3) __builtin_trap();
  if (kept.sta != 1 && kept.sta != 16 && kept.sta != 32) __builtin_trap();
  return 0;
}
