/*
 * Starts child processes with posix_spawn after mapping a command line to a runnable host path,
 * and exposes each child as a waitable handle whose state a detached reaper thread fills in under
 * WaitLock. The child's environment is the caller's, with the clock's variables and QZ_ROOT
 * replaced or added. GetVersionExA builds its answer from a version string read from the registry,
 * falling back to a built-in default. ExitWindowsEx only records a request in the database, which
 * ListExitWindowsRequests reads back and ClearExitWindowsRequests empties.
 */
#include "platform/process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/log.h"
#include "platform/registry.h"
#include "platform/root.h"
#include "platform/src/database.h"
#include "platform/sync.h"

extern char** environ;

namespace platform {

namespace {

// Set by hooks::FailNextCreateProcess; the exchange in CreateProcessA clears it, so exactly one
// call fails.
std::atomic<bool> g_failNext{false};

// TryAcquire returns done and changes nothing, so a wait on the handle succeeds only once the
// reaper has marked the child finished, and any number of waiters can succeed.
class ProcessObject : public KernelObject {
 public:
  pid_t pid = 0;
  bool done = false;  // under the wait lock
  // Holds STILL_ACTIVE until the reaper stores the real code alongside done.
  uint32_t exitCode = STILL_ACTIVE;

  bool Waitable() const override { return true; }
  bool TryAcquire(uint32_t) override { return done; }
};

// A regular file that the user may execute, lying inside the root.
bool Runnable(const std::string& host) {
  struct stat st {};
  return stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(host.c_str(), X_OK) == 0;
}

// Null when the path does not map to a host path or the host file is not runnable.
std::optional<std::string> Resolve(const std::string& windowsPath) {
  auto host = MapWindowsPath(windowsPath);
  if (!host || !Runnable(*host)) return std::nullopt;
  return host;
}

// Splits a command line into the program's host path and the tail (the
// text after the program path, leading blanks included).
bool SplitCommandLine(const std::string& line, std::string* host, std::string* tail) {
  size_t start = 0;
  while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
  // Quoted: the text between the first pair of quotes is the program, and the tail starts right
  // after the closing quote, so "C:\a b\p.exe" -x gives the tail " -x"; a missing closing quote
  // fails.
  if (start < line.size() && line[start] == '"') {
    size_t close = line.find('"', start + 1);
    if (close == std::string::npos) return false;
    auto found = Resolve(line.substr(start + 1, close - start - 1));
    if (!found) return false;
    *host = *found;
    *tail = line.substr(close + 1);
    return true;
  }
  // Unquoted: every prefix ending before a blank, shortest first, then the
  // whole line.
  for (size_t i = start; i <= line.size(); ++i) {
    // i == line.size() lets the whole line be the last candidate.
    if (i < line.size() && line[i] != ' ' && line[i] != '\t') continue;
    // Reached only for an empty or all-blank line: an empty program path is never tried.
    if (i == start) continue;
    // For C:\Program Files\app.exe /s this tries C:\Program, then C:\Program Files\app.exe, then
    // the whole line; the first runnable one wins and the tail keeps its leading blank.
    auto found = Resolve(line.substr(start, i - start));
    if (found) {
      *host = *found;
      *tail = line.substr(i);
      return true;
    }
  }
  return false;
}

// The text after the first token of a command line (used with an
// application name, where the line's first token is the program's name).
std::string TailAfterFirstToken(const std::string& line) {
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (i < line.size() && line[i] == '"') {
    size_t close = line.find('"', i + 1);
    // An unmatched opening quote leaves an empty tail.
    return close == std::string::npos ? std::string() : line.substr(close + 1);
  }
  while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
  return line.substr(i);
}

}  // namespace

bool CreateProcessA(const char* applicationName, char* commandLine, void*, void*, bool, uint32_t, void*, const char*,
                    STARTUPINFOA*, PROCESS_INFORMATION* info) {
  // Cleared first, so every failing return leaves null handles and zero ids.
  if (info != nullptr) *info = PROCESS_INFORMATION{nullptr, nullptr, 0, 0};
  if (g_failNext.exchange(false)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  const std::string line = commandLine != nullptr ? commandLine : "";
  std::string host, tail;
  if (applicationName != nullptr) {
    auto found = Resolve(applicationName);
    if (!found) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return false;
    }
    host = *found;
    // With an application name the line's first token is dropped without being resolved; only what
    // follows it is passed on.
    tail = TailAfterFirstToken(line);
  } else if (!SplitCommandLine(line, &host, &tail)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  // The caller's environment with the clock's variables (and the root).
  std::vector<std::string> env;
  auto clock = ClockEnvironment();
  clock.emplace_back("QZ_ROOT", RootDirectory());
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    bool replaced = false;
    // Compares against "NAME=" so a variable FOO does not replace an entry FOOBAR=1.
    for (const auto& kv : clock) replaced = replaced || entry.compare(0, kv.first.size() + 1, kv.first + "=") == 0;
    if (!replaced) env.push_back(entry);
  }
  // Appended after the copied entries, so the layer's values are the ones the child sees.
  for (const auto& kv : clock) env.push_back(kv.first + "=" + kv.second);
  std::vector<char*> envp;
  // The pointers point into env's strings, which must live until posix_spawn returns.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> argv{host.data()};
  // The child gets at most two arguments: the host path and the whole tail as one argument, blanks
  // included and not split.
  if (!tail.empty()) argv.push_back(tail.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // The host path is used as given, with no PATH search; every spawn failure is reported as file
  // not found.
  int rc = posix_spawn(&pid, host.c_str(), nullptr, nullptr, argv.data(), envp.data());
  if (rc != 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  QZ_LOG("process", "started %s (pid %d) with tail \"%s\"", host.c_str(), pid, tail.c_str());
  auto process = std::make_shared<ProcessObject>();
  process->pid = pid;
  // The reaper: waits for the child whatever its handles do, so no zombie
  // is left.
  std::thread([process] {
    int status = 0;
    // Retries only on EINTR; on any other error status stays 0, which decodes as a normal exit
    // with code 0.
    while (waitpid(process->pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A normal exit keeps its status, e.g. exit(3) gives 3; a child killed by signal 9 reports
    // 137.
    uint32_t code = WIFEXITED(status)     ? static_cast<uint32_t>(WEXITSTATUS(status))
                    : WIFSIGNALED(status) ? 128u + static_cast<uint32_t>(WTERMSIG(status))
                                          : 1u;
    {
      // done and exitCode are written together under the lock readers take, and waiters are woken
      // after it is released.
      std::lock_guard<std::mutex> guard(WaitLock());
      process->exitCode = code;
      process->done = true;
    }
    WaitCondition().notify_all();
  }).detach();
  if (info != nullptr) {
    // Both handles name the same object, so waiting on hThread is the same as waiting on hProcess;
    // both ids are the pid.
    info->hProcess = RegisterHandle(process);
    info->hThread = RegisterHandle(process);
    info->dwProcessId = static_cast<uint32_t>(pid);
    info->dwThreadId = static_cast<uint32_t>(pid);
  }
  return true;
}

bool GetExitCodeProcess(HANDLE handle, uint32_t* code) {
  auto process = LookupHandleAs<ProcessObject>(handle);
  if (!process || code == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  // A running child reads as STILL_ACTIVE, the same value exitCode starts with.
  std::lock_guard<std::mutex> guard(WaitLock());
  *code = process->done ? process->exitCode : STILL_ACTIVE;
  return true;
}

bool TerminateProcess(HANDLE handle, uint32_t) {
  auto process = LookupHandleAs<ProcessObject>(handle);
  if (!process) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  {
    std::lock_guard<std::mutex> guard(WaitLock());
    // Once reaped, no signal is sent, since the pid may since belong to another process.
    if (process->done) return true;
  }
  // The requested exit code is not used: the reaper later records 128 plus the signal number.
  kill(process->pid, SIGKILL);
  return true;
}

bool GetVersionExA(OSVERSIONINFOA* info) {
  if (info == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // The size field must match exactly, larger or smaller.
  if (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return false;
  }
  // Defaults kept when the key or a value is missing or not REG_SZ.
  std::string number = "4.10.1998", sub;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", 0, KEY_READ, &key) == 0) {
    auto read = [&](const char* name, std::string* out) {
      char text[256];
      // One byte short of the buffer, so the NUL at text[size] always fits.
      uint32_t size = sizeof text - 1, type = 0;
      if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<uint8_t*>(text), &size) == 0 && type == REG_SZ) {
        text[size] = '\0';
        *out = text;  // up to the NUL
      }
    };
    read("VersionNumber", &number);
    read("SubVersionNumber", &sub);
    RegCloseKey(key);
  }
  // Numbers joined by dots: major.minor[.build].
  std::vector<uint32_t> parts;
  std::string cur;
  // "4.10.1998" gives 4, 10, 1998; an empty part (as in "4..1" or a trailing dot), a non-digit or
  // more than nine digits, which keeps each part within 32 bits, fails with invalid data.
  for (size_t i = 0; i <= number.size(); ++i) {
    if (i == number.size() || number[i] == '.') {
      if (cur.empty() || cur.size() > 9) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
      }
      parts.push_back(static_cast<uint32_t>(std::strtoul(cur.c_str(), nullptr, 10)));
      cur.clear();
    } else if (number[i] >= '0' && number[i] <= '9') {
      cur += number[i];
    } else {
      SetLastError(ERROR_INVALID_DATA);
      return false;
    }
  }
  // Two or three parts only; "4.10" gives build number 0.
  if (parts.size() < 2 || parts.size() > 3) {
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  info->dwMajorVersion = parts[0];
  info->dwMinorVersion = parts[1];
  info->dwBuildNumber = parts.size() == 3 ? parts[2] : 0;
  info->dwPlatformId = VER_PLATFORM_WIN32_WINDOWS;
  std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
  // After the memset, copying one byte short keeps the field NUL-terminated and cuts a longer
  // sub-version.
  std::strncpy(info->szCSDVersion, sub.c_str(), sizeof info->szCSDVersion - 1);
  return true;
}

bool ExitWindowsEx(uint32_t flags, uint32_t reserved) {
  // Only records the flags and caller's pid; nothing is shut down. The lambda's error code, or one
  // from WithDatabase itself, becomes the last error.
  int32_t rc = internal::WithDatabase(true, [&](sqlite3* db) -> int32_t {
    internal::Statement s(db, "INSERT INTO exit_requests(flags, reserved, pid) VALUES (?, ?, ?)");
    s.Bind(flags).Bind(reserved).Bind(static_cast<int64_t>(getpid()));
    return s.Step() == SQLITE_DONE ? 0 : static_cast<int32_t>(ERROR_BADDB);
  });
  if (rc != 0) {
    SetLastError(static_cast<uint32_t>(rc));
    return false;
  }
  return true;
}

std::vector<ExitWindowsRequest> ListExitWindowsRequests() {
  std::vector<ExitWindowsRequest> requests;
  // WithDatabase's result is ignored, so a failing database yields whatever rows were read,
  // possibly none; id order is insertion order.
  internal::WithDatabase(false, [&](sqlite3* db) -> int32_t {
    internal::Statement s(db, "SELECT flags, reserved, pid FROM exit_requests ORDER BY id");
    while (s.Step() == SQLITE_ROW) {
      requests.push_back(ExitWindowsRequest{static_cast<uint32_t>(s.Int(0)), static_cast<uint32_t>(s.Int(1)),
                                            static_cast<uint32_t>(s.Int(2))});
    }
    return 0;
  });
  return requests;
}

bool ClearExitWindowsRequests() {
  // Empties the table; true only when the delete finished.
  return internal::WithDatabase(true, [](sqlite3* db) -> int32_t {
           internal::Statement s(db, "DELETE FROM exit_requests");
           return s.Step() == SQLITE_DONE ? 0 : static_cast<int32_t>(ERROR_BADDB);
         }) == 0;
}

namespace hooks {
// Consumed by the next CreateProcessA, whatever its arguments.
void FailNextCreateProcess() { g_failNext = true; }
}  // namespace hooks

}  // namespace platform
