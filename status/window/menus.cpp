// The status window's menu: the options' check marks, the ink items per
// model, the printer submenu (one item per port), the about box, and where
// the window and its dialogs are placed.
#include <cstring>

#include "common/text.h"
#include "platform/ui/dialog.h"
#include "platform/ui/menu.h"
#include "platform/ui/resource.h"
#include "platform/ui/window.h"
#include "status/window/display.h"

namespace inkwatch {

using namespace platform;

namespace {

// Looks up the current port's driver in the model table and returns its name string id. The result
// is 0 when no port is current or the driver is unknown, and 0 matches none of the ids tested in
// UpdateInkMenuItems.
uint32_t CurrentNameId() {
  const MonitoredPort* r = TheInkwatch().current;
  const ModelEntry* m = r != nullptr ? FindModelEntry(r->driver) : nullptr;
  return m != nullptr ? m->nameId : 0;
}

// Null before the status window exists, so Check and Enable then do nothing.
HMENU WindowMenu() { return TheInkwatch().statusWindow != nullptr ? GetMenu(TheInkwatch().statusWindow) : nullptr; }

// Only the value 1 checks the item; 0, -1 or any other value unchecks it.
void Check(unsigned item, int32_t option) {
  if (HMENU m = WindowMenu()) CheckMenuItem(m, item, MF_BYCOMMAND | (option == 1 ? MF_CHECKED : MF_UNCHECKED));
}

void Enable(unsigned item, bool enabled) {
  if (HMENU m = WindowMenu()) EnableMenuItem(m, item, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
}

}  // namespace

void ApplyMenuCheck(unsigned item) {
  const qzstatus::MonitorOptions& o = TheInkwatch().options;
  switch (item) {
    case menu::kPrinting: Check(item, o.printing); break;
    // This option also changes the window's z-order; SWP_NOMOVE and SWP_NOSIZE keep its position
    // and size.
    case menu::kAlwaysTop:
      Check(item, o.alwaysTop);
      if (TheInkwatch().statusWindow != nullptr) {
        SetWindowPos(TheInkwatch().statusWindow, o.alwaysTop == 1 ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE);
      }
      break;
    case menu::kInkChange: Check(item, o.inkChange); break;
    case menu::kPhotoInk: Check(item, o.photoInk); break;
    case menu::kStartUp: Check(item, o.startUp); break;
    default: break;
  }
}

// Applies all five option items, then redraws the menu bar once instead of after each item.
void ApplyMenuChecks() {
  for (unsigned item : {menu::kPrinting, menu::kAlwaysTop, menu::kInkChange, menu::kPhotoInk, menu::kStartUp}) {
    ApplyMenuCheck(item);
  }
  if (TheInkwatch().statusWindow != nullptr) DrawMenuBar(TheInkwatch().statusWindow);
}

// Called by SelectMonitoredPort after the current port changes, so the two items follow the model
// of the port shown.
void UpdateInkMenuItems() {
  const uint32_t id = CurrentNameId();
  const MonitoredPort* r = TheInkwatch().current;
  // InkChange: only the models whose ink page follows the flag, while the
  // flag is not 0 (a literal test: a new record's -1 counts as set here),
  // and always the large-tank model.
  bool inkChange = r != nullptr && r->inkPageFlag != 0 && (id == 30023 || id == 30030);
  if (id == 30025) inkChange = true;
  Enable(menu::kInkChange, inkChange);
  // PhotoInk: the photo printers of layout kind 0.
  Enable(menu::kPhotoInk, id == 30004 || id == 30005 || id == 30014 || id == 30015);
  if (TheInkwatch().statusWindow != nullptr) DrawMenuBar(TheInkwatch().statusWindow);
}

// Built once: the popup goes in at position 1 of the bar, and its title is loaded from the parts
// module and cut to 15 characters.
void CreatePrinterSubmenu() {
  StatusFrame& f = Frame();
  HMENU bar = WindowMenu();
  // Returning when the submenu already exists makes repeated calls harmless.
  if (bar == nullptr || f.printerMenu != nullptr) return;
  char title[16] = {0};
  LoadStringA(TheInkwatch().uiparts, parts::kPrinterMenuTitle, title, sizeof title);
  f.printerMenu = CreatePopupMenu();
  InsertMenuA(bar, 1, MF_BYPOSITION | MF_POPUP, reinterpret_cast<uintptr_t>(f.printerMenu), title);
}

unsigned NextPrinterMenuId() {
  StatusFrame& f = Frame();
  // Ids stay inside what the command test accepts (0x7000 to 0x700F): the
  // running number while it lasts, then the lowest number no item holds.
  if (f.menuNumber < 16) return menu::kPrinterBase | static_cast<unsigned>(f.menuNumber++);
  for (unsigned n = 0; n < 16; ++n) {
    bool used = false;
    for (const MonitoredPort& r : TheInkwatch().ports) {
      used = used || r.menuId == static_cast<int32_t>(menu::kPrinterBase | n);
    }
    // For example, after sixteen ids have been handed out, if the port that held base|3 was
    // removed and its menuId reset to 0, the scan returns base|3.
    if (!used) return menu::kPrinterBase | n;
  }
  // 0 means all sixteen ids are held; UpdatePrinterMenu then leaves the port out of the menu.
  return 0;
}

// add 1 lists the port and add 0 removes it; any other value only redraws the bar. menuId 0 marks
// an unlisted port, so adding twice or removing twice changes nothing.
void UpdatePrinterMenu(int add, MonitoredPort* r) {
  State& s = TheInkwatch();
  if (r == nullptr) return;
  if (add == 1) {
    if (r->menuId != 0) return;
    CreatePrinterSubmenu();
    const unsigned id = NextPrinterMenuId();
    if (Frame().printerMenu == nullptr || id == 0) return;  // sixteen items: the port stays watched, unlisted
    AppendMenuA(Frame().printerMenu, MF_STRING, id, r->port);
    r->menuId = static_cast<int32_t>(id);
    // The new port is selected through the menu path only while a current port exists and is
    // watched.
    if (!s.ports.empty() && s.current != nullptr && s.current->watched != 0) SelectPortFromMenu(r->port);
    // The new item is checked only when the port being listed is already the current one.
    if (s.current == r) CheckMenuItem(Frame().printerMenu, id, MF_BYCOMMAND | MF_CHECKED);
  } else if (add == 0) {
    if (r->menuId == 0) return;
    if (Frame().printerMenu != nullptr) DeleteMenu(Frame().printerMenu, static_cast<UINT>(r->menuId), MF_BYCOMMAND);
    // Resetting menuId lets the port be listed again later and frees its id for
    // NextPrinterMenuId's scan.
    r->menuId = 0;
  }
  if (s.statusWindow != nullptr) DrawMenuBar(s.statusWindow);
}

// Uses the saved origin when it is set and starts on the screen; otherwise it centres the window.
// For example, a 400 by 300 window on a 1024 by 768 screen goes to 312, 234.
void PlaceStatusWindow() {
  State& s = TheInkwatch();
  HWND w = s.statusWindow;
  if (w == nullptr) return;
  RECT rect{};
  GetWindowRect(w, &rect);
  const int screenW = GetSystemMetrics(SM_CXSCREEN);
  const int screenH = GetSystemMetrics(SM_CYSCREEN);
  int x = 0, y = 0;
  // Only orgX is checked against -1, and neither coordinate is checked against the lower screen
  // edge.
  if (s.options.orgX != -1 && s.options.orgX < screenW && s.options.orgY < screenH) {
    x = s.options.orgX;
    y = s.options.orgY;
  } else {
    x = (screenW - (rect.right - rect.left)) / 2;
    y = (screenH - (rect.bottom - rect.top)) / 2;
  }
  SetWindowPos(w, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

// Centres the dialog across the status window's client area and places it two fifths of the way
// down the spare height, then keeps it on the screen. For example, with a client area 500 high and
// a dialog 200 high, the top lands 300*2/5 = 120 below the client top.
void CenterDialog(HWND dialog) {
  HWND w = TheInkwatch().statusWindow;
  if (w == nullptr || dialog == nullptr) return;
  RECT client{}, box{};
  GetClientRect(w, &client);
  GetWindowRect(dialog, &box);
  const int dw = box.right - box.left;
  const int dh = box.bottom - box.top;
  POINT at{client.left + (client.right - client.left - dw) / 2, client.top + (client.bottom - client.top - dh) * 2 / 5};
  ClientToScreen(w, &at);
  const int maxX = GetSystemMetrics(SM_CXFULLSCREEN) - dw;
  // The caption height is added because SM_CYFULLSCREEN does not include the caption bar.
  const int maxY = GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFULLSCREEN) - dh;
  if (at.x < 0) at.x = 0;
  if (at.x > maxX) at.x = maxX;
  if (at.y < 0) at.y = 0;
  if (at.y > maxY) at.y = maxY;
  SetWindowPos(dialog, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

intptr_t StatusAboutDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  State& s = TheInkwatch();
  switch (message) {
    case WM_INITDIALOG: {
      CenterDialog(dialog);
      char text[128] = {0};
      // An osKind outside 0 to 2 falls back to text 0, which keeps the index inside kAboutOs.
      const int kind = s.osKind >= 0 && s.osKind <= 2 ? s.osKind : 0;
      LoadStringA(s.uiparts, parts::kAboutOs[kind], text, sizeof text);
      SetDlgItemTextA(dialog, ctl::kAboutText, text);
      // The box is modeless but acts modal: the owner is disabled here and enabled again on OK or
      // Cancel.
      if (s.statusWindow != nullptr) EnableWindow(s.statusWindow, false);
      return 1;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        if (s.statusWindow != nullptr) {
          EnableWindow(s.statusWindow, true);
          SetFocus(s.statusWindow);
        }
        DestroyWindow(dialog);
        // Cleared so that OpenAboutBox can create the box again.
        s.aboutBox = nullptr;
        return 1;
      }
      return 0;
    default: return 0;
  }
}

void OpenAboutBox() {
  State& s = TheInkwatch();
  // At most one about box exists at a time.
  if (s.aboutBox != nullptr) return;
  s.aboutBox = CreateDialogParamA(s.uiparts, parts::kAboutDialog, s.statusWindow, StatusAboutDlgProc, 0);
  if (s.aboutBox != nullptr) ShowWindow(s.aboutBox, SW_SHOW);
}

}  // namespace inkwatch
