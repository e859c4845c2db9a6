// libFuzzer entry for one resource parser (built with clang only), chosen by
// QZ_FUZZ_PARSER at compile time:
//   build/clang/platform/ui/ui_dialog_fuzzer -max_total_time=60
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/ui/tests/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!uitest::RunParser(uitest::Parser::QZ_FUZZ_PARSER, data, size)) std::abort();
  return 0;
}
