// The status window's class and its creation, and what its creation and
// its destroy do: the menu, the options, the timers; the records, statcore
// and uiparts freed at the end.
#include "platform/ui/gdi.h"
#include "platform/ui/icon.h"
#include "platform/ui/menu.h"
#include "platform/ui/resource.h"
#include "platform/ui/window.h"
#include "status/shared/settings.h"
#include "status/window/display.h"
#include "status/window/frame.h"
#include "status/window/statuswindow.h"

namespace inkwatch {

using namespace platform;

namespace {

// Period of the rename timer; on each tick StatusWndProc checks the current record's remembered
// printer for a rename.
constexpr uint32_t kRenameMs = 2000;

}  // namespace

// statusWindow is set first so that the helpers called here can find the window. The menu comes
// from uiparts and is skipped when it cannot be loaded. Options are loaded before ApplyMenuChecks,
// so the checks show the stored values. The window starts hidden, three timers start, and the
// record list begins empty with no current record.
LRESULT OnCreate(HWND window) {
  State& s = TheInkwatch();
  s.statusWindow = window;
  if (HMENU m = LoadMenuA(s.uiparts, kPartsMenu)) SetMenu(window, m);
  qzstatus::LoadOptions(&s.options);
  ApplyMenuChecks();
  HideStatusWindow(window);
  CallSetPernickHandle(window);
  CallSetMenuItem();
  SetTimer(window, kTimerBlink, kBlinkMs, nullptr);
  SetTimer(window, kTimerRename, kRenameMs, nullptr);
  SetTimer(window, kTimerCourierCheck, kCourierCheckMs, nullptr);
  s.ports.clear();
  s.current = nullptr;
  return 0;
}

// The startup registration is updated from the final request mode and options. Picture libraries
// are freed unless they are null or the kPictureFailed marker. current and closeRecord are cleared
// with the list because they point into it. Destroying the main window last leads to MainWndProc's
// PostQuitMessage, which ends the message loop.
void OnDestroy(HWND window) {
  State& s = TheInkwatch();
  qzstatus::UpdateStartupRegistration(s.requestMode, &s.options, &s.startup);
  // The records go with the window, and their picture libraries with them.
  for (MonitoredPort& r : s.ports) {
    if (r.pictureLibrary != nullptr && r.pictureLibrary != kPictureFailed) FreeLibrary(r.pictureLibrary);
  }
  s.ports.clear();
  s.current = nullptr;
  s.closeRecord = nullptr;
  FreeStatcore();
  if (s.uiparts != nullptr) FreeLibrary(s.uiparts);
  s.uiparts = nullptr;
  KillTimer(window, kTimerBlink);
  KillTimer(window, kTimerClose);
  KillTimer(window, kTimerCourierCheck);
  s.statusWindow = nullptr;
  if (s.mainWindow != nullptr) DestroyWindow(s.mainWindow);
}

// cbWndExtra reserves 30 bytes per window. The icon comes from the program's own instance, not
// from uiparts.
bool RegisterInkwatchClass(HINSTANCE instance, const char* name, WNDPROC procedure, int background) {
  WNDCLASSA wc{};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = procedure;
  wc.cbWndExtra = 30;
  wc.hInstance = instance;
  wc.hIcon = LoadIconA(instance, kIconMain);
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  // Win32 takes a system color index as the class brush only when it is raised by one.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(background + 1));
  wc.lpszClassName = name;
  return RegisterClassA(&wc) != 0;
}

bool RegisterStatusClass(HINSTANCE instance) {
  return RegisterInkwatchClass(instance, kStatusClass, StatusWndProc, COLOR_MENU);
}

// The title is read from uiparts, so uiparts must be loaded first. CreateWindowExA runs OnCreate
// through WM_CREATE before it returns. The style gives a caption, a system menu and a minimize
// box, with no sizing border and no maximize box.
HWND CreateStatusWindow(HINSTANCE instance) {
  char title[256] = {0};
  LoadStringA(TheInkwatch().uiparts, kPartsTitle, title, sizeof title);
  return CreateWindowExA(0, kStatusClass, title, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, CW_USEDEFAULT, CW_USEDEFAULT,
                         CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
}

}  // namespace inkwatch
