// Child processes of this machine (programs of the build, the shell), not
// of the system root, that a test, a bench or a tool starts, talks to, and
// always ends: the destructor kills (SIGKILL) and reaps a child that still
// runs. Waits run on the platform clock and are bounded. And a shell
// command's output, read to its end. The one helper of its kind: the test
// programs have it through qz_testsupport, the benches and printerstatus
// link it alone (qz_child_process).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "testsupport/clock.h"

namespace testsupport {

class Child {
 public:
  // Variables set over this process's environment for the child.
  using Environment = std::vector<std::pair<std::string, std::string>>;
  // Starts `program` (a path, not looked up) with `args`. Its standard
  // output goes to `outputFile` when one is named (made or emptied, mode
  // 0600), else on a pipe that ReadLine reads.
  Child(const std::string& program, const std::vector<std::string>& args, const Environment& env = {},
        const std::string& outputFile = "");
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

// Runs `command` through the shell (/bin/sh -c) to its end and gives its
// standard output; `status`, when given, gets its wait status (as waitpid
// gives it; -1 when no shell could be started).
std::string CommandOutput(const std::string& command, int* status = nullptr);

}  // namespace testsupport
