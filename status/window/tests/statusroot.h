// A system root for the tests of the status programs: the build's system
// directory linked in (as `qzroot init --from` does), the Startup folder
// and its "Shell Folders" value, fixtures imported, files replaced,
// misplaced or removed, and the logs the programs and stand-ins write.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/handle.h"
#include "platform/mailslot.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/root.h"
#include "platform/sync.h"
#include "platform/windowcore.h"
#include "status/shared/link.h"
#include "status/shared/slotnames.h"
#include "testsupport/root.h"

namespace statustest {

namespace fs = std::filesystem;

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(ReadAll(path));
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

inline size_t CountContaining(const std::vector<std::string>& lines, const std::string& part) {
  size_t n = 0;
  for (const auto& l : lines) n += l.find(part) != std::string::npos ? 1 : 0;
  return n;
}

class StatusRoot {
 public:
  explicit StatusRoot(const char* tag = "status") : root_(tag) {
    fs::create_directories(platform::WindowsDirectory() + "/Start Menu/Programs/StartUp");
    std::string error;
    EXPECT_EQ(platform::RegImportText("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion"
                                      "\\Explorer\\Shell Folders]\n\"Startup\"=\"C:\\\\WINDOWS\\\\Start Menu\\\\"
                                      "Programs\\\\StartUp\"\n",
                                      false, &error),
              0)
        << error;
  }
  ~StatusRoot() {
    for (auto& p : started_) {
      platform::TerminateProcess(p.hProcess, 1);
      platform::WaitForSingleObject(p.hProcess, 20000);
      platform::CloseHandle(p.hProcess);
      platform::CloseHandle(p.hThread);
    }
  }

  const std::string& path() const { return root_.path(); }
  std::string System(const std::string& name) const { return platform::SystemDirectory() + "/" + name; }
  std::string File(const std::string& name) const { return root_.path() + "/" + name; }

  // Every file of the build's system directory, linked in.
  void LinkBuild() {
    for (const auto& e : fs::directory_iterator(QZ_BUILD_ROOT "/windows/system")) {
      Install(e.path().filename().string(), e.path().string());
    }
  }
  void Install(const std::string& name, const std::string& host) {
    std::error_code ignored;
    fs::remove(System(name), ignored);
    fs::create_symlink(fs::canonical(host), System(name));
  }
  void Remove(const std::string& name) {
    std::error_code ignored;
    fs::remove(System(name), ignored);
  }
  // The file moved from the system directory to the Windows directory.
  void Misplace(const std::string& name) { fs::rename(System(name), platform::WindowsDirectory() + "/" + name); }
  void Import(const std::string& text) {
    std::string error;
    ASSERT_EQ(platform::RegImportText(text, false, &error), 0) << error;
  }

  // Starts a program of the system directory with the tail, as a requester
  // or the language monitor does; ended at the latest by the destructor.
  platform::HANDLE Start(const std::string& program, const std::string& tail) {
    std::string line = "C:\\WINDOWS\\SYSTEM\\" + program + tail;
    std::vector<char> text(line.begin(), line.end());
    text.push_back('\0');
    platform::PROCESS_INFORMATION info{};
    platform::STARTUPINFOA si{};
    si.cb = sizeof si;
    EXPECT_TRUE(platform::CreateProcessA(nullptr, text.data(), nullptr, nullptr, false, platform::NORMAL_PRIORITY_CLASS,
                                         nullptr, nullptr, &si, &info));
    started_.push_back(info);
    return info.hProcess;
  }
  static int ExitCode(platform::HANDLE process, uint32_t ms = 300000) {
    if (platform::WaitForSingleObject(process, ms) != platform::WAIT_OBJECT_0) return -1;
    uint32_t code = 0;
    platform::GetExitCodeProcess(process, &code);
    return static_cast<int>(code);
  }

  // Waits (bounded, on the platform clock) until the file has a line
  // holding `part`; the lines then.
  static std::vector<std::string> WaitForLine(const std::string& file, const std::string& part, uint32_t ms = 300000) {
    const uint32_t start = platform::GetTickCount();
    for (;;) {
      std::vector<std::string> lines = Lines(file);
      if (CountContaining(lines, part) > 0) return lines;
      if (platform::GetTickCount() - start >= ms) return lines;
      platform::Sleep(50);
    }
  }
  // True once a window of `cls` and `title` exists, within `ms`.
  static bool WaitForWindow(const char* cls, const char* title, uint32_t ms) {
    const uint32_t start = platform::GetTickCount();
    while (platform::FindWindowA(cls, title) == nullptr) {
      if (platform::GetTickCount() - start >= ms) return false;
      platform::Sleep(50);
    }
    return true;
  }

 private:
  testsupport::TempRoot root_;
  std::vector<platform::PROCESS_INFORMATION> started_;
};

// statcore without its own rules: an empty script (the tests that drive
// the window send statcore's messages themselves).
inline void NoStatcoreRules(const StatusRoot& root) {
  const std::string path = root.File("no-rules.script");
  std::ofstream(path, std::ios::binary | std::ios::trunc).flush();
  setenv("QZ_STATCORE_SCRIPT", path.c_str(), 1);
}

// The test process in portcourier's place: its window (class and title)
// and its inbound slot, with the slots the test listens on; all closed at
// the end.
class CourierStandIn {
 public:
  ~CourierStandIn() {
    if (window_ != nullptr) platform::DestroyWindow(window_);
    for (platform::HANDLE h : slots_) platform::CloseHandle(h);
  }
  platform::HANDLE Play() {
    platform::WNDCLASSA wc{};
    wc.lpfnWndProc = Plain;
    wc.lpszClassName = qzstatus::kCourierWindowClass;
    platform::RegisterClassA(&wc);
    window_ = platform::CreateWindowExA(0, qzstatus::kCourierWindowClass, qzstatus::kCourierWindowTitle, 0, 0, 0, 1, 1,
                                        nullptr, nullptr, nullptr, nullptr);
    return Listen(qzstatus::kSmToCom);
  }
  platform::HANDLE Listen(const char* name) {
    platform::HANDLE h = platform::CreateMailslotA(name, 0, 0, nullptr);
    EXPECT_NE(h, platform::INVALID_HANDLE_VALUE) << name;
    slots_.push_back(h);
    return h;
  }
  // The next message of a slot, or nothing.
  static std::vector<uint8_t> Next(platform::HANDLE slot) {
    std::vector<uint8_t> b(2048);
    uint32_t read = 0, next = platform::MAILSLOT_NO_MESSAGE;
    if (!platform::GetMailslotInfo(slot, nullptr, &next, nullptr, nullptr) || next == platform::MAILSLOT_NO_MESSAGE) {
      return {};
    }
    if (!platform::ReadFile(slot, b.data(), static_cast<uint32_t>(b.size()), &read, nullptr)) return {};
    b.resize(read);
    return b;
  }

 private:
  static platform::LRESULT Plain(platform::HWND w, platform::UINT m, platform::WPARAM wp, platform::LPARAM lp) {
    return platform::DefWindowProcA(w, m, wp, lp);
  }
  platform::HWND window_ = nullptr;
  std::vector<platform::HANDLE> slots_;
};

}  // namespace statustest
