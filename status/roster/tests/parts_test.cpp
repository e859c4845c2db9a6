// prnroster's parts in-process: the driver filter, inkwatch's command
// line with the alias path, the layout values, the about box's place, the
// picture set, and the display window's toolbar by group combination.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "platform/handle.h"
#include "platform/namedobj.h"
#include "platform/registry.h"
#include "platform/resourceset.h"
#include "platform/root.h"
#include "platform/ui/testing.h"
#include "status/data/pictures.h"
#include "status/roster/prnroster.h"
#include "status/shared/rosterpictures.h"
#include "testsupport/root.h"

QZ_DECLARE_RESOURCE_SET(prnroster)

namespace {

using namespace platform;

void Import(const std::string& text) {
  std::string error;
  ASSERT_EQ(RegImportText(text, false, &error), 0) << error;
}

constexpr char kDriverKey[] =
    "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Environments\\Windows 4.0\\Drivers\\";

TEST(Parts, TheRasterDriverIsMorwenDrvExactly) {
  testsupport::TempRoot root("roster-parts");
  Import(std::string("REGEDIT4\n\n") + kDriverKey + "A]\n\"Driver\"=\"Morwen.DRV\"\n\n" + kDriverKey +
         "B]\n\"Driver\"=\"MORWEN.DRV\"\n\n" + kDriverKey + "C]\n\"Other\"=\"Morwen.DRV\"\n\n" + kDriverKey +
         "D]\n\"Driver\"=dword:00000001\n");
  EXPECT_EQ(roster::IsRasterDriverPrinter("A"), 1);
  EXPECT_EQ(roster::IsRasterDriverPrinter("B"), 0);  // letter case differs
  EXPECT_EQ(roster::IsRasterDriverPrinter("C"), 0);  // no "Driver" value
  EXPECT_EQ(roster::IsRasterDriverPrinter("D"), 0);  // not a string
  EXPECT_EQ(roster::IsRasterDriverPrinter("E"), 0);  // no key
  EXPECT_EQ(roster::IsRasterDriverPrinter(nullptr), 0);
}

roster::PrinterRecord Record(const char* port, const char* driver, const char* printer) {
  roster::PrinterRecord r{};
  std::strcpy(r.port, port);
  std::strcpy(r.driver, driver);
  std::strcpy(r.printer, printer);
  return r;
}

TEST(Parts, InkwatchsCommandLine) {
  testsupport::TempRoot root("roster-launch");
  EXPECT_EQ(roster::StatusMonitorCommandLine(Record("LPT1:", "Tolvar KV7", "Tank A")),
            "C:\\WINDOWS\\SYSTEM\\INKWATCH.EXE LPT1:;Tolvar KV7;Tank A;");
  EXPECT_EQ(roster::StatusMonitorCommandLine(Record("", "Tolvar KV7", "Tank A")), "");
  EXPECT_EQ(roster::StatusMonitorCommandLine(Record("LPT1:", "", "Tank A")), "");
  // A port of a vendor port monitor goes by its alias.
  Import(
      "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Dyrk\\Vendor Monitor]\n\n"
      "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Monitors\\Vendor Monitor\\Ports\\VP1:]\n\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Tolvar\\Morwen\\Monitors\\QZ Language Monitor\\PortEntry]\n"
      "\"PortNum\"=dword:00000008\n\"QZP0007\"=\"VP1:\"\n");
  EXPECT_EQ(roster::StatusMonitorCommandLine(Record("VP1:", "Tolvar KC1", "Office")),
            "C:\\WINDOWS\\SYSTEM\\INKWATCH.EXE QZP0007;Tolvar KC1;Office;");
  // Other ports keep their names.
  EXPECT_EQ(roster::StatusMonitorCommandLine(Record("USBPRN01", "Tolvar KC1", "Office")),
            "C:\\WINDOWS\\SYSTEM\\INKWATCH.EXE USBPRN01;Tolvar KC1;Office;");
}

// inkwatch outside the system directory: one box, none while another
// prnroster box holds the mutex, and nothing started.
TEST(Parts, MissingInkwatchShowsItsBoxOnce) {
  testsupport::TempRoot root("roster-missing");
  const std::string boxes = root.path() + "/boxes.txt";
  std::ofstream(boxes) << "ok\nok\n";
  setenv("QZ_MSGBOX_SCRIPT", boxes.c_str(), 1);
  std::ofstream(platform::WindowsDirectory() + "/INKWATCH.EXE") << "x";
  const roster::PrinterRecord p = Record("LPT1:", "Tolvar KV7", "Tank A");
  auto boxLines = [&] {
    std::ifstream in(root.path() + "/debug.log");
    std::string line;
    int n = 0;
    while (std::getline(in, line)) n += line.find("MessageBox") != std::string::npos ? 1 : 0;
    return n;
  };
  roster::LaunchStatusMonitor(&p);
  EXPECT_EQ(boxLines(), 1);
  HANDLE other = CreateMutexA(nullptr, true, "QZ PrinterMonitor Double Execute");
  roster::LaunchStatusMonitor(&p);
  EXPECT_EQ(boxLines(), 1);
  ReleaseMutex(other);
  CloseHandle(other);
  // The mutex is gone once the box is closed.
  HANDLE after = OpenMutexA(SYNCHRONIZE, false, "QZ PrinterMonitor Double Execute");
  EXPECT_EQ(after, nullptr);
  unsetenv("QZ_MSGBOX_SCRIPT");
}

// Worked by hand: a 640 x 300 client area at (100, 50) and a 300 x 120 box
// give x = 100 + 340 / 2 = 270, y = 50 + 180 * 2 / 5 = 122.
TEST(Parts, AboutBoxPlace) {
  auto at = [](int l, int t, int r, int b) { return roster::AboutBoxPlace(RECT{l, t, r, b}, 300, 120, 1024, 749, 19); };
  EXPECT_EQ(at(100, 50, 740, 350).x, 270);
  EXPECT_EQ(at(100, 50, 740, 350).y, 122);
  // 181 free pixels: 181 * 2 / 5 = 72 (integer arithmetic).
  EXPECT_EQ(at(0, 0, 640, 301).y, 72);
  // Pushed inside the screen: right edge at most 1024, bottom at most
  // 749 + 19, left and top at least 0.
  EXPECT_EQ(at(800, 600, 1440, 900).x, 1024 - 300);
  EXPECT_EQ(at(800, 600, 1440, 900).y, 768 - 120);
  EXPECT_EQ(at(-600, -400, 40, -100).x, 0);
  EXPECT_EQ(at(-600, -400, 40, -100).y, 0);
}

std::string OptionsKey() {
  return "[HKEY_LOCAL_MACHINE\\Software\\Tolvar\\Morwen\\Monitors\\QZ Language Monitor (US)\\QZ Status]\n";
}

TEST(Parts, LayoutValues) {
  testsupport::TempRoot root("roster-layout");
  unsetenv("QZ_UI_SCREEN");
  setenv("QZ_UI", "none", 1);
  roster::ListLayout l;
  // Defaults on the 1024 x 768 screen: 640 x 300 centred.
  roster::LoadListLayout(&l);
  EXPECT_EQ(l.left, 192);
  EXPECT_EQ(l.top, 234);
  EXPECT_EQ(l.width, 640);
  EXPECT_EQ(l.height, 300);
  EXPECT_EQ(l.columns[0], 120);
  EXPECT_EQ(l.columns[7], 115);
  // A round trip.
  l.left = 10;
  l.top = 20;
  l.width = 500;
  l.height = 400;
  for (int i = 0; i < 8; ++i) l.columns[i] = i == 1 ? 0 : 10 + i;
  roster::SaveListLayout(&l);
  roster::ListLayout back;
  roster::LoadListLayout(&back);
  EXPECT_EQ(back.left, 10);
  EXPECT_EQ(back.top, 20);
  EXPECT_EQ(back.width, 500);
  EXPECT_EQ(back.height, 400);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(back.columns[i], i == 1 ? 0 : 10 + i) << i;
  // The defaults of left and top use the saved size.
  Import("REGEDIT4\n\n" + OptionsKey() + "\"List OrgX\"=-\n\"List OrgY\"=-\n");
  roster::LoadListLayout(&back);
  EXPECT_EQ(back.left, (1024 - 500) / 2);
  EXPECT_EQ(back.top, (768 - 400) / 2);
  // Off the screen to the right: 640 x 300, centred, default widths.
  Import("REGEDIT4\n\n" + OptionsKey() + "\"List OrgX\"=dword:00001388\n");
  roster::LoadListLayout(&back);
  EXPECT_EQ(back.left, 192);
  EXPECT_EQ(back.width, 640);
  EXPECT_EQ(back.columns[2], 75);
  // Wholly left of the screen (left + width <= 0): the same.
  Import("REGEDIT4\n\n" + OptionsKey() + "\"List OrgX\"=dword:fffffe0c\n\"List SizeX\"=dword:000001f4\n");
  roster::LoadListLayout(&back);
  EXPECT_EQ(back.left, 192);
  EXPECT_EQ(back.height, 300);
  // Column widths that add up to 0 take the defaults.
  roster::ListLayout zero;
  for (int32_t& c : zero.columns) c = 0;
  roster::SaveListLayout(&zero);
  EXPECT_EQ(zero.columns[0], 120);
  unsetenv("QZ_UI");
}

TEST(Parts, ThePictureSetIsSound) {
  EXPECT_EQ(qzpicture::ValidateSet("prnroster", qzpicture::PictureSet("prnroster")), std::vector<std::string>());
  // Every strip holds one image per button of its combination.
  for (const auto& strip : qzstatus::RosterToolbarStrips()) {
    int buttons = 0;
    for (int bit : {1, 2, 4}) {
      if ((strip.groups & bit) != 0) buttons += bit == 1 ? 1 : bit == 2 ? 5 : 2;
    }
    EXPECT_EQ(static_cast<int>(strip.commands.size()), buttons) << strip.bitmap;
  }
}

}  // namespace
