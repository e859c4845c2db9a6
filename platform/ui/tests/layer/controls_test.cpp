// Controls: the multi-line read-only box's lines, the tab control's
// rectangles and notifications, buttons' default frame and check state.
// Widths come from the fixed-metrics font (6 pixels a character, 13 high).
#include "platform/ui/tests/layer/helpers.h"

namespace {

using namespace platform;
using namespace uitest;

class Controls : public LayerTest {
 protected:
  HWND Parent() { return Keep(MakeWindow("p", WS_POPUP | WS_VISIBLE, 100, 100, 300, 200)); }
};

TEST_F(Controls, MultiLineBoxLinesFollowTheWrapRule) {
  HWND p = Parent();
  // 64 pixels wide, less 2 + 2 of margin: 60 pixels, ten characters a line.
  HWND edit = CreateWindowExA(0, WC_EDIT, "", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY, 0, 0, 64, 80, p,
                              reinterpret_cast<HMENU>(static_cast<intptr_t>(5)), nullptr, nullptr);
  ASSERT_NE(edit, nullptr);
  struct Case {
    const char* text;
    int lines;
    std::vector<int> starts;
  };
  const Case cases[] = {
      {"hello world", 2, {0, 6}},       // the blank hangs on the first line
      {"abcdefghijklmno", 2, {0, 10}},  // a long word is cut after ten
      {"one\r\ntwo", 2, {0, 5}},        // a hard line end
      {"", 1, {0}},                     // an empty text is one line
      {"a b c d e f g h", 2, {0, 10}},  // "a b c d e " fills 60 pixels
      {"ab\r\n", 2, {0, 4}},            // a final line end leaves an empty line
      {"1234567890 x", 2, {0, 11}},     // exactly ten, then its blank
  };
  for (const Case& k : cases) {
    SetWindowTextA(edit, k.text);
    EXPECT_EQ(SendMessageA(edit, EM_GETLINECOUNT, 0, 0), k.lines) << k.text;
    for (size_t i = 0; i < k.starts.size(); ++i) {
      EXPECT_EQ(SendMessageA(edit, EM_LINEINDEX, i, 0), k.starts[i]) << k.text << " line " << i;
    }
    EXPECT_EQ(SendMessageA(edit, EM_LINEINDEX, k.starts.size(), 0), -1) << k.text;
    EXPECT_EQ(SendMessageA(edit, EM_LINEINDEX, static_cast<WPARAM>(-1), 0), 0);
  }
  // A single-line box has one line whatever its text.
  HWND single = CreateWindowExA(0, WC_EDIT, "hello world hello", WS_CHILD | WS_VISIBLE | ES_READONLY, 0, 90, 64, 20, p,
                                reinterpret_cast<HMENU>(static_cast<intptr_t>(6)), nullptr, nullptr);
  EXPECT_EQ(SendMessageA(single, EM_GETLINECOUNT, 0, 0), 1);
  // Typing changes nothing.
  SetFocus(single);
  ui::testing::Keys("x");
  Pump();
  char text[32];
  GetWindowTextA(single, text, sizeof text);
  EXPECT_STREQ(text, "hello world hello");
}

bool g_veto = false;

LRESULT TabParent(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NOTIFY && g_veto && reinterpret_cast<const NMHDR*>(lParam)->code == TCN_SELCHANGING) {
    LoggingProc(hwnd, message, wParam, lParam);
    return 1;
  }
  return LoggingProc(hwnd, message, wParam, lParam);
}

TEST_F(Controls, TabControlRectanglesAndNotificationsOnlyForTheUser) {
  HWND p = Parent();
  SetWindowLongPtrA(p, GWL_WNDPROC, reinterpret_cast<intptr_t>(TabParent));
  HWND tab = CreateWindowExA(0, WC_TABCONTROLA, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 10, 200, 100, p,
                             reinterpret_cast<HMENU>(static_cast<intptr_t>(7)), nullptr, nullptr);
  ASSERT_NE(tab, nullptr);
  TCITEMA item{};
  item.mask = TCIF_TEXT;
  item.pszText = const_cast<char*>("Status");
  EXPECT_EQ(SendMessageA(tab, TCM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)), 0);
  EXPECT_EQ(SendMessageA(tab, TCM_GETCURSEL, 0, 0), 0);  // the first tab is selected
  item.pszText = const_cast<char*>("Details");
  EXPECT_EQ(SendMessageA(tab, TCM_INSERTITEMA, 1, reinterpret_cast<LPARAM>(&item)), 1);
  EXPECT_EQ(SendMessageA(tab, TCM_GETITEMCOUNT, 0, 0), 2);
  // Row height 13 + 6 from y 2; "Status" is 36 + 12 wide from x 2.
  RECT r;
  ASSERT_TRUE(SendMessageA(tab, TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r)));
  const RECT second{50, 2, 104, 21};
  EXPECT_TRUE(EqualRect(&r, &second));
  // The display area: 4 in from the sides and bottom, 13 + 12 from the top.
  RECT a{0, 0, 200, 100};
  SendMessageA(tab, TCM_ADJUSTRECT, 0, reinterpret_cast<LPARAM>(&a));
  const RECT display{4, 25, 196, 96};
  EXPECT_TRUE(EqualRect(&a, &display));
  SendMessageA(tab, TCM_ADJUSTRECT, 1, reinterpret_cast<LPARAM>(&a));
  const RECT window{0, 0, 200, 100};
  EXPECT_TRUE(EqualRect(&a, &window));
  RECT empty{0, 0, 0, 0};
  SendMessageA(tab, TCM_ADJUSTRECT, 0, reinterpret_cast<LPARAM>(&empty));
  EXPECT_EQ(empty.left, 4);
  EXPECT_EQ(empty.top, 25);
  Pump();
  Log().clear();
  // A program's own change: no notification.
  EXPECT_EQ(SendMessageA(tab, TCM_SETCURSEL, 1, 0), 0);
  EXPECT_EQ(SendMessageA(tab, TCM_SETCURSEL, 5, 0), -1);
  EXPECT_TRUE(Log().empty());
  // A click on tab 0: changing, then changed, and the focus.
  POINT origin{0, 0};
  ClientToScreen(tab, &origin);
  ui::testing::Click(POINT{origin.x + 20, origin.y + 10});
  Pump();
  EXPECT_EQ(Log(), (std::vector<std::string>{"p killfocus", "p notify:-552", "p notify:-551"}));
  EXPECT_EQ(SendMessageA(tab, TCM_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(GetFocus(), tab);
  // Arrow keys: Right moves on; Left at the first tab does nothing.
  Log().clear();
  ui::testing::Keys("Right Right");
  Pump();
  EXPECT_EQ(Log(), (std::vector<std::string>{"p notify:-552", "p notify:-551"}));
  EXPECT_EQ(SendMessageA(tab, TCM_GETCURSEL, 0, 0), 1);
  // A parent answering TCN_SELCHANGING with TRUE keeps the selection.
  Log().clear();
  g_veto = true;
  ui::testing::Keys("Left");
  Pump();
  g_veto = false;
  EXPECT_EQ(Log(), (std::vector<std::string>{"p notify:-552"}));
  EXPECT_EQ(SendMessageA(tab, TCM_GETCURSEL, 0, 0), 1);
  // Deleting the selected tab leaves none selected; deleting one before it
  // keeps the same tab selected.
  item.pszText = const_cast<char*>("Ink");
  SendMessageA(tab, TCM_INSERTITEMA, 2, reinterpret_cast<LPARAM>(&item));
  SendMessageA(tab, TCM_DELETEITEM, 0, 0);
  EXPECT_EQ(SendMessageA(tab, TCM_GETCURSEL, 0, 0), 0);
  SendMessageA(tab, TCM_DELETEITEM, 0, 0);
  EXPECT_EQ(SendMessageA(tab, TCM_GETCURSEL, 0, 0), -1);
  char text[8] = {};
  item.mask = TCIF_TEXT;
  item.pszText = text;
  item.cchTextMax = sizeof text;
  ASSERT_TRUE(SendMessageA(tab, TCM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item)));
  EXPECT_STREQ(text, "Ink");
}

TEST_F(Controls, DefaultFrameFollowsTheStyleAndChecksFollowClicks) {
  HWND p = Parent();
  HWND button = CreateWindowExA(0, WC_BUTTON, "Go", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 10, 10, 40, 20, p,
                                reinterpret_cast<HMENU>(static_cast<intptr_t>(8)), nullptr, nullptr);
  Pump();
  const ui::Surface* s = ui::testing::WindowSurface(p);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->at(10, 10), 0xC0C0C0u);  // the raised edge's outer light grey
  EXPECT_EQ(s->at(49, 29), 0u);         // and its dark corner
  SetWindowLongA(button, GWL_STYLE, GetWindowLongA(button, GWL_STYLE) | static_cast<int32_t>(BS_DEFPUSHBUTTON));
  InvalidateRect(button, nullptr, true);
  UpdateWindow(button);
  EXPECT_EQ(s->at(10, 10), 0u);         // the default frame
  EXPECT_EQ(s->at(11, 11), 0xC0C0C0u);  // the edge one pixel in
  SendMessageA(button, BM_SETSTYLE, BS_PUSHBUTTON, 1);
  UpdateWindow(button);
  EXPECT_EQ(s->at(10, 10), 0xC0C0C0u);
  // A check box: BM_SETCHECK, a click toggles an automatic one.
  HWND check = CreateWindowExA(0, WC_BUTTON, "Box", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 10, 40, 80, 16, p,
                               reinterpret_cast<HMENU>(static_cast<intptr_t>(9)), nullptr, nullptr);
  EXPECT_EQ(SendMessageA(check, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_UNCHECKED));
  ui::testing::Click(Centre(check));
  Pump();
  EXPECT_EQ(SendMessageA(check, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_CHECKED));
  EXPECT_EQ(SendMessageA(check, BM_GETSTATE, 0, 0), static_cast<LRESULT>(BST_CHECKED | BST_FOCUS));
  // The box's check mark: its first black pixel at (3 + 6, 3) of the box,
  // which is vertically centred: (16 - 13) / 2 = 1 down.
  EXPECT_EQ(s->at(10 + 9, 40 + 1 + 3), 0u);
  SendMessageA(check, BM_SETCHECK, BST_UNCHECKED, 0);
  UpdateWindow(check);
  EXPECT_EQ(s->at(10 + 9, 40 + 1 + 3), 0xFFFFFFu);
  // A press that leaves the button before the release clicks nothing.
  Log().clear();
  RECT br;
  GetWindowRect(button, &br);
  ui::testing::MouseButton(POINT{br.left + 5, br.top + 5}, false, true);
  ui::testing::MouseMove(POINT{br.right + 20, br.top + 5});
  ui::testing::MouseButton(POINT{br.right + 20, br.top + 5}, false, false);
  Pump();
  EXPECT_EQ(Log(), (std::vector<std::string>{}));
}

}  // namespace
