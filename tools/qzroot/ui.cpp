// qzroot ui: a command to a running program's control socket, and a picture
// of the X display.
#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/runtime.h"
#include "platform/ui/controlsocket.h"
#include "tools/qzroot/commands.h"

namespace qzroot {

using namespace platform;

namespace {

// The live process of the root that runs PROGRAM (a file name, ASCII case
// ignored), or 0 with a message.
uint32_t ProcessRunning(const std::string& program) {
  const std::vector<pid_t> found = runtime::LiveProcessesRunning(program);
  if (found.size() == 1) return static_cast<uint32_t>(found[0]);
  if (found.empty()) {
    std::fprintf(stderr, "qzroot: no live process of the root runs %s\n", program.c_str());
  } else {
    std::fprintf(stderr, "qzroot: %zu processes run %s; name one by its pid\n", found.size(), program.c_str());
  }
  return 0;
}

}  // namespace

int Ui(const Args& args, const Usage& usage) {
  if (args.size() == 2 && args[0] == "screen") {
    std::string error;
    if (!ui::CaptureDisplay(args[1], &error)) {
      std::fprintf(stderr, "qzroot: %s\n", error.c_str());
      return 1;
    }
    std::printf("ok\n");
    return 0;
  }
  if (args.size() < 2) return usage.Bad("ui takes PID|PROGRAM COMMAND, or screen FILE", "ui");
  uint32_t pid = 0;
  const std::string& who = args[0];
  if (!who.empty() && who.find_first_not_of("0123456789") == std::string::npos) {
    pid = static_cast<uint32_t>(std::strtoul(who.c_str(), nullptr, 10));
  } else {
    pid = ProcessRunning(who);
    if (pid == 0) return 1;
  }
  std::string command = args[1];
  for (size_t i = 2; i < args.size(); ++i) command += " " + args[i];
  std::string answer, error;
  if (!ui::SendUiCommand(pid, command, &answer, &error)) {
    std::fprintf(stderr, "qzroot: %s\n", error.c_str());
    return 1;
  }
  std::fputs(answer.c_str(), stdout);
  return answer.rfind("error", 0) == 0 || answer.empty() ? 1 : 0;
}

}  // namespace qzroot
