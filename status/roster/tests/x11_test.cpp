// prnroster on a real X display (run under xvfb-run) with trayer as the
// tray host: the tray icon docked with the picture of the worst state, a
// double click showing the hidden window, and Exit chosen in the tray
// menu opened by a right click, with xdotool as a user would. Every wait is
// bounded; every process started is ended.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <regex>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/windowcore.h"
#include "status/window/tests/statusroot.h"
#include "testsupport/process.h"

// Xlib's names after every other header.
#include <X11/Xlib.h>

namespace {

using namespace platform;
using statustest::StatusRoot;

using testsupport::CommandOutput;

std::string Dump() { return CommandOutput(std::string(QZ_QZROOT_PATH) + " ui PRNROSTER.EXE dump 2>/dev/null"); }

template <typename F>
bool Within(F done, uint32_t ms = 20000) {
  const uint32_t start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start >= ms) return false;
    Sleep(50);
  }
  return true;
}

bool DisplayShown(const std::string& d) {
  std::smatch m;
  return std::regex_search(d, m, std::regex("class=\"Status Monitor Display Class\"[^\n]* visible=1"));
}

TEST(RosterDesktop, TrayIconByWorstStateDoubleClickAndExit) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (the x11 tests run under xvfb-run)";
  StatusRoot root("roster-x11");
  root.LinkBuild();
  root.Install("PORTCOURIER.EXE", QZ_FAKE_PATH);
  root.Import(
      "REGEDIT4\n\n"
      "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Environments\\Windows 4.0\\Drivers\\Tolvar "
      "KC1]\n\"Driver\"=\"Morwen.DRV\"\n\n"
      "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Printers\\Office]\n\"Name\"=\"Office\"\n"
      "\"Port\"=\"LPT2:\"\n\"Printer Driver\"=\"Tolvar KC1\"\n\"Attributes\"=dword:00000800\n\n");
  const std::string answers = root.File("answers.txt");
  {
    std::ofstream(answers) << "LPT2: 1 DBS:NO;DWS:1500;\n";  // a warning
  }
  std::ofstream(root.File("boxes.txt")) << "";
  setenv("FAKE_ANSWERS", answers.c_str(), 1);
  setenv("FAKE_LOG", root.File("fake.log").c_str(), 1);
  setenv("QZ_MSGBOX_SCRIPT", root.File("boxes.txt").c_str(), 1);
  setenv("QZ_UI", "x11", 1);

  testsupport::Child tray("/usr/bin/trayer",
                          {"--edge", "bottom", "--align", "right", "--widthtype", "pixel", "--width", "100", "--height",
                           "28", "--transparent", "false", "--tint", "0xc0c0c0", "--SetDockType", "false"});
  ASSERT_TRUE(tray.started());
  // portcourier up first, so a slow start loses no query.
  root.Start("PORTCOURIER.EXE", " LST;");
  ASSERT_TRUE(
      Within([] { return FindWindowA("Tolvar QZ Status Monitor US Class", "Tolvar QZ Status COM US") != nullptr; }));
  HANDLE roster = root.Start("PRNROSTER.EXE", " ICON");
  std::smatch m;
  std::string d;
  ASSERT_TRUE(Within(
      [&] {
        d = Dump();
        return std::regex_search(d, m, std::regex("tray-host id=100 docked=1 xwindow=([0-9]+)")) &&
               d.find("icon=\"PRNROSTER.EXE\":1240") != std::string::npos;
      },
      60000))
      << d << statustest::ReadAll(root.File("fake.log"));
  const unsigned long icon = std::stoul(m[1]);
  EXPECT_FALSE(DisplayShown(d));
  // Where the docked icon lies on the screen.
  Display* dpy = XOpenDisplay(nullptr);
  ASSERT_NE(dpy, nullptr);
  int x = 0, y = 0;
  ::Window child;
  XTranslateCoordinates(dpy, icon, DefaultRootWindow(dpy), 8, 8, &x, &y, &child);
  XCloseDisplay(dpy);
  const std::string at = std::to_string(x) + " " + std::to_string(y);
  // A double click shows the display window.
  CommandOutput("xdotool mousemove " + at + " click --repeat 2 --delay 80 1 2>&1");
  EXPECT_TRUE(Within([&] { return DisplayShown(Dump()); }));
  // A right click opens the tray menu; Exit is its last item.
  CommandOutput("xdotool mousemove " + at + " click 3 2>&1");
  ASSERT_TRUE(Within([&] {
    d = Dump();
    return std::regex_search(d, m, std::regex("popup rect=(-?[0-9]+),(-?[0-9]+),(-?[0-9]+),(-?[0-9]+)"));
  })) << d;
  const int left = std::stoi(m[1]), top = std::stoi(m[2]), bottom = std::stoi(m[4]);
  // Two items of equal height and a separator of 8 between borders of 3.
  const int item = (bottom - top - 6 - 8) / 2;
  CommandOutput("xdotool mousemove " + std::to_string(left + 30) + " " + std::to_string(bottom - 3 - item / 2) +
                " click 1 2>&1");
  EXPECT_EQ(StatusRoot::ExitCode(roster, 60000), 0);
  tray.Kill();
  tray.Wait();
  for (const char* name : {"FAKE_LOG", "FAKE_ANSWERS", "QZ_MSGBOX_SCRIPT", "QZ_UI"}) unsetenv(name);
}

}  // namespace
