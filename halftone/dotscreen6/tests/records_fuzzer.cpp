// libFuzzer target: any bytes as a type-20 body, through the curve and the
// matrix parsers (the first byte chooses which, and its setting).
#include <cstddef>
#include <cstdint>

#include "halftone/dotscreen6/tests/exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!dotscreen6_test::ExerciseRecord(data, size)) __builtin_trap();
  return 0;
}
