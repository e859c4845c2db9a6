// The whole status road on this build, as scripts/main.sh shows it in pictures:
// scripts/status-demo.sh --xvfb (inside Xvfb with twm as the window manager
// and trayer as the tray host).
// The run ends cleanly; its scene dumps show both printers' rows with their
// states, the USB printer in the tree and the status window's pages; its
// screenshot of the whole screen shows both windows and the docked icon.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "status/window/tests/statusroot.h"
#include "testsupport/png.h"
#include "testsupport/process.h"

namespace {

namespace fs = std::filesystem;
using statustest::ReadAll;

// The client rectangle of the program's shown display window in a dump.
bool ShownClient(const std::string& dump, int* left, int* top, int* right, int* bottom) {
  std::istringstream in(dump);
  std::string line;
  const std::regex client(R"( client=(\d+),(\d+),(\d+),(\d+) .* visible=1 )");
  while (std::getline(in, line)) {
    std::smatch m;
    if (line.rfind("window ", 0) != 0 || line.find("class=\"Status Monitor Display Class\"") == std::string::npos ||
        !std::regex_search(line, m, client)) {
      continue;
    }
    *left = std::stoi(m[1]);
    *top = std::stoi(m[2]);
    *right = std::stoi(m[3]);
    *bottom = std::stoi(m[4]);
    return true;
  }
  return false;
}

// The share of pixels in the rectangle that are not the empty screen's
// black.
double DrawnShare(const testsupport::Picture& p, int left, int top, int right, int bottom) {
  long drawn = 0, all = 0;
  for (int y = std::max(top, 0); y < std::min(bottom, p.height); ++y) {
    for (int x = std::max(left, 0); x < std::min(right, p.width); ++x) {
      ++all;
      drawn += p.at(x, y) != 0 ? 1 : 0;
    }
  }
  return all == 0 ? 0.0 : static_cast<double>(drawn) / static_cast<double>(all);
}

TEST(StatusRoad, TheDemoUnderXvfb) {
  const fs::path work = fs::temp_directory_path() / ("roster-road-" + std::to_string(getpid()));
  fs::remove_all(work);
  fs::create_directories(work);
  const std::string out = (work / "out").string();
  const std::string command = "cd " QZ_SOURCE_DIR " && env -u DISPLAY BUILD_DIR=" QZ_BUILD_DIR " DEMO_ROOT=" +
                              (work / "root").string() + " OUT=" + out +
                              " scripts/status-demo.sh --xvfb 2>&1; echo rc=$?";
  const std::string said = testsupport::CommandOutput(command);
  EXPECT_NE(said.find("rc=0"), std::string::npos) << said;
  EXPECT_NE(said.find("ended cleanly"), std::string::npos) << said;

  // The list: both printers with their states (the USB one's black ink
  // low, the LPT one in error), and the docked tray icon.
  const std::string list = ReadAll(out + "/list.txt");
  EXPECT_TRUE(std::regex_search(
      list, std::regex(R"(item 0 image=2 .*"Tolvar KV7" "USBPRN01" "Warning" "Colour / Black" "Ink low")")))
      << list;
  EXPECT_TRUE(std::regex_search(list, std::regex(R"(item 1 image=4 .*"Tolvar KB1" "LPT1:" "Service required")")))
      << list;
  EXPECT_NE(list.find("tray-host id=100 docked=1"), std::string::npos) << list;
  // The tree: the USB printer under its root hub with its severity,
  // labelled with its installed printer and, as its state, the text of the
  // list's cartridge column (the colour cartridge's text first).
  const std::string tree = ReadAll(out + "/tree.txt");
  EXPECT_NE(tree.find("node depth=1 image=6 expanded=1 selected=0 text=\"USB Root Hub\""), std::string::npos) << tree;
  EXPECT_NE(tree.find("node depth=2 image=2 expanded=1 selected=0 text=\"Tolvar KV7 on USBPRN01 (Tolvar KV7 , "
                      "Colour / Black)\""),
            std::string::npos)
      << tree;
  // The status window of the USB printer: its state on the status page,
  // with the black cartridge in its field and its low ink in the ink frame
  // (the ink-state picture of the first slot, no note beside it), and its
  // three pages.
  const std::string status = ReadAll(out + "/status-0.txt");
  EXPECT_NE(status.find("Tolvar QZ Status Monitor - USBPRN01"), std::string::npos) << status;
  EXPECT_NE(status.find("text=\"Ink is low. The Ink page names it.\""), std::string::npos) << status;
  EXPECT_TRUE(std::regex_search(status, std::regex(R"( id=1187 [^\n]* text="Black cartridge")"))) << status;
  EXPECT_TRUE(std::regex_search(status, std::regex(R"( id=1202 [^\n]*\n *paint module="INKWATCH.EXE" id=1066 )"
                                                   R"([^\n]*\n *paint module="INKWATCH.EXE" id=1054 )")))
      << status;
  EXPECT_TRUE(std::regex_search(status, std::regex(R"( id=1209 [^\n]* text="" )"))) << status;
  for (const char* page : {"status-1.txt", "status-2.txt"}) {
    EXPECT_NE(ReadAll(out + "/" + page).find("Tolvar QZ Status Monitor - USBPRN01"), std::string::npos) << page;
  }
  // The screenshot: both windows drawn where their dumps place them (the X
  // windows are their client areas), and the tray host's icon.
  testsupport::Picture desktop;
  ASSERT_TRUE(testsupport::ReadPng(out + "/desktop.png", &desktop));
  EXPECT_EQ(desktop.width, 1024);
  EXPECT_EQ(desktop.height, 768);
  for (const std::string& dump : {list, status}) {
    int l = 0, t = 0, r = 0, b = 0;
    ASSERT_TRUE(ShownClient(dump, &l, &t, &r, &b));
    EXPECT_GT(DrawnShare(desktop, l, t, r, b), 0.95) << l << "," << t << "," << r << "," << b;
    // The window manager's title bar just above the client area (the empty
    // screen there without one).
    EXPECT_GT(DrawnShare(desktop, l, t - 8, r, t - 1), 0.9) << "no title bar above " << l << "," << t;
  }
  EXPECT_GT(DrawnShare(desktop, desktop.width - 100, desktop.height - 28, desktop.width, desktop.height), 0.5);
  fs::remove_all(work);
}

}  // namespace
