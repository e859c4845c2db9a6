// inkwatch on a real X display (run under xvfb-run, no window manager): the
// status window of a port with a fault, a click with xdotool on the detail
// tab as a user's, the detail page on the screen, and a screenshot of it;
// Tab and Shift+Tab from xdotool round the ink page, and its screenshot
// (the screenshots written into QZ_PAGE_PICTURES too when that names a
// folder, for a person to look at). Every wait is bounded; every process started is ended.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/windowcore.h"
#include "status/shared/link.h"
#include "status/window/tests/statusroot.h"
#include "testsupport/process.h"

// Xlib's names after every other header.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace platform;
using statustest::StatusRoot;

// A program's output, bounded.
std::string Output(const std::string& program, const std::vector<std::string>& args) {
  testsupport::Child child(program, args);
  std::string out, line;
  while (child.ReadLine(&line, 20000)) out += line + "\n";
  child.Wait(20000);
  return out;
}

std::string Dump() { return Output(QZ_QZROOT_PATH, {"ui", "INKWATCH.EXE", "dump"}); }

template <typename F>
bool Within(F done, uint32_t ms = 30000) {
  const uint32_t start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start >= ms) return false;
    Sleep(50);
  }
  return true;
}

struct Box {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// The screen rectangle of the first window line of the dump that matches.
bool RectOf(const std::string& dump, const std::string& pattern, Box* box) {
  std::smatch m;
  if (!std::regex_search(dump, m, std::regex(pattern + "[^\n]* rect=(-?[0-9]+),(-?[0-9]+),(-?[0-9]+),(-?[0-9]+)"))) {
    return false;
  }
  *box = Box{std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4])};
  return true;
}

// The screen's pixels in the box, row by row (0xRRGGBB).
std::vector<uint32_t> ScreenPixels(const Box& b) {
  std::vector<uint32_t> out;
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return out;
  XImage* image = XGetImage(d, DefaultRootWindow(d), b.left, b.top, static_cast<unsigned>(b.right - b.left),
                            static_cast<unsigned>(b.bottom - b.top), AllPlanes, ZPixmap);
  if (image != nullptr) {
    for (int y = 0; y < b.bottom - b.top; ++y) {
      for (int x = 0; x < b.right - b.left; ++x)
        out.push_back(static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF);
    }
    XDestroyImage(image);
  }
  XCloseDisplay(d);
  return out;
}

// A PNG of the whole screen in the root, and in QZ_PAGE_PICTURES when set.
void Screenshot(const StatusRoot& root, const std::string& name) {
  const std::string shot = root.File(name);
  EXPECT_EQ(Output(QZ_QZROOT_PATH, {"ui", "screen", shot}), "ok\n");
  std::ifstream png(shot, std::ios::binary);
  char magic[4] = {0};
  png.read(magic, sizeof magic);
  EXPECT_EQ(std::string(magic + 1, 3), "PNG") << name;
  if (const char* folder = std::getenv("QZ_PAGE_PICTURES")) {
    std::filesystem::copy_file(shot, std::string(folder) + "/" + name,
                               std::filesystem::copy_options::overwrite_existing);
  }
}

// The environment of a test's inkwatch, set for its run and unset after.
class Env {
 public:
  explicit Env(std::vector<std::pair<const char*, std::string>> values) : values_(std::move(values)) {
    for (const auto& [name, value] : values_) setenv(name, value.c_str(), 1);
  }
  ~Env() {
    for (const auto& [name, value] : values_) unsetenv(name);
  }

 private:
  std::vector<std::pair<const char*, std::string>> values_;
};

// The window manager (twm), a fresh root with the fake courier, statcore's
// part played by a script (on the first analysis request: the port seen and
// chosen, then the given lines), and inkwatch's environment for the X layer
// while it lives.
struct Desktop {
  Desktop(const char* name, const std::string& lines)
      : wm("/usr/bin/twm", {"-f", QZ_TWMRC}), root(name), env(Prepare(root, lines)) {}
  static std::vector<std::pair<const char*, std::string>> Prepare(StatusRoot& root, const std::string& lines) {
    root.LinkBuild();
    root.Install("PORTCOURIER.EXE", QZ_FAKE_PATH);
    const std::string script = root.File("statcore.script");
    std::ofstream(script) << "on StatusAnalysis code=576\n"
                             "  send SWM_PORT_SEEN 0 pair\n"
                             "  send SWM_SELECT_PORT 0 pair\n"
                          << lines;
    std::ofstream(root.File("boxes.txt")) << "";
    return {{"FAKE_LOG", root.File("fake.log")},
            {"QZ_STATCORE_SCRIPT", script},
            {"QZ_MSGBOX_SCRIPT", root.File("boxes.txt")},
            {"QZ_UI", "x11"}};
  }
  // The window manager of the desktop (scripts/twmrc): title bars in navy.
  testsupport::Child wm;
  StatusRoot root;
  const Env env;
};

// Whether most of the strip just above the client area of the window line
// that matches is the window manager's title bar.
bool TitleBarAbove(const std::string& pattern) {
  return Within([&] {
    Box w;
    if (!RectOf(Dump(), pattern, &w)) return false;
    // The X window is the client area: 3 pixels of frame, 19 of caption.
    const int top = w.top + 3 + 19;
    // Off the 1024 x 768 screen nothing can be read.
    if (top - 8 < 0 || top > 768 || w.left + 13 < 0 || w.right - 13 > 1024 || w.right - w.left < 40) return false;
    const std::vector<uint32_t> strip = ScreenPixels(Box{w.left + 13, top - 8, w.right - 13, top - 1});
    size_t navy = 0;
    for (uint32_t p : strip) navy += p == 0x000080 ? 1 : 0;
    return !strip.empty() && navy * 2 > strip.size();
  });
}

// inkwatch on a port of the large-tank model, statcore's part played by
// the script, up to its status window mapped with the status page.
HANDLE StartShown(StatusRoot& root, std::string* dump) {
  HANDLE inkwatch = root.Start("INKWATCH.EXE", " USBPRN01:;Tolvar KV7;KV7 A;");
  std::smatch m;
  const bool shown = Within([&] {
    *dump = Dump();
    return std::regex_search(*dump, m,
                             std::regex("window ([0-9a-f]+) class=\"Status Monitor Display Class\"[^\n]* "
                                        "visible=1")) &&
           std::regex_search(*dump, std::regex("xwindow " + m[1].str() + " id=[0-9]+ mapped=1")) &&
           dump->find("tabs count=3 current=0 ") != std::string::npos;
  });
  EXPECT_TRUE(shown) << *dump;
  return inkwatch;
}

// Ends inkwatch, then the courier it started (on WM_CLOSE).
void EndInkwatch(HANDLE inkwatch) {
  TerminateProcess(inkwatch, 1);
  EXPECT_NE(StatusRoot::ExitCode(inkwatch, 60000), -1);
  using qzstatus::kCourierWindowClass;
  using qzstatus::kCourierWindowTitle;
  if (HWND courier = FindWindowA(kCourierWindowClass, kCourierWindowTitle)) PostMessageA(courier, WM_CLOSE, 0, 0);
  EXPECT_TRUE(Within([&] { return FindWindowA(kCourierWindowClass, kCourierWindowTitle) == nullptr; }));
}

// inkwatch ended when the test ends, however it ends.
struct Running {
  explicit Running(HANDLE h) : handle(h) {}
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
  ~Running() { EndInkwatch(handle); }
  HANDLE handle;
};

// The left edge of the third (last) tab of the tab control, found on the
// screen as a user sees it: the row of tabs starts 2 pixels down the
// control, and a tab not chosen has a white line down its left edge from
// 2 pixels below its top. In the row 4 down, the first white pixel from
// the right is that edge; -1 when none.
int ThirdTabEdge(const Box& tab) {
  const std::vector<uint32_t> row = ScreenPixels(Box{tab.left, tab.top + 4, tab.right, tab.top + 5});
  for (int i = static_cast<int>(row.size()) - 1; i >= 0; --i) {
    if (row[static_cast<size_t>(i)] == 0xFFFFFF) return tab.left + i;
  }
  return -1;
}

// Where the keyboard focus is in a dump: "tab" for the tab control, else
// the focused control's id; "" when no window has it.
std::string FocusOf(const std::string& dump) {
  std::smatch m;
  if (!std::regex_search(dump, m, std::regex("window [0-9a-f]+ class=\"([^\"]*)\" id=([0-9]+) [^\n]* focus=1"))) {
    return "";
  }
  return m[1].str() == "SysTabControl32" ? "tab" : m[2].str();
}

void Xdo(const std::string& args) {
  std::vector<std::string> words;
  std::istringstream in(args);
  for (std::string w; in >> w;) words.push_back(w);
  Output("/usr/bin/xdotool", words);
}

TEST(InkwatchDesktop, AClickOnTheDetailTabShowsTheDetailPage) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (the x11 tests run under xvfb-run)";
  // statcore's part: the port shown with a fault, its detail record of two
  // entries.
  Desktop desktop("inkwatch-x11",
                  "  send SWM_ERROR_CODE 0x51 pair\n"
                  "  send SWM_STATUS_RECORD record:24,4006,6004,2004 pair\n"
                  "  send SWM_DETAIL_RECORD record:24,4006,0,0,2,6100,6102,0,0,2101,2102 pair\n"
                  "  send SWM_CANCEL_BUTTON 1 port\n");
  StatusRoot& root = desktop.root;
  std::string d;
  const Running inkwatch(StartShown(root, &d));
  ASSERT_FALSE(::testing::Test::HasFailure());
  EXPECT_TRUE(TitleBarAbove("class=\"Status Monitor Display Class\"")) << "the window has a title bar";
  Box tab, page;
  ASSERT_TRUE(RectOf(d, "class=\"SysTabControl32\"", &tab)) << d;
  // The page under the tabs, on the screen before the click.
  page = Box{tab.left + 4, tab.top + 40, tab.right - 4, tab.bottom - 4};
  std::vector<uint32_t> before;
  ASSERT_TRUE(Within([&] {
    before = ScreenPixels(page);
    return std::set<uint32_t>(before.begin(), before.end()).size() > 2;
  })) << "the status page reaches the screen";
  // The cancel button, disabled, on the screen: its raised frame (black
  // right and bottom edges, white inner top and left) and its text in
  // grays, none of it dark.
  ASSERT_TRUE(Within([&] {
    d = Dump();
    return std::regex_search(d, std::regex(" id=1199 [^\n]* enabled=0 "));
  })) << d;
  Box cancel;
  ASSERT_TRUE(RectOf(d, " id=1199", &cancel)) << d;
  std::vector<uint32_t> button;
  const int bw = cancel.right - cancel.left, bh = cancel.bottom - cancel.top;
  auto at = [&](int x, int y) { return button[static_cast<size_t>(y * bw + x)]; };
  EXPECT_TRUE(Within([&] {
    button = ScreenPixels(cancel);
    if (button.size() != static_cast<size_t>(bw * bh)) return false;
    int gray = 0, dark = 0;
    for (int y = bh / 2 - 3; y <= bh / 2 + 3; ++y) {
      for (int x = 4; x < bw - 4; ++x) {
        const uint32_t p = at(x, y);
        const int r = static_cast<int>(p >> 16), g = static_cast<int>((p >> 8) & 0xFF), b = static_cast<int>(p & 0xFF);
        gray += p != 0xC0C0C0 && p != 0xFFFFFF && r > 0x50 && r < 0xC0 && r == g && g == b ? 1 : 0;
        dark += r <= 0x50 && g <= 0x50 && b <= 0x50 ? 1 : 0;
      }
    }
    return at(bw - 1, bh / 2) == 0 && at(bw / 2, bh - 1) == 0 && at(1, bh / 2) == 0xFFFFFF &&
           at(bw / 2, 1) == 0xFFFFFF && gray > 10 && dark == 0;
  })) << "the cancel button on the screen";
  // The second tab lies just left of the third.
  const int third = ThirdTabEdge(tab);
  ASSERT_GT(third, tab.left + 20) << "the third tab's edge";
  const int x = third - 8, y = tab.top + 10;

  Screenshot(root, "x11-status-page.png");
  Output("/usr/bin/xdotool", {"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
  ASSERT_TRUE(Within([&] {
    d = Dump();
    return d.find("tabs count=3 current=1 ") != std::string::npos &&
           std::regex_search(d, std::regex(" id=1196 rect=[^\n]* visible=1"));
  })) << d;
  // The detail picture's place shows a picture, and the page changed on
  // the screen.
  Box picture;
  ASSERT_TRUE(RectOf(d, " id=1196", &picture)) << d;
  EXPECT_TRUE(Within([&] {
    const std::vector<uint32_t> p = ScreenPixels(picture);
    return std::set<uint32_t>(p.begin(), p.end()).size() > 2 && ScreenPixels(page) != before;
  }));
  Screenshot(root, "x11-detail-page.png");
}

// The ink page's Tab cycle with 1165 hidden (slot 0 holds kind 1), as the
// keyboard table has it: Tab goes tab, 1166, 1167, tab; Shift+Tab goes
// tab, 1167, 1166, tab. The keys come from xdotool through the X server.
TEST(InkwatchDesktop, TabAndShiftTabFollowTheInkPageCycle) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (the x11 tests run under xvfb-run)";
  // statcore's part: the port ready, a colour cartridge in slot 0 (kind 1),
  // the ink information present.
  Desktop desktop("inkwatch-x11-keys",
                  "  send SWM_CARTRIDGE_KIND slotkind:0,1 port\n"
                  "  send SWM_INK_INFO_FLAG 1 pair\n"
                  "  send SWM_STATUS_RECORD record:10,4004,6000,2001 pair\n");
  StatusRoot& root = desktop.root;
  std::string d;
  const Running inkwatch(StartShown(root, &d));
  ASSERT_FALSE(::testing::Test::HasFailure());
  std::smatch m;
  ASSERT_TRUE(std::regex_search(d, m, std::regex("window ([0-9a-f]+) class=\"Status Monitor Display Class\"")));
  ASSERT_TRUE(std::regex_search(d, m, std::regex("xwindow " + m[1].str() + " id=([0-9]+) mapped=1"))) << d;
  Xdo("windowfocus --sync " + m[1].str());
  Box tab;
  ASSERT_TRUE(RectOf(d, "class=\"SysTabControl32\"", &tab)) << d;
  int third = -1;
  ASSERT_TRUE(Within([&] { return (third = ThirdTabEdge(tab)) > tab.left + 20; })) << "the third tab's edge";
  // A click on the ink tab shows the ink page and gives the tab control the
  // focus; the check boxes show by slot 0's kind once painted.
  Xdo("mousemove " + std::to_string(third + 10) + " " + std::to_string(tab.top + 10) + " click 1");
  ASSERT_TRUE(Within([&] {
    d = Dump();
    return d.find("tabs count=3 current=2 ") != std::string::npos && FocusOf(d) == "tab" &&
           std::regex_search(d, std::regex(" id=1165 rect=[^\n]* visible=0")) &&
           std::regex_search(d, std::regex(" id=1166 rect=[^\n]* visible=1")) &&
           std::regex_search(d, std::regex(" id=1167 rect=[^\n]* visible=1"));
  })) << d;
  Screenshot(root, "x11-ink-page.png");

  struct Step {
    const char* keys;
    const char* to;
  };
  for (const Step& s : {Step{"Tab", "1166"}, Step{"Tab", "1167"}, Step{"Tab", "tab"}, Step{"shift+Tab", "1167"},
                        Step{"shift+Tab", "1166"}, Step{"shift+Tab", "tab"}}) {
    SCOPED_TRACE(std::string(s.keys) + " to " + s.to);
    Xdo(std::string("key ") + s.keys);
    EXPECT_TRUE(Within([&] { return FocusOf(d = Dump()) == s.to; })) << "focus on " << FocusOf(d);
  }
  EXPECT_NE(Dump().find("tabs count=3 current=2 "), std::string::npos) << "the keys leave the ink page shown";
}

}  // namespace
