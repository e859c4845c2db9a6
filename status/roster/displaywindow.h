// What the display window's files share: its menu bar, the view commands'
// ids, the help of the commands, and the parts its procedure (display.cpp)
// calls in the files beside it:
//   displaybar.cpp      the toolbar by groups and the status bar's help
//   displaytabs.cpp     the tab control with the list and tree tabs
//   displaycommands.cpp the commands and the notifications
//   displayabout.cpp    the about box (declared in prnroster.h)
#pragma once

#include "platform/ui/controls.h"
#include "platform/ui/menu.h"
#include "status/roster/prnroster.h"

namespace roster {

// The view buttons and the view menu items, large icons to details.
inline constexpr int kViewButtons[4] = {id::kButtonLarge, id::kButtonSmall, id::kButtonList, id::kButtonDetails};
inline constexpr int kViewItems[4] = {id::kViewLarge, id::kViewSmall, id::kViewList, id::kViewDetails};

// ---- display.cpp ----
// The display window's menu bar, or null.
platform::HMENU Menu();
// The toolbar, the status bar when shown, and the tab control between them.
void Layout();

// ---- displaybar.cpp ----
// A command's or button's help strings: in the status bar, as a tooltip
// (0: none).
struct Help {
  int id;
  int menuHelp;
  int tooltip;
};
const Help* FindHelp(int command);
void EnableViewButtons(bool enable);
HWND CreateToolbar(HWND window);
void MenuHelpSystem(WPARAM command);

// ---- displaytabs.cpp ----
int CurrentTab();
// The list view or the tree view of the tab shown.
HWND CurrentView();
void DestroyView();
// The view of the tab shown, built anew (once on Windows 95).
void ShowTab();
bool CreateTabControl(HWND window);

// ---- displaycommands.cpp ----
// Starts portcourier when it does not run, and waits until it is ready.
void EnsureCourier();
void OnCommand(HWND window, int command);
LRESULT OnNotify(HWND window, const platform::NMHDR* n, WPARAM wParam, LPARAM lParam);

}  // namespace roster
