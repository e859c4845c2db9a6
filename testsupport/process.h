// Child processes that a test starts, talks to, and always ends (a test
// process kills and reaps every child it started, at the latest in the
// destructor). Waits run on the platform clock and are bounded.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "testsupport/clock.h"

namespace testsupport {

// A child process with its standard output on a pipe. The destructor kills
// (SIGKILL) and reaps it when it still runs.
class Child {
 public:
  Child(const std::string& program, const std::vector<std::string>& args,
        const std::vector<std::pair<std::string, std::string>>& env = {});
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  bool started() const { return pid_ > 0; }
  // The next line of the child's output (without its line end), waiting at
  // most `ms` of the platform clock (by default a minute of real time, so
  // the bound holds on a loaded two-core machine under a scaled clock);
  // false at the time-out or end of output.
  bool ReadLine(std::string* line, uint32_t ms = RealSeconds(60));
  // Waits at most `ms` of the platform clock (by default a minute of real
  // time) for the child to end; its exit code, or -1 at the time-out, or
  // 128 + signal.
  int Wait(uint32_t ms = RealSeconds(60));
  void Kill();

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffered_;
  bool reaped_ = false;
  int status_ = 0;
};

}  // namespace testsupport
