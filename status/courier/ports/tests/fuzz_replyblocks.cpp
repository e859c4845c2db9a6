// Fuzz target: reply-block stripping and the device-ID length word, on an
// exact-size copy of the input, against the rule's own bounds.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "status/courier/ports/ports.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  std::vector<uint8_t> copy(data, data + size);
  uint32_t n = courier::StripReplyBlocks(copy.data(), static_cast<uint32_t>(size));
  if (n > size) __builtin_trap();
  // What is kept begins with the first block whole, its length word in place.
  if (n != 0 && (n < 3 || std::memcmp(copy.data(), data, (static_cast<uint32_t>(data[0]) << 8 | data[1])) != 0)) {
    __builtin_trap();
  }
  std::vector<uint8_t> id(data, data + size);
  uint32_t m = courier::DropDeviceIdLengthWord(id.data(), static_cast<uint32_t>(size));
  if (m != size && m + 2 != size) __builtin_trap();
  return 0;
}
