// Fuzz target: ParseStatusFields over any text, then the rebuild.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "status/shared/statustext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qzstatus::StatusFields fields;
  qzstatus::ParseStatusFields(&fields, common::Bytes(data, size));
  std::vector<char> out(qzstatus::kStatusTextBufferSize);
  size_t n = qzstatus::BuildStatusString(fields, out);
  if (n >= out.size() || out[n] != '\0') __builtin_trap();
  for (uint16_t l : fields.lengths) {
    if (l > qzstatus::kStatusValueMax) __builtin_trap();
  }
  return 0;
}
