// Fuzz target: the printer profile parser. A profile that parses is written
// out and must read back to the same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "outside/printersim/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  printersim::PrinterProfile profile;
  std::string error;
  if (!printersim::ParseProfile(std::string_view(reinterpret_cast<const char*>(data), size), &profile, &error)) {
    return 0;
  }
  std::string text = printersim::FormatProfile(profile);
  printersim::PrinterProfile again;
  if (!printersim::ParseProfile(text, &again, &error) || printersim::FormatProfile(again) != text) __builtin_trap();
  return 0;
}
