// libFuzzer entry for the run-length decoders, linked from the instrumented
// decoder objects in the clang preset:
//   cmake --preset clang && cmake --build --preset clang
//   build/clang/raster/rle_fuzzer -max_total_time=60
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "raster/tests/rle_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!rastertest::RunDecoders(data, size)) std::abort();
  return 0;
}
