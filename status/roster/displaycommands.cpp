// The display window's commands (help, about, hide, refresh, open, the
// toolbar groups, the status bar, the views, the start with Windows) and
// its notifications from the toolbar, the list, the tree and the tabs.
#include "common/text.h"
#include "platform/ui/dialog.h"
#include "platform/ui/menu.h"
#include "platform/ui/msgbox.h"
#include "status/roster/displaywindow.h"
#include "status/roster/prnroster.h"
#include "status/shared/settings.h"

namespace roster {

using namespace platform;

namespace {

// The list view style of each view command, in the order above.
constexpr int kViewStyles[4] = {0, 2, 3, 1};

// Checks the one item whose style matches and clears the other three, since flag 0 is
// MF_UNCHECKED.
void CheckViewItem(int style) {
  for (int i = 0; i < 4; ++i) {
    CheckMenuItem(Menu(), static_cast<UINT>(kViewItems[i]), MF_BYCOMMAND | (kViewStyles[i] == style ? MF_CHECKED : 0));
  }
}

// index must be 0 to 3. When leaving the details view (style 1) the column widths are taken first,
// as only that view shows columns. Then only the LVS_TYPEMASK bits of the list's style are
// replaced.
void SetView(int index) {
  State& s = TheRoster();
  const int style = kViewStyles[index];
  if (s.list != nullptr) {
    if (s.viewStyle == 1 && style != 1) TakeColumnWidths(&s.layout);
    const uint32_t old = static_cast<uint32_t>(GetWindowLongA(s.list, GWL_STYLE));
    SetWindowLongA(s.list, GWL_STYLE, static_cast<int32_t>((old & ~LVS_TYPEMASK) | static_cast<uint32_t>(style)));
  }
  // The style is stored even without a list, so the menu and later toggles keep the choice.
  s.viewStyle = style;
  CheckViewItem(style);
}

int ViewIndexOfStyle(int style) {
  for (int i = 0; i < 4; ++i) {
    if (kViewStyles[i] == style) return i;
  }
  // A style not in the table falls back to index 3, the details view.
  return 3;
}

// Flips the menu check and the group's bit. The toolbar is then rebuilt, because CreateToolbar
// picks its strip by the exact combination; with every group off no toolbar is left.
void ToggleGroup(HWND window, int item, int group) {
  State& s = TheRoster();
  if ((GetMenuState(Menu(), static_cast<UINT>(item), MF_BYCOMMAND) & MF_CHECKED) != 0) {
    CheckMenuItem(Menu(), static_cast<UINT>(item), MF_BYCOMMAND | MF_UNCHECKED);
    s.groups &= ~group;
  } else {
    CheckMenuItem(Menu(), static_cast<UINT>(item), MF_BYCOMMAND | MF_CHECKED);
    s.groups |= group;
  }
  if (s.toolbar != nullptr) DestroyWindow(s.toolbar);
  s.toolbar = nullptr;
  if (s.groups != 0) {
    s.toolbar = CreateToolbar(window);
    // A new toolbar starts with every button enabled, so the Open and view buttons are set again
    // from the current tab and selection.
    if (CurrentTab() == 1) {
      if ((s.groups & 1) != 0) EnableOpen(OpenTreeItem(s.tree, false) == 1);
      if ((s.groups & 2) != 0) EnableViewButtons(false);
    } else if ((s.groups & 1) != 0 && GetSelectedPrinter() == nullptr) {
      if (s.toolbar != nullptr) SendMessageA(s.toolbar, TB_ENABLEBUTTON, id::kButtonOpen, 0);
    }
    if ((s.groups & 2) != 0) {
      // Posting the current view's button command makes SetView apply the stored style again after
      // the rebuild.
      PostMessageA(window, WM_COMMAND, static_cast<WPARAM>(kViewButtons[ViewIndexOfStyle(s.viewStyle)]), 0);
    }
  }
  // The toolbar's height may have changed or it may be gone, so the tab is laid out again.
  Layout();
}

}  // namespace

void EnsureCourier() {
  State& s = TheRoster();
  // The wait happens only when StartCourier answers 1.
  if (qzstatus::StartCourier(&s.link) == 1) qzstatus::WaitCourierReady(&s.link);
}

void OnCommand(HWND window, int command) {
  State& s = TheRoster();
  switch (command) {
    case id::kHelp:
    case id::kButtonHelp: WinHelpA(window, kHelpFile, HELP_FINDER, 0); return;
    case id::kAbout:
    case id::kButtonAbout:
      // Only one about box exists at a time; the lambda adapts AboutDlgProc to the dialog
      // procedure's type.
      if (s.about == nullptr) {
        s.about = CreateDialogParamA(
            s.uiparts, res::kAboutDialog, window,
            [](HWND d, UINT m, WPARAM w, LPARAM l) -> intptr_t {
              return static_cast<intptr_t>(AboutDlgProc(d, m, w, l));
            },
            0);
        if (s.about != nullptr) ShowWindow(s.about, SW_SHOW);
      }
      return;
    case id::kHide: ShowWindow(window, SW_HIDE); return;
    case id::kRefresh:
    case id::kButtonRefresh:
      EnsureCourier();
      // A refresh of the tree tab is ignored while a tree thread runs. Otherwise any pending
      // refresh timer is killed so the same check does not run twice.
      if (CurrentTab() == 1 && s.treeThread != nullptr) return;
      KillTimer(window, kRefreshTimer);
      if (CurrentTab() == 1) {
        if (s.treeThread == nullptr) StartTreeRefresh();
        return;
      }
      // The list is emptied and rebuilt only when no list thread is running.
      if (CurrentTab() == 0 && s.listThread == nullptr) {
        if (s.list != nullptr) SendMessageA(s.list, LVM_DELETEALLITEMS, 0, 0);
        RebuildPrinterList();
      }
      return;
    case id::kOpen:
    case id::kButtonOpen:
      // On the tree tab the selected item is opened; on the list tab the selected printer's status
      // monitor starts, and nothing happens when none is selected.
      if (CurrentTab() == 1) {
        OpenTreeItem(s.tree, true);
      } else if (const PrinterRecord* p = GetSelectedPrinter()) {
        LaunchStatusMonitor(p);
      }
      return;
    case id::kGroup1: ToggleGroup(window, command, 1); return;
    case id::kGroup2: ToggleGroup(window, command, 2); return;
    case id::kGroup4: ToggleGroup(window, command, 4); return;
    case id::kStatusBarItem:
      s.statusBarShown = !s.statusBarShown;
      if (s.statusBar != nullptr) ShowWindow(s.statusBar, s.statusBarShown ? SW_SHOW : SW_HIDE);
      CheckMenuItem(Menu(), id::kStatusBarItem, MF_BYCOMMAND | (s.statusBarShown ? MF_CHECKED : MF_UNCHECKED));
      Layout();
      return;
    case id::kViewLarge:
    case id::kViewSmall:
    case id::kViewList:
    case id::kViewDetails: {
      // Relies on the ids from kViewLarge to kViewDetails being contiguous in the order of
      // kViewItems. The menu path presses the matching button itself, whereas a toolbar click has
      // already pressed it.
      const int index = command - id::kViewLarge;
      if (s.toolbar != nullptr) SendMessageA(s.toolbar, TB_CHECKBUTTON, static_cast<WPARAM>(kViewButtons[index]), 1);
      SetView(index);
      return;
    }
    case id::kButtonLarge:
    case id::kButtonSmall:
    case id::kButtonList:
    case id::kButtonDetails: SetView(command - id::kButtonLarge); return;
    case id::kStartup: {
      // Flips the check and stores 1 when start-up becomes checked, 0 when it becomes unchecked.
      const bool checked = (GetMenuState(Menu(), id::kStartup, MF_BYCOMMAND) & MF_CHECKED) != 0;
      CheckMenuItem(Menu(), id::kStartup, MF_BYCOMMAND | (checked ? MF_UNCHECKED : MF_CHECKED));
      const int32_t value = checked ? 0 : 1;
      qzstatus::SaveStartupOption(&value);
      return;
    }
    default: return;
  }
}

LRESULT OnNotify(HWND window, const NMHDR* n, WPARAM wParam, LPARAM lParam) {
  State& s = TheRoster();
  const UINT code = n->code;
  if (n->idFrom == static_cast<uintptr_t>(id::kToolbar) && (code == TBN_QUERYINSERT || code == TBN_QUERYDELETE)) {
    // Answering 1 to these queries allows buttons to be inserted and deleted while the toolbar is
    // customized.
    return 1;
  }
  if (n->idFrom == static_cast<uintptr_t>(id::kList) && !s.win95Early) {
    if (code == NM_CLICK || code == NM_RCLICK) {
      // The row is -1 when nothing is selected, which disables Open.
      s.selectedRow = static_cast<int>(SendMessageA(s.list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
      EnableOpen(s.selectedRow >= 0);
      return 0;
    }
    if (code == NM_DBLCLK) {
      LaunchStatusMonitor(GetSelectedPrinter());
      return 0;
    }
  }
  if (n->idFrom == static_cast<uintptr_t>(id::kTree) && code == TVN_SELCHANGEDA) {
    // The call with false is used as a test: Open is enabled only when it answers 1.
    EnableOpen(OpenTreeItem(s.tree, false) == 1);
    return 0;
  }
  switch (code) {
    case HDN_ENDTRACKA:
      if (s.list != nullptr) InvalidateRect(s.list, nullptr, true);
      // After a column is resized, the list is repainted and the new widths are stored in the
      // layout.
      TakeColumnWidths(&s.layout);
      return 0;
    case TTN_NEEDTEXTA: {
      auto* info = reinterpret_cast<NMTTDISPINFOA*>(const_cast<NMHDR*>(n));
      const int button = static_cast<int>(n->idFrom);
      const Help* h = FindHelp(button);
      // A tooltip is given only for the Open button and the ids from 1444 to 1450 that have a
      // tooltip string. Anything else falls through to DefWindowProcA.
      if (h != nullptr && h->tooltip != 0 && (button == id::kButtonOpen || (button >= 1444 && button <= 1450))) {
        common::CopyBounded(info->szText, sizeof info->szText, UiString(h->tooltip));
        info->lpszText = info->szText;
        return 0;
      }
      break;
    }
    // While a button's tooltip shows, its help is shown in the status bar; the text is cleared
    // when the tooltip goes.
    case TTN_SHOW: MenuHelpText(static_cast<int>(n->idFrom)); return 0;
    case TTN_POP: MenuHelpText(0); return 0;
    case TCN_SELCHANGING:
      // Widths are taken before the tab changes because ShowTab may destroy the list.
      if (CurrentTab() == 0) TakeColumnWidths(&s.layout);
      return 0;
    case TCN_SELCHANGE:
      ShowTab();
      if (CurrentTab() == 0 && s.list != nullptr) InvalidateRect(s.list, nullptr, true);
      return 0;
    default: break;
  }
  return DefWindowProcA(window, WM_NOTIFY, wParam, lParam);
}

}  // namespace roster
