// The fixed Tab cycles of the pages, row by row of the table, with the
// keys as a user gives them (through the dialog manager of the message
// loop), the default-button frame after each move, and the Alt accelerator.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "platform/module.h"
#include "platform/resourceset.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/testing.h"
#include "platform/ui/window.h"
#include "status/shared/settings.h"
#include "status/window/display.h"
#include "status/window/tests/statusroot.h"
#include "status/window/tests/windowroot.h"

namespace {

using namespace platform;
using inkwatch::Frame;
using inkwatch::TheInkwatch;
namespace swm = qzstatus::swm;

constexpr int kTab = 0;  // the tab control as a "control id" of the table

struct TabRow {
  const char* what;
  int page;                   // the tab shown
  int from;                   // control id, or kTab
  const char* keys;           // "Tab", "shift+Tab", "Down", "Up"
  std::vector<int> disabled;  // controls disabled (or hidden on the ink page) first
  int to;                     // where the focus goes
  bool defaultStyle;          // whether `to` carries the default-button frame
};

class Keyboard : public ::testing::TestWithParam<TabRow> {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(statustest::OpenStatusWindow(root_, &module_, false)); }
  void TearDown() override { statustest::CloseStatusWindow(module_); }
  // The large-tank model's port, shown, on the given tab.
  void Show(int tab, int32_t slot0Kind) {
    QzsNamesPair pair{"USBPRN01:", "Tolvar KV7"};
    SendMessageA(TheInkwatch().statusWindow, swm::kPortSeen, 0, reinterpret_cast<LPARAM>(&pair));
    inkwatch::MonitoredPort* r = inkwatch::FindMonitoredPort("USBPRN01:");
    ASSERT_NE(r, nullptr);
    r->requested = 1;
    r->watched = 0;
    r->cartridgeKinds = {slot0Kind, 0};
    std::strcpy(r->printer, "P");
    SendMessageA(TheInkwatch().statusWindow, swm::kSelectPort, 0, reinterpret_cast<LPARAM>(&pair));
    ShowWindow(TheInkwatch().statusWindow, SW_SHOWNORMAL);
    SetForegroundWindow(TheInkwatch().statusWindow);
    SendMessageA(Frame().tab, TCM_SETCURSEL, static_cast<WPARAM>(tab), 0);
    inkwatch::CreatePageDialog();
    inkwatch::RefreshStatusWindow();
    Pump();
  }
  void Pump() { ui::testing::PumpMessages({TheInkwatch().currentPage}); }
  HWND Control(int id) { return id == kTab ? Frame().tab : GetDlgItem(TheInkwatch().currentPage, id); }

  statustest::StatusRoot root_{"inkwatch-keys"};
  HMODULE module_ = nullptr;
};

TEST_P(Keyboard, TabOrder) {
  const TabRow& row = GetParam();
  Show(row.page, 1);
  ASSERT_NE(TheInkwatch().currentPage, nullptr);
  // The buttons start enabled (the detail page's refresh disables them by
  // the entry count), then the row's controls are disabled or hidden.
  if (row.page == 1) {
    EnableWindow(Control(1200), true);
    EnableWindow(Control(1201), true);
  }
  for (int id : row.disabled) {
    if (row.page == 2) {
      ShowWindow(Control(id), SW_HIDE);
    } else {
      EnableWindow(Control(id), false);
    }
  }
  if (row.page == 2 && row.from != kTab) ShowWindow(Control(row.from), SW_SHOW);
  HWND from = Control(row.from);
  ASSERT_NE(from, nullptr);
  SetFocus(from);
  Pump();
  ASSERT_EQ(GetFocus(), from);
  ASSERT_TRUE(ui::testing::Keys(row.keys));
  Pump();
  EXPECT_EQ(GetFocus(), Control(row.to)) << "focus on " << GetDlgCtrlID(GetFocus());
  if (row.to != kTab) {
    const bool isDefault = (static_cast<uint32_t>(GetWindowLongA(Control(row.to), GWL_STYLE)) & 0xF) == 1;
    EXPECT_EQ(isDefault, row.defaultStyle);
  }
}

// Alt and the cancel button's letter (string 184, "c") opens the cancel
// dialog from the tab control, only on tab 0 and only while 1199 is enabled.
class Accelerator : public Keyboard {};

TEST_F(Accelerator, OnlyOnTheStatusTabWithTheCancelButtonEnabled) {
  struct Case {
    int tab;
    bool buttonEnabled;
    bool opens;
  };
  for (const Case& c : {Case{0, true, true}, Case{0, false, false}, Case{1, true, false}}) {
    SCOPED_TRACE(c.tab);
    Show(c.tab, 1);
    if (c.tab == 0) EnableWindow(Control(1199), c.buttonEnabled);
    SetFocus(Frame().tab);
    Pump();
    ASSERT_TRUE(ui::testing::Keys("alt+c"));
    Pump();
    EXPECT_EQ(TheInkwatch().cancelDialog != nullptr, c.opens);
    if (TheInkwatch().cancelDialog != nullptr) {
      DestroyWindow(TheInkwatch().cancelDialog);
      TheInkwatch().cancelDialog = nullptr;
      EnableWindow(TheInkwatch().statusWindow, true);
    }
  }
}

const TabRow kRows[] = {
    {"status: tab to 1178", 0, kTab, "Tab", {}, 1178, false},
    {"status: back from the tab to 1199", 0, kTab, "shift+Tab", {}, 1199, true},
    {"status: back from the tab, 1199 disabled", 0, kTab, "shift+Tab", {1199}, 1179, false},
    {"status: back from the tab, both disabled", 0, kTab, "shift+Tab", {1199, 1179}, 1178, false},
    {"1178 to 1179", 0, 1178, "Tab", {}, 1179, false},
    {"1178 to the tab, 1179 disabled", 0, 1178, "Tab", {1179}, kTab, false},
    {"1178 back to the tab", 0, 1178, "shift+Tab", {}, kTab, false},
    {"1179 to 1199", 0, 1179, "Tab", {}, 1199, true},
    {"1179 to the tab, 1199 disabled", 0, 1179, "Tab", {1199}, kTab, false},
    {"1179 back to 1178", 0, 1179, "shift+Tab", {}, 1178, false},
    {"1199 to the tab", 0, 1199, "Tab", {}, kTab, false},
    {"1199 back to 1179", 0, 1199, "shift+Tab", {}, 1179, false},
    {"detail: tab to 1200", 1, kTab, "Tab", {}, 1200, true},
    {"detail: tab to 1201, 1200 disabled", 1, kTab, "Tab", {1200}, 1201, true},
    {"detail: both disabled, stay", 1, kTab, "Tab", {1200, 1201}, kTab, false},
    {"detail: back to 1201", 1, kTab, "shift+Tab", {}, 1201, false},
    {"detail: back to 1200, 1201 disabled", 1, kTab, "shift+Tab", {1201}, 1200, true},
    {"1200 to 1201", 1, 1200, "Tab", {}, 1201, true},
    {"1200 to the tab, 1201 disabled", 1, 1200, "Tab", {1201}, kTab, false},
    {"1200 back to the tab", 1, 1200, "shift+Tab", {}, kTab, false},
    {"1201 to the tab", 1, 1201, "Tab", {}, kTab, false},
    {"1201 back to 1200", 1, 1201, "shift+Tab", {}, 1200, true},
    {"1201 back to the tab, 1200 disabled", 1, 1201, "shift+Tab", {1200}, kTab, false},
    {"ink: tab to 1166 (1165 hidden for kind 1)", 2, kTab, "Tab", {}, 1166, false},
    {"ink: back to 1167", 2, kTab, "shift+Tab", {}, 1167, false},
    {"1166 to 1167", 2, 1166, "Tab", {}, 1167, false},
    {"1166 down to 1167", 2, 1166, "Down", {}, 1167, false},
    {"1166 back to the tab", 2, 1166, "shift+Tab", {}, kTab, false},
    {"1167 to the tab", 2, 1167, "Tab", {}, kTab, false},
    {"1167 back to 1166", 2, 1167, "shift+Tab", {}, 1166, false},
    {"1167 up to 1166", 2, 1167, "Up", {}, 1166, false},
    {"1166 left stays", 2, 1166, "Left", {}, 1166, false},
};
// Under the thread sanitizer the first two rows run: every row runs the same
// threads, and each row costs about a second there.
#if defined(__SANITIZE_THREAD__)
constexpr size_t kRowsRun = 2;
#else
constexpr size_t kRowsRun = std::size(kRows);
#endif

INSTANTIATE_TEST_SUITE_P(Table, Keyboard, ::testing::ValuesIn(kRows, kRows + kRowsRun),
                         [](const ::testing::TestParamInfo<TabRow>& info) {
                           return "row" + std::to_string(info.index);
                         });

}  // namespace
