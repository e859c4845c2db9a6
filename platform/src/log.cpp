#include "platform/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/root.h"

namespace platform {

namespace {
// 0 = not read yet, 1 = off, 2 = standard error, 3 = file.
std::atomic<int> g_mode{0};
std::mutex g_lock;
std::string& DebugPath() {
  static std::string path;
  return path;
}
std::vector<std::string>* g_capture = nullptr;

int ReadMode() {
  int mode = g_mode.load(std::memory_order_acquire);
  if (mode != 0) return mode;
  std::lock_guard<std::mutex> guard(g_lock);
  const char* v = std::getenv("QZ_DEBUG");
  if (v == nullptr || v[0] == '\0' || std::strcmp(v, "0") == 0) {
    mode = 1;
  } else if (v[0] == '/') {
    DebugPath() = v;
    mode = 3;
  } else {
    mode = 2;
  }
  g_mode.store(mode, std::memory_order_release);
  return mode;
}

void WriteAll(int fd, const std::string& line) {
  // One write: O_APPEND makes it atomic against other appenders for the
  // short lines written here.
  ssize_t n = ::write(fd, line.data(), line.size());
  (void)n;
}
}  // namespace

bool DebugEnabled() { return ReadMode() > 1; }

void DebugLine(const char* module, const char* format, ...) {
  int mode = ReadMode();
  if (mode <= 1) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::string line = std::string(module) + ": " + text + "\n";
  if (mode == 2) {
    WriteAll(2, line);
    return;
  }
  int fd = ::open(DebugPath().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  WriteAll(fd, line);
  ::close(fd);
}

void OutputDebugStringA(const char* text) {
  if (text == nullptr) return;
  std::string line(text);
  {
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_capture != nullptr) {
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      g_capture->push_back(line);
      return;
    }
  }
  // A text that already ends a line (with either character, as the
  // virtual devices' "\n\r" does) is written as it is.
  if (line.empty() || (line.back() != '\n' && line.back() != '\r')) line += "\n";
  std::string path = RootDirectory() + "/debug.log";
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  WriteAll(fd, line);
  ::close(fd);
}

namespace hooks {
void CaptureDebuggerLines(std::vector<std::string>* sink) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_capture = sink;
}
void ReloadDebugSwitch() { g_mode.store(0, std::memory_order_release); }
}  // namespace hooks

}  // namespace platform
