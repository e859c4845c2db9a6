// Windows of the layer: message order with paints and timers, visibility,
// subclassing, the frame metrics and their pictures, clipping, minimise and
// restore. Expected values are worked by hand from the fixed metrics.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "platform/root.h"
#include "platform/ui/icon.h"
#include "platform/ui/src/uistate.h"
#include "platform/ui/tests/environment.h"
#include "platform/ui/tests/layer/helpers.h"

UI_TEST_ENVIRONMENT()

namespace {

using namespace platform;
using namespace uitest;

class Windows : public LayerTest {};

constexpr uint32_t kTopStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU;

TEST_F(Windows, PaintComesAfterPostsAndBeforeDueTimersWithEraseFirst) {
  HWND w = Keep(MakeWindow("w", kTopStyle, 10, 10, 200, 100));
  ASSERT_NE(w, nullptr);
  ShowWindow(w, SW_SHOW);
  Log().clear();
  PostMessageA(w, WM_USER + 1, 0, 0);
  SetTimer(w, 7, 10, nullptr);
  hooks::AdvanceStepClock(20);  // the timer is due
  PostMessageA(w, WM_USER + 2, 0, 0);
  Pump();
  EXPECT_EQ(Log(), (std::vector<std::string>{"w user:1", "w user:2", "w erase", "w paint", "w timer:7"}));
  KillTimer(w, 7);
}

TEST_F(Windows, UpdateWindowPaintsAtOnceAndAHiddenWindowNever) {
  HWND w = Keep(MakeWindow("w", kTopStyle, 10, 10, 200, 100));
  HWND child = MakeWindow("c", WS_CHILD | WS_VISIBLE, 5, 5, 50, 20, w, 3);
  InvalidateRect(w, nullptr, true);
  Pump();
  EXPECT_EQ(Log(), (std::vector<std::string>{"w size:194x75", "c size:50x20"}));  // hidden: no paint
  ShowWindow(w, SW_SHOWNA);
  Log().clear();
  UpdateWindow(w);  // parent first, then the child it covered
  EXPECT_EQ(Log(), (std::vector<std::string>{"w erase", "w paint", "c erase", "c paint"}));
  Log().clear();
  Pump();
  EXPECT_TRUE(Log().empty());
  // Validated by the paint: an invalidation without erase paints only.
  RECT part{0, 0, 10, 10};
  InvalidateRect(child, &part, false);
  UpdateWindow(child);
  EXPECT_EQ(Log(), (std::vector<std::string>{"c paint"}));
}

// A control painted at once while a paint of its parents is still due (a
// page that clips its children, inside a window that does not): the
// window's paint covers the control, so the control paints again after it.
TEST_F(Windows, AChildPaintedBeforeAnAncestorsDuePaintPaintsAgainAfterIt) {
  HWND w = Keep(MakeWindow("w", kTopStyle, 10, 10, 200, 100));
  HWND page = MakeWindow("p", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 5, 5, 150, 60, w, 3);
  HWND control = MakeWindow("c", WS_CHILD | WS_VISIBLE, 10, 10, 50, 20, page, 4);
  ShowWindow(w, SW_SHOWNA);
  Pump();
  InvalidateRect(w, nullptr, true);
  InvalidateRect(control, nullptr, true);
  Log().clear();
  UpdateWindow(control);
  EXPECT_EQ(Log(), (std::vector<std::string>{"c erase", "c paint"}));
  Log().clear();
  Pump();
  EXPECT_EQ(Log(), (std::vector<std::string>{"w erase", "w paint", "p erase", "p paint", "c erase", "c paint"}));
  // A window that clips its children covers none: only the page paints.
  InvalidateRect(page, nullptr, true);
  Log().clear();
  Pump();
  EXPECT_EQ(Log(), (std::vector<std::string>{"p erase", "p paint"}));
}

TEST_F(Windows, VisibleStyleClearedBySetWindowLongHidesFromPaintAndHitTest) {
  HWND w = Keep(MakeWindow("w", kTopStyle | WS_VISIBLE, 100, 100, 200, 100));
  HWND child = MakeWindow("c", WS_CHILD | WS_VISIBLE, 10, 10, 60, 30, w, 4);
  Pump();
  POINT inChild{100 + 3 + 10 + 5, 100 + 22 + 10 + 5};
  EXPECT_EQ(WindowFromPoint(inChild), child);
  SetWindowLongA(child, GWL_STYLE, GetWindowLongA(child, GWL_STYLE) & ~static_cast<int32_t>(WS_VISIBLE));
  EXPECT_FALSE(IsWindowVisible(child));
  EXPECT_EQ(WindowFromPoint(inChild), w);
  Log().clear();
  InvalidateRect(child, nullptr, true);
  Pump();
  EXPECT_TRUE(Log().empty());
  // The click goes to the parent underneath, in its client coordinates.
  ui::testing::Click(inChild);
  Pump();
  EXPECT_EQ(Log(), (std::vector<std::string>{"w lbuttondown:15,15"}));
  // Shown again through the style: the invalid rectangle it kept paints.
  SetWindowLongA(child, GWL_STYLE, GetWindowLongA(child, GWL_STYLE) | static_cast<int32_t>(WS_VISIBLE));
  EXPECT_EQ(WindowFromPoint(inChild), child);
  Log().clear();
  Pump();
  EXPECT_EQ(Log(), (std::vector<std::string>{"c erase", "c paint"}));
  Log().clear();
  ui::testing::Click(inChild);
  Pump();
  EXPECT_EQ(Log(), (std::vector<std::string>{"c lbuttondown:5,5"}));
}

std::vector<std::string> g_chain;
WNDPROC g_next1 = nullptr, g_next2 = nullptr;

LRESULT First(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER + 9) g_chain.push_back("first");
  return CallWindowProcA(g_next1, hwnd, message, wParam, lParam);
}

LRESULT Second(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER + 9) {
    g_chain.push_back("second");
    if (wParam == 1) return 5;  // consumed here
  }
  return CallWindowProcA(g_next2, hwnd, message, wParam, lParam);
}

TEST_F(Windows, SubclassChainRunsTheNewestProcedureFirst) {
  HWND w = Keep(MakeWindow("w", kTopStyle, 0, 0, 50, 50));
  g_next1 = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(w, GWL_WNDPROC, reinterpret_cast<intptr_t>(First)));
  g_next2 = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(w, GWL_WNDPROC, reinterpret_cast<intptr_t>(Second)));
  EXPECT_EQ(g_next1, LoggingProc);
  EXPECT_EQ(g_next2, First);
  Log().clear();
  SendMessageA(w, WM_USER + 9, 0, 0);
  EXPECT_EQ(g_chain, (std::vector<std::string>{"second", "first"}));
  EXPECT_EQ(Log(), (std::vector<std::string>{"w user:9"}));
  g_chain.clear();
  EXPECT_EQ(SendMessageA(w, WM_USER + 9, 1, 0), 5);
  EXPECT_EQ(g_chain, (std::vector<std::string>{"second"}));
  // Taking the newest one off leaves the rest.
  SetWindowLongPtrA(w, GWL_WNDPROC, reinterpret_cast<intptr_t>(g_next2));
  g_chain.clear();
  SendMessageA(w, WM_USER + 9, 1, 0);
  EXPECT_EQ(g_chain, (std::vector<std::string>{"first"}));
}

TEST(MulDiv, RoundsTheExactQuotientHalvesAwayFromZero) {
  struct Case {
    int a, b, c, want;
  };
  const Case cases[] = {
      {8, 96, 72, 11},        // 10.67
      {9, 96, 72, 12},        // 12 exactly
      {1, 1, 2, 1},           // 0.5 up
      {-1, 1, 2, -1},         // -0.5 away from zero
      {3, 1, 2, 2},           // 1.5
      {-3, 1, 2, -2},         // -1.5
      {5, 1, -2, -3},         // -2.5
      {100, 100, -3, -3333},  // -3333.33
      {0, 5, 7, 0},
      {7, 1, 0, -1},                 // no divisor
      {2147483647, 2, 1, -1},        // beyond 32 bits
      {65536, 65536, 65536, 65536},  // the product needs 64 bits
  };
  for (const Case& k : cases) {
    EXPECT_EQ(MulDiv(k.a, k.b, k.c), k.want) << k.a << " * " << k.b << " / " << k.c;
  }
}

TEST(AdjustWindowRect, AddsTheFixedFrameCaptionAndMenuBar) {
  struct Case {
    uint32_t style, ex;
    bool menu;
    RECT want;
  };
  const Case cases[] = {
      {WS_CAPTION | WS_SYSMENU, 0, false, {-3, -22, 203, 103}},
      {WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0, true, {-3, -41, 203, 103}},
      {WS_POPUP | WS_BORDER, 0, false, {-1, -1, 201, 101}},
      {WS_POPUP | WS_DLGFRAME, 0, false, {-3, -3, 203, 103}},
      {WS_POPUP, WS_EX_CLIENTEDGE, false, {-2, -2, 202, 102}},
      {WS_POPUP | WS_BORDER, WS_EX_STATICEDGE, false, {-2, -2, 202, 102}},
      {WS_POPUP, 0, false, {0, 0, 200, 100}},
  };
  for (const Case& k : cases) {
    RECT r{0, 0, 200, 100};
    ASSERT_TRUE(AdjustWindowRectEx(&r, k.style, k.menu, k.ex));
    EXPECT_TRUE(EqualRect(&r, &k.want)) << std::hex << k.style << " " << k.ex << ": " << std::dec << r.left << ","
                                        << r.top << "," << r.right << "," << r.bottom;
  }
  EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), 19);
  EXPECT_EQ(GetSystemMetrics(SM_CYMENU), 19);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
  EXPECT_EQ(GetSystemMetrics(SM_CYFULLSCREEN), 768 - 19);
}

TEST_F(Windows, ClientOriginInThePictureIsWhereAdjustWindowRectPutsIt) {
  RECT r{100, 80, 300, 200};
  const uint32_t style = kTopStyle;
  AdjustWindowRect(&r, style, true);
  HWND w = Keep(MakeWindow("w", style, r.left, r.top, r.right - r.left, r.bottom - r.top));
  HMENU menu = CreateMenu();
  AppendMenuA(menu, MF_STRING, 10, "&File");
  SetMenu(w, menu);
  ShowWindow(w, SW_SHOW);
  Pump();
  POINT origin{0, 0};
  ClientToScreen(w, &origin);
  EXPECT_EQ(origin.x, 100);
  EXPECT_EQ(origin.y, 80);
  const std::string path = RootDirectory() + "/w.png";
  std::string error;
  ASSERT_TRUE(ui::testing::WriteWindowPng(w, path, &error)) << error;
  Picture p;
  ASSERT_TRUE(ReadPng(path, &p));
  ASSERT_EQ(p.width, 206);
  ASSERT_EQ(p.height, 164);
  // The client area (white class brush) starts at (3, 41) of the picture:
  // 3 of frame, 19 of caption, 19 of menu bar; the pixel before it is the
  // menu bar's grey and the one left of it the frame's.
  EXPECT_EQ(p.at(3, 41), 0xFFFFFFu);
  EXPECT_EQ(p.at(202, 160), 0xFFFFFFu);
  EXPECT_EQ(p.at(3, 40), 0xC0C0C0u);
  EXPECT_EQ(p.at(2, 41), 0xC0C0C0u);
  EXPECT_EQ(p.at(0, 0), 0xC0C0C0u);    // outer frame: light grey
  EXPECT_EQ(p.at(205, 163), 0u);       // outer frame, bottom right: black
  EXPECT_EQ(p.at(60, 10), 0x000080u);  // the active caption
}

TEST_F(Windows, ClippingLeavesShownChildrenAndSiblingsAbove) {
  HWND w = Keep(MakeWindow("w", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 100, 100));
  HWND a = MakeWindow("a", WS_CHILD | WS_VISIBLE, 10, 10, 30, 30, w, 1);
  HWND b = MakeWindow("b", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 20, 20, 40, 40, w, 2);
  Pump();
  const ui::Surface* s = ui::testing::WindowSurface(w);
  ASSERT_NE(s, nullptr);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  RECT all{0, 0, 100, 100};
  HDC dc = GetDC(w);
  FillRect(dc, &all, red);
  // Inside the context the children are covered; the release gives them back.
  ReleaseDC(w, dc);
  EXPECT_EQ(s->at(5, 5), 0xFF0000u);
  EXPECT_EQ(s->at(15, 15), 0xFFFFFFu);  // a kept
  EXPECT_EQ(s->at(55, 55), 0xFFFFFFu);  // b kept
  // b lies under a (created later) and clips its siblings: a's corner stays.
  dc = GetDC(b);
  FillRect(dc, &all, blue);
  ReleaseDC(b, dc);
  EXPECT_EQ(s->at(25, 25), 0xFFFFFFu);  // a above b
  EXPECT_EQ(s->at(45, 45), 0x0000FFu);
  EXPECT_EQ(s->at(65, 65), 0xFF0000u);  // outside b
  DeleteObject(red);
  DeleteObject(blue);
  (void)a;
}

bool g_refuseOpen = false;

LRESULT RefusingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_QUERYOPEN && g_refuseOpen) {
    Log().push_back("refused");
    return 0;
  }
  return LoggingProc(hwnd, message, wParam, lParam);
}

TEST_F(Windows, MinimiseAndRestoreFromTheFrameAskQueryOpen) {
  HWND w = Keep(MakeWindow("w", kTopStyle | WS_MINIMIZEBOX | WS_VISIBLE, 0, 0, 100, 80));
  SetWindowLongPtrA(w, GWL_WNDPROC, reinterpret_cast<intptr_t>(RefusingProc));
  Pump();
  Log().clear();
  ui::testing::FrameCommand(w, SC_MINIMIZE);
  Pump();
  EXPECT_TRUE(IsIconic(w));
  EXPECT_EQ(Log(), (std::vector<std::string>{"w size:0x0", "w killfocus"}));
  Log().clear();
  g_refuseOpen = true;
  ui::testing::FrameCommand(w, SC_RESTORE);
  Pump();
  EXPECT_TRUE(IsIconic(w));
  EXPECT_EQ(Log(), (std::vector<std::string>{"refused"}));
  g_refuseOpen = false;
  Log().clear();
  ShowWindow(w, SW_RESTORE);
  EXPECT_FALSE(IsIconic(w));
  Pump();
  EXPECT_EQ(Log(), (std::vector<std::string>{"w queryopen", "w size:94x55", "w setfocus", "w erase", "w paint"}));
  // A click on the close glyph of the frame is WM_SYSCOMMAND SC_CLOSE.
  Log().clear();
  const RECT close = ui::detail::CaptionButtonRect(w, SC_CLOSE);
  RECT wr;
  GetWindowRect(w, &wr);
  ui::testing::Click(POINT{wr.left + close.left + 3, wr.top + close.top + 3});
  Pump();
  EXPECT_EQ(Log(), (std::vector<std::string>{"w close"}));
  EXPECT_FALSE(IsWindow(w));
}

TEST_F(Windows, CallsOnADestroyedWindowDoNothing) {
  HWND w = MakeWindow("w", kTopStyle, 0, 0, 100, 80);
  DestroyWindow(w);
  RECT r{1, 2, 3, 4};
  EXPECT_FALSE(ShowWindow(w, SW_SHOW));
  EXPECT_FALSE(GetWindowRect(w, &r));
  EXPECT_EQ(r.left, 1);
  EXPECT_FALSE(InvalidateRect(w, nullptr, true));
  EXPECT_FALSE(SetWindowPos(w, HWND_TOP, 0, 0, 1, 1, 0));
  EXPECT_EQ(GetDC(w), nullptr);
  EXPECT_EQ(SetFocus(w), nullptr);
  EXPECT_EQ(GetMenu(w), nullptr);
  // A new window never takes the old handle.
  HWND again = Keep(MakeWindow("x", kTopStyle, 0, 0, 100, 80));
  EXPECT_NE(again, w);
}

TEST_F(Windows, PositionChangesSendWindowPosChangedAndSize) {
  HWND w = Keep(MakeWindow("w", kTopStyle | WS_VISIBLE, 0, 0, 100, 80));
  HWND c = MakeWindow("c", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, w, 1);
  Pump();
  Log().clear();
  MoveWindow(c, 5, 6, 20, 30, true);
  EXPECT_EQ(Log(), (std::vector<std::string>{"c size:20x30"}));
  RECT r;
  GetWindowRect(c, &r);
  EXPECT_EQ(r.left, 3 + 5);
  EXPECT_EQ(r.top, 22 + 6);
  Log().clear();
  SetWindowPos(w, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_TRUE(Log().empty());  // no size change
  EXPECT_NE(GetWindowLongA(w, GWL_EXSTYLE) & static_cast<int32_t>(WS_EX_TOPMOST), 0);
  SetWindowPos(w, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(GetWindowLongA(w, GWL_EXSTYLE) & static_cast<int32_t>(WS_EX_TOPMOST), 0);
}

}  // namespace

namespace {

using namespace platform;
using namespace uitest;

TEST_F(Windows, AltKeysAreSystemKeysAndTheKeyStateFollowsTheMessagesTaken) {
  HWND w = Keep(MakeWindow("w", kTopStyle | WS_VISIBLE, 0, 0, 100, 80));
  Pump();
  ASSERT_EQ(GetFocus(), w);
  Log().clear();
  ASSERT_TRUE(ui::testing::Keys("alt+c"));
  EXPECT_EQ(GetKeyState(VK_MENU) & 0x8000, 0);  // nothing taken yet
  Pump();
  EXPECT_EQ(Log(), (std::vector<std::string>{"w syskeydown:18", "w syskeydown:67", "w syschar:c alt=down",
                                             "w syskeyup:67", "w syskeyup:18"}));
  EXPECT_EQ(GetKeyState(VK_MENU) & 0x8000, 0);
  Log().clear();
  ui::testing::Keys("shift+a b");
  Pump();
  EXPECT_EQ(Log(), (std::vector<std::string>{"w keydown:16", "w keydown:65", "w char:A", "w keydown:66", "w char:b"}));
  EXPECT_FALSE(ui::testing::Keys("alt+nosuchkey"));
  // Each press toggles the low bit.
  EXPECT_EQ(GetKeyState('B') & 1, 1);
  ui::testing::Keys("b");
  Pump();
  EXPECT_EQ(GetKeyState('B') & 1, 0);
}

TEST_F(Windows, SnapshotsFollowEachBurstOfPaintsAndTheClassIcon) {
  const std::string dir = RootDirectory() + "/snaps";
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  setenv("QZ_UI_SNAPSHOTS", dir.c_str(), 1);
  HWND w = Keep(MakeWindow("Snap", kTopStyle | WS_VISIBLE, 40, 30, 100, 80));
  Pump();
  unsetenv("QZ_UI_SNAPSHOTS");
  const std::string prefix = dir + "/" + std::to_string(getpid()) + "-";
  Picture window, screen;
  ASSERT_TRUE(ReadPng(prefix + FormatHwnd(w) + ".png", &window));
  ASSERT_TRUE(ReadPng(prefix + "screen.png", &screen));
  EXPECT_EQ(window.width, 100);
  EXPECT_EQ(screen.width, 1024);
  EXPECT_EQ(screen.height, 768);
  EXPECT_EQ(screen.at(0, 0), 0x008080u);              // the desktop
  EXPECT_EQ(screen.at(40 + 50, 30 + 50), 0xFFFFFFu);  // the window's client
  EXPECT_EQ(screen.at(40 + 3, 30 + 22), window.at(3, 22));
  std::ifstream dump(prefix + "screen.txt");
  std::string first, second;
  std::getline(dump, first);
  std::getline(dump, second);
  EXPECT_EQ(first.rfind("qzui 1 pid=", 0), 0u) << first;
  EXPECT_NE(second.find("text=\"Snap\" visible=1 enabled=1 focus=1"), std::string::npos) << second;
  // SetClassLong gives every window of the class the icon, drawn at the
  // caption's left: the system warning icon's yellow is there after a paint.
  HICON warning = LoadIconA(nullptr, IDI_WARNING);
  SetClassLongPtrA(w, GCL_HICON, reinterpret_cast<intptr_t>(warning));
  EXPECT_EQ(reinterpret_cast<HICON>(GetClassLongPtrA(w, GCL_HICON)), warning);
  Pump();
  const ui::Surface* s = ui::testing::WindowSurface(w);
  int yellow = 0;
  for (int y = 4; y < 20; ++y) {
    for (int x = 5; x < 21; ++x) yellow += (s->at(x, y) & 0xFFFF00u) == 0xFFFF00u ? 1 : 0;
  }
  EXPECT_GT(yellow, 0);
  SetClassLongPtrA(w, GCL_HICON, 0);
}

}  // namespace
