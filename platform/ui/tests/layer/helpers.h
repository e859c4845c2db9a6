// Shared pieces of the window layer's tests: a class whose procedure logs
// chosen messages, the sample module, pumping, PNG reading.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/module.h"
#include "platform/resourceset.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/menu.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/testing.h"
#include "platform/ui/window.h"
#include "testsupport/png.h"
#include "testsupport/process.h"

QZ_DECLARE_RESOURCE_SET(uisample)

namespace uitest {

using namespace platform;

// What the logging procedure writes down: one entry per message, "name" or
// "name:value" where the message has a value worth seeing.
inline std::vector<std::string>& Log() {
  static std::vector<std::string> log;
  return log;
}

inline std::string Name(HWND hwnd) {
  char text[64] = {};
  GetWindowTextA(hwnd, text, sizeof text);
  return text;
}

inline LRESULT LoggingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  const std::string who = Name(hwnd);
  switch (message) {
    case WM_PAINT: {
      // Logged inside the paint, after BeginPaint's erase.
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      Log().push_back(who + " paint");
      if (dc != nullptr) EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND: Log().push_back(who + " erase"); break;
    case WM_TIMER: Log().push_back(who + " timer:" + std::to_string(wParam)); break;
    case WM_SIZE:
      Log().push_back(who + " size:" + std::to_string(LOWORD(static_cast<uintptr_t>(lParam))) + "x" +
                      std::to_string(HIWORD(static_cast<uintptr_t>(lParam))));
      break;
    case WM_SETFOCUS: Log().push_back(who + " setfocus"); break;
    case WM_KILLFOCUS: Log().push_back(who + " killfocus"); break;
    case WM_LBUTTONDOWN:
      Log().push_back(who + " lbuttondown:" + std::to_string(GET_X_LPARAM(lParam)) + "," +
                      std::to_string(GET_Y_LPARAM(lParam)));
      break;
    case WM_KEYDOWN: Log().push_back(who + " keydown:" + std::to_string(wParam)); break;
    case WM_SYSKEYDOWN: Log().push_back(who + " syskeydown:" + std::to_string(wParam)); break;
    case WM_SYSKEYUP: Log().push_back(who + " syskeyup:" + std::to_string(wParam)); break;
    case WM_CHAR: Log().push_back(who + " char:" + std::string(1, static_cast<char>(wParam))); break;
    case WM_SYSCHAR:
      Log().push_back(who + " syschar:" + std::string(1, static_cast<char>(wParam)) +
                      " alt=" + ((GetKeyState(VK_MENU) & 0x8000) != 0 ? "down" : "up"));
      break;
    case WM_QUERYOPEN: Log().push_back(who + " queryopen"); break;
    case WM_CLOSE: Log().push_back(who + " close"); break;
    case WM_COMMAND: Log().push_back(who + " command:" + std::to_string(LOWORD(wParam))); break;
    case WM_MENUSELECT:
      Log().push_back(who + " menuselect:" + std::to_string(LOWORD(wParam)) + "/" + std::to_string(HIWORD(wParam)));
      break;
    case WM_NOTIFY: {
      const auto* nm = reinterpret_cast<const NMHDR*>(lParam);
      Log().push_back(who + " notify:" + std::to_string(static_cast<int>(nm->code)));
      break;
    }
    default:
      if (message >= WM_USER && message < WM_USER + 100) {
        std::string entry = who + " user:" + std::to_string(message - WM_USER);
        if (lParam != 0) {
          entry += ':';
          entry += std::to_string(lParam);
        }
        Log().push_back(entry);
      }
      break;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

// The logging class, registered once per process; its background is
// COLOR_WINDOW (white).
inline const char* LoggingClass() {
  static const char* name = [] {
    WNDCLASSA wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = LoggingProc;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_WINDOW + 1));
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = "Layer Test Class";
    RegisterClassA(&wc);
    return "Layer Test Class";
  }();
  return name;
}

inline HWND MakeWindow(const char* title, uint32_t style, int x, int y, int w, int h, HWND parent = nullptr,
                       int id = 0) {
  return CreateWindowExA(0, LoggingClass(), title, style, x, y, w, h, parent,
                         reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
}

inline HMODULE Sample() {
  static HMODULE m = hooks::MakeTestModule("SAMPLE.EXE", qzdata::uisample_table, qzdata::uisample_count);
  return m;
}

inline int Pump(const std::vector<HWND>& dialogs = {}) { return ui::testing::PumpMessages(dialogs); }

inline POINT Centre(HWND hwnd) {
  RECT r;
  GetWindowRect(hwnd, &r);
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// A PNG read back as 0x00RRGGBB pixels.
using testsupport::Picture;
using testsupport::ReadPng;

// Runs a shell command; its output, with its exit status before it as
// "STATUS:".
inline std::string ShellExit(const std::string& command) {
  int status = 0;
  const std::string out = testsupport::CommandOutput(command, &status);
  return (WIFEXITED(status) ? std::to_string(WEXITSTATUS(status)) : "signal") + ":" + out;
}

// Each test starts on the step clock with an empty log and ends with every
// window it made gone.
class LayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hooks::UseStepClock(1000);
    Log().clear();
  }
  void TearDown() override {
    for (HWND h : made_) {
      if (IsWindow(h)) DestroyWindow(h);
    }
    Pump();
    hooks::UseEnvironmentClock();
  }
  HWND Keep(HWND h) {
    made_.push_back(h);
    return h;
  }
  std::vector<HWND> made_;
};

}  // namespace uitest
