#include "common/cli.h"

#include <cstdio>

namespace common::cli {

std::string_view PackageVersion() { return QZ_PACKAGE_VERSION; }

namespace {

bool Write(std::FILE* f, std::string_view text) {
  return std::fwrite(text.data(), 1, text.size(), f) == text.size();
}

}  // namespace

bool AnswerHelpOrVersion(int argc, char* const* argv, std::string_view program,
                         std::string_view help, int* exitCode) {
  if (argc < 2 || argv[1] == nullptr) return false;
  const std::string_view a = argv[1];
  bool ok = true;
  if (a == "--help" || a == "-h") {
    ok = Write(stdout, help);
  } else if (a == "--version") {
    ok = Write(stdout, program) && Write(stdout, " ") && Write(stdout, PackageVersion()) &&
         Write(stdout, "\n");
  } else {
    return false;
  }
  ok = std::fflush(stdout) == 0 && ok;
  *exitCode = ok ? 0 : 1;
  return true;
}

int UsageError(std::string_view program, std::string_view why, std::string_view usage) {
  Write(stderr, program);
  Write(stderr, ": ");
  Write(stderr, why);
  Write(stderr, "\n");
  Write(stderr, usage);
  return 2;
}

}  // namespace common::cli
