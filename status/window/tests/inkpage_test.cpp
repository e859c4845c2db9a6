// The ink page and the pictures of the pages (inkpage.cpp, inkpics.cpp):
// the tanks drawn over the button face, the large-tank boxes, the warning
// marks, and the tables of masks and pictures. Expected values are worked
// by hand from the rules each test names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/dc.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/surface.h"
#include "platform/ui/testing.h"
#include "status/shared/catalogue.h"
#include "status/shared/settings.h"
#include "status/window/display.h"
#include "status/window/inkstate.h"
#include "status/window/tests/windowtest.h"

namespace {

using namespace windowtest;

class WindowInkPage : public WindowTest {};

TEST_F(WindowInkPage, TheInkPageDrawsTanksOverTheButtonFaceAndItsBoxesWriteLargeInkTank) {
  MonitoredPort* r = Port("USBPRN01:", "Tolvar KV7");
  std::strcpy(r->printer, "KV7 P");
  r->cartridgeKinds = {1, 0};
  r->inkMask = 0;
  r->inkInfoFlag = 1;
  Select("USBPRN01:", "Tolvar KV7");
  ShowWindow(StatusWindow(), SW_SHOWNORMAL);
  SendMessageA(Frame().tab, TCM_SETCURSEL, 2, 0);
  inkwatch::CreatePageDialog();
  inkwatch::RefreshStatusWindow();
  ui::testing::PumpMessages();
  ASSERT_NE(TheInkwatch().currentPage, nullptr);
  EXPECT_EQ(qzstatus::ReadLargeInkTank("KV7 P"), 0) << "the first visit writes 0 for an absent value";
  HWND tank = GetDlgItem(TheInkwatch().currentPage, 1147);
  ASSERT_NE(tank, nullptr);
  RECT t{}, w{};
  GetWindowRect(tank, &t);
  GetWindowRect(StatusWindow(), &w);
  const ui::Surface* surface = ui::testing::WindowSurface(StatusWindow());
  ASSERT_NE(surface, nullptr);
  auto pixel = [&](int x, int y) { return surface->row(t.top - w.top + y)[t.left - w.left + x]; };
  // The black tank full (1074): the surround takes the button face, the
  // ink its colour.
  EXPECT_EQ(pixel(0, 0), ui::PixelFromColorRef(GetSysColor(COLOR_BTNFACE)));
  EXPECT_EQ(pixel(28, 70), 0x202020u);
  // The colour boxes of slot-0 kind 1: the second writes bit value 2.
  ASSERT_NE(GetDlgItem(TheInkwatch().currentPage, 1166), nullptr);
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(TheInkwatch().currentPage, 1166)));
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(TheInkwatch().currentPage, 1165)));
  SendDlgItemMessageA(TheInkwatch().currentPage, 1166, BM_SETCHECK, BST_CHECKED, 0);
  SendMessageA(TheInkwatch().currentPage, WM_COMMAND, 1166, 0);
  EXPECT_EQ(qzstatus::ReadLargeInkTank("KV7 P"), 2);
  EXPECT_EQ(CountContaining(Log(), "StatusAnalysis_SAVE port=\"USBPRN01:\""), 1u);
  SendDlgItemMessageA(TheInkwatch().currentPage, 1166, BM_SETCHECK, BST_UNCHECKED, 0);
  SendMessageA(TheInkwatch().currentPage, WM_COMMAND, 1166, 0);
  EXPECT_EQ(qzstatus::ReadLargeInkTank("KV7 P"), 0);
}

TEST_F(WindowInkPage, TheWarningMarksStandWhereTheFontUnitAndTheOutCountPutThem) {
  // The tab font is 8 points at 96 dpi: a line of MulDiv(8, 96, 72) = 11
  // pixels, so a unit n is n * 11 / 8 pixels. The marks are 19 x 19 at
  // (5, 5) units of the warning box; the low mark follows the out mark by
  // 27 units for one ink out (37 pixels), 35 for two (48 pixels).
  struct Case {
    const char* what;
    int32_t k0, k1;
    std::array<int32_t, 6> tanks;
    int32_t mask;
    const char* names;
    std::vector<std::pair<int, int>> marks;  // {picture id, top}
  };
  const Case kCases[] = {
      {"one ink out, one low", 1, 3, {0x20, 0x10}, 0x30, "(Cyan)", {{1130, 6}, {1129, 6 + 37}}},
      {"two inks out, one low", 1, 3, {0x20, 0x10, 0x08}, 0x38, "(Cyan, Magenta)", {{1130, 6}, {1129, 6 + 48}}},
      {"low alone", 0, 2, {0x80}, 0x80, "", {{1129, 6}}},
      {"all fine", 1, 0, {}, 0, "", {}},
  };
  const qzstatus::CatalogueModel* m = qzstatus::CatalogueByNameId(30013);
  ASSERT_NE(m, nullptr);
  MonitoredPort* r = Port("LPT1:", m->displayName);
  ASSERT_NE(r, nullptr);
  Select("LPT1:", m->displayName);
  ShowWindow(StatusWindow(), SW_SHOWNORMAL);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    r->cartridgeKinds = {c.k0, c.k1};
    r->tankSlots = c.tanks;
    r->inkMask = c.mask;
    r->inkInfoFlag = 1;
    r->inkPageFlag = -1;
    std::strcpy(r->inkNames, c.names);
    const inkwatch::InkOut out = inkwatch::ScanInkNameList(r->inkNames);
    r->inkOutFlags = out.flags;
    r->inkOutCount = out.count;
    SendMessageA(Frame().tab, TCM_SETCURSEL, 2, 0);
    inkwatch::CreatePageDialog();
    inkwatch::RefreshStatusWindow();
    ui::testing::PumpMessages();
    ASSERT_NE(TheInkwatch().currentPage, nullptr);
    HWND box = GetDlgItem(TheInkwatch().currentPage, 1177);
    ASSERT_NE(box, nullptr);
    // The warning text lies inside the box's one-pixel frame, so painting
    // it leaves every edge of the frame standing.
    HWND warning = GetDlgItem(TheInkwatch().currentPage, 1173);
    ASSERT_NE(warning, nullptr);
    RECT boxRect{}, textRect{};
    GetWindowRect(box, &boxRect);
    GetWindowRect(warning, &textRect);
    EXPECT_GT(textRect.left, boxRect.left);
    EXPECT_GT(textRect.top, boxRect.top);
    EXPECT_LT(textRect.right, boxRect.right - 1);
    EXPECT_LT(textRect.bottom, boxRect.bottom - 1);
    InvalidateRect(box, nullptr, true);
    ui::testing::PumpMessages();
    // The box's own lines of the dump: its paint record follows its
    // "window" line, before the next window's.
    const std::string dump = ui::testing::SceneDump();
    std::vector<std::pair<int, int>> marks;
    std::istringstream lines(dump);
    std::string line;
    bool inBox = false;
    while (std::getline(lines, line)) {
      const std::string text = line.substr(std::min(line.find_first_not_of(' '), line.size()));
      if (text.rfind("window ", 0) == 0) inBox = text.find(" id=1177 ") != std::string::npos;
      if (!inBox || text.rfind("paint ", 0) != 0) continue;
      int id = 0, left = 0, top = 0, right = 0, bottom = 0;
      const size_t at = text.find(" id=");
      if (at == std::string::npos ||
          std::sscanf(text.c_str() + at, " id=%d rect=%d,%d,%d,%d", &id, &left, &top, &right, &bottom) != 5) {
        continue;
      }
      if (id != 1130 && id != 1129) continue;  // the mask (1131) goes first under each
      EXPECT_EQ(left, 6) << line;
      EXPECT_EQ(right - left, 19) << line;
      EXPECT_EQ(bottom - top, 19) << line;
      marks.emplace_back(id, top);
    }
    EXPECT_EQ(marks, c.marks) << dump;
  }
}

// The pictures a control drew in its last paint, by id, as the scene dump
// lists them: the paint lines between its window line and the next window's.
std::vector<int> PaintedIds(const std::string& dump, int control) {
  std::vector<int> ids;
  std::istringstream lines(dump);
  std::string line;
  bool in = false;
  const std::string key = " id=" + std::to_string(control) + " ";
  while (std::getline(lines, line)) {
    const std::string text = line.substr(std::min(line.find_first_not_of(' '), line.size()));
    if (text.rfind("window ", 0) == 0) in = text.find(key) != std::string::npos;
    int id = 0;
    const size_t at = text.find(" id=");
    if (in && text.rfind("paint ", 0) == 0 && at != std::string::npos &&
        std::sscanf(text.c_str() + at, " id=%d", &id) == 1) {
      ids.push_back(id);
    }
  }
  return ids;
}

TEST_F(WindowInkPage, TheStatusPagesInkPicturesFollowTheInkMaskOnThePageShown) {
  // Black (0x1) and cyan (0x20) run low. Each layout kind packs them into the
  // slots of its status page; each slot's picture goes over mask 1066:
  // black 1054, cyan 1061. The photo printer's page (kind 0) packs the
  // colour inks into tanks 1-3 and the others into tanks 4-6; the ink-mask
  // group T (KC1, KS1) lists black before cyan; the large-tank model puts
  // its black in cartridge slot A; KB1's page has no ink pictures.
  const std::map<std::string, std::map<int, int>> kWant = {
      {"Tolvar KP1", {{1202, 1061}, {1205, 1054}}},
      {"Tolvar KB1", {}},
      {"Tolvar KC1", {{1202, 1054}, {1203, 1061}}},
      {"Tolvar KS1", {{1202, 1054}, {1203, 1061}}},
      {"Tolvar KV7", {{1202, 1054}}},
  };
  ForEachStatusTemplate([&](MonitoredPort* r) {
    inkwatch::ShowStatusWindow(8);  // the window and its page
    ui::testing::PumpMessages();
    HWND page = TheInkwatch().currentPage;
    ASSERT_NE(page, nullptr);
    const std::string before = ui::testing::SceneDump();
    for (int id = 1202; id <= 1207; ++id) EXPECT_EQ(PaintedIds(before, id), std::vector<int>{}) << id;
    // The ink changes while the status page is shown: no page switch.
    QzsNamesPair pair{r->port, r->driver};
    SendMessageA(StatusWindow(), swm::kInkInfoFlag, 1, reinterpret_cast<LPARAM>(&pair));
    SendMessageA(StatusWindow(), swm::kInkMask, 0x1 | 0x20, reinterpret_cast<LPARAM>(&pair));
    ui::testing::PumpMessages();
    ASSERT_EQ(TheInkwatch().currentPage, page) << "the same page";
    const std::string after = ui::testing::SceneDump();
    const std::map<int, int>& want = kWant.at(r->driver);
    for (int id = 1202; id <= 1207; ++id) {
      const auto it = want.find(id);
      const std::vector<int> drawn = it != want.end() ? std::vector<int>{1066, it->second} : std::vector<int>{};
      EXPECT_EQ(PaintedIds(after, id), drawn) << id << "\n" << after;
    }
  });
}

TEST(InkPictures, TheMaskAndPictureTables) {
  using inkwatch::TankMaskId;
  // Every id of the tank range, worked from the six-per-set rule.
  for (uint16_t id = 1072; id <= 1119; ++id) {
    const int i = (id - 1072) % 6;
    const uint16_t want[] = {1120, 1121, 1122, 1123, 1124, 1125};
    EXPECT_EQ(TankMaskId(id), want[i]) << id;
  }
  for (uint16_t id = 1120; id <= 1125; ++id) EXPECT_EQ(TankMaskId(id), 0) << id;
  EXPECT_EQ(TankMaskId(1126), 1122);
  EXPECT_EQ(TankMaskId(1127), 1125);
  EXPECT_EQ(TankMaskId(1071), 0);
  EXPECT_EQ(TankMaskId(1128), 0);
  using inkwatch::CartridgeKindPicture;
  for (int32_t k : {1, 2, 5, 6, 7}) EXPECT_EQ(CartridgeKindPicture(k).picture, 1052) << k;
  EXPECT_EQ(CartridgeKindPicture(3).mask, 1065);
  EXPECT_EQ(CartridgeKindPicture(9).picture, 1055);
  EXPECT_EQ(CartridgeKindPicture(4).mask, 1067);
  for (int32_t k : {0, 8, 10, 11, -1}) EXPECT_EQ(CartridgeKindPicture(k).picture, 0) << k;
  using inkwatch::InkStatePicture;
  const std::pair<int32_t, uint16_t> kStates[] = {{1, 1054},   {2, 1054},  {512, 1054}, {4, 1053},  {1024, 1053},
                                                  {8, 1063},   {16, 1062}, {32, 1061},  {64, 1070}, {128, 1069},
                                                  {256, 1064}, {0, 0},     {3, 0},      {2048, 0}};
  for (const auto& [v, id] : kStates) {
    EXPECT_EQ(InkStatePicture(v).picture, id) << v;
    if (id != 0) {
      EXPECT_EQ(InkStatePicture(v).mask, 1066);
    }
  }
  using inkwatch::LargeTankPicture;
  // LargeInkTank 6, kind 1: n = (6 & 2) + ((6 >> 2) & 1) = 3: 1136 over 1142.
  EXPECT_EQ(LargeTankPicture(1, 6).picture, 1136);
  EXPECT_EQ(LargeTankPicture(1, 6).mask, 1142);
  EXPECT_EQ(LargeTankPicture(7, 4).picture, 1134);
  EXPECT_EQ(LargeTankPicture(1, -1).picture, 1133);
  EXPECT_EQ(LargeTankPicture(3, 1).picture, 1138);
  EXPECT_EQ(LargeTankPicture(3, 0).mask, 1143);
  EXPECT_EQ(LargeTankPicture(2, 7).picture, 0);
}

}  // namespace
