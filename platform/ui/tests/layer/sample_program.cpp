// The sample program of the layer's tests and pictures: the sample dialog
// (every control, a menu bar) as its window, a tray icon with a popup menu,
// a timer. It writes what happens to standard output, one line each:
//   ready HWND       the dialog is up
//   command ID       a WM_COMMAND reached the dialog
//   tray MESSAGE     the tray callback (515, 516, ...)
//   box ANSWER       the answer of the box OK asks
//   timer N          every tenth timer tick (100 ms)
//   queryopen        the iconic window is asked before a restore
//   bye CODE         the end
// OK asks "Close the sample?" (OK, Cancel); OK then ends it; Cancel and the
// frame's close end it at once; the tray menu's Exit (1438) too. With
// QZ_SAMPLE_NO_TIMER set it runs no timer: nothing but what comes from
// outside wakes its message loop.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/module.h"
#include "platform/resourceset.h"
#include "platform/sync.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/icon.h"
#include "platform/ui/menu.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/trayicon.h"
#include "platform/ui/window.h"

QZ_DECLARE_RESOURCE_SET(uisample)

using namespace platform;

namespace {

constexpr UINT kTrayMessage = WM_USER + 1;
HMENU g_trayMenu = nullptr;
HMODULE g_module = nullptr;
int g_ticks = 0;

void Say(const char* format, long value) {
  std::printf(format, value);
  std::printf("\n");
  std::fflush(stdout);
}

void End(HWND dialog) {
  NOTIFYICONDATAA nid{};
  nid.cbSize = sizeof nid;
  nid.hWnd = dialog;
  nid.uID = 100;
  Shell_NotifyIconA(NIM_DELETE, &nid);
  DestroyWindow(dialog);
  PostQuitMessage(0);
}

intptr_t SampleProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      SetDlgItemTextA(hwnd, 105, "Ready");
      SetDlgItemTextA(hwnd, 106, "The status of the printer is shown here, with every word wrapped.");
      CheckDlgButton(hwnd, 103, BST_CHECKED);
      TCITEMA item{};
      item.mask = TCIF_TEXT;
      item.pszText = const_cast<char*>("Status");
      SendDlgItemMessageA(hwnd, 107, TCM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
      item.pszText = const_cast<char*>("Details");
      SendDlgItemMessageA(hwnd, 107, TCM_INSERTITEMA, 1, reinterpret_cast<LPARAM>(&item));
      SetClassLongPtrA(hwnd, GCL_HICON,
                       reinterpret_cast<intptr_t>(LoadIconA(reinterpret_cast<HINSTANCE>(lParam), 1233)));
      NOTIFYICONDATAA nid{};
      nid.cbSize = sizeof nid;
      nid.hWnd = hwnd;
      nid.uID = 100;
      nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
      nid.uCallbackMessage = kTrayMessage;
      nid.hIcon = LoadIconA(reinterpret_cast<HINSTANCE>(lParam), 1233);
      std::snprintf(nid.szTip, sizeof nid.szTip, "Sample printer list");
      Shell_NotifyIconA(NIM_ADD, &nid);
      if (std::getenv("QZ_SAMPLE_NO_TIMER") == nullptr) SetTimer(hwnd, 1, 100, nullptr);
      return 1;
    }
    case WM_QUERYOPEN:
      std::printf("queryopen\n");
      std::fflush(stdout);
      return 0;
    case WM_TIMER:
      if (++g_ticks % 10 == 0) Say("timer %ld", g_ticks);
      return 1;
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      Say("command %ld", id);
      if (id == IDOK) {
        const int answer = MessageBoxA(hwnd, "Close the sample?", "Sample", MB_OKCANCEL | MB_ICONQUESTION);
        Say("box %ld", answer);
        if (answer == IDOK) End(hwnd);
      } else if (id == IDCANCEL || id == 1438) {
        End(hwnd);
      } else if (id == 1211 || id == 1212) {
        HMENU menu = GetMenu(hwnd);
        const bool on = (GetMenuState(menu, id, MF_BYCOMMAND) & MF_CHECKED) != 0;
        CheckMenuItem(menu, id, MF_BYCOMMAND | (on ? MF_UNCHECKED : MF_CHECKED));
        if (id == 1212) {
          // The tray shows the warning icon while "Always on top" is checked.
          NOTIFYICONDATAA nid{};
          nid.cbSize = sizeof nid;
          nid.hWnd = hwnd;
          nid.uID = 100;
          nid.uFlags = NIF_ICON;
          nid.hIcon = on ? LoadIconA(g_module, 1233) : LoadIconA(nullptr, IDI_WARNING);
          Shell_NotifyIconA(NIM_MODIFY, &nid);
        }
      } else if (id == 1437) {
        ShowWindow(hwnd, SW_SHOWNORMAL);
      }
      return 1;
    }
    case kTrayMessage:
      Say("tray %ld", static_cast<long>(lParam));
      if (lParam == WM_RBUTTONDOWN) {
        POINT p;
        GetCursorPos(&p);
        SetForegroundWindow(hwnd);
        TrackPopupMenu(g_trayMenu, TPM_BOTTOMALIGN | TPM_RIGHTBUTTON, p.x, p.y, 0, hwnd, nullptr);
      } else if (lParam == WM_LBUTTONDBLCLK) {
        ShowWindow(hwnd, SW_SHOWNORMAL);
      }
      return 1;
    default: return 0;
  }
}

}  // namespace

int main() {
  HMODULE module = hooks::MakeTestModule("SAMPLE.EXE", qzdata::uisample_table, qzdata::uisample_count);
  g_module = module;
  g_trayMenu = CreatePopupMenu();
  AppendMenuA(g_trayMenu, MF_STRING, 1437, "&Show the list");
  AppendMenuA(g_trayMenu, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(g_trayMenu, MF_STRING, 1438, "E&xit");
  HWND dialog = CreateDialogParamA(module, 100, nullptr, SampleProc, reinterpret_cast<LPARAM>(module));
  if (dialog == nullptr) return 1;
  ShowWindow(dialog, SW_SHOWNORMAL);
  std::printf("ready %s\n", FormatHwnd(dialog).c_str());
  std::fflush(stdout);
  MSG m;
  int code;
  while ((code = GetMessageA(&m, nullptr, 0, 0)) > 0) {
    if (IsWindow(dialog) && IsDialogMessageA(dialog, &m)) continue;
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
  DestroyMenu(g_trayMenu);
  Say("bye %ld", static_cast<long>(m.wParam));
  return 0;
}
