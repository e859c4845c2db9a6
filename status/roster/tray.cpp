// prnroster's process: its start with every way out, the single-instance
// rules, the hidden tray window with its icon and menu, and the end.
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "common/text.h"
#include "platform/atom.h"
#include "platform/clock.h"
#include "platform/handle.h"
#include "platform/log.h"
#include "platform/namedobj.h"
#include "platform/process.h"
#include "platform/sync.h"
#include "platform/ui/dialog.h"
#include "platform/ui/icon.h"
#include "platform/ui/menu.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/resource.h"
#include "platform/ui/trayicon.h"
#include "status/roster/prnroster.h"
#include "status/shared/codes.h"
#include "status/shared/locate.h"
#include "status/shared/procstate.h"
#include "status/shared/settings.h"
#include "status/shared/slotnames.h"
#include "status/shared/slots.h"

namespace roster {

using namespace platform;

// WinMain runs the start as numbered steps: it registers the installer's quit message, reads the
// command line and version facts, applies the single-instance rules, loads the resource library,
// opens the reply slot, checks statcore, starts portcourier, creates the windows and starts the
// slot poll, then runs the message loop and tears everything down. Every function here reaches one
// process-wide State through TheRoster. RosterTrayWndProc runs on the hidden tray window. It
// creates the display window during WM_CREATE and turns tray clicks into showing that window or
// opening the menu. Exit saves the layout and destroys the tray window, whose WM_DESTROY stops the
// threads, removes the icon and posts the quit that ends the loop. A start that fails after the
// library loads ends through EndStart.
State& TheRoster() { return qzstatus::ProcessState<State>::Get(); }
void ResetState() { qzstatus::ProcessState<State>::Reset(); }

namespace {

// The version facts; false when GetVersionEx fails.
bool ReadVersionFacts() {
  State& s = TheRoster();
  OSVERSIONINFOA v{};
  v.dwOSVersionInfoSize = sizeof v;
  if (!GetVersionExA(&v)) return false;
  const std::string_view pack = common::BufferText(v.szCSDVersion, sizeof v.szCSDVersion);
  // The result is true only for 4.0 whose service-pack text is neither " B" nor " C"; for example,
  // 4.0 with " C" gives false.
  s.win95Early = v.dwMajorVersion == 4 && v.dwMinorVersion == 0 && !common::EqualNoCaseAscii(pack, " B") &&
                 !common::EqualNoCaseAscii(pack, " C");
  // 4.10 and 5.0 give true; 4.0 gives false.
  s.win98 = v.dwMajorVersion > 4 || (v.dwMajorVersion == 4 && v.dwMinorVersion > 9);
  s.systemKind = 0;
  // 4.10 to 4.89 is kind 1 and 4.90 or later within major 4 is kind 2; every other version, 5.x
  // included, stays 0.
  if (v.dwMajorVersion == 4 && v.dwMinorVersion >= 10 && v.dwMinorVersion <= 89) s.systemKind = 1;
  if (v.dwMajorVersion == 4 && v.dwMinorVersion >= 90) s.systemKind = 2;
  QZ_LOG("prnroster", "version %u.%u \"%s\": early 95 %d, 98 or later %d, kind %d", v.dwMajorVersion, v.dwMinorVersion,
         std::string(pack).c_str(), s.win95Early ? 1 : 0, s.win98 ? 1 : 0, s.systemKind);
  return true;
}

// A box under the program's mutex (an error box of prnroster).
void GuardedBox(HWND owner, const std::string& caption, const std::string& text) {
  // While this box is open, the named mutex exists, so a new start finds it at step 5 and ends
  // without a second box.
  HANDLE mutex = CreateMutexA(nullptr, true, qzstatus::kRosterMutex);
  MessageBoxA(owner, text.c_str(), caption.c_str(), MB_OK | MB_ICONWARNING);
  if (mutex != nullptr) {
    ReleaseMutex(mutex);
    CloseHandle(mutex);
  }
}

// This reads from the program's own module rather than the resource library, so it works before
// step 7 and after that library fails to load. A missing id gives an empty string.
std::string OwnString(int id) {
  return platform::ui::LoadResourceString(TheRoster().instance, static_cast<uint32_t>(id)).value_or(std::string());
}

// 1 when STATCORE.DLL is not found outside the system directory.
bool CheckStatcorePresent() {
  if (!qzstatus::IsMisplaced(kStatcoreFile)) return true;
  ShowGuardedStatcoreBox();
  return false;
}

void AddTrayIcon(HWND window) {
  State& s = TheRoster();
  NOTIFYICONDATAA n{};
  n.cbSize = sizeof n;
  n.hWnd = window;
  n.uID = kTrayIconId;
  // With NIF_MESSAGE, the shell sends kTrayNotify with the mouse message in lParam, and
  // RosterTrayWndProc reads it there.
  n.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  n.uCallbackMessage = kTrayNotify;
  // The icon starts as the class icon; SetTrayState later replaces it with a state icon.
  n.hIcon = s.classIcon;
  common::CopyBounded(n.szTip, sizeof n.szTip, UiString(res::kCaption));
  Shell_NotifyIconA(NIM_ADD, &n);
}

void RemoveTrayIcon(HWND window) {
  NOTIFYICONDATAA n{};
  n.cbSize = sizeof n;
  n.hWnd = window;
  n.uID = kTrayIconId;
  Shell_NotifyIconA(NIM_DELETE, &n);
}

// Stops a refresh thread within `ms`, serving sent messages meanwhile.
void StopThread(HANDLE thread, uint32_t ms) {
  if (thread == nullptr) return;
  // Both refresh threads share this one stop flag, so stopping either thread tells both to stop.
  // The handle is neither closed nor cleared here.
  TheRoster().stop.store(1);
  WaitServing(thread, ms);
}

void EndProgram(HWND window) {
  State& s = TheRoster();
  if (s.display != nullptr) {
    // The window rectangle is saved only when the window is not minimized, and column widths only
    // while the list tab shows.
    if (!IsIconic(s.display)) TakeWindowRect(&s.layout);
    if (ListTabShown()) TakeColumnWidths(&s.layout);
  }
  SaveListLayout(&s.layout);
  // This destroy triggers WM_DESTROY, which posts the quit that ends MessageLoop.
  DestroyWindow(window);
}

bool RegisterTrayClass(HINSTANCE instance) {
  State& s = TheRoster();
  s.classIcon = LoadIconA(instance, res::kProgramIcon);
  // The menu comes from the resource library, so this needs step 7 done; submenu 0 is the popup a
  // right click opens.
  HMENU menu = LoadMenuA(s.uiparts, res::kTrayMenu);
  if (s.classIcon == nullptr || menu == nullptr) return false;
  s.trayMenu = GetSubMenu(menu, 0);
  WNDCLASSA wc{};
  wc.lpfnWndProc = RosterTrayWndProc;
  wc.cbWndExtra = 30;
  wc.hInstance = instance;
  wc.hIcon = s.classIcon;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_WINDOW + 1));
  wc.lpszClassName = kTrayClass;
  return RegisterClassA(&wc) != 0;
}

bool CreateTrayWindow(HINSTANCE instance) {
  State& s = TheRoster();
  // The window has zero size and no style, and it is never shown. WM_CREATE runs inside this call,
  // and a -1 from it makes this call return null.
  s.tray = CreateWindowExA(0, kTrayClass, kTrayTitle, 0, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
  if (s.tray == nullptr) return false;
  FreeRows();
  RebuildPrinterList();
  // The display stays hidden when the command line was "ICON".
  if (!s.startHidden) ShowWindow(s.display, SW_SHOW);
  return true;
}

int MessageLoop() {
  State& s = TheRoster();
  MSG msg;
  for (;;) {
    const int got = GetMessageA(&msg, nullptr, 0, 0);
    // A result of 0 means WM_QUIT, whose wParam carries PostQuitMessage's code (0 here); -1 marks
    // an error and is skipped.
    if (got == 0) return static_cast<int>(msg.wParam);
    if (got < 0) continue;
    // Passing messages to IsDialogMessageA gives the modeless about dialog its keyboard
    // navigation.
    if (s.about != nullptr && IsDialogMessageA(s.about, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

// Frees what a start had made when it ends early.
int EndStart() {
  State& s = TheRoster();
  // The slot is closed only when it was opened. The function returns 0 so callers can return its
  // result from WinMain directly.
  if (s.link.reply.slot != INVALID_HANDLE_VALUE) CloseHandle(s.link.reply.slot);
  s.link.reply.slot = INVALID_HANDLE_VALUE;
  if (s.uiparts != nullptr) FreeLibrary(s.uiparts);
  s.uiparts = nullptr;
  return 0;
}

}  // namespace

void ShowGuardedStatcoreBox() {
  State& s = TheRoster();
  GuardedBox(s.display, UiString(res::kCaption), UiString(res::kStatcoreMissing));
}

bool WaitServing(HANDLE thread, uint32_t ms) {
  // The wait polls in 10 ms steps and peeks between them, so messages sent to this thread are
  // handled. A refresh thread blocked in SendMessageA can then finish. The result is true once the
  // thread ends and false after `ms`; the handle stays open.
  const uint32_t start = GetTickCount();
  for (;;) {
    if (WaitForSingleObject(thread, 10) == WAIT_OBJECT_0) return true;
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);  // serves sent messages
    if (GetTickCount() - start >= ms) return false;
  }
}

void SetTrayState(int image) {
  State& s = TheRoster();
  NOTIFYICONDATAA n{};
  n.cbSize = sizeof n;
  n.hWnd = s.tray;
  n.uID = kTrayIconId;
  n.uFlags = NIF_ICON;
  // Images 0 to 1 map to normal, 2 to 3 to warning, and 4 or more to error; for example, 3 shows
  // the warning icon.
  n.hIcon = image <= 1 ? s.trayIcons[0] : image <= 3 ? s.trayIcons[1] : s.trayIcons[2];
  Shell_NotifyIconA(NIM_MODIFY, &n);
}

void ShowDisplayWindow() {
  State& s = TheRoster();
  ShowWindow(s.display, SW_SHOW);
  // SW_SHOW alone does not restore a minimized window.
  if (IsIconic(s.display)) ShowWindow(s.display, SW_RESTORE);
  SetForegroundWindow(s.display);
}

LRESULT RosterTrayWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  State& s = TheRoster();
  // The registered message number is not a constant, so it is tested before the switch. The Exit
  // command is posted, so EndProgram runs later from the loop.
  if (message == s.quitMessage && s.quitMessage != 0) {
    QZ_LOG("prnroster", "quit request");
    StopThread(s.listThread, 500);
    StopThread(s.treeThread, 500);
    PostMessageA(window, WM_COMMAND, id::kTrayExit, 0);
    return 0;
  }
  switch (message) {
    case WM_CREATE:
      // The handle is stored before CreateWindowExA returns, so State already holds it while the
      // display window is created.
      s.tray = window;
      AddTrayIcon(window);
      if (!RegisterDisplayClass(s.instance)) return -1;
      s.display = CreateDisplayWindow(s.instance);
      // Returning -1 cancels creation; CreateTrayWindow then fails and WinMain reports the
      // failure.
      return s.display != nullptr ? 0 : -1;
    case kTrayNotify:
      if (lParam == WM_LBUTTONDBLCLK) {
        ShowDisplayWindow();
      } else if (lParam == WM_RBUTTONDOWN) {
        POINT p{};
        GetCursorPos(&p);
        // The tray window must be in the foreground so the menu closes when the user clicks
        // elsewhere.
        SetForegroundWindow(window);
        TrackPopupMenu(s.trayMenu, TPM_BOTTOMALIGN | TPM_RIGHTBUTTON, p.x, p.y, 0, window, nullptr);
      }
      return 0;
    case WM_COMMAND:
      if (LOWORD(wParam) == id::kTrayShow) {
        ShowDisplayWindow();
        return 0;
      }
      if (LOWORD(wParam) == id::kTrayExit) {
        EndProgram(window);
        return 0;
      }
      return DefWindowProcA(window, message, wParam, lParam);
    case kForwardRequest:
      // The second start's atom is not read; the receiver deletes it.
      if (wParam != 0) GlobalDeleteAtom(static_cast<ATOM>(wParam));
      // While the about dialog is open, a forwarded request changes nothing.
      if (s.about != nullptr) return 0;
      if (!s.win98) SetForegroundWindow(s.display);
      ShowWindow(s.display, SW_SHOWNORMAL);
      return 0;
    case WM_DESTROY:
      QZ_LOG("prnroster", "tray window destroyed");
      // This wait is longer than the 500 ms used for a quit request.
      StopThread(s.listThread, 8000);
      StopThread(s.treeThread, 8000);
      RemoveTrayIcon(window);
      if (s.display != nullptr) DestroyWindow(s.display);
      // The class icon is also the icon the tray window class registered.
      if (s.classIcon != nullptr) DestroyIcon(s.classIcon);
      s.classIcon = nullptr;
      PostQuitMessage(0);
      return 0;
    default: return DefWindowProcA(window, message, wParam, lParam);
  }
}

int WinMain(HINSTANCE instance, HINSTANCE, char* commandLine, int) {
  State& s = TheRoster();
  s.instance = instance;
  // 1. The installer's quit request.
  s.quitMessage = RegisterWindowMessageA(kQuitRequestName);
  if (s.quitMessage == 0) {
    qzstatus::SayNotMadeOnFullDisk(qzstatus::kRosterProfile, "the installer's quit message");
    return 0;
  }
  // 2. The large-tank model's name; the first request starts portcourier.
  common::CopyBounded(s.largeTankName, sizeof s.largeTankName, OwnString(res::kLargeTankName));
  s.link.firstRequest = 1;
  // 3. "ICON" starts hidden.
  std::string_view line = commandLine != nullptr ? commandLine : "";
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  s.startHidden = line == "ICON";
  // 4. The version facts.
  if (!ReadVersionFacts()) return 0;
  // 5. Another start shows an error box.
  if (HANDLE other = OpenMutexA(SYNCHRONIZE, false, qzstatus::kRosterMutex)) {
    CloseHandle(other);
    QZ_LOG("prnroster", "another start shows its box: ending");
    return 0;
  }
  // 6. A running prnroster shows its window.
  if (HWND running = FindWindowA(kTrayClass, kTrayTitle)) {
    if (!s.startHidden) {
      char text[256] = {0};
      common::CopyBounded(text, sizeof text, commandLine != nullptr ? commandLine : "");
      const ATOM atom = GlobalAddAtomA(text[0] != 0 ? text : " ");
      if (!PostMessageA(running, kForwardRequest, atom, 0) && atom != 0) GlobalDeleteAtom(atom);
    }
    QZ_LOG("prnroster", "another prnroster runs: ending");
    return 0;
  }
  // 7. The resource library.
  s.uiparts = qzstatus::LoadResourceLibrary();
  if (s.uiparts == nullptr) {
    // Both strings come from the program's own resources, since the library did not load.
    GuardedBox(nullptr, OwnString(res::kCaption), OwnString(res::kPartsMissing));
    return 0;
  }
  s.link.resources = s.uiparts;
  // 8. The reply slot; statcore.
  if (qzstatus::OpenComSlot(&s.link) != 1) {
    qzstatus::SayNotMadeOnFullDisk(qzstatus::kRosterProfile, "its reply slot");
    return EndStart();
  }
  if (!CheckStatcorePresent()) return EndStart();
  // 9. portcourier.
  const int started = qzstatus::StartCourier(&s.link);
  // A result of -2 ends the start. Only a result of 1 waits for portcourier to be ready; other
  // results go on at once.
  if (started == -2) return EndStart();
  if (started == 1) qzstatus::WaitCourierReady(&s.link);
  // 10. The list is up.
  qzstatus::SendRosterCommand(&s.link, qzstatus::roster::kUp, nullptr, nullptr, {});
  // 11. The windows.
  if (!RegisterTrayClass(instance) || !CreateTrayWindow(instance)) {
    qzstatus::SayNotMadeOnFullDisk(qzstatus::kRosterProfile, "its window");
    return EndStart();
  }
  s.link.boxOwner = s.display;
  // 12. The slot-watching thread.
  s.link.reply.window = s.display;
  s.link.reply.message = kComSlotPending;
  if (!qzstatus::StartSlotPoll(&s.link.reply)) return EndStart();
  // 13. The tray's state icons.
  for (int i = 0; i < 3; ++i) {
    const int ids[3] = {res::kTrayNormal, res::kTrayWarning, res::kTrayError};
    s.trayIcons[i] = static_cast<HICON>(LoadImageA(instance, static_cast<uint16_t>(ids[i]), IMAGE_ICON, 16, 16, 0));
  }
  // 14. The loop; 15. the end.
  const int code = MessageLoop();
  QZ_LOG("prnroster", "message loop ended");
  qzstatus::SendRosterCommand(&s.link, qzstatus::roster::kDown, nullptr, nullptr, {});
  qzstatus::StopSlotPoll(&s.link.reply);
  // The refresh threads end before the rows they use are freed.
  s.stop.store(1);
  bool ended = true;
  for (HANDLE* t : {&s.listThread, &s.treeThread}) {
    if (*t == nullptr) continue;
    if (WaitServing(*t, 30000)) {
      CloseHandle(*t);
      *t = nullptr;
    } else {
      ended = false;
    }
  }
  CloseHandle(s.link.reply.slot);
  s.link.reply.slot = INVALID_HANDLE_VALUE;
  for (HICON& icon : s.trayIcons) {
    if (icon != nullptr) DestroyIcon(icon);
    icon = nullptr;
  }
  QZ_LOG("prnroster", "refresh threads %s", ended ? "ended" : "still running");
  if (ended) {
    FreeRows();
    FreeNodes();
  }
  // The library is freed last, because the tray menu and UI strings were loaded from it.
  FreeLibrary(s.uiparts);
  s.uiparts = nullptr;
  QZ_LOG("prnroster", "end with %d", code);
  return code;
}

}  // namespace roster
