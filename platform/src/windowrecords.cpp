// The window core's records of top-level windows on disk, run/win/<hwnd>.win,
// and what reads them: finding and listing the windows of the root.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "common/text.h"
#include "common/writeall.h"
#include "platform/log.h"
#include "platform/runtime.h"
#include "platform/src/windowstate.h"
#include "platform/windowcore.h"

namespace platform {

namespace windowcore {

namespace {
std::string RecordFile(HWND hwnd) { return FormatHwnd(hwnd) + ".win"; }
}  // namespace

namespace {
// The error a failed write of a record gives: a full disk as Windows names
// it, anything else as a general failure.
bool RecordFailed(int error, const std::string& hwnd, const char* step) {
  QZ_LOG("window", "the record of %s cannot be %s (errno %d)", hwnd.c_str(), step, error);
  SetLastError(error == ENOSPC || error == EDQUOT ? ERROR_HANDLE_DISK_FULL : ERROR_GEN_FAILURE);
  return false;
}

}  // namespace

bool WriteRecord(Window& w) {
  int folder = runtime::FolderFd("win");
  if (folder < 0) return true;  // no runtime folder: the window lives in this process alone
  std::string text = w.cls.name + "\n" + std::to_string(OwnPid()) + "\n" + std::to_string(w.tid) + "\n" + w.title;
  static std::atomic<uint32_t> tmpSerial{0};
  // Until its lock is taken the temporary file looks like one a dead owner
  // left, and another process's listing may remove it; the rename then finds
  // no file and the record is written again.
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::string tmp = FormatHwnd(w.hwnd) + ".tmp" + std::to_string(++tmpSerial);
    int fd = openat(folder, tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return RecordFailed(errno, FormatHwnd(w.hwnd), "made");
    // A record that does not hold its whole text is never put in place: a
    // reader would skip it, and the window could not be found (a full disk
    // takes the file and none of its bytes).
    if (!common::WriteAll(fd, text.data(), text.size())) {
      const int error = errno;
      unlinkat(folder, tmp.c_str(), 0);
      close(fd);
      return RecordFailed(error, FormatHwnd(w.hwnd), "written");
    }
    flock(fd, LOCK_EX);
    if (renameat(folder, tmp.c_str(), folder, RecordFile(w.hwnd).c_str()) == 0) {
      if (w.recordFd >= 0) close(w.recordFd);
      w.recordFd = fd;
      return true;
    }
    const int error = errno;
    unlinkat(folder, tmp.c_str(), 0);
    close(fd);
    if (error != ENOENT) return RecordFailed(error, FormatHwnd(w.hwnd), "put in place");
  }
  return RecordFailed(ENOENT, FormatHwnd(w.hwnd), "put in place");
}

void RemoveRecord(Window& w) {
  if (w.recordFd < 0) return;
  int folder = runtime::FolderFd("win");
  if (folder >= 0) unlinkat(folder, RecordFile(w.hwnd).c_str(), 0);
  close(w.recordFd);
  w.recordFd = -1;
}

std::vector<WindowInfo> RemoteWindows() {
  std::vector<WindowInfo> out;
  int folder = runtime::FolderFd("win");
  if (folder < 0) return out;
  DIR* dir = fdopendir(dup(folder));
  if (dir == nullptr) return out;
  rewinddir(dir);  // the duplicate shares the folder descriptor's offset
  std::vector<std::string> names;
  while (dirent* e = readdir(dir)) names.push_back(e->d_name);
  closedir(dir);
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    if (name.size() < 5) continue;
    bool record = name.compare(name.size() - 4, 4, ".win") == 0;
    bool tmp = name.find(".tmp") != std::string::npos;
    if (!record && !tmp) continue;
    int fd = openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    bool alive = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (!alive) {
      // A record whose lock is free belongs to a dead owner (or a temporary
      // file an owner died writing).
      if (!tmp || flock(fd, LOCK_EX | LOCK_NB) == 0) unlinkat(folder, name.c_str(), 0);
      close(fd);
      continue;
    }
    if (tmp) {
      close(fd);
      continue;
    }
    std::string text;
    char buf[1024];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    close(fd);
    size_t a = text.find('\n');
    size_t b = a == std::string::npos ? a : text.find('\n', a + 1);
    size_t c = b == std::string::npos ? b : text.find('\n', b + 1);
    if (c == std::string::npos) continue;
    WindowInfo info;
    if (!ParseHwnd(name.substr(0, name.size() - 4), &info.hwnd)) continue;
    info.className = text.substr(0, a);
    info.processId = static_cast<uint32_t>(std::strtoul(text.c_str() + a + 1, nullptr, 10));
    info.threadId = static_cast<uint32_t>(std::strtoul(text.c_str() + b + 1, nullptr, 10));
    info.title = text.substr(c + 1);
    if (info.processId == OwnPid()) continue;
    out.push_back(info);
  }
  return out;
}

bool OwnIsWindow(HWND hwnd) {
  if (hwnd == nullptr || hwnd == HWND_BROADCAST) return false;
  if (PidOf(hwnd) == OwnPid()) {
    auto w = LocalWindow(hwnd);
    return w && !w->destroying;
  }
  for (const auto& info : RemoteWindows()) {
    if (info.hwnd == hwnd) return true;
  }
  return false;
}

uint32_t OwnGetWindowThreadProcessId(HWND hwnd, uint32_t* processId) {
  if (auto w = LocalWindow(hwnd)) {
    if (processId != nullptr) *processId = OwnPid();
    return w->tid;
  }
  for (const auto& info : RemoteWindows()) {
    if (info.hwnd == hwnd) {
      if (processId != nullptr) *processId = info.processId;
      return info.threadId;
    }
  }
  return 0;
}

}  // namespace windowcore

using namespace windowcore;

std::vector<WindowInfo> ListTopLevelWindows() {
  std::vector<WindowInfo> out;
  {
    Core& c = TheCore();
    std::lock_guard<std::mutex> guard(c.lock);
    for (HWND h : c.order) {
      auto w = FindLocal(h);
      if (w && w->topLevel && !w->destroying) out.push_back(WindowInfo{h, w->cls.name, w->title, OwnPid(), w->tid});
    }
  }
  for (auto& info : RemoteWindows()) out.push_back(std::move(info));
  return out;
}

HWND FindWindowA(const char* className, const char* title) {
  for (const auto& info : ListTopLevelWindows()) {
    if (className != nullptr && !common::EqualNoCaseAscii(info.className, className)) continue;
    if (title != nullptr && !common::EqualNoCaseAscii(info.title, title)) continue;
    return info.hwnd;
  }
  return nullptr;
}

std::string FormatHwnd(HWND hwnd) {
  char text[24];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(hwnd)));
  return text;
}

bool ParseHwnd(const std::string& text, HWND* hwnd) {
  std::string digits = text.compare(0, 2, "0x") == 0 ? text.substr(2) : text;
  if (digits.empty() || digits.size() > 16) return false;
  uint64_t v = 0;
  for (char ch : digits) {
    int d = ch >= '0' && ch <= '9'   ? ch - '0'
            : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
            : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                     : -1;
    if (d < 0) return false;
    v = v * 16 + static_cast<uint64_t>(d);
  }
  *hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(v));
  return true;
}

}  // namespace platform
