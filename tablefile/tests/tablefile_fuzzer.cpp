// libFuzzer target: any bytes as a table file, through every read the
// libraries make of one. The file lives in a system root of its own.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/root.h"
#include "tablefile/tests/exercise.h"

namespace {
std::string g_root;
void RemoveRoot() {
  std::error_code ignored;
  std::filesystem::remove_all(g_root, ignored);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/qzroot-fuzz-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  g_root = pattern;
  std::atexit(RemoveRoot);
  setenv("QZ_ROOT", pattern, 1);
  std::filesystem::create_directories(platform::SystemDirectory());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = platform::SystemDirectory() + "/FUZZ.TBL";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  if (!tablefile_test::ExerciseReaders("FUZZ.TBL")) __builtin_trap();
  return 0;
}
