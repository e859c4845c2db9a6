/*
 * Help, version, usage-error, number and system-root helpers for the command-line programs. All
 * output goes straight to stdout or stderr through fwrite.
 */
#include "common/cli.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace common::cli {

// QZ_PACKAGE_VERSION must be defined by the build.
std::string_view PackageVersion() { return QZ_PACKAGE_VERSION; }

namespace {

// True only when every byte was written.
bool Write(std::FILE* f, std::string_view text) { return std::fwrite(text.data(), 1, text.size(), f) == text.size(); }

}  // namespace

bool AnswerHelpOrVersion(int argc, char* const* argv, std::string_view program, std::string_view help, int* exitCode) {
  if (argc < 2 || argv[1] == nullptr) return false;
  const std::string_view a = argv[1];
  bool ok = true;
  if (a == "--help" || a == "-h") {
    ok = Write(stdout, help);
  } else if (a == "--version") {
    // The && chain stops at the first failed write.
    ok = Write(stdout, program) && Write(stdout, " ") && Write(stdout, PackageVersion()) && Write(stdout, "\n");
  } else {
    return false;
  }
  // fflush runs even after a failed write, and its result is checked as well, so output lost in
  // the buffer also gives exit code 1.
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
  // The Write results are ignored; the exit code is 2 regardless.
  return 2;
}

bool ParseNumber(std::string_view text, uint64_t max, uint64_t* out, int base) {
  // strtoull takes leading blanks and a sign; neither is a number here.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text.front())) || text.front() == '+' ||
      text.front() == '-') {
    return false;
  }
  // strtoull needs a terminated string, which a string_view does not guarantee.
  const std::string copy(text);
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(copy.c_str(), &end, base);
  // A leftover character such as the "x" in "12x" leaves end short of the string's end. Overflow
  // sets errno.
  if (errno != 0 || end != copy.c_str() + copy.size() || v > max) return false;
  *out = v;
  return true;
}

bool NoRootAt(std::string_view program, const std::string& root) {
  struct stat st {};
  // stat follows links. A path that exists but is not a folder is reported the same way as a
  // missing one.
  if (stat(root.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return false;
  std::string line(program);
  line += ": no system root at " + root + ": qzroot init makes one\n";
  Write(stderr, line);
  return true;
}

}  // namespace common::cli
