/*
 * Finds and launches helper programs by their system-directory location. VerFindFile searches with
 * the Windows and system directories as roots, and IsMisplaced reads the VFF_CURNEDEST bit of its
 * result. SystemFilePath builds the path that callers pass to StartProgram, which runs it through
 * CreateProcessA.
 */
#include "status/shared/locate.h"

#include <vector>

#include "platform/handle.h"
#include "platform/log.h"
#include "platform/process.h"
#include "platform/root.h"
#include "platform/version.h"

namespace qzstatus {

// The 261-byte buffers hold a MAX_PATH path plus its NUL. The found and destination paths are
// discarded; only the result flags are returned.
uint32_t FindSystemFile(const char* fileName) {
  char windows[261] = {0};
  char system[261] = {0};
  platform::GetWindowsDirectoryA(windows, sizeof windows);
  platform::GetSystemDirectoryA(system, sizeof system);
  char current[261] = {0};
  char destination[261] = {0};
  uint32_t currentLength = sizeof current;
  uint32_t destinationLength = sizeof destination;
  return platform::VerFindFileA(0, fileName, windows, system, current, &currentLength, destination, &destinationLength);
}

bool IsMisplaced(const char* fileName) { return (FindSystemFile(fileName) & platform::VFF_CURNEDEST) != 0; }

std::string SystemFilePath(const char* fileName) {
  char system[261] = {0};
  platform::GetSystemDirectoryA(system, sizeof system);
  return std::string(system) + "\\" + fileName;
}

bool StartProgram(const std::string& commandLine, const char* tag) {
  // CreateProcessA takes a non-const command line, so it gets a writable, NUL-terminated copy.
  std::vector<char> text(commandLine.begin(), commandLine.end());
  text.push_back('\0');
  platform::STARTUPINFOA si{};
  si.cb = sizeof si;
  platform::PROCESS_INFORMATION info{};
  if (!platform::CreateProcessA(nullptr, text.data(), nullptr, nullptr, false, platform::NORMAL_PRIORITY_CLASS, nullptr,
                                nullptr, &si, &info)) {
    QZ_LOG(tag, "cannot start %s (%u)", commandLine.c_str(), platform::GetLastError());
    return false;
  }
  QZ_LOG(tag, "started %s", commandLine.c_str());
  // Both handles are closed at once; the new process is neither waited on nor tracked.
  platform::CloseHandle(info.hThread);
  platform::CloseHandle(info.hProcess);
  return true;
}

}  // namespace qzstatus
