// The layer on a real X display (run under xvfb-run, no window manager):
// the sample program's dialog on screen, driven by xdotool as a user would,
// its pixels read back, a message box, a popup menu, the tray icon in
// trayer. Every wait is bounded; every process started is ended.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/root.h"
#include "platform/ui/controlsocket.h"
#include "platform/ui/tests/layer/helpers.h"
#include "testsupport/process.h"
#include "testsupport/root.h"

// Xlib's names (None, Bool, ...) after every other header.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

using namespace platform;
using namespace uitest;

// A display connection, tried for up to 10 s of the platform clock: a
// server that is still starting or resetting refuses connections briefly.
Display* OpenDisplay() {
  const uint32_t start = GetTickCount();
  for (;;) {
    if (Display* d = XOpenDisplay(nullptr)) return d;
    if (GetTickCount() - start >= 10000) return nullptr;
    Sleep(50);
  }
}

class Desktop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (the x11 tests run under xvfb-run)";
    root_ = std::make_unique<testsupport::TempRoot>("x11");
  }
  void TearDown() override {
    sample_.reset();
    tray_.reset();
    root_.reset();
  }
  void StartTray() {
    tray_ = std::make_unique<testsupport::Child>(
        "/usr/bin/trayer", std::vector<std::string>{"--edge", "bottom", "--align", "right", "--widthtype", "pixel",
                                                    "--width", "100", "--height", "28", "--transparent", "false",
                                                    "--tint", "0xc0c0c0", "--SetDockType", "false"});
    ASSERT_TRUE(tray_->started());
    // Until the tray host owns its selection.
    Display* d = OpenDisplay();
    ASSERT_NE(d, nullptr);
    const Atom selection = XInternAtom(d, "_NET_SYSTEM_TRAY_S0", False);
    const uint32_t start = GetTickCount();
    while (XGetSelectionOwner(d, selection) == None && GetTickCount() - start < 10000) Sleep(20);
    const bool owned = XGetSelectionOwner(d, selection) != None;
    XCloseDisplay(d);
    ASSERT_TRUE(owned) << "trayer did not start";
  }
  void StartSample(const std::vector<std::pair<std::string, std::string>>& extra = {}) {
    std::vector<std::pair<std::string, std::string>> env{{"QZ_UI", "x11"}};
    env.insert(env.end(), extra.begin(), extra.end());
    sample_ = std::make_unique<testsupport::Child>(QZ_UI_SAMPLE_PROGRAM, std::vector<std::string>{}, env);
    ASSERT_TRUE(sample_->started());
    const std::string ready = Event();
    ASSERT_EQ(ready.rfind("ready ", 0), 0u) << ready;
    hwnd_ = ready.substr(6);
    pid_ = static_cast<uint32_t>(sample_->pid());
    // Until its X window is mapped.
    const uint32_t start = GetTickCount();
    while (XWindow(hwnd_) == 0 && GetTickCount() - start < 10000) Sleep(20);
    ASSERT_NE(XWindow(hwnd_), 0u);
  }
  std::string Event() {
    std::string line;
    while (sample_->ReadLine(&line, 10000)) {
      if (line.rfind("timer", 0) != 0) return line;
    }
    return "(none)";
  }
  // Waits for a line, the timer ticks counted on the way.
  std::string EventCountingTicks(int* ticks) {
    std::string line;
    while (sample_->ReadLine(&line, 10000)) {
      if (line.rfind("timer", 0) != 0) return line;
      ++*ticks;
    }
    return "(none)";
  }
  std::string Dump() {
    std::string answer, error;
    ui::SendUiCommand(pid_, "dump", &answer, &error);
    return answer;
  }
  // The X window of a layer window (from the dump), 0 while unmapped.
  unsigned long XWindow(const std::string& hwnd) {
    std::smatch m;
    const std::string d = Dump();
    if (!std::regex_search(d, m, std::regex("xwindow " + hwnd + " id=([0-9]+) mapped=1"))) return 0;
    return std::stoul(m[1]);
  }
  // The screen rectangle of a control (from the dump).
  RECT ControlRect(const std::string& dump, int id, const std::string& after = "") {
    const size_t from = after.empty() ? 0 : dump.find(after);
    std::smatch m;
    const std::string part = dump.substr(from == std::string::npos ? 0 : from);
    if (!std::regex_search(
            part, m, std::regex(" id=" + std::to_string(id) + " rect=(-?[0-9]+),(-?[0-9]+),(-?[0-9]+),(-?[0-9]+)"))) {
      return RECT{0, 0, 0, 0};
    }
    return RECT{std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4])};
  }
  int FocusId() {
    std::smatch m;
    const std::string d = Dump();
    if (!std::regex_search(d, m, std::regex(" id=([0-9]+) rect=[^\n]* focus=1"))) return -1;
    return std::stoi(m[1]);
  }
  void Xdo(const std::string& args) { testsupport::CommandOutput("xdotool " + args + " 2>&1"); }
  // Polls `done` for up to 5 s of the platform clock.
  template <typename F>
  bool Within(F done) {
    const uint32_t start = GetTickCount();
    while (!done()) {
      if (GetTickCount() - start >= 5000) return false;
      Sleep(20);
    }
    return true;
  }

  std::unique_ptr<testsupport::TempRoot> root_;
  std::unique_ptr<testsupport::Child> tray_;
  std::unique_ptr<testsupport::Child> sample_;
  std::string hwnd_;
  uint32_t pid_ = 0;
};

TEST_F(Desktop, KeysAndClicksFromXdotoolActAsTheHeadlessOnes) {
  const std::string script = RootDirectory() + "/boxes.txt";
  std::ofstream(script) << "cancel\n";
  StartSample({{"QZ_MSGBOX_SCRIPT", script}});
  Xdo("windowfocus --sync " + std::to_string(XWindow(hwnd_)));
  ASSERT_TRUE(Within([&] { return FocusId() == 103; }));
  Xdo("key Tab");
  EXPECT_TRUE(Within([&] { return FocusId() == 104; }));
  Xdo("key shift+Tab");
  EXPECT_TRUE(Within([&] { return FocusId() == 103; }));
  Xdo("key space");  // the auto check box toggles and says so
  EXPECT_EQ(Event(), "command 103");
  EXPECT_NE(Dump().find(" id=103 "), std::string::npos);
  const RECT r = ControlRect(Dump(), 104);
  Xdo("mousemove " + std::to_string((r.left + r.right) / 2) + " " + std::to_string((r.top + r.bottom) / 2) +
      " click 1");
  EXPECT_EQ(Event(), "command 104");
  EXPECT_EQ(FocusId(), 104);
  // Enter on a check box is the default button, OK: its box is answered by
  // the script (cancel), so the sample runs on.
  Xdo("key Return");
  EXPECT_EQ(Event(), "command 1");
  EXPECT_EQ(Event(), "box 2");
}

TEST_F(Desktop, ThePixelsOnTheScreenAreTheSurfaces) {
  StartSample();
  const std::string screen = RootDirectory() + "/screen.png", window = RootDirectory() + "/window.png";
  // The window's picture is its surface (with the classic frame, which the
  // screen does not show: no window manager draws one here).
  std::smatch m;
  const std::string d = Dump();
  ASSERT_TRUE(
      std::regex_search(d, m, std::regex("window " + hwnd_ + " class=\"#32770\" id=0 rect=(-?[0-9]+),(-?[0-9]+)")));
  const int left = std::stoi(m[1]), top = std::stoi(m[2]);
  // Points of the menu bar and the client area (caption 19 + frame 3
  // down); both are read again until the first paints have reached the
  // screen.
  int compared = 0, differ = 0;
  std::string where;
  auto same = [&] {
    std::string answer, error, capture;
    Picture w, s;
    if (!ui::SendUiCommand(pid_, "snap " + window + " " + hwnd_, &answer, &error) || answer != "ok\n" ||
        !ReadPng(window, &w) || !ui::CaptureDisplay(screen, &capture) || !ReadPng(screen, &s)) {
      return false;
    }
    compared = differ = 0;
    for (int y = 3 + 19; y < w.height - 3; y += 7) {
      for (int x = 3; x < w.width - 3; x += 11) {
        ++compared;
        if (s.at(left + x, top + y) != w.at(x, y)) {
          if (differ++ == 0) where = std::to_string(x) + "," + std::to_string(y);
        }
      }
    }
    return differ == 0;
  };
  EXPECT_TRUE(Within(same)) << differ << " of " << compared << " differ, the first at " << where;
  EXPECT_GT(compared, 1000);
}

TEST_F(Desktop, FrameCloseIconifyAndRestore) {
  StartSample();
  const unsigned long xw = XWindow(hwnd_);
  Xdo("windowminimize " + std::to_string(xw));
  ASSERT_TRUE(Within([&] {
    return Dump().find("text=\"Sample dialog\" visible=1 enabled=1 focus=0 checked=- iconic=1") != std::string::npos;
  }));
  Xdo("windowmap " + std::to_string(xw));
  EXPECT_EQ(Event(), "queryopen");
  EXPECT_TRUE(Within([&] { return Dump().find("checked=- iconic=0") != std::string::npos; }));
  // The window manager's close: WM_DELETE_WINDOW, WM_CLOSE, IDCANCEL.
  Display* dpy = OpenDisplay();
  ASSERT_NE(dpy, nullptr);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = xw;
  e.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(dpy, xw, False, NoEventMask, &e);
  XCloseDisplay(dpy);
  EXPECT_EQ(Event(), "command 2");
  EXPECT_EQ(Event(), "bye 0");
  EXPECT_EQ(sample_->Wait(), 0);
}

TEST_F(Desktop, AMessageBoxOnScreenLetsTimersRunAndTakesAClick) {
  StartSample();  // no script: the user answers
  const RECT ok = ControlRect(Dump(), 1);
  Xdo("mousemove " + std::to_string(ok.left + 5) + " " + std::to_string(ok.top + 5) + " click 1");
  EXPECT_EQ(Event(), "command 1");
  std::string d;
  ASSERT_TRUE(Within([&] {
    d = Dump();
    return d.find("msgbox window=") != std::string::npos;
  }));
  // Timers tick while the box is up.
  int ticks = 0;
  std::string line;
  while (ticks < 2 && sample_->ReadLine(&line, 10000)) {
    ASSERT_EQ(line.rfind("timer", 0), 0u) << line;
    ++ticks;
  }
  // The box's OK button: the first BUTTON id=1 after the box's window line.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(d, m, std::regex("msgbox window=([0-9a-f]+)")));
  const RECT button = ControlRect(d, 1, "window " + std::string(m[1]));
  ASSERT_FALSE(IsRectEmpty(&button)) << d;
  Xdo("mousemove " + std::to_string((button.left + button.right) / 2) + " " +
      std::to_string((button.top + button.bottom) / 2) + " click 1");
  EXPECT_EQ(EventCountingTicks(&ticks), "box 1");
  EXPECT_EQ(Event(), "bye 0");
}

TEST_F(Desktop, TheTrayIconDocksChangesAndTakesClicksAndItsMenu) {
  StartTray();
  StartSample();
  std::smatch m;
  std::string d;
  ASSERT_TRUE(Within([&] {
    d = Dump();
    return std::regex_search(d, m, std::regex("tray-host id=100 docked=1 xwindow=([0-9]+)"));
  }));
  const unsigned long icon = std::stoul(m[1]);
  Display* dpy = OpenDisplay();
  ASSERT_NE(dpy, nullptr);
  ::Window rootWindow, parent, *children = nullptr;
  unsigned count = 0;
  ASSERT_TRUE(XQueryTree(dpy, icon, &rootWindow, &parent, &children, &count));
  if (children != nullptr) XFree(children);
  EXPECT_NE(parent, rootWindow);  // reparented into the tray host
  int x = 0, y = 0;
  ::Window child;
  XTranslateCoordinates(dpy, icon, rootWindow, 12, 12, &x, &y, &child);
  XCloseDisplay(dpy);
  auto pixel = [&]() {
    const std::string file = RootDirectory() + "/tray.png";
    std::string error;
    Picture p;
    if (!ui::CaptureDisplay(file, &error) || !ReadPng(file, &p)) return 0xFFFFFFFFu;
    // The icon's left half is opaque: look left of the middle.
    return p.at(x - 6, y);
  };
  EXPECT_TRUE(Within([&] { return pixel() == 0xFF0000u; }));  // the sample icon's red
  std::string answer, error;
  ASSERT_TRUE(ui::SendUiCommand(pid_, "command 1212", &answer, &error));  // NIM_MODIFY: the warning icon
  EXPECT_EQ(Event(), "command 1212");
  EXPECT_TRUE(Within([&] { return pixel() != 0xFF0000u; }));
  // A double click and a right click on the icon.
  Xdo("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click --repeat 2 --delay 80 1");
  EXPECT_EQ(Event(), "tray 513");
  EXPECT_EQ(Event(), "tray 514");
  EXPECT_EQ(Event(), "tray 515");
  EXPECT_EQ(Event(), "tray 514");
  Xdo("click 3");
  EXPECT_EQ(Event(), "tray 516");
  // Its menu: an override-redirect popup at the pointer; its first item.
  ASSERT_TRUE(Within([&] {
    d = Dump();
    return std::regex_search(d, m, std::regex("popup rect=(-?[0-9]+),(-?[0-9]+),(-?[0-9]+),(-?[0-9]+)"));
  }));
  const int left = std::stoi(m[1]), top = std::stoi(m[2]);
  Xdo("mousemove " + std::to_string(left + 30) + " " + std::to_string(top + 3 + 8) + " click 1");
  std::string next = Event();
  if (next == "tray 517") next = Event();  // the right button's release, if the icon had it
  EXPECT_EQ(next, "command 1437");
}

// A choice in a popup menu (here from the control socket) ends the menu's
// modal loop at once, also in a thread that has no timer or other message
// to wake it.
TEST_F(Desktop, APopupMenuChoiceReturnsWithoutAnotherMessage) {
  StartSample({{"QZ_SAMPLE_NO_TIMER", "1"}});
  std::string answer, error;
  ASSERT_TRUE(ui::SendUiCommand(pid_, "tray rclick", &answer, &error)) << error;
  std::string next = Event();
  if (next == "tray 513") next = Event();  // the pointer's way onto the icon, if the layer gives one
  EXPECT_EQ(next, "tray 516");
  ASSERT_TRUE(Within([&] { return Dump().find("popup rect=") != std::string::npos; }));
  ASSERT_TRUE(ui::SendUiCommand(pid_, "popup 1437", &answer, &error)) << error;
  next = Event();
  if (next == "tray 517") next = Event();  // the right button's release, if the icon had it
  EXPECT_EQ(next, "command 1437");
}

}  // namespace
