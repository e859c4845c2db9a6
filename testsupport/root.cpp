#include "testsupport/root.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

#include "platform/root.h"

namespace testsupport {

TempRoot::TempRoot(const char* tag) {
  std::string pattern = std::string("/tmp/qzroot-") + tag + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  if (const char* old = std::getenv("QZ_ROOT")) {
    hadPrevious_ = true;
    previous_ = old;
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
