// Fuzz target: the WatchRequest reader.
#include <cstddef>
#include <cstdint>

#include "status/shared/watchrequest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (auto r = qzstatus::ParseWatchRequest(common::Bytes(data, size))) {
    // What was read writes back to a block that reads the same.
    auto again = qzstatus::ParseWatchRequest(qzstatus::BuildWatchRequest(*r));
    if (!again || again->printer != r->printer || again->command != r->command) __builtin_trap();
  }
  return 0;
}
