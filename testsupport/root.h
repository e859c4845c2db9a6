// A system root of the test's own: a fresh folder named by QZ_ROOT while the
// object lives, with the system directory made, removed again (with all it
// holds) at the end. A process keeps one at a time.
#pragma once

#include <string>

namespace testsupport {

class TempRoot {
 public:
  // `tag` becomes part of the folder name under /tmp.
  explicit TempRoot(const char* tag = "test");
  ~TempRoot();
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;

  const std::string& path() const { return path_; }
  // The system directory of this root (platform::SystemDirectory while it
  // is the current root).
  std::string SystemDirectory() const;

 private:
  std::string path_;
  std::string previous_;
  bool hadPrevious_ = false;
};

}  // namespace testsupport
