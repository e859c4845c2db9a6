// A full file system for the root, as the programs a test starts meet it:
// while a FullDisk lives, every process this one starts loads the shim
// testsupport/fulldisk.c (LD_PRELOAD), which makes writes that would grow a
// file below the root fail with ENOSPC while the disk is "full" (Fill) and
// lets them through once it is freed (Free). The test process itself is
// never affected (the shim is loaded only at a program's start), and the
// test's own logs go to LogFolder(), outside the root, which stays
// writable. Needs QZ_FULLDISK_PATH (the shim's path) from the build.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace testsupport {

class FullDisk {
 public:
  explicit FullDisk(const std::string& root) {
    char pattern[] = "/tmp/qz-fulldisk-XXXXXX";
    if (mkdtemp(pattern) != nullptr) logs_ = pattern;
    mark_ = logs_ + "/full";
    Keep("LD_PRELOAD", QZ_FULLDISK_PATH);
    // The sanitizer runtime wants to be the first library of the program;
    // the shim comes before it, which is harmless here.
    const char* asan = getenv("ASAN_OPTIONS");
    Keep("ASAN_OPTIONS",
         std::string(asan != nullptr ? asan : "") + (asan != nullptr && *asan ? ":" : "") + "verify_asan_link_order=0");
    Keep("QZ_TEST_FULL_DIR", root);
    Keep("QZ_TEST_FULL_MARK", mark_);
  }
  ~FullDisk() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->had) {
        setenv(it->name.c_str(), it->value.c_str(), 1);
      } else {
        unsetenv(it->name.c_str());
      }
    }
    std::error_code ignored;
    if (!logs_.empty()) std::filesystem::remove_all(logs_, ignored);
  }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

  void Fill() { std::ofstream(mark_).put('x'); }
  void Free() { unlink(mark_.c_str()); }
  // A folder outside the root for the test's logs.
  const std::string& LogFolder() const { return logs_; }

 private:
  struct Saved {
    std::string name;
    bool had;
    std::string value;
  };
  void Keep(const char* name, const std::string& value) {
    const char* old = getenv(name);
    saved_.push_back(Saved{name, old != nullptr, old != nullptr ? old : ""});
    setenv(name, value.c_str(), 1);
  }

  std::string logs_;
  std::string mark_;
  std::vector<Saved> saved_;
};

}  // namespace testsupport
