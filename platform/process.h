// Processes of the system root, and the Windows version.
//
// Callers rely on:
// - CreateProcessA runs a regular, executable file inside the root, named
//   by a Windows path ("C:\WINDOWS\SYSTEM\PORTCOURIER.EXE", any case) or a
//   path relative to the root. Without an application name the program is
//   the command line's first token: a quoted path, or an unquoted one with
//   blanks tried prefix by prefix from the shortest, as Windows does. A
//   path outside the root, a missing file or one that cannot be executed
//   fails with ERROR_FILE_NOT_FOUND.
// - The child gets the caller's environment (QZ_ROOT, the clock's
//   variables: it shares the caller's ticks); argv[0] is the program's host
//   path; the text after the program path, its leading blanks included, is
//   argv[1] when it is not empty. Handles are not inherited; environment,
//   directory and start-up arguments are accepted and ignored.
// - The process handle is signalled when the child ends; GetExitCodeProcess
//   gives STILL_ACTIVE (259) until then, then its exit code (128 + the
//   signal for a child ended by a signal). The child is reaped when it
//   ends, whether or not its handles are still open, so no zombie is left.
//   The thread handle in PROCESS_INFORMATION is a second handle to the same
//   process.
// - TerminateProcess ends the child (SIGKILL) with that exit code.
// - GetVersionExA answers from HKLM
//   "Software\Microsoft\Windows\CurrentVersion": "VersionNumber" (major.minor.build; "4.10.1998" when
//   missing) and "SubVersionNumber" (the service-pack text; "" when
//   missing); the platform id is 1 (Windows 9x). A "VersionNumber" that is
//   not numbers joined by dots fails with ERROR_INVALID_DATA; a structure
//   size other than 148 fails with ERROR_INSUFFICIENT_BUFFER.
// - ExitWindowsEx ends nothing: it records the request (flags, reserved
//   value, the caller's process id) in the root's database, in order, and
//   returns true (false with ERROR_BADDB when the database cannot be used).
//   The simulated restart (`qzroot restart`) reports and clears the record.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/handle.h"

namespace platform {

struct STARTUPINFOA {
  uint32_t cb;
  const char* lpReserved;
  const char* lpDesktop;
  const char* lpTitle;
  uint32_t dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars, dwFillAttribute, dwFlags;
  uint16_t wShowWindow, cbReserved2;
  uint8_t* lpReserved2;
  HANDLE hStdInput, hStdOutput, hStdError;
};

struct PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  uint32_t dwProcessId;
  uint32_t dwThreadId;
};

inline constexpr uint32_t NORMAL_PRIORITY_CLASS = 0x20;

bool CreateProcessA(const char* applicationName, char* commandLine, void* processAttributes, void* threadAttributes,
                    bool inheritHandles, uint32_t creationFlags, void* environment, const char* currentDirectory,
                    STARTUPINFOA* startupInfo, PROCESS_INFORMATION* info);
bool GetExitCodeProcess(HANDLE process, uint32_t* code);
bool TerminateProcess(HANDLE process, uint32_t code);

struct OSVERSIONINFOA {
  uint32_t dwOSVersionInfoSize;
  uint32_t dwMajorVersion;
  uint32_t dwMinorVersion;
  uint32_t dwBuildNumber;
  uint32_t dwPlatformId;
  char szCSDVersion[128];
};
static_assert(sizeof(OSVERSIONINFOA) == 148);

inline constexpr uint32_t VER_PLATFORM_WIN32_WINDOWS = 1;

bool GetVersionExA(OSVERSIONINFOA* info);

inline constexpr uint32_t EWX_LOGOFF = 0x0;
inline constexpr uint32_t EWX_SHUTDOWN = 0x1;
inline constexpr uint32_t EWX_REBOOT = 0x2;
inline constexpr uint32_t EWX_FORCE = 0x4;

bool ExitWindowsEx(uint32_t flags, uint32_t reserved);

struct ExitWindowsRequest {
  uint32_t flags = 0;
  uint32_t reserved = 0;
  uint32_t processId = 0;
};
std::vector<ExitWindowsRequest> ListExitWindowsRequests();
bool ClearExitWindowsRequests();

namespace hooks {
// The next CreateProcessA fails as if the program were missing.
void FailNextCreateProcess();
}  // namespace hooks

}  // namespace platform
