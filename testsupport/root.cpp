#include "testsupport/root.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "platform/root.h"

namespace testsupport {

namespace {

// True in the child a death test starts (GoogleTest's threadsafe style runs
// the test again in a new process). That child dies without its
// destructors, so its root is made inside the parent's, which the parent's
// end removes.
bool InDeathTestChild() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string args((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return args.find("--gtest_internal_run_death_test") != std::string::npos;
}

}  // namespace

TempRoot::TempRoot(const char* tag) {
  const char* parent = std::getenv("QZ_ROOT");
  const bool nested = parent != nullptr && *parent != '\0' && std::filesystem::is_directory(parent) &&
                      InDeathTestChild();
  std::string pattern = (nested ? std::string(parent) + "/qzroot-" : std::string("/tmp/qzroot-")) + tag + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  if (parent != nullptr) {
    hadPrevious_ = true;
    previous_ = parent;
  }
  setenv("QZ_ROOT", path_.c_str(), 1);
  std::filesystem::create_directories(platform::SystemDirectory());
}

TempRoot::~TempRoot() {
  if (hadPrevious_) {
    setenv("QZ_ROOT", previous_.c_str(), 1);
  } else {
    unsetenv("QZ_ROOT");
  }
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempRoot::SystemDirectory() const { return platform::SystemDirectory(); }

}  // namespace testsupport
