// The status window's frame (tabframe.cpp, frame.cpp): the tabs of a model,
// the window sized around its page, the font unit, the separator and the
// gauge in pixels, the job controls, the cancel box, and showing, hiding and
// restoring the window. Expected values are worked by hand from the rules
// each test names.
#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/dc.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/testing.h"
#include "status/shared/catalogue.h"
#include "status/shared/codes.h"
#include "status/window/display.h"
#include "status/window/frame.h"
#include "status/window/tests/windowtest.h"

namespace {

using namespace windowtest;

class WindowFrame : public WindowTest {};

TEST_F(WindowFrame, TabsFollowTheLayoutKindAndTheInkPageFlag) {
  auto tabs = [&] { return static_cast<int>(SendMessageA(Frame().tab, TCM_GETITEMCOUNT, 0, 0)); };
  EXPECT_EQ(tabs(), 2);
  // A model of kind 4 has the ink tab.
  Port("USBPRN01:", "Tolvar KV7");
  Select("USBPRN01:", "Tolvar KV7");
  EXPECT_EQ(TheInkwatch().layoutKind, 4);
  EXPECT_EQ(tabs(), 3);
  // A model whose ink tab follows the flag (name id 30023): none while the
  // flag is not above 0.
  const qzstatus::CatalogueModel* byFlag = qzstatus::CatalogueByNameId(30023);
  ASSERT_NE(byFlag, nullptr);
  MonitoredPort* r = Port("USBPRN02:", byFlag->displayName);
  Select("USBPRN02:", byFlag->displayName);
  EXPECT_EQ(r->inkPageFlag, -1);
  EXPECT_EQ(tabs(), 2) << "a new record's -1 is not set";
  QzsNamesPair pair{"USBPRN02:", byFlag->displayName};
  SendMessageA(StatusWindow(), swm::kInkPageFlag, 1, reinterpret_cast<LPARAM>(&pair));
  EXPECT_EQ(tabs(), 3);
  SendMessageA(StatusWindow(), swm::kInkPageFlag, 0, reinterpret_cast<LPARAM>(&pair));
  EXPECT_EQ(tabs(), 2);
  // A model of kind 1 has two.
  Port("LPT1:", "Tolvar KB1");
  Select("LPT1:", "Tolvar KB1");
  EXPECT_EQ(tabs(), 2);
}

TEST_F(WindowFrame, TheWindowIsSizedAroundThePage) {
  Port("LPT1:", "Tolvar KC1");
  Select("LPT1:", "Tolvar KC1");
  ASSERT_NE(TheInkwatch().currentPage, nullptr);
  RECT page{}, tab{}, window{};
  GetWindowRect(TheInkwatch().currentPage, &page);
  GetWindowRect(Frame().tab, &tab);
  GetWindowRect(StatusWindow(), &window);
  // The tab control is the page's rectangle grown by the tab frame.
  RECT grown = page;
  SendMessageA(Frame().tab, TCM_ADJUSTRECT, 1, reinterpret_cast<LPARAM>(&grown));
  EXPECT_EQ(tab.right - tab.left, grown.right - grown.left);
  EXPECT_EQ(tab.bottom - tab.top, grown.bottom - grown.top);
  // The window: the tab control's rectangle with the frame, caption and
  // menu, and FontUnit(2) more in height.
  RECT outer = tab;
  AdjustWindowRect(&outer, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, true);
  EXPECT_EQ(window.right - window.left, outer.right - outer.left);
  EXPECT_EQ(window.bottom - window.top, outer.bottom - outer.top + inkwatch::FontUnit(2));
  // FontUnit: n eighths of MulDiv(8 points, 96, 72) = 11 pixels.
  EXPECT_EQ(inkwatch::FontUnit(2), 2);
  EXPECT_EQ(inkwatch::FontUnit(8), 11);
  EXPECT_EQ(inkwatch::FontUnit(-8), -11);
}

// The window takes each page's size; uiparts' pages share one width, so
// the window keeps its width (and its left and right edges) on every tab of
// every layout kind.
TEST_F(WindowFrame, TheWindowKeepsItsWidthOnEveryTab) {
  ForEachStatusTemplate([&](MonitoredPort*) {
    RECT first{};
    GetWindowRect(StatusWindow(), &first);
    const int tabs = static_cast<int>(SendMessageA(Frame().tab, TCM_GETITEMCOUNT, 0, 0));
    EXPECT_GE(tabs, 2);
    for (int tab = 1; tab < tabs; ++tab) {
      SendMessageA(Frame().tab, TCM_SETCURSEL, static_cast<WPARAM>(tab), 0);
      inkwatch::CreatePageDialog();
      RECT r{};
      GetWindowRect(StatusWindow(), &r);
      EXPECT_EQ(r.left, first.left) << "tab " << tab;
      EXPECT_EQ(r.right, first.right) << "tab " << tab;
    }
    SendMessageA(Frame().tab, TCM_SETCURSEL, 0, 0);
    inkwatch::CreatePageDialog();
  });
}

// While the window watches the printer it grays the job's controls; the
// label of each cartridge field (the control just left of it on its row)
// is none of them and stays in the text colour, on a model of each status
// page template.
TEST_F(WindowFrame, TheCartridgeLabelsStayEnabledWhileTheJobControlsAreGrayed) {
  ForEachStatusTemplate([&](MonitoredPort* r) {
    ASSERT_EQ(r->watched, 1);
    HWND page = TheInkwatch().currentPage;
    int labels = 0;
    for (int id :
         {inkwatch::ctl::kCartridgeText0, inkwatch::ctl::kCartridgeText0Pair, inkwatch::ctl::kCartridgeText1}) {
      HWND field = GetDlgItem(page, id);
      if (field == nullptr) continue;
      RECT f{};
      GetWindowRect(field, &f);
      const POINT left{f.left - 20, (f.top + f.bottom) / 2};
      HWND label = nullptr;
      for (int other = 1000; other < 1400 && label == nullptr; ++other) {
        HWND w = GetDlgItem(page, other);
        RECT r{};
        if (w != nullptr && GetWindowRect(w, &r) && PtInRect(&r, left)) label = w;
      }
      ASSERT_NE(label, nullptr) << "the label of " << id;
      ++labels;
      EXPECT_TRUE(IsWindowEnabled(label)) << "label " << GetDlgCtrlID(label) << " of " << id;
    }
    EXPECT_GE(labels, 1);
    HWND progress = GetDlgItem(page, 1171);
    ASSERT_NE(progress, nullptr);
    EXPECT_FALSE(IsWindowEnabled(progress)) << "a job's control";
  });
}

TEST_F(WindowFrame, APointSizeThatIsNoNumberGivesAFontUnitOfZero) {
  // uiparts' ids variant: string 186 reads "S186".
  statustest::CloseStatusWindow(module_);
  ASSERT_NO_FATAL_FAILURE(statustest::OpenStatusWindow(root_, &module_, false, QZ_UIPARTS_IDS_PATH));
  for (int n : {1, 2, 8, 100, -8}) EXPECT_EQ(inkwatch::FontUnit(n), 0) << n;
  RECT tab{}, client{};
  GetWindowRect(Frame().tab, &tab);
  GetClientRect(StatusWindow(), &client);
  POINT origin{0, 0};
  ClientToScreen(StatusWindow(), &origin);
  EXPECT_EQ(tab.top, origin.y) << "no gap above the tab control";
}

TEST_F(WindowFrame, TheSeparatorAndTheGaugeBarInPixels) {
  Port("LPT1:", "Tolvar KC1");
  Select("LPT1:", "Tolvar KC1");
  inkwatch::ShowStatusWindow(8);
  ui::testing::PumpMessages();
  // The separator: the tab control's width of gray at row 0, white at row 1.
  RECT tab{};
  GetWindowRect(Frame().tab, &tab);
  const int width = tab.right - tab.left;
  for (int x : {0, width / 2, width - 1}) {
    EXPECT_EQ(ClientPixel(StatusWindow(), StatusWindow(), x, 0), ui::PixelFromColorRef(RGB(128, 128, 128))) << x;
    EXPECT_EQ(ClientPixel(StatusWindow(), StatusWindow(), x, 1), ui::PixelFromColorRef(RGB(255, 255, 255))) << x;
  }
  // The gauge: a blue rectangle outlined by the default (black) pen from
  // the left to percent x width / 100, at least one pixel wide, at most
  // the whole width; the window colour beyond.
  SendMessageA(StatusWindow(), swm::kGaugeVisible, 1, reinterpret_cast<LPARAM>("LPT1:"));
  HWND gauge = Frame().gauge;
  ASSERT_NE(gauge, nullptr);
  ASSERT_TRUE(IsWindowVisible(gauge));
  RECT c{};
  GetClientRect(gauge, &c);
  const int mid = c.bottom / 2;
  const uint32_t black = ui::PixelFromColorRef(RGB(0, 0, 0)), blue = ui::PixelFromColorRef(RGB(0, 0, 255)),
                 window = ui::PixelFromColorRef(GetSysColor(COLOR_WINDOW));
  struct {
    int percent, right;
  } kCases[] = {{0, 1}, {50, 50 * c.right / 100}, {100, c.right}, {150, c.right}};
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.percent);
    SendMessageA(StatusWindow(), swm::kProgress, static_cast<WPARAM>(k.percent), reinterpret_cast<LPARAM>("LPT1:"));
    ui::testing::PumpMessages();
    EXPECT_EQ(ClientPixel(StatusWindow(), gauge, 0, mid), black);
    EXPECT_EQ(ClientPixel(StatusWindow(), gauge, k.right - 1, mid), black);
    if (k.right > 2) {
      EXPECT_EQ(ClientPixel(StatusWindow(), gauge, k.right / 2, mid), blue);
    }
    if (k.right < c.right) {
      EXPECT_EQ(ClientPixel(StatusWindow(), gauge, k.right, mid), window);
    }
  }
}

TEST_F(WindowFrame, HidingTheWindowWithTheCancelBoxOpenDismissesItOnce) {
  Port("LPT1:", "Tolvar KC1");
  Select("LPT1:", "Tolvar KC1");
  inkwatch::ShowStatusWindow(8);
  HANDLE lm = Listen("\\\\.\\mailslot\\USQZSTATUSMONITOR\\LPT1\\smtolm");
  SendMessageA(StatusWindow(), swm::kCancelButton, 0, reinterpret_cast<LPARAM>("LPT1:"));
  ui::testing::PumpMessages();
  ASSERT_TRUE(ui::testing::ClickControl(StatusWindow(), inkwatch::ctl::kCancelButton));
  ui::testing::PumpMessages();
  ASSERT_NE(TheInkwatch().cancelDialog, nullptr);
  EXPECT_FALSE(IsWindowEnabled(StatusWindow())) << "the box is modal to the window";
  EXPECT_EQ(CommandOf(Next(lm)), qzstatus::lmnotice::kCancelRequest);
  // The user's click again on the button does not open a second box.
  const HWND box = TheInkwatch().cancelDialog;
  SendMessageA(TheInkwatch().currentPage, WM_COMMAND, inkwatch::ctl::kCancelButton, 0);
  EXPECT_EQ(TheInkwatch().cancelDialog, box);
  EXPECT_EQ(CommandOf(Next(lm)), qzstatus::lmnotice::kCancelRequest);
  inkwatch::HideStatusWindow(StatusWindow());
  EXPECT_FALSE(IsWindowVisible(StatusWindow()));
  EXPECT_FALSE(IsWindow(box));
  EXPECT_EQ(TheInkwatch().cancelDialog, nullptr);
  EXPECT_TRUE(IsWindowEnabled(StatusWindow()));
  EXPECT_EQ(CommandOf(Next(lm)), qzstatus::lmnotice::kCancelDismissed);
  EXPECT_TRUE(Next(lm).empty()) << "exactly one";
  inkwatch::HideStatusWindow(StatusWindow());
  EXPECT_TRUE(Next(lm).empty()) << "a hide without the box sends none";
}

TEST_F(WindowFrame, ARestoreThroughTheFrameBuildsThePageAgain) {
  Port("LPT1:", "Tolvar KC1");
  Select("LPT1:", "Tolvar KC1");
  inkwatch::ShowStatusWindow(8);
  ShowWindow(StatusWindow(), SW_MINIMIZE);
  ASSERT_TRUE(IsIconic(StatusWindow()));
  SetWindowLongPtrA(TheInkwatch().currentPage, GWL_USERDATA, 0x39);
  // The frame's restore asks WM_QUERYOPEN, which posts SWM_RECREATE_PAGE.
  ASSERT_TRUE(ui::testing::FrameCommand(StatusWindow(), SC_RESTORE));
  ui::testing::PumpMessages();
  ui::testing::PumpMessages();
  EXPECT_FALSE(IsIconic(StatusWindow()));
  ASSERT_NE(TheInkwatch().currentPage, nullptr);
  EXPECT_TRUE(IsWindowVisible(TheInkwatch().currentPage));
  EXPECT_NE(GetWindowLongPtrA(TheInkwatch().currentPage, GWL_USERDATA), 0x39) << "a new page";
}

TEST_F(WindowFrame, ShowStatusWindowByReason) {
  struct Case {
    int printing, requestMode;
    bool visibleBefore;
    int reason;
    bool visible, iconic;
  };
  const Case kCases[] = {
      {0, 1, false, 8, true, false},                                // 8: always shown normally
      {1, 1, false, 1, true, false},                                // printing starts, option set
      {1, 1, false, 2, true, false}, {0, 1, false, 1, true, true},  // option clear: a hidden window shows minimised
      {0, 1, true, 3, true, false},                                 // shown: left as it is
      {0, 0, true, 4, false, false},                                // 4 after a port-only start hides it
      {0, 1, true, 4, true, false},                                 // 4 after a full request leaves it
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.reason);
    TheInkwatch().options.printing = c.printing;
    TheInkwatch().requestMode = c.requestMode;
    ShowWindow(StatusWindow(), c.visibleBefore ? SW_SHOWNORMAL : SW_HIDE);
    inkwatch::ShowStatusWindow(c.reason);
    EXPECT_EQ(IsWindowVisible(StatusWindow()), c.visible);
    EXPECT_EQ(IsIconic(StatusWindow()), c.iconic);
    ShowWindow(StatusWindow(), SW_RESTORE);
  }
}

}  // namespace
