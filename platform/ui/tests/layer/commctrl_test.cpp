// The common controls of the printer list: list view cells, views and
// header drags; tree walks; toolbar buttons and check groups; tooltips;
// the status bar; an operation sent from another thread. Positions are
// worked from the fixed-metrics font (13 pixels high).
#include <atomic>
#include <cstring>
#include <thread>

#include "platform/sync.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/controls.h"
#include "platform/ui/font.h"
#include "platform/ui/icon.h"
#include "platform/ui/tests/layer/helpers.h"
#include "platform/ui/trayicon.h"

namespace {

using namespace platform;
using namespace uitest;

// Fixture for the common-control tests; its parent window sits at the screen origin, so the
// toolbar tests can click at window-relative positions given as screen points.
class Common : public LayerTest {
 protected:
  // A visible 400 by 300 popup at 0, 0; the toolbar and status bar width of 400 and the status
  // bar's top at 300 - 20 come from this size.
  HWND Parent() { return Keep(MakeWindow("p", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300)); }
  // The id goes in the menu argument, which for a child window is its control id; HeaderParent
  // finds the list again by it through GetDlgItem.
  HWND Child(const char* cls, uint32_t style, int id, HWND parent, int w = 300, int h = 200) {
    return CreateWindowExA(0, cls, "", WS_CHILD | WS_VISIBLE | style, 0, 0, w, h, parent,
                           reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
  }
  // Counts log entries equal to `entry` as a whole, so "p notify:-2" does not also count "p
  // notify:-20".
  static int Count(const std::string& entry) { return static_cast<int>(std::count(Log().begin(), Log().end(), entry)); }
};

// Only the text and width are set, as the mask says; `at` is the index the column is inserted at.
void AddColumn(HWND lv, int at, const char* text, int width) {
  LVCOLUMNA c{};
  c.mask = LVCF_TEXT | LVCF_WIDTH;
  c.pszText = const_cast<char*>(text);
  c.cx = width;
  SendMessageA(lv, LVM_INSERTCOLUMNA, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&c));
}

// The item index goes in wParam and the column in iSubItem; column 0 is the item's own text.
void SetCell(HWND lv, int item, int column, const char* text) {
  LVITEMA it{};
  it.iSubItem = column;
  it.pszText = const_cast<char*>(text);
  SendMessageA(lv, LVM_SETITEMTEXTA, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it));
}

// The buffer starts zeroed, so a request the list does not fill returns ""; 64 bytes hold the
// 57-character status text used below.
std::string Cell(HWND lv, int item, int column) {
  char text[64] = {};
  LVITEMA it{};
  it.iSubItem = column;
  it.pszText = text;
  it.cchTextMax = sizeof text;
  SendMessageA(lv, LVM_GETITEMTEXTA, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it));
  return text;
}

TEST_F(Common, ListViewKeepsCellsAcrossViewsAndHitTestsItsRows) {
  HWND p = Parent();
  // Single selection, so a new click moves the one selected item rather than adding to it.
  HWND lv = Child(WC_LISTVIEWA, LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, 1307, p, 390, 200);
  ASSERT_NE(lv, nullptr);
  const char* headers[7] = {"Printer", "Port", "Status", "Cartridge", "Ink", "Jobs", "Other"};
  // These sum to 630, the right edge that the hit tests probe at 629 and 630.
  const int widths[7] = {120, 75, 90, 90, 90, 50, 115};
  for (int c = 0; c < 7; ++c) AddColumn(lv, c, headers[c], widths[c]);
  // 16 by 16 images with a mask, room for 4 to start, no growth step.
  HIMAGELIST small = ImageList_Create(16, 16, ILC_COLOR4 | ILC_MASK, 4, 0);
  EXPECT_EQ(ImageList_AddIcon(small, LoadIconA(Sample(), 1233)), 0);
  EXPECT_EQ(ImageList_AddIcon(small, nullptr), 1);  // a missing icon keeps its slot
  // The second copy lands after the empty slot, at 2.
  EXPECT_EQ(ImageList_AddIcon(small, LoadIconA(Sample(), 1233)), 2);
  EXPECT_EQ(ImageList_GetImageCount(small), 3);
  SendMessageA(lv, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(small));
  for (int i = 0; i < 3; ++i) {
    LVITEMA it{};
    it.mask = LVIF_TEXT | LVIF_IMAGE;
    it.iItem = i;
    const std::string name = "Printer " + std::to_string(i);
    it.pszText = const_cast<char*>(name.c_str());
    // Items take images 0, 2 and 4, skipping the empty slot 1; image 4 is past the three added,
    // and the dump below still reports image=4, so the index is kept as given.
    it.iImage = 2 * i;
    // Each item goes at the end, so the returned index equals i.
    EXPECT_EQ(SendMessageA(lv, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&it)), i);
    // Columns 1 to 6 get "item/column", for example "2/6" for item 2, column 6.
    for (int c = 1; c < 7; ++c) SetCell(lv, i, c, (std::to_string(i) + "/" + std::to_string(c)).c_str());
  }
  SetCell(lv, 1, 2, "Ready to print, with a status text longer than its column");
  EXPECT_EQ(Cell(lv, 1, 2), "Ready to print, with a status text longer than its column");
  EXPECT_EQ(Cell(lv, 2, 6), "2/6");
  EXPECT_EQ(Cell(lv, 0, 0), "Printer 0");
  // Item 5 does not exist, so nothing is written into the zeroed buffer.
  EXPECT_EQ(Cell(lv, 5, 0), "");
  // Views change through the style; the widths stay.
  for (uint32_t view : {LVS_ICON, LVS_LIST, LVS_SMALLICON, LVS_REPORT}) {
    // Only the LVS_TYPEMASK bits are replaced; the loop ends on LVS_REPORT, so the later hit tests
    // and clicks run on report rows.
    SetWindowLongA(lv, GWL_STYLE,
                   (GetWindowLongA(lv, GWL_STYLE) & ~static_cast<int32_t>(LVS_TYPEMASK)) | static_cast<int32_t>(view));
    Pump();
    for (int c = 0; c < 7; ++c) EXPECT_EQ(SendMessageA(lv, LVM_GETCOLUMNWIDTH, c, 0), widths[c]);
  }
  EXPECT_EQ(Cell(lv, 1, 2), "Ready to print, with a status text longer than its column");
  // Report rows: the header is 13 + 6 high, rows 16 + 1: item 1 from y 36.
  LVHITTESTINFO hit{};
  // Header 19 high, rows 17: item 0 covers y 19 to 35, item 1 y 36 to 52, so y 39 is 3 pixels into
  // item 1.
  hit.pt = POINT{10, 19 + 17 + 3};
  EXPECT_EQ(SendMessageA(lv, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 1);
  // Three items end at 19 + 3 * 17 = 70, so y 72 lies below them.
  hit.pt = POINT{10, 19 + 3 * 17 + 2};  // below the last item
  EXPECT_EQ(SendMessageA(lv, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), -1);
  hit.pt = POINT{630, 25};  // past the seven columns (630 wide)
  EXPECT_EQ(SendMessageA(lv, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), -1);
  hit.pt = POINT{629, 25};  // the last column's last pixel
  EXPECT_EQ(SendMessageA(lv, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 0);
  // The header covers y 0 to 18, so y 18 hits no item.
  hit.pt = POINT{10, 18};  // the header's last row
  EXPECT_EQ(SendMessageA(lv, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), -1);
  // A click selects, a right click too, a double click opens.
  Log().clear();
  POINT o{0, 0};
  // Clicks take screen points, so the list's client origin is converted first.
  ClientToScreen(lv, &o);
  // 19 + 2 * 17 + 5 = 58, inside item 2.
  ui::testing::Click(POINT{o.x + 10, o.y + 19 + 2 * 17 + 5});
  Pump();
  // Starting from -1 returns the first item with LVNI_SELECTED.
  EXPECT_EQ(SendMessageA(lv, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 2);
  EXPECT_EQ(Count("p notify:-2"), 1);
  // Row 0 at y 24; with single selection the right click moves the selection there, and the count
  // stays 1.
  ui::testing::RightClick(POINT{o.x + 10, o.y + 19 + 5});
  Pump();
  EXPECT_EQ(SendMessageA(lv, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 0);
  EXPECT_EQ(SendMessageA(lv, LVM_GETSELECTEDCOUNT, 0, 0), 1);
  EXPECT_EQ(Count("p notify:-5"), 1);
  ui::testing::DoubleClick(POINT{o.x + 10, o.y + 19 + 5});
  Pump();
  EXPECT_EQ(Count("p notify:-3"), 1);
  // Deleting the first item: the others move up, their cells with them.
  SendMessageA(lv, LVM_DELETEITEM, 0, 0);
  EXPECT_EQ(SendMessageA(lv, LVM_GETITEMCOUNT, 0, 0), 2);
  EXPECT_EQ(Cell(lv, 0, 2), "Ready to print, with a status text longer than its column");
  const std::string dump = ui::testing::SceneDump();
  // The dump states columns as "text":width in order, and items with their image, state and cell
  // texts.
  EXPECT_NE(dump.find("listview view=1 columns=\"Printer\":120,\"Port\":75"), std::string::npos) << dump;
  EXPECT_NE(dump.find("item 1 image=4 state=0 \"Printer 2\" \"2/1\""), std::string::npos);
  ImageList_Destroy(small);
}

int g_trackedWidth = -1;
// Replaces the parent's procedure, then passes every message to LoggingProc so the log still
// records the notification.
LRESULT HeaderParent(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // For WM_NOTIFY, lParam points at the NMHDR whose code names the notification.
  if (message == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lParam)->code == HDN_ENDTRACKA) {
    // The width is already the new one when the parent asks.
    g_trackedWidth = static_cast<int>(SendMessageA(GetDlgItem(hwnd, 1307), LVM_GETCOLUMNWIDTH, 0, 0));
  }
  return LoggingProc(hwnd, message, wParam, lParam);
}

TEST_F(Common, HeaderDragSetsTheWidthAndSendsEndTrack) {
  HWND p = Parent();
  // The old procedure is not kept, since HeaderParent forwards to LoggingProc itself.
  SetWindowLongPtrA(p, GWL_WNDPROC, reinterpret_cast<intptr_t>(HeaderParent));
  HWND lv = Child(WC_LISTVIEWA, LVS_REPORT, 1307, p);
  AddColumn(lv, 0, "Printer", 120);
  AddColumn(lv, 1, "Port", 75);
  // Messages from creation are handled and then dropped from the log, so only the drag's entries
  // are counted.
  Pump();
  Log().clear();
  POINT o{0, 0};
  ClientToScreen(lv, &o);
  ui::testing::MouseButton(POINT{o.x + 121, o.y + 5}, false, true);  // within 3 of the edge at 120
  // The drag moves 30 pixels right of the press at 121, so the edge goes from 120 to 150.
  ui::testing::MouseMove(POINT{o.x + 151, o.y + 5});
  ui::testing::MouseButton(POINT{o.x + 151, o.y + 5}, false, false);
  Pump();
  EXPECT_EQ(SendMessageA(lv, LVM_GETCOLUMNWIDTH, 0, 0), 150);
  // Only the dragged column changes; column 1 keeps 75.
  EXPECT_EQ(SendMessageA(lv, LVM_GETCOLUMNWIDTH, 1, 0), 75);
  EXPECT_EQ(Count("p notify:-307"), 1);
  // The handler read 150 while the notification was being sent, not the old 120.
  EXPECT_EQ(g_trackedWidth, 150);
}

// Appends under `parent`; the zeroed item asks for image 0.
HTREEITEM Insert(HWND tv, HTREEITEM parent, const char* text) {
  TVINSERTSTRUCTA ins{};
  ins.hParent = parent;
  ins.hInsertAfter = TVI_LAST;
  ins.item.mask = TVIF_TEXT | TVIF_IMAGE;
  ins.item.pszText = const_cast<char*>(text);
  return reinterpret_cast<HTREEITEM>(SendMessageA(tv, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&ins)));
}

// `from` is ignored by the queries that take no item (root, caret, drop highlight), so callers
// pass nullptr there.
HTREEITEM Next(HWND tv, WPARAM how, HTREEITEM from) {
  return reinterpret_cast<HTREEITEM>(SendMessageA(tv, TVM_GETNEXTITEM, how, reinterpret_cast<LPARAM>(from)));
}

TEST_F(Common, TreeNextVisibleWalksExpandedParentsInPreOrder) {
  HWND p = Parent();
  HWND tv = Child(WC_TREEVIEWA, TVS_HASLINES | TVS_HASBUTTONS, 1308, p);
  HTREEITEM root = Insert(tv, TVI_ROOT, "USB");
  HTREEITEM a = Insert(tv, root, "hub");
  HTREEITEM a1 = Insert(tv, a, "printer 1");
  HTREEITEM a2 = Insert(tv, a, "printer 2");
  HTREEITEM b = Insert(tv, root, "mouse");
  ASSERT_NE(b, nullptr);
  // The count includes children of collapsed items.
  EXPECT_EQ(SendMessageA(tv, TVM_GETCOUNT, 0, 0), 5);
  EXPECT_EQ(Next(tv, TVGN_ROOT, nullptr), root);
  EXPECT_EQ(Next(tv, TVGN_NEXTVISIBLE, root), nullptr);  // the root is collapsed
  SendMessageA(tv, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(root));
  EXPECT_EQ(Next(tv, TVGN_NEXTVISIBLE, root), a);
  EXPECT_EQ(Next(tv, TVGN_NEXTVISIBLE, a), b);  // a collapsed: its children are skipped
  SendMessageA(tv, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(a));
  EXPECT_EQ(Next(tv, TVGN_NEXTVISIBLE, a), a1);
  EXPECT_EQ(Next(tv, TVGN_NEXTVISIBLE, a1), a2);
  EXPECT_EQ(Next(tv, TVGN_NEXTVISIBLE, a2), b);
  EXPECT_EQ(Next(tv, TVGN_NEXTVISIBLE, b), nullptr);
  // With "hub" expanded, the row above "mouse" is hub's last child, "printer 2".
  EXPECT_EQ(Next(tv, TVGN_PREVIOUSVISIBLE, b), a2);
  EXPECT_EQ(Next(tv, TVGN_PARENT, a2), a);
  EXPECT_EQ(Next(tv, TVGN_CHILD, root), a);
  EXPECT_EQ(Next(tv, TVGN_NEXT, a), b);
  // Selecting notifies; a click on the fourth row selects "printer 2".
  Log().clear();
  // Selecting through the message sends one selection notification, as the click below sends the
  // second.
  SendMessageA(tv, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(a1));
  EXPECT_EQ(Next(tv, TVGN_CARET, nullptr), a1);
  EXPECT_EQ(Count("p notify:-402"), 1);
  POINT o{0, 0};
  ClientToScreen(tv, &o);
  // With both parents expanded, the rows are USB, hub, printer 1 and printer 2; y 63 is the middle
  // of the fourth.
  ui::testing::Click(POINT{o.x + 80, o.y + 3 * 18 + 9});  // rows of 16 + 2
  Pump();
  EXPECT_EQ(Next(tv, TVGN_CARET, nullptr), a2);
  EXPECT_EQ(Count("p notify:-402"), 2);
  // The drop highlight is a selection of its own, read back with TVGN_DROPHILITE.
  SendMessageA(tv, TVM_SELECTITEM, TVGN_DROPHILITE, reinterpret_cast<LPARAM>(a2));
  EXPECT_EQ(Next(tv, TVGN_DROPHILITE, nullptr), a2);
  // Deleting a parent deletes its children; the handles stay dead.
  SendMessageA(tv, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(a));
  EXPECT_EQ(SendMessageA(tv, TVM_GETCOUNT, 0, 0), 2);
  EXPECT_EQ(Next(tv, TVGN_CARET, nullptr), nullptr);
  EXPECT_EQ(Next(tv, TVGN_NEXTVISIBLE, a1), nullptr);
  // A new item gets a handle different from those of the deleted items.
  HTREEITEM again = Insert(tv, root, "new");
  EXPECT_NE(again, a);
  EXPECT_NE(again, a1);
}

// `image` indexes the toolbar's bitmap strip; buttons are enabled unless a state is given.
TBBUTTON Button(int image, int id, uint8_t style, uint8_t state = TBSTATE_ENABLED) {
  TBBUTTON b{};
  b.iBitmap = image;
  b.idCommand = id;
  b.fsState = state;
  b.fsStyle = style;
  return b;
}

TEST_F(Common, ToolbarCheckGroupHasOneButtonPressedAndAFixedHeight) {
  HWND p = Parent();
  // Nine entries: three separators, and a check group of 1444 to 1447 in which 1447 starts
  // checked.
  const TBBUTTON buttons[] = {
      Button(0, 1441, TBSTYLE_BUTTON),
      Button(0, 0, TBSTYLE_SEP),
      Button(0, 0, TBSTYLE_SEP),
      Button(1, 1444, TBSTYLE_CHECKGROUP),
      Button(2, 1445, TBSTYLE_CHECKGROUP),
      Button(3, 1446, TBSTYLE_CHECKGROUP),
      Button(4, 1447, TBSTYLE_CHECKGROUP, TBSTATE_ENABLED | TBSTATE_CHECKED),
      Button(0, 0, TBSTYLE_SEP),
      Button(0, 1448, TBSTYLE_BUTTON),
  };
  // Five images of 16 by 15 from the Sample() module's bitmap 1257; the zero button sizes leave
  // the default.
  HWND tb = CreateToolbarEx(p, WS_CHILD | WS_VISIBLE | WS_BORDER | TBSTYLE_TOOLTIPS, 1451, 5, Sample(), 1257, buttons,
                            9, 0, 0, 16, 15, sizeof(TBBUTTON));
  ASSERT_NE(tb, nullptr);
  RECT r;
  GetWindowRect(tb, &r);
  // 1-pixel border + 4 of divider + 22 of buttons + 1-pixel border = 28.
  EXPECT_EQ(r.bottom - r.top, 28);
  // The toolbar takes the parent's whole width.
  EXPECT_EQ(r.right - r.left, 400);
  EXPECT_EQ(SendMessageA(tb, TB_BUTTONCOUNT, 0, 0), 9);
  EXPECT_EQ(SendMessageA(tb, TB_ISBUTTONCHECKED, 1447, 0), 1);
  Pump();
  // Buttons 23 wide from x 0, separators 8: 1444 spans 39 to 62, 4 down
  // (the divider), 22 high; the toolbar has a 1-pixel border.
  Log().clear();
  // 1441 covers x 0 to 22, two separators add 16, so 1444 spans 39 to 62; x 50 is inside, and y 1
  // + 4 + 11 is the middle of the 22-pixel row.
  ui::testing::Click(POINT{1 + 50, 1 + 4 + 11});
  Pump();
  EXPECT_EQ(SendMessageA(tb, TB_ISBUTTONCHECKED, 1444, 0), 1);
  // Checking one button of a group releases the one checked before.
  EXPECT_EQ(SendMessageA(tb, TB_ISBUTTONCHECKED, 1447, 0), 0);
  EXPECT_EQ(Count("p command:1444"), 1);
  // Checking by message follows the same group rule as a click.
  SendMessageA(tb, TB_CHECKBUTTON, 1446, MAKELPARAM(1, 0));
  EXPECT_EQ(SendMessageA(tb, TB_ISBUTTONCHECKED, 1444, 0), 0);
  EXPECT_EQ(SendMessageA(tb, TB_ISBUTTONCHECKED, 1446, 0), 1);
  // A disabled button takes no click.
  SendMessageA(tb, TB_ENABLEBUTTON, 1441, MAKELPARAM(0, 0));
  EXPECT_EQ(SendMessageA(tb, TB_ISBUTTONENABLED, 1441, 0), 0);
  Log().clear();
  ui::testing::Click(POINT{1 + 10, 1 + 4 + 11});
  Pump();
  EXPECT_EQ(Count("p command:1441"), 0);
  // The strip's images are the paint record.
  const std::string dump = ui::testing::SceneDump();
  // The bitmap strip is recorded by module and resource id rather than by its pixels.
  EXPECT_NE(dump.find("paint module=\"SAMPLE.EXE\" id=1257"), std::string::npos) << dump;
  EXPECT_NE(dump.find("button id=1446 image=3 enabled=1 checked=1 group"), std::string::npos);
}

TEST_F(Common, TooltipsNotifyAsThePointerRestsAndLeaves) {
  HWND p = Parent();
  const TBBUTTON buttons[] = {Button(0, 1441, TBSTYLE_BUTTON), Button(1, 1448, TBSTYLE_BUTTON)};
  HWND tb = CreateToolbarEx(p, WS_CHILD | WS_VISIBLE | CCS_NODIVIDER | TBSTYLE_TOOLTIPS, 1451, 2, Sample(), 1257,
                            buttons, 2, 0, 0, 16, 15, sizeof(TBBUTTON));
  // TBSTYLE_TOOLTIPS gives the toolbar a tooltip control of its own.
  HWND tips = reinterpret_cast<HWND>(SendMessageA(tb, TB_GETTOOLTIPS, 0, 0));
  ASSERT_NE(tips, nullptr);
  // Only the auto-pop delay changes; the dump below shows the initial delay still at 500.
  SendMessageA(tips, TTM_SETDELAYTIME, TTDT_AUTOPOP, MAKELPARAM(30000, 0));
  Pump();
  Log().clear();
  ui::testing::MouseMove(POINT{10, 12});  // on 1441 (2 down without a divider)
  Pump();
  // Resting has not reached the initial delay yet, so nothing is sent.
  EXPECT_TRUE(Log().empty());
  // The step clock moves by exactly the initial delay, which shows the tip and sends two
  // notifications.
  hooks::AdvanceStepClock(500);
  Pump();
  EXPECT_EQ(Log(), (std::vector<std::string>{"p notify:-520", "p notify:-521"}));
  EXPECT_NE(ui::testing::SceneDump().find("tooltip initial=500 autopop=30000 shown=1"), std::string::npos);
  Log().clear();
  // One notification follows once the pointer is off the toolbar and the clock has moved 100.
  ui::testing::MouseMove(POINT{200, 200});  // off the toolbar: the tracking sees it
  hooks::AdvanceStepClock(100);
  Pump();
  EXPECT_EQ(Log(), (std::vector<std::string>{"p notify:-522"}));
  // Resting until the auto-pop delay: shown, then popped.
  Log().clear();
  // Buttons are 23 wide, so 1448 spans x 23 to 45.
  ui::testing::MouseMove(POINT{33, 12});  // on 1448
  Pump();
  hooks::AdvanceStepClock(500);
  Pump();
  // Reaching the 30000 auto-pop delay pops the tip, with the same notification as leaving.
  hooks::AdvanceStepClock(30000);
  Pump();
  EXPECT_EQ(Log(), (std::vector<std::string>{"p notify:-520", "p notify:-521", "p notify:-522"}));
}

TEST_F(Common, StatusBarSimpleTextAtTheBottom) {
  HWND p = Parent();
  // The bar is 20 high and sits at the parent's bottom, full width.
  HWND sb = CreateStatusWindowA(WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP, "", p, 1452);
  ASSERT_NE(sb, nullptr);
  RECT r;
  GetWindowRect(sb, &r);
  EXPECT_EQ(r.top, 300 - 20);
  EXPECT_EQ(r.right - r.left, 400);
  SendMessageA(sb, SB_SIMPLE, 1, 0);
  EXPECT_EQ(SendMessageA(sb, SB_ISSIMPLE, 0, 0), 1);
  // SB_SIMPLEID addresses the text of simple mode.
  SendMessageA(sb, SB_SETTEXTA, SB_SIMPLEID | SBT_NOBORDERS, reinterpret_cast<LPARAM>("Refresh the list"));
  char text[32] = {};
  // The low word of the reply is the text's length: "Refresh the list" has 16 characters.
  EXPECT_EQ(LOWORD(static_cast<uintptr_t>(SendMessageA(sb, SB_GETTEXTA, SB_SIMPLEID, reinterpret_cast<LPARAM>(text)))),
            16);
  EXPECT_STREQ(text, "Refresh the list");
  EXPECT_NE(ui::testing::SceneDump().find("statusbar simple=1 text=\"Refresh the list\""), std::string::npos);
  // A new size of the parent, passed on, moves it to the new bottom.
  MoveWindow(p, 0, 0, 300, 200, true);
  SendMessageA(sb, WM_SIZE, 0, MAKELPARAM(300, 200));
  GetWindowRect(sb, &r);
  EXPECT_EQ(r.top, 200 - 20);
  EXPECT_EQ(r.right, 300);
  ShowWindow(sb, SW_HIDE);
  EXPECT_FALSE(IsWindowVisible(sb));
}

// The id of the thread that created the list, taken on the test's thread.
uint32_t g_ownerThread = 0;
// Atomic because it is written on whichever thread runs the list's procedure and read after the
// join.
std::atomic<uint32_t> g_ranOn{0};
WNDPROC g_listProc = nullptr;
// Records the thread each insert runs on, then hands every message to the list's saved procedure.
LRESULT RecordingList(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == LVM_INSERTITEMA) g_ranOn = GetCurrentThreadId();
  return CallWindowProcA(g_listProc, hwnd, message, wParam, lParam);
}

TEST_F(Common, AnOperationFromAnotherThreadRunsOnTheOwnersThread) {
  // The loop below bounds its wait by GetTickCount, which reads this clock.
  hooks::UseEnvironmentClock();
  HWND p = Parent();
  HWND lv = Child(WC_LISTVIEWA, LVS_REPORT, 1307, p);
  AddColumn(lv, 0, "Printer", 120);
  // SetWindowLongPtrA returns the previous procedure, kept for RecordingList to forward to; it is
  // set before the other thread starts.
  g_listProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(lv, GWL_WNDPROC, reinterpret_cast<intptr_t>(RecordingList)));
  g_ownerThread = GetCurrentThreadId();
  // -2 as a start value tells "never answered" apart from an index 0 or a failure of -1.
  std::atomic<bool> done{false};
  std::atomic<LRESULT> index{-2};
  std::atomic<LRESULT> count{-2};
  // Sends from this thread to a window of the test's thread wait until the owner's loop serves
  // them, so every step here depends on that loop running.
  std::thread other([&] {
    LVITEMA it{};
    it.mask = LVIF_TEXT;
    it.pszText = const_cast<char*>("From the tree thread");
    index = SendMessageA(lv, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&it));
    SetCell(lv, 0, 1, "x");
    count = SendMessageA(lv, LVM_GETITEMCOUNT, 0, 0);
    InvalidateRect(lv, nullptr, true);
    done = true;
    // The posted WM_NULL wakes the owner's loop after `done` is set.
    PostMessageA(p, WM_NULL, 0, 0);
  });
  // The owner's loop serves the sends (bounded: the platform clock's 5 s).
  const uint32_t start = GetTickCount();
  // Unsigned subtraction keeps the elapsed time right across a wrap of the tick count.
  while (!done && GetTickCount() - start < 5000) {
    MSG m;
    // PeekMessageA also delivers messages sent from other threads, which is how the inserts and
    // queries get served.
    if (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      DispatchMessageA(&m);
    } else {
      // Yields the thread while the queue is empty instead of spinning.
      Sleep(1);
    }
  }
  other.join();
  EXPECT_TRUE(done);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(g_ranOn, g_ownerThread);
  EXPECT_EQ(Cell(lv, 0, 0), "From the tree thread");
}

TEST_F(Common, TrayIconsAreStateWithClicksReachingTheOwner) {
  HWND w = Keep(MakeWindow("tray", WS_POPUP, 0, 0, 10, 10));
  NOTIFYICONDATAA nid{};
  nid.cbSize = sizeof nid;
  nid.hWnd = w;
  nid.uID = 100;
  nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  // WM_USER + 1 is 1025, the message number the dump shows.
  nid.uCallbackMessage = WM_USER + 1;
  nid.hIcon = LoadIconA(Sample(), 1233);
  std::memset(nid.szTip, 'x', sizeof nid.szTip);  // no end: cut at 63
  ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &nid));
  // A second add for the same window and id fails.
  EXPECT_FALSE(Shell_NotifyIconA(NIM_ADD, &nid));
  std::string dump = ui::testing::SceneDump();
  EXPECT_NE(dump.find("tray owner=" + FormatHwnd(w) + " id=100 message=1025 tip=\"" + std::string(63, 'x') +
                      "\" icon=\"SAMPLE.EXE\":1233"),
            std::string::npos)
      << dump;
  // Only the icon changes; the callback message stays, as the dump's "message=1025" shows.
  nid.uFlags = NIF_ICON;
  nid.hIcon = LoadIconA(nullptr, IDI_WARNING);
  ASSERT_TRUE(Shell_NotifyIconA(NIM_MODIFY, &nid));
  EXPECT_NE(ui::testing::SceneDump().find("id=100 message=1025"), std::string::npos);
  Log().clear();
  ASSERT_TRUE(ui::testing::TrayRightClick());
  ASSERT_TRUE(ui::testing::TrayDoubleClick(100));
  Pump();
  // A right click sends two callback messages and a double click four, in this order.
  EXPECT_EQ(Log(), (std::vector<std::string>{"tray user:1:516", "tray user:1:517", "tray user:1:513", "tray user:1:514",
                                             "tray user:1:515", "tray user:1:514"}));
  POINT cursor;
  GetCursorPos(&cursor);
  EXPECT_GT(cursor.x, 1000);  // on the icon, at the screen's bottom right
  EXPECT_GT(cursor.y, 740);
  ASSERT_TRUE(Shell_NotifyIconA(NIM_DELETE, &nid));
  // After the delete the icon is gone: changing it fails and nothing is left to right click.
  EXPECT_FALSE(Shell_NotifyIconA(NIM_MODIFY, &nid));
  EXPECT_FALSE(ui::testing::TrayRightClick());
}

// The text a column or label with an ellipsis shows in `width` pixels,
// worked with the face's widths: the text when it fits, else its longest
// beginning that fits followed by "...".
std::string Shortened(const std::string& text, int width) {
  // DEFAULT_GUI_FONT's face, which the tests using this switch to the system font first.
  const ui::TextFace& face = ui::FaceOf(static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
  if (ui::TextWidth(face, text) <= width) return text;
  // n runs from size - 1 down to 0, dropping one character per step; at 0 it tries "..." alone.
  for (size_t n = text.size(); n-- > 0;) {
    if (ui::TextWidth(face, text.substr(0, n) + "...") <= width) return text.substr(0, n) + "...";
  }
  // Not even "..." fits in `width`.
  return "";
}

// Where a child's client area lies in its top-level window's surface.
POINT InSurface(HWND child, HWND top) {
  POINT at{0, 0};
  ClientToScreen(child, &at);
  RECT w;
  GetWindowRect(top, &w);
  // The top window's surface is taken to start at its window rectangle's top left.
  return POINT{at.x - w.left, at.y - w.top};
}

// The pixels of two boxes of a surface, the same size, are the same.
bool SamePixels(const ui::Surface& s, POINT a, POINT b, int width, int height) {
  // Stops at the first pixel that differs.
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (s.at(a.x + x, a.y + y) != s.at(b.x + x, b.y + y)) return false;
    }
  }
  return true;
}

// With the system's font (the glyphs differ, so a dot is told from a
// letter): a report column that cuts an item's or a subitem's text draws
// the text's beginning and "..."; a text that fits is drawn whole. The
// narrow list is compared, cell by cell, with a list of wide columns that
// holds the shortened texts.
TEST_F(Common, ListViewEndsATextItsColumnCutsWithAnEllipsis) {
  // The system font's glyphs are told apart; the fixed font is put back at the end.
  hooks::UseFixedFont(false);
  HWND p = Parent();
  HWND narrow = Child(WC_LISTVIEWA, LVS_REPORT, 1, p, 390, 60);
  HWND wide = Child(WC_LISTVIEWA, LVS_REPORT, 2, p, 390, 60);
  // The wide list goes 100 pixels lower so the two lists do not overlap.
  MoveWindow(wide, 0, 100, 390, 60, true);
  const int widths[2] = {90, 60};
  AddColumn(narrow, 0, "Printer", widths[0]);
  AddColumn(narrow, 1, "Status", widths[1]);
  // Columns of 190 hold the shortened texts whole, so the wide list draws them without cutting.
  AddColumn(wide, 0, "Printer", 190);
  AddColumn(wide, 1, "Status", 190);
  const char* rows[2][2] = {{"Tolvar KV7 on USBPRN01", "Service required"}, {"KB1", "Ready"}};
  for (int i = 0; i < 2; ++i) {
    LVITEMA it{};
    it.mask = LVIF_TEXT;
    it.iItem = i;
    // Items start empty; the narrow list gets the full texts now, the wide one the shortened texts
    // below.
    it.pszText = const_cast<char*>("");
    SendMessageA(narrow, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&it));
    SendMessageA(wide, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&it));
    for (int c = 0; c < 2; ++c) SetCell(narrow, i, c, rows[i][c]);
  }
  // A column's text starts 20 pixels in (column 0, after the image) or 4,
  // and ends 2 pixels before the column's edge.
  const int starts[2] = {20, 4};
  std::string shown[2][2];
  for (int i = 0; i < 2; ++i) {
    for (int c = 0; c < 2; ++c) {
      // Room for text: 90 - 20 - 2 = 68 in column 0, 60 - 4 - 2 = 54 in column 1.
      shown[i][c] = Shortened(rows[i][c], widths[c] - starts[c] - 2);
      SetCell(wide, i, c, shown[i][c].c_str());
    }
  }
  EXPECT_EQ(shown[0][1].substr(shown[0][1].size() - 3), "...");
  EXPECT_EQ(shown[1][1], "Ready");
  Pump();
  const ui::Surface* s = ui::testing::WindowSurface(p);
  ASSERT_NE(s, nullptr);
  const int th = ui::FaceOf(static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT))).Metrics().tmHeight;
  // The same layout as in the fixed-font test: header th + 6, rows at least 16 + 1.
  const int header = th + 6, row = std::max(th, 16) + 1;
  const POINT a = InSurface(narrow, p), b = InSurface(wide, p);
  for (int i = 0; i < 2; ++i) {
    for (int c = 0; c < 2; ++c) {
      // Column 1's text starts at 90 + 4 = 94 in the narrow list and 190 + 4 = 194 in the wide
      // one.
      const int left = (c == 0 ? 0 : widths[0]) + starts[c], wideLeft = (c == 0 ? 0 : 190) + starts[c];
      EXPECT_TRUE(SamePixels(*s, POINT{a.x + left, a.y + header + i * row},
                             POINT{b.x + wideLeft, b.y + header + i * row}, widths[c] - starts[c] - 2, row))
          << "row " << i << " column " << c << " should show \"" << shown[i][c] << "\"";
    }
  }
  hooks::UseFixedFont(true);
}

// A static text keeps cutting where the control ends, unless its style asks
// for an ellipsis: then its one line ends in "...".
TEST_F(Common, StaticTextEndsInAnEllipsisOnlyWhenItsStyleAsksForOne) {
  hooks::UseFixedFont(false);
  HWND p = Parent();
  const char* text = "Service required";
  // A 20-high static with no id, as a child of the parent.
  auto label = [&](uint32_t style, const char* t, int x, int y, int w) {
    return CreateWindowExA(0, WC_STATIC, t, WS_CHILD | WS_VISIBLE | style, x, y, w, 20, p, nullptr, nullptr, nullptr);
  };
  const int width = 60;
  // Static text gets no margin here, so the whole 60 pixels are the room for text.
  const std::string shown = Shortened(text, width);
  // The cut label must match the first 60 pixels of the same text in a 300-wide label.
  HWND cut = label(SS_LEFTNOWORDWRAP, text, 0, 0, width);
  HWND whole = label(SS_LEFTNOWORDWRAP, text, 0, 30, 300);
  HWND ellipsis = label(SS_LEFTNOWORDWRAP | SS_ENDELLIPSIS, text, 0, 60, width);
  // Even with word wrap allowed, the ellipsis style gives one line ending in "...".
  HWND wrapped = label(SS_LEFT | SS_ENDELLIPSIS, text, 0, 90, width);
  HWND reference = label(SS_LEFTNOWORDWRAP, shown.c_str(), 0, 120, 300);
  Pump();
  const ui::Surface* s = ui::testing::WindowSurface(p);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(SamePixels(*s, InSurface(cut, p), InSurface(whole, p), width, 20));
  EXPECT_TRUE(SamePixels(*s, InSurface(ellipsis, p), InSurface(reference, p), width, 20)) << shown;
  EXPECT_TRUE(SamePixels(*s, InSurface(wrapped, p), InSurface(reference, p), width, 20)) << shown;
  // The ellipsis label differs from the plain cut, so the "..." is really drawn.
  EXPECT_FALSE(SamePixels(*s, InSurface(cut, p), InSurface(ellipsis, p), width, 20));
  hooks::UseFixedFont(true);
}

}  // namespace
