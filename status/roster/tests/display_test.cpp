// The display window in-process (no portcourier, no refresh thread): the
// toolbar of every group combination, menu, system-menu and tooltip help
// in the status bar, the view switch keeping the column widths, the tree
// tab's disabled view buttons, StartUpLST with the shared shortcut rule,
// the about box, and the answers' effects on rows and cells. Strings come
// from uiparts' ids variant ("S" and the id).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/resourceset.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/dialog.h"
#include "platform/ui/font.h"
#include "platform/ui/menu.h"
#include "platform/ui/testing.h"
#include "status/roster/prnroster.h"
#include "status/roster/tests/displayhelpers.h"
#include "status/shared/records.h"
#include "status/shared/slotnames.h"
#include "status/shared/slots.h"
#include "status/window/tests/statusroot.h"

QZ_DECLARE_RESOURCE_SET(prnroster)

namespace {

using namespace platform;
using roster::TheRoster;

class Display : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QZ_UI", "none", 1);
    hooks::UseFixedFont(true);
    root_.Install("UIPARTS.DLL", QZ_UIPARTS_IDS_PATH);
    roster::ResetState();
    auto& s = TheRoster();
    s.instance = hooks::MakeTestModule("PRNROSTER.EXE", qzdata::prnroster_table, qzdata::prnroster_count);
    s.uiparts = LoadLibraryA("UIPARTS.DLL");
    ASSERT_NE(s.uiparts, nullptr);
    s.win98 = true;
    s.systemKind = 1;
    ASSERT_TRUE(roster::RegisterDisplayClass(s.instance));
    ASSERT_NE(roster::CreateDisplayWindow(s.instance), nullptr);
    KillTimer(s.display, roster::kRefreshTimer);  // no check starts here
  }
  void TearDown() override {
    auto& s = TheRoster();
    // A tree tab shown starts a walk: it ends before the state goes.
    rostertest::EndRefreshThreads();
    if (s.display != nullptr) DestroyWindow(s.display);
    roster::FreeRows();
    UnregisterClassA(roster::kDisplayClass, s.instance);
    if (s.uiparts != nullptr) FreeLibrary(s.uiparts);
    roster::ResetState();
    unsetenv("QZ_UI");
  }
  static LRESULT Command(int id) { return SendMessageA(TheRoster().display, WM_COMMAND, static_cast<WPARAM>(id), 0); }
  static std::vector<int> Buttons() {
    std::vector<int> ids;
    HWND tb = TheRoster().toolbar;
    if (tb == nullptr) return ids;
    const int n = static_cast<int>(SendMessageA(tb, TB_BUTTONCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      TBBUTTON b{};
      SendMessageA(tb, TB_GETBUTTON, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&b));
      ids.push_back((b.fsStyle & TBSTYLE_SEP) != 0 ? 0 : b.idCommand);
    }
    return ids;
  }
  static std::string StatusText() {
    char text[256] = {0};
    SendMessageA(TheRoster().statusBar, SB_GETTEXTA, SB_SIMPLEID, reinterpret_cast<LPARAM>(text));
    return text;
  }
  static bool Checked(int item) { return rostertest::Checked(item); }
  static bool Grey(int item) { return rostertest::Grey(item); }
  static void Notify(HWND from, int id, UINT code) { rostertest::Notify(from, id, code); }
  static void SwitchTab(int tab) { rostertest::SwitchTab(tab); }

  statustest::StatusRoot root_{"roster-display"};
};

// The buttons of every group combination, separators as 0, reached by
// toggling the groups one at a time.
TEST_F(Display, ToolbarOfEveryGroupCombination) {
  const std::vector<int> all = {1441, 0, 0, 1444, 1445, 1446, 1447, 0, 1448, 0, 0, 1450, 1449};
  EXPECT_EQ(Buttons(), all);
  EXPECT_EQ(SendMessageA(TheRoster().toolbar, TB_ISBUTTONENABLED, 1441, 0), 0);  // nothing selected
  struct Step {
    int command;
    std::vector<int> buttons;
  } steps[] = {
      {1428, {1444, 1445, 1446, 1447, 0, 1448, 0, 0, 1450, 1449}},  // 2+4
      {1430, {1444, 1445, 1446, 1447, 0, 1448}},                    // 2
      {1429, {}},                                                   // none
      {1428, {1441}},                                               // 1
      {1430, {1441, 0, 0, 1450, 1449}},                             // 1+4
      {1429, all},                                                  // 1+2+4
      {1430, {1441, 0, 0, 1444, 1445, 1446, 1447, 0, 1448}},        // 1+2
      {1428, {1444, 1445, 1446, 1447, 0, 1448}},                    // 2
      {1430, {1444, 1445, 1446, 1447, 0, 1448, 0, 0, 1450, 1449}},  // 2+4
      {1429, {1450, 1449}},                                         // 4
  };
  for (const Step& step : steps) {
    Command(step.command);
    platform::ui::testing::PumpMessages();  // the posted view command
    EXPECT_EQ(Buttons(), step.buttons) << step.command;
    // One view button pressed: the details view's.
    int pressed = 0;
    for (int b = 1444; b <= 1447; ++b) {
      pressed += SendMessageA(TheRoster().toolbar, TB_ISBUTTONCHECKED, b, 0) != 0 ? 1 : 0;
    }
    const bool views = std::find(step.buttons.begin(), step.buttons.end(), 1447) != step.buttons.end();
    EXPECT_EQ(pressed, views ? 1 : 0) << step.command;
    if (views) {
      EXPECT_NE(SendMessageA(TheRoster().toolbar, TB_ISBUTTONCHECKED, 1447, 0), 0);
    }
  }
  EXPECT_FALSE(Checked(1428));
  EXPECT_FALSE(Checked(1429));
  EXPECT_TRUE(Checked(1430));
  // All groups off: no toolbar, the tab control one pixel below the top.
  Command(1430);
  EXPECT_EQ(TheRoster().toolbar, nullptr);
  RECT tab{}, client{};
  GetWindowRect(TheRoster().tab, &tab);
  POINT origin{0, 0};
  ClientToScreen(TheRoster().display, &origin);
  EXPECT_EQ(tab.top - origin.y, 1);
  GetClientRect(TheRoster().display, &client);
}

TEST_F(Display, HelpInTheStatusBar) {
  HMENU menu = GetMenu(TheRoster().display);
  SendMessageA(TheRoster().display, WM_MENUSELECT, MAKEWPARAM(1424, MF_HILITE), reinterpret_cast<LPARAM>(menu));
  EXPECT_EQ(StatusText(), "S1359");
  SendMessageA(TheRoster().display, WM_MENUSELECT, MAKEWPARAM(1436, MF_HILITE), reinterpret_cast<LPARAM>(menu));
  EXPECT_EQ(StatusText(), "S1374");
  SendMessageA(TheRoster().display, WM_MENUSELECT, MAKEWPARAM(static_cast<uint16_t>(SC_CLOSE), MF_HILITE | 0x2000),
               reinterpret_cast<LPARAM>(menu));
  EXPECT_EQ(StatusText(), "S1346");
  SendMessageA(TheRoster().display, WM_MENUSELECT, MAKEWPARAM(0xFFFF, 0xFFFF), 0);
  EXPECT_EQ(StatusText(), "");
  // Tooltips: the text of the button, and its help while it shows.
  NMTTDISPINFOA info{};
  info.hdr = {TheRoster().toolbar, 1448, TTN_NEEDTEXTA};
  SendMessageA(TheRoster().display, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_STREQ(info.lpszText, "S1338");
  Notify(TheRoster().toolbar, 1441, TTN_SHOW);
  EXPECT_EQ(StatusText(), "S1347");
  Notify(TheRoster().toolbar, 1441, TTN_POP);
  EXPECT_EQ(StatusText(), "");
}

TEST_F(Display, ViewsKeepTheColumnWidths) {
  HWND list = TheRoster().list;
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(GetWindowLongA(list, GWL_STYLE) & 3, 1);  // details at start
  EXPECT_EQ(SendMessageA(list, LVM_GETCOLUMNWIDTH, 2, 0), 90);
  SendMessageA(list, LVM_SETCOLUMNWIDTH, 2, 200);
  // To the list view from the menu: the widths are taken first.
  Command(roster::id::kViewList);
  EXPECT_EQ(GetWindowLongA(list, GWL_STYLE) & 3, 3);
  EXPECT_NE(SendMessageA(TheRoster().toolbar, TB_ISBUTTONCHECKED, 1446, 0), 0);
  EXPECT_TRUE(Checked(1434));
  EXPECT_FALSE(Checked(1435));
  EXPECT_EQ(TheRoster().layout.columns[3], 200);
  // The tree tab: view buttons disabled, their items grey.
  SwitchTab(1);
  EXPECT_EQ(TheRoster().list, nullptr);
  EXPECT_NE(TheRoster().tree, nullptr);
  EXPECT_EQ(SendMessageA(TheRoster().toolbar, TB_ISBUTTONENABLED, 1444, 0), 0);
  EXPECT_TRUE(Grey(1432));
  EXPECT_TRUE(Grey(1425));
  // Back: the list is made again in list view, with the width kept.
  SwitchTab(0);
  ASSERT_NE(TheRoster().list, nullptr);
  EXPECT_EQ(GetWindowLongA(TheRoster().list, GWL_STYLE) & 3, 3);
  Command(roster::id::kButtonDetails);
  EXPECT_EQ(SendMessageA(TheRoster().list, LVM_GETCOLUMNWIDTH, 2, 0), 200);
  EXPECT_EQ(SendMessageA(TheRoster().toolbar, TB_ISBUTTONENABLED, 1444, 0), 1);
}

std::string ReadOption(const char* name) {
  std::string out;
  RegExportText("HKEY_LOCAL_MACHINE\\Software\\Tolvar\\Morwen\\Monitors\\QZ Language Monitor (US)\\QZ Status", &out);
  const size_t at = out.find(std::string("\"") + name + "\"=");
  if (at == std::string::npos) return "";
  return out.substr(at, out.find('\n', at) - at);
}

TEST_F(Display, StartWithWindowsKeepsTheSharedShortcut) {
  const std::string link = platform::WindowsDirectory() + "/Start Menu/Programs/StartUp/QZ Printer Status Monitor.lnk";
  EXPECT_FALSE(Checked(1436));
  Command(roster::id::kStartup);
  EXPECT_TRUE(Checked(1436));
  EXPECT_EQ(ReadOption("StartUpLST"), "\"StartUpLST\"=dword:00000001");
  EXPECT_TRUE(std::filesystem::exists(link));
  Command(roster::id::kStartup);
  EXPECT_EQ(ReadOption("StartUpLST"), "\"StartUpLST\"=dword:00000000");
  EXPECT_FALSE(std::filesystem::exists(link));
  // With inkwatch's StartUp set, the shortcut stays.
  root_.Import(
      "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Tolvar\\Morwen\\Monitors\\QZ Language Monitor "
      "(US)\\QZ Status]\n\"StartUp\"=dword:00000001\n");
  Command(roster::id::kStartup);
  Command(roster::id::kStartup);
  EXPECT_TRUE(std::filesystem::exists(link));
}

TEST_F(Display, AboutBox) {
  ShowWindow(TheRoster().display, SW_SHOW);
  Command(roster::id::kAbout);
  HWND about = TheRoster().about;
  ASSERT_NE(about, nullptr);
  char text[128] = {0};
  GetWindowTextA(GetDlgItem(about, 187), text, sizeof text);
  EXPECT_STREQ(text, "S1376");
  EXPECT_FALSE(IsWindowEnabled(TheRoster().display));
  RECT client{}, box{};
  GetClientRect(TheRoster().display, &client);
  POINT origin{0, 0};
  ClientToScreen(TheRoster().display, &origin);
  GetWindowRect(about, &box);
  const int w = box.right - box.left, h = box.bottom - box.top;
  EXPECT_EQ(box.left, origin.x + (client.right - w) / 2);
  EXPECT_EQ(box.top, origin.y + (client.bottom - h) * 2 / 5);
  SendMessageA(about, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(TheRoster().about, nullptr);
  EXPECT_TRUE(IsWindowEnabled(TheRoster().display));
}

// ---- answers on rows ----

void AddRow(const char* printer, const char* driver, const char* port, int32_t jobs = 0) {
  auto row = std::make_unique<roster::Row>();
  std::strcpy(row->record.printer, printer);
  std::strcpy(row->record.driver, driver);
  std::strcpy(row->record.port, port);
  row->record.jobs = jobs;
  TheRoster().rows.push_back(std::move(row));
}

void Answer(int row, uint16_t code, const char* driver, const char* port, const std::string& text = "") {
  std::vector<uint8_t> m;
  ASSERT_TRUE(qzstatus::BuildSlotMessage(qzstatus::SlotForm::kTrailingNul, code, driver, port,
                                         common::Bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                                         &m));
  TheRoster().replyRow = row;
  roster::HandleCourierReply(m.data(), static_cast<uint32_t>(m.size()));
}

std::string Cell(int row, int column) { return roster::ReadListCell(row, column); }

struct CodeCase {
  uint16_t code;
  const char* status;
  int image;
  const char* cartridge;  // "keep": unchanged
  const char* ink;
};

TEST_F(Display, EveryAnswerCodeGivesItsCells) {
  const CodeCase cases[] = {
      {256, "S1412", 4, "S1411", "S1411"}, {258, "S1412", 4, "S1411", "S1411"}, {259, "S1412", 4, "S1411", "S1411"},
      {262, "S1412", 4, "S1411", "S1411"}, {263, "S1412", 4, "S1411", "S1411"}, {260, "S1413", 0, "", ""},
      {261, "S1414", 0, "S1411", "S1411"}, {265, "S1407", 2, "keep", "keep"},   {769, "before", 0, "keep", "keep"},
      {770, "before", 0, "keep", "keep"},  {1025, "before", 0, "keep", "keep"},
  };
  TheRoster().refreshOwner.store(1);
  for (const CodeCase& c : cases) {
    roster::FreeRows();
    SendMessageA(TheRoster().list, LVM_DELETEALLITEMS, 0, 0);
    AddRow("P", "Tolvar KC1", "LPT1:");
    auto& rec = TheRoster().rows[0]->record;
    std::strcpy(rec.status, "before");
    std::strcpy(rec.cartridge, "cart");
    std::strcpy(rec.ink, "ink");
    std::strcpy(rec.other, "other");
    Answer(0, c.code, "Tolvar KC1", "LPT1:");
    EXPECT_STREQ(rec.status, c.status) << c.code;
    EXPECT_EQ(rec.image, c.image) << c.code;
    const bool keep = std::string(c.cartridge) == "keep";
    EXPECT_STREQ(rec.cartridge, keep ? "cart" : c.cartridge) << c.code;
    EXPECT_STREQ(rec.ink, keep ? "ink" : c.ink) << c.code;
    const bool untouched = std::string(c.status) == "before";
    EXPECT_STREQ(rec.other, untouched ? "other" : "") << c.code;
    EXPECT_EQ(TheRoster().otherRow.load(), 0);
  }
  TheRoster().refreshOwner.store(0);
}

TEST_F(Display, AnswersForOtherRowsAndRemovals) {
  AddRow("A", "Tolvar KC1", "LPT1:");
  AddRow("B", "Tolvar KC1", "LPT2:");
  AddRow("C", "Tolvar KB1", "");
  // Nobody owns the refresh lock: dropped.
  Answer(0, 256, "Tolvar KC1", "LPT1:");
  EXPECT_STREQ(TheRoster().rows[0]->record.status, "");
  TheRoster().refreshOwner.store(1);
  // Another driver or port: the other-row mark, nothing set.
  Answer(0, 256, "Tolvar KB1", "LPT1:");
  EXPECT_EQ(TheRoster().otherRow.load(), 1);
  Answer(0, 256, "Tolvar KC1", "LPT2:");
  EXPECT_EQ(TheRoster().otherRow.load(), 1);
  EXPECT_STREQ(TheRoster().rows[0]->record.status, "");
  // The next answer starts with the mark clear.
  Answer(0, 256, "Tolvar KC1", "LPT1:");
  EXPECT_EQ(TheRoster().otherRow.load(), 0);
  EXPECT_STREQ(TheRoster().rows[0]->record.status, "S1412");
  // A row without a port takes an answer for any port of its driver.
  Answer(2, 260, "Tolvar KB1", "USBPRN07");
  EXPECT_STREQ(TheRoster().rows[2]->record.status, "S1413");
  // The rows in the list view, then 257 for the middle one: its record
  // goes, the last item goes, the rest move up.
  for (int r = 0; r < 3; ++r) roster::UpdateListRow(r);
  EXPECT_EQ(SendMessageA(TheRoster().list, LVM_GETITEMCOUNT, 0, 0), 3);
  Answer(1, 257, "Tolvar KC1", "LPT2:");
  ASSERT_EQ(TheRoster().rows.size(), 2u);
  EXPECT_STREQ(TheRoster().rows[1]->record.printer, "C");
  EXPECT_EQ(SendMessageA(TheRoster().list, LVM_GETITEMCOUNT, 0, 0), 2);
  roster::UpdateListRow(1);
  EXPECT_EQ(Cell(1, 0), "C");
  Answer(0, 264, "Tolvar KC1", "LPT1:");
  EXPECT_EQ(TheRoster().rows.size(), 1u);
  TheRoster().refreshOwner.store(0);
}

// The window reads an answer for a waiting refresh with the slot thread
// still held off (flag 1); an announcement of the slot thread hands the
// slot back to it (flag 0).
TEST_F(Display, TheSlotStaysHeldOffWhileAWaitReads) {
  auto& s = TheRoster();
  s.link.reply.slot = qzstatus::CreateStatusSlot(qzstatus::kComToLst);
  ASSERT_NE(s.link.reply.slot, INVALID_HANDLE_VALUE);
  AddRow("A", "Tolvar KC1", "LPT1:");
  s.refreshOwner.store(1);
  for (LPARAM fromWait : {1, 0}) {
    ASSERT_TRUE(qzstatus::SendSlotCode(260, "Tolvar KC1", "LPT1:", 1));
    s.link.reply.flag.store(1);
    SendMessageA(s.display, roster::kComSlotPending, 0, fromWait);
    EXPECT_EQ(s.link.reply.flag.load(), fromWait == 1 ? 1 : 0);
    EXPECT_STREQ(s.rows[0]->record.status, "S1413");
    std::strcpy(s.rows[0]->record.status, "");
  }
  s.refreshOwner.store(0);
  CloseHandle(s.link.reply.slot);
  s.link.reply.slot = INVALID_HANDLE_VALUE;
}

TEST_F(Display, CellsAreSetWhereTheyDiffer) {
  AddRow("Tank", "Tolvar KV7", "LPT1:", 3);
  AddRow("Idle", "Tolvar KC1", "LPT2:", 0);
  roster::UpdateListRow(0);
  roster::UpdateListRow(1);
  EXPECT_EQ(Cell(0, 5), "3");
  EXPECT_EQ(Cell(1, 5), "0");  // an empty cell with a count of 0 gets the digit
  EXPECT_EQ(Cell(0, 1), "LPT1:");
  // A status arrives while the ink cell shows 1411: the ink text empties.
  TheRoster().refreshOwner.store(1);
  std::strcpy(TheRoster().rows[0]->record.ink, "S1411");
  roster::UpdateListRow(0);
  EXPECT_EQ(Cell(0, 4), "S1411");
  Answer(0, 1, "Tolvar KV7", "LPT1:", "DBS:NO;");
  EXPECT_EQ(Cell(0, 2), "S1409");
  EXPECT_EQ(Cell(0, 4), "");
  // The job count changes: the cell follows.
  TheRoster().rows[0]->record.jobs = 12;
  roster::UpdateListRow(0);
  EXPECT_EQ(Cell(0, 5), "12");
  // A second update of unchanged rows sets nothing in the view.
  static int sets = 0;
  static WNDPROC inner = nullptr;
  inner = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(TheRoster().list, GWL_WNDPROC));
  SetWindowLongPtrA(TheRoster().list, GWL_WNDPROC,
                    reinterpret_cast<intptr_t>(+[](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
                      if (m == LVM_SETITEMTEXTA || m == LVM_SETITEMA || m == LVM_INSERTITEMA || m == LVM_SETITEMSTATE ||
                          m == LVM_REDRAWITEMS) {
                        ++sets;
                      }
                      return CallWindowProcA(inner, w, m, wp, lp);
                    }));
  roster::UpdateListRow(0);
  roster::UpdateListRow(1);
  EXPECT_EQ(sets, 0);
  std::strcpy(TheRoster().rows[1]->record.other, "x");
  roster::UpdateListRow(1);
  EXPECT_EQ(sets, 2);  // the one cell, and the item redrawn
  SetWindowLongPtrA(TheRoster().list, GWL_WNDPROC, reinterpret_cast<intptr_t>(inner));
  // FillListView stops at the first row without a status.
  roster::FillListView();
  EXPECT_EQ(SendMessageA(TheRoster().list, LVM_GETITEMCOUNT, 0, 0), 1);
  TheRoster().refreshOwner.store(0);
}

}  // namespace
