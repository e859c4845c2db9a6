// qzroot run: a program of the system directory started with its exact
// command-line tail, and waited for.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/handle.h"
#include "platform/process.h"
#include "platform/sync.h"
#include "tools/qzroot/commands.h"
#include "tools/qzroot/words.h"

namespace qzroot {

using namespace platform;

// Always returns 0 once the program has started; the program's own exit code is printed rather
// than returned.
int Run(const Args& args, const Usage& usage) {
  if (args.empty() || args.size() > 2) return usage.Bad("run takes PROGRAM [TAIL] (the tail as one argument)", "run");
  // No blank is inserted between the program and the tail. For example, a.exe with tail " /x"
  // gives C:\WINDOWS\SYSTEM\a.exe /x, and with tail "/x" gives a.exe/x.
  std::string line = "C:\\WINDOWS\\SYSTEM\\" + args[0];
  if (args.size() == 2) line += args[1];  // the exact tail, leading blanks included
  // CreateProcessA takes the command line as a writable, NUL-terminated buffer, so the text is
  // copied into one.
  std::vector<char> text(line.begin(), line.end());
  text.push_back('\0');
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessA(nullptr, text.data(), nullptr, nullptr, false, NORMAL_PRIORITY_CLASS, nullptr, nullptr, &startup,
                      &info)) {
    const uint32_t error = GetLastError();
    std::fprintf(stderr, "qzroot: cannot start %s: %s\n", args[0].c_str(),
                 error == ERROR_FILE_NOT_FOUND ? "no such program in the system directory (error 2)"
                                               : ErrorWords(error).c_str());
    return 1;
  }
  std::printf("started %u\n", info.dwProcessId);
  // The started line is flushed before the wait, so a reader of a pipe sees the PID while the
  // program still runs.
  std::fflush(stdout);
  WaitForSingleObject(info.hProcess, INFINITE);
  uint32_t code = 0;
  GetExitCodeProcess(info.hProcess, &code);
  // Both handles that CreateProcessA returned are closed once the exit code has been read.
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  std::printf("exit %u\n", code);
  return 0;
}

}  // namespace qzroot
