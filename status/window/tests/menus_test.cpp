// The menus and the placement (menus.cpp): the printer menu's ids and items,
// the options' check marks, the ink items of a model, always on top, the
// window's place on the screen and the dialogs' over it, and the about box.
// Expected values are worked by hand from the rules each test names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/menu.h"
#include "status/shared/catalogue.h"
#include "status/window/display.h"
#include "status/window/frame.h"
#include "status/window/tests/windowtest.h"

namespace {

using namespace windowtest;

// Adds nothing to WindowTest; gtest builds a fresh fixture for each test below, so ids, ports and
// options start over in every test.
class WindowMenus : public WindowTest {};

TEST_F(WindowMenus, PrinterMenuIdsStayWithinTheCommandRange) {
  std::vector<unsigned> ids;
  // No port record takes these ids, so the sixteen calls are expected to advance from one to the
  // next across calls rather than return the lowest free id each time.
  for (int i = 0; i < 16; ++i) ids.push_back(inkwatch::NextPrinterMenuId());
  EXPECT_EQ(ids.front(), 0x7000u);
  EXPECT_EQ(ids.back(), 0x700Fu);
  // The run has used all sixteen numbers; with no record holding an id, the
  // 17th takes the lowest free one.
  EXPECT_EQ(inkwatch::NextPrinterMenuId(), 0x7000u);
  // Once a port record holds 0x7000, the lowest free id becomes 0x7001.
  MonitoredPort* r = Port("LPT1:", "Tolvar KC1");
  r->menuId = 0x7000;
  EXPECT_EQ(inkwatch::NextPrinterMenuId(), 0x7001u);
  // With sixteen items held, none is added.
  int n = 0;
  // The fifteen ports take 0x7001 to 0x700F (n runs 0 to 14); with LPT1 on 0x7000, all sixteen ids
  // of the range are held, and 0 means no item can be added.
  for (const char* p : {"P1", "P2", "P3", "P4", "P5", "P6", "P7", "P8", "P9", "PA", "PB", "PC", "PD", "PE", "PF"}) {
    MonitoredPort* q = Port(p, "Tolvar KC1");
    q->menuId = static_cast<int32_t>(0x7001 + n++);
  }
  EXPECT_EQ(inkwatch::NextPrinterMenuId(), 0u);
}

TEST_F(WindowMenus, PrinterMenuItemsAndCheckMarks) {
  MonitoredPort* a = Port("LPT1:", "Tolvar KC1");
  SendMessageA(StatusWindow(), swm::kPrinterMenu, 1, reinterpret_cast<LPARAM>("LPT1:"));
  EXPECT_EQ(a->menuId, 0x7000);
  ASSERT_NE(Frame().printerMenu, nullptr);
  // The printer submenu is expected at index 1 of the menu bar, counting from 0.
  EXPECT_EQ(GetSubMenu(GetMenu(StatusWindow()), 1), Frame().printerMenu) << "inserted at position 1";
  Select("LPT1:", "Tolvar KC1");
  // Selecting a port checks its item, looked up by its command id rather than by its position.
  EXPECT_NE(GetMenuState(Frame().printerMenu, 0x7000, MF_BYCOMMAND) & MF_CHECKED, 0u);
  MonitoredPort* b = Port("USBPRN01:", "Tolvar KV7");
  SendMessageA(StatusWindow(), swm::kPrinterMenu, 1, reinterpret_cast<LPARAM>("USBPRN01:"));
  EXPECT_EQ(b->menuId, 0x7001);
  // The current port was watched: the new port was selected through its item.
  EXPECT_EQ(TheInkwatch().current, b);
  // The check moves with the selection: LPT1's item loses it once USBPRN01 is current.
  EXPECT_EQ(GetMenuState(Frame().printerMenu, 0x7000, MF_BYCOMMAND) & MF_CHECKED, 0u);
  SendMessageA(StatusWindow(), swm::kPrinterMenu, 0, reinterpret_cast<LPARAM>("LPT1:"));
  EXPECT_EQ(a->menuId, 0);
  // Only USBPRN01's item is left, so the ink items now follow the KV7 model.
  EXPECT_EQ(GetMenuItemCount(Frame().printerMenu), 1);
  // The ink items per model: KV7 (30025) has InkChange, no PhotoInk.
  EXPECT_EQ(GetMenuState(GetMenu(StatusWindow()), inkwatch::menu::kInkChange, MF_BYCOMMAND) & MF_GRAYED, 0u);
  EXPECT_NE(GetMenuState(GetMenu(StatusWindow()), inkwatch::menu::kPhotoInk, MF_BYCOMMAND) & MF_GRAYED, 0u);
}

TEST_F(WindowMenus, OptionsToggleTheirCheckMarks) {
  EXPECT_EQ(TheInkwatch().options.printing, 0);
  // The same command turns the option on and then off, so two sends bring printing back to 0.
  SendMessageA(StatusWindow(), WM_COMMAND, inkwatch::menu::kPrinting, 0);
  EXPECT_EQ(TheInkwatch().options.printing, 1);
  EXPECT_NE(GetMenuState(GetMenu(StatusWindow()), inkwatch::menu::kPrinting, MF_BYCOMMAND) & MF_CHECKED, 0u);
  SendMessageA(StatusWindow(), WM_COMMAND, inkwatch::menu::kPrinting, 0);
  EXPECT_EQ(TheInkwatch().options.printing, 0);
  SendMessageA(StatusWindow(), WM_COMMAND, inkwatch::menu::kAlwaysTop, 0);
  EXPECT_EQ(TheInkwatch().options.alwaysTop, 1);
  // Each toggle of 1211 to 1214 hands the options to statcore.
  EXPECT_GE(CountContaining(Log(), "SetMenuItem options=1,"), 1u);
  SendMessageA(StatusWindow(), WM_COMMAND, inkwatch::menu::kHelp, 0);
  // Help leaves its trace in debug.log under the fixture's root, not in Log().
  EXPECT_GE(CountContaining(Lines(root_.path() + "/debug.log"), "STATCORE.HLP"), 1u);
}

TEST_F(WindowMenus, ThePlaceOfTheWindow) {
  const int sw = GetSystemMetrics(SM_CXSCREEN);
  const int sh = GetSystemMetrics(SM_CYSCREEN);
  RECT r{};
  GetWindowRect(StatusWindow(), &r);
  // The width and height of the window's own frame feed the centred cases; for example, sw 1024
  // and w 300 give an x of (1024 - 300) / 2 = 362.
  const int w = r.right - r.left, h = r.bottom - r.top;
  struct Case {
    int x, y, wantX, wantY;
  };
  const Case kCases[] = {
      {sw + 100, 100, (sw - w) / 2, (sh - h) / 2},  // off the screen: centred
      {-1, 100, (sw - w) / 2, (sh - h) / 2},        // -1: centred
      {0, -1, 0, -1},                               // kept as saved
      {40, 30, 40, 30},
  };
  for (const Case& c : kCases) {
    TheInkwatch().options.orgX = c.x;
    TheInkwatch().options.orgY = c.y;
    // Each case writes the saved origin and then places the window, so the cases do not depend on
    // one another.
    inkwatch::PlaceStatusWindow();
    GetWindowRect(StatusWindow(), &r);
    EXPECT_EQ(r.left, c.wantX) << c.x << "," << c.y;
    EXPECT_EQ(r.top, c.wantY) << c.x << "," << c.y;
  }
}

TEST_F(WindowMenus, TheInkItemsFollowTheModelAndItsInkPageFlag) {
  // 1213: enabled for 30025 always; for 30023 and 30030 while the port's
  // InkPageFlag is not 0; greyed for every other model. 1214: enabled for
  // 30004, 30005, 30014 and 30015 only.
  auto enabled = [&](unsigned item) {
    return (GetMenuState(GetMenu(StatusWindow()), item, MF_BYCOMMAND) & MF_GRAYED) == 0;
  };
  int n = 0;
  // Each model gets its own port, P1, P2 and so on, which fits easily in the 16-byte buffer, so no
  // earlier model's record carries over.
  for (const qzstatus::CatalogueModel& m : qzstatus::kCatalogueModels) {
    SCOPED_TRACE(m.nameId);
    char port[16];
    std::snprintf(port, sizeof port, "P%d", ++n);
    Port(port, m.displayName);
    Select(port, m.displayName);
    const bool byFlag = m.nameId == 30023 || m.nameId == 30030;
    const bool photo = m.nameId == 30004 || m.nameId == 30005 || m.nameId == 30014 || m.nameId == 30015;
    for (int flag : {0, 1}) {
      SCOPED_TRACE(flag);
      QzsNamesPair pair{port, m.displayName};
      // Both flag values go through the same message, so the test also shows that setting the flag
      // back to 0 greys the item again for 30023 and 30030.
      SendMessageA(StatusWindow(), swm::kInkPageFlag, static_cast<WPARAM>(flag), reinterpret_cast<LPARAM>(&pair));
      EXPECT_EQ(enabled(inkwatch::menu::kInkChange), m.nameId == 30025 || (byFlag && flag != 0));
      EXPECT_EQ(enabled(inkwatch::menu::kPhotoInk), photo);
    }
  }
}

TEST_F(WindowMenus, AlwaysTopMakesTheWindowTopmost) {
  auto topmost = [&] { return (GetWindowLongA(StatusWindow(), GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; };
  SendMessageA(StatusWindow(), WM_COMMAND, inkwatch::menu::kAlwaysTop, 0);
  EXPECT_TRUE(topmost());
  // Showing again must keep WS_EX_TOPMOST while the option is on, and leave it off once the option
  // is cleared.
  inkwatch::ShowStatusWindow(8);
  EXPECT_TRUE(topmost()) << "shown and kept on top";
  SendMessageA(StatusWindow(), WM_COMMAND, inkwatch::menu::kAlwaysTop, 0);
  EXPECT_FALSE(topmost());
  inkwatch::ShowStatusWindow(8);
  EXPECT_FALSE(topmost()) << "topmost only while it is shown";
}

TEST_F(WindowMenus, DialogsAreCentredOverTheWindowAndKeptOnTheScreen) {
  Port("LPT1:", "Tolvar KC1");
  Select("LPT1:", "Tolvar KC1");
  inkwatch::ShowStatusWindow(8);
  RECT w{};
  GetWindowRect(StatusWindow(), &w);
  const int ww = w.right - w.left, wh = w.bottom - w.top;
  // maxH adds the caption height to the full-screen height, so dialogs may reach as far down as
  // the height of one title bar more.
  const int maxW = GetSystemMetrics(SM_CXFULLSCREEN),
            maxH = GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFULLSCREEN);
  // The window at the top left, in the middle, past the bottom right.
  const POINT kPlaces[] = {{-ww, -wh}, {200, 150}, {maxW - 20, maxH - 20}};
  for (const POINT& at : kPlaces) {
    SCOPED_TRACE(std::to_string(at.x) + "," + std::to_string(at.y));
    SetWindowPos(StatusWindow(), nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    RECT client{};
    GetClientRect(StatusWindow(), &client);
    POINT origin{0, 0};
    ClientToScreen(StatusWindow(), &origin);
    auto check = [&](HWND dialog) {
      ASSERT_NE(dialog, nullptr);
      RECT d{};
      GetWindowRect(dialog, &d);
      const int dw = d.right - d.left, dh = d.bottom - d.top;
      // The dialog is centred across the client area and set two fifths of the way down; for
      // example, client 400 by 300, dialog 200 by 100 and origin (200, 150) give x = 200 + 100 =
      // 300 and y = 150 + 200 * 2 / 5 = 230.
      int x = origin.x + (client.right - dw) / 2, y = origin.y + (client.bottom - dh) * 2 / 5;
      x = std::min(std::max(x, 0), maxW - dw);
      y = std::min(std::max(y, 0), maxH - dh);
      EXPECT_EQ(d.left, x);
      EXPECT_EQ(d.top, y);
    };
    SendMessageA(StatusWindow(), WM_COMMAND, inkwatch::menu::kAbout, 0);
    check(TheInkwatch().aboutBox);
    // Closing the box with IDOK lets the next place open a new one.
    if (TheInkwatch().aboutBox != nullptr) SendMessageA(TheInkwatch().aboutBox, WM_COMMAND, IDOK, 0);
    // A wParam of 0 enables the page's cancel button, so the click that follows opens the cancel
    // dialog.
    SendMessageA(StatusWindow(), swm::kCancelButton, 0, reinterpret_cast<LPARAM>("LPT1:"));
    SendMessageA(TheInkwatch().currentPage, WM_COMMAND, inkwatch::ctl::kCancelButton, 0);
    check(TheInkwatch().cancelDialog);
    // Only one dialog is open at a time, so each one is measured on its own.
    if (TheInkwatch().cancelDialog != nullptr) SendMessageA(TheInkwatch().cancelDialog, WM_COMMAND, IDCANCEL, 0);
  }
}

TEST_F(WindowMenus, TheWindowsPlaceIsRememberedWhileItIsShownAndNotMinimised) {
  inkwatch::ShowStatusWindow(8);
  // Shown and not minimised, a move is copied into the saved origin straight away.
  SetWindowPos(StatusWindow(), nullptr, 123, 45, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_EQ(TheInkwatch().options.orgX, 123);
  EXPECT_EQ(TheInkwatch().options.orgY, 45);
  ShowWindow(StatusWindow(), SW_MINIMIZE);
  // This move while minimised and the later one while hidden must leave 123, 45 in place.
  SetWindowPos(StatusWindow(), nullptr, 300, 310, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_EQ(TheInkwatch().options.orgX, 123) << "minimised";
  ShowWindow(StatusWindow(), SW_RESTORE);
  ShowWindow(StatusWindow(), SW_HIDE);
  SetWindowPos(StatusWindow(), nullptr, 200, 210, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_EQ(TheInkwatch().options.orgX, 123) << "hidden";
  EXPECT_EQ(TheInkwatch().options.orgY, 45);
}

TEST_F(WindowMenus, TheAboutTextFollowsTheOsKind) {
  const char* kTexts[] = {"This Status Monitor runs on Windows 95.", "This Status Monitor runs on Windows 98.",
                          "This Status Monitor runs on Windows Me."};
  for (int kind = 0; kind < 3; ++kind) {
    // osKind picks the text by index: 0, 1 and 2 stand for 95, 98 and Me in kTexts.
    TheInkwatch().osKind = kind;
    SendMessageA(StatusWindow(), WM_COMMAND, inkwatch::menu::kAbout, 0);
    ASSERT_NE(TheInkwatch().aboutBox, nullptr);
    char text[128] = {0};
    GetDlgItemTextA(TheInkwatch().aboutBox, inkwatch::ctl::kAboutText, text, sizeof text);
    EXPECT_STREQ(text, kTexts[kind]);
    // The about box disables the status window until it is closed, and closing it clears aboutBox,
    // so each pass of the loop opens a new box.
    EXPECT_FALSE(IsWindowEnabled(StatusWindow())) << "the status window waits for the box";
    SendMessageA(TheInkwatch().aboutBox, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(TheInkwatch().aboutBox, nullptr);
    EXPECT_TRUE(IsWindowEnabled(StatusWindow()));
  }
}

}  // namespace
