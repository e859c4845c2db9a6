// Fuzz target: the registry's text-form reader.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<platform::RegTextOp> ops;
  std::string error;
  // The same bytes are parsed twice: once after a fixed header line, so they are read as the body,
  // and once as given.
  std::string text = "REGEDIT4\n" + std::string(reinterpret_cast<const char*>(data), size);
  // Results are ignored, so only a crash counts as a failure.
  platform::ParseRegText(text, &ops, &error);
  platform::ParseRegText(std::string_view(reinterpret_cast<const char*>(data), size), &ops, &error);
  return 0;
}
