// The display window: its class and creation (the menu bar, the toolbar,
// the status bar and the tab control), its layout, and its procedure with
// the refresh timer, the hiding on close and the messages of the list and
// the tree; the uiparts strings it shows.
#include <string>

#include "platform/ui/icon.h"
#include "platform/ui/menu.h"
#include "platform/ui/resource.h"
#include "status/roster/displaywindow.h"
#include "status/roster/prnroster.h"
#include "status/shared/settings.h"

namespace roster {

using namespace platform;

namespace {

constexpr UINT kMenuSysMenu = 0x2000;  // MF_SYSMENU: an item of the system menu

int ToolbarHeight() {
  State& s = TheRoster();
  if (s.toolbar == nullptr) return 0;
  RECT r{};
  GetWindowRect(s.toolbar, &r);
  return r.bottom - r.top;
}

}  // namespace

HMENU Menu() { return TheRoster().display != nullptr ? GetMenu(TheRoster().display) : nullptr; }

// Sizes the toolbar and the status bar to the client area, then gives the tab control the space
// between them. For example, a 400 by 300 client with a 28-pixel toolbar and a 20-pixel status bar
// gives statusHeight 21 and top 29, so the tab is 250 high.
void Layout() {
  State& s = TheRoster();
  // Returns early while the window or the tab control does not exist yet, so a WM_SIZE that
  // arrives before CreateTabControl has run does nothing.
  if (s.display == nullptr || s.tab == nullptr) return;
  RECT client{};
  GetClientRect(s.display, &client);
  if (s.toolbar != nullptr) SendMessageA(s.toolbar, WM_SIZE, 0, MAKELPARAM(client.right, client.bottom));
  int statusHeight = 0;
  if (s.statusBarShown && s.statusBar != nullptr) {
    SendMessageA(s.statusBar, WM_SIZE, 0, MAKELPARAM(client.right, client.bottom));
    RECT r{};
    GetWindowRect(s.statusBar, &r);
    // The extra pixel leaves a one-pixel gap above the status bar. A hidden status bar takes no
    // height at all.
    statusHeight = r.bottom - r.top + 1;
  }
  // With no toolbar (all groups off) the tab starts one pixel below the top.
  const int top = s.toolbar != nullptr ? ToolbarHeight() + 1 : 1;
  MoveWindow(s.tab, 0, top, client.right, client.bottom - top - statusHeight, true);
}

// Answers an empty string when the uiparts module is not loaded or has no string with this id, so
// callers never get a null text.
std::string UiString(int id) {
  if (TheRoster().uiparts == nullptr) return std::string();
  return platform::ui::LoadResourceString(TheRoster().uiparts, static_cast<uint32_t>(id)).value_or(std::string());
}

bool RegisterDisplayClass(HINSTANCE instance) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = RosterWndProc;
  wc.cbWndExtra = 30;
  wc.hInstance = instance;
  wc.hIcon = LoadIconA(instance, res::kProgramIcon);
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  // System colour brushes are given as the colour index plus one.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_MENU + 1));
  wc.lpszClassName = kDisplayClass;
  return RegisterClassA(&wc) != 0;
}

HWND CreateDisplayWindow(HINSTANCE instance) {
  State& s = TheRoster();
  // The saved layout is loaded first because it supplies the window's position and size.
  LoadListLayout(&s.layout);
  const std::string title = UiString(res::kCaption);
  return CreateWindowExA(0, kDisplayClass, title.c_str(), WS_POPUP | WS_OVERLAPPEDWINDOW, s.layout.left, s.layout.top,
                         s.layout.width, s.layout.height, nullptr, nullptr, instance, nullptr);
}

LRESULT RosterWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  State& s = TheRoster();
  switch (message) {
    case WM_CREATE: {
      // The handle is stored first because Menu(), Layout() and the views built from
      // CreateTabControl all read s.display.
      s.display = window;
      HMENU menu = LoadMenuA(s.uiparts, res::kMenuBar);
      // Returning -1 from WM_CREATE aborts the creation, and CreateWindowExA then answers null.
      if (menu == nullptr) return -1;
      SetMenu(window, menu);
      int32_t startup = 0;
      qzstatus::LoadStartupOption(&startup);
      // The start-up item is checked only when the stored option is exactly 1.
      CheckMenuItem(menu, id::kStartup, MF_BYCOMMAND | (startup == 1 ? MF_CHECKED : MF_UNCHECKED));
      s.statusBarShown = true;
      // Style 1 is the details view, matching the checked details item and the details toolbar
      // button that starts pressed.
      s.viewStyle = 1;
      InitCommonControls();
      s.toolbar = CreateToolbar(window);
      s.statusBar = CreateStatusWindowA(WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP, "", window, id::kStatusBar);
      if (s.toolbar == nullptr || s.statusBar == nullptr) return -1;
      // Simple mode is needed for the SB_SIMPLEID texts that MenuHelpText and MenuHelpSystem
      // write.
      SendMessageA(s.statusBar, SB_SIMPLE, 1, 0);
      MenuHelpText(0);
      // Open starts disabled and is enabled once a printer or a tree item is selected.
      SendMessageA(s.toolbar, TB_ENABLEBUTTON, id::kButtonOpen, 0);
      for (int item : {id::kGroup1, id::kGroup2, id::kGroup4, id::kStatusBarItem, id::kViewDetails}) {
        CheckMenuItem(menu, static_cast<UINT>(item), MF_BYCOMMAND | MF_CHECKED);
      }
      s.checkMarked = LoadBitmapA(s.instance, res::kCheckMarked);
      s.checkClear = LoadBitmapA(s.instance, res::kCheckClear);
      // The view items show these bitmaps as their check marks instead of the default ones.
      for (int item : kViewItems) {
        SetMenuItemBitmaps(menu, static_cast<UINT>(item), MF_BYCOMMAND, s.checkClear, s.checkMarked);
      }
      // CreateTabControl also builds the first view through ShowTab, so the menu and toolbar must
      // exist before this call.
      if (!CreateTabControl(window)) return -1;
      Layout();
      return 0;
    }
    case WM_SIZE: Layout(); return 0;
    case WM_COMMAND: OnCommand(window, LOWORD(wParam)); return 0;
    case WM_NOTIFY: return OnNotify(window, reinterpret_cast<const NMHDR*>(lParam), wParam, lParam);
    case WM_MENUSELECT:
      if ((HIWORD(wParam) & kMenuSysMenu) != 0) {
        MenuHelpSystem(LOWORD(wParam));
      } else {
        MenuHelpText(LOWORD(wParam));
      }
      return 0;
    case WM_SYSCOMMAND:
      // The column widths are stored before minimizing while the list tab shows, because the
      // layout keeps the last widths taken. The low four bits of wParam are masked off as
      // WM_SYSCOMMAND requires.
      if ((wParam & 0xFFF0) == SC_MINIMIZE && CurrentTab() == 0) TakeColumnWidths(&s.layout);
      return DefWindowProcA(window, message, wParam, lParam);
    case WM_TIMER:
      if (wParam != kRefreshTimer) return 0;
      // The timer is one-shot: it is killed at once and set again by ShowTab. No check starts
      // while a list or tree thread is still running.
      KillTimer(window, kRefreshTimer);
      if (s.listThread != nullptr || s.treeThread != nullptr) return 0;
      EnsureCourier();
      if (ListTabShown()) {
        CheckPrinterList();
      } else {
        CheckDeviceTree();
      }
      return 0;
    case WM_CLOSE:
      // The rectangle is not taken while minimized, since it would not be the normal position.
      // Close only hides the window; it stays alive.
      if (!IsIconic(window)) {
        TakeWindowRect(&s.layout);
        if (CurrentTab() == 0) TakeColumnWidths(&s.layout);
      }
      SaveListLayout(&s.layout);
      ShowWindow(window, SW_HIDE);
      return 0;
    case WM_WINDOWPOSCHANGED:
      if (IsWindowVisible(window) && !IsIconic(window)) TakeWindowRect(&s.layout);
      return DefWindowProcA(window, message, wParam, lParam);
    case WM_SYSCOLORCHANGE:
      if (HWND view = CurrentView()) SendMessageA(view, message, wParam, lParam);
      return 0;
    case WM_SETFOCUS:
      if (s.tab != nullptr) SetFocus(s.tab);
      return 0;
    case WM_DESTROY:
      KillTimer(window, kRefreshTimer);
      DestroyView();
      // The GDI objects are deleted and their handles cleared, so a later destroy cannot delete
      // them twice.
      if (s.checkMarked != nullptr) DeleteObject(s.checkMarked);
      if (s.checkClear != nullptr) DeleteObject(s.checkClear);
      if (s.tabFont != nullptr) DeleteObject(s.tabFont);
      s.checkMarked = s.checkClear = nullptr;
      s.tabFont = nullptr;
      return 0;
    // Forwarded requests are handled by the tray window's procedure, as if sent to the tray
    // handle.
    case kForwardRequest: return RosterTrayWndProc(s.tray, message, wParam, lParam);
    case kComSlotPending: OnComSlotPending(wParam, lParam); return 0;
    case kRefreshDone: OnRefreshDone(wParam); return 0;
    case kTreeOp: return OnTreeMessage(wParam, lParam);
    case kPassRowDone:
    case kPassNoAnswer:
    case kPassEnd:
    case kPassTooLong: OnPassMessage(message, wParam); return 0;
    default: return DefWindowProcA(window, message, wParam, lParam);
  }
}

}  // namespace roster
