// The status window's menu commands: the options toggled, help, the about
// box, a printer item selecting its port; and the StartUp item's state.
#include <string>

#include "platform/ui/controls.h"
#include "platform/ui/menu.h"
#include "platform/ui/msgbox.h"
#include "status/window/display.h"
#include "status/window/statuswindow.h"

namespace inkwatch {

using namespace platform;

namespace {

// Passed to WinHelpA with HELP_FINDER when the help item is chosen.
constexpr char kHelpFile[] = "STATCORE.HLP";

// The new value comes from the menu, not the stored option: an item shown checked sets its option
// to 0 and an unchecked one sets it to 1. Ids outside the five options return before anything
// changes. After the check mark is applied, the StartUp item saves the startup state; every other
// option goes to CallSetMenuItem.
void ToggleOption(HWND window, unsigned item) {
  State& s = TheInkwatch();
  int32_t* option = nullptr;
  switch (item) {
    case menu::kPrinting: option = &s.options.printing; break;
    case menu::kAlwaysTop: option = &s.options.alwaysTop; break;
    case menu::kInkChange: option = &s.options.inkChange; break;
    case menu::kPhotoInk: option = &s.options.photoInk; break;
    case menu::kStartUp: option = &s.options.startUp; break;
    default: return;
  }
  HMENU m = GetMenu(window);
  // A window without a menu counts as unchecked, so the option becomes 1.
  const bool checked = m != nullptr && (GetMenuState(m, item, MF_BYCOMMAND) & MF_CHECKED) != 0;
  *option = checked ? 0 : 1;
  ApplyMenuCheck(item);
  if (item == menu::kStartUp) {
    SaveStartupState();
  } else {
    CallSetMenuItem();
  }
}

// Finds the record whose menuId equals the command id; if two records share an id, the last one
// wins. An lParam of 0xFFFF marks a reselect. A reselect is handled even when the record is
// already current, and it leaves the tab as it is; an ordinary pick of the current record does
// nothing; an ordinary pick of another record first moves the tab control to its first tab.
void OnPrinterItem(unsigned id, LPARAM lParam) {
  State& s = TheInkwatch();
  MonitoredPort* r = nullptr;
  for (MonitoredPort& p : s.ports) {
    if (p.menuId == static_cast<int32_t>(id)) r = &p;
  }
  if (r == nullptr) return;
  const bool reselect = static_cast<uint32_t>(lParam) == 0xFFFF;
  if (IsCurrent(r) && !reselect) return;
  if (!reselect && Frame().tab != nullptr) SendMessageA(Frame().tab, TCM_SETCURSEL, 0, 0);
  FormatSelectionTexts(*r);
  // The port is copied and the record is found again after the selection, so nothing after it
  // relies on r or its port buffer staying valid across SelectMonitoredPort.
  const std::string port = r->port;
  SelectMonitoredPort(port.c_str());
  r = FindMonitoredPort(port.c_str());
  if (r == nullptr) return;
  CallCurDispPort(r->port, r->driver);
  ReloadLargeInkTank(r);
  CallSetMenuItem();
  CallStatusAnalysisSave(r->port);
}

}  // namespace

// The command id is the low word of wParam. Printer items are known by their bits: for example, an
// id whose bits under kPrinterMask equal kPrinterBase goes to OnPrinterItem. Ids that match
// nothing are dropped.
void OnCommand(HWND window, WPARAM wParam, LPARAM lParam) {
  const unsigned id = LOWORD(wParam);
  switch (id) {
    case menu::kPrinting:
    case menu::kAlwaysTop:
    case menu::kInkChange:
    case menu::kPhotoInk:
    case menu::kStartUp: ToggleOption(window, id); return;
    case menu::kHelp: WinHelpA(window, kHelpFile, HELP_FINDER, 0); return;
    case menu::kAbout: OpenAboutBox(); return;
    default:
      if ((id & menu::kPrinterMask) == menu::kPrinterBase) OnPrinterItem(id, lParam);
      return;
  }
}

// Does nothing before the status window exists or while it has no menu. DrawMenuBar is needed
// because changes to a menu bar show only after it is redrawn.
void EnableStartUpItem(bool enabled) {
  HWND w = TheInkwatch().statusWindow;
  if (w == nullptr) return;
  if (HMENU m = GetMenu(w)) {
    EnableMenuItem(m, menu::kStartUp, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
    DrawMenuBar(w);
  }
}

}  // namespace inkwatch
