// prnroster as a real process in fresh roots, with a fake portcourier
// (tests/rosterfake.cpp) answering from a file, statcore's device table,
// and the scene dump read through `qzroot ui`.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/mailslot.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/windowcore.h"
#include "status/window/tests/statusroot.h"
#include "testsupport/clock.h"
#include "testsupport/process.h"

namespace {

using namespace platform;
using statustest::CountContaining;
using statustest::Lines;
using statustest::StatusRoot;

// Seven printers in enumeration order: five of the raster driver (one on
// another computer), one of another driver, one whose driver file differs
// from the raster driver's only in letter case.
constexpr char kPrinters[] =
    "REGEDIT4\n\n"
    "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Environments\\Windows 4.0\\Drivers\\Tolvar "
    "KV7]\n\"Driver\"=\"Morwen.DRV\"\n\n"
    "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Environments\\Windows 4.0\\Drivers\\Tolvar "
    "KC1]\n\"Driver\"=\"Morwen.DRV\"\n\n"
    "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Environments\\Windows 4.0\\Drivers\\Tolvar "
    "KB1]\n\"Driver\"=\"Morwen.DRV\"\n\n"
    "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Environments\\Windows 4.0\\Drivers\\Tolvar "
    "KP1]\n\"Driver\"=\"Morwen.DRV\"\n\n"
    "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Environments\\Windows 4.0\\Drivers\\Tolvar "
    "KO1]\n\"Driver\"=\"Morwen.DRV\"\n\n"
    "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Environments\\Windows 4.0\\Drivers\\Plain "
    "Driver]\n\"Driver\"=\"PLAIN.DRV\"\n\n"
    "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Environments\\Windows 4.0\\Drivers\\Tolvar "
    "KL1]\n\"Driver\"=\"morwen.drv\"\n\n"
    "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Printers\\Tank]\n\"Name\"=\"Tank\"\n"
    "\"Port\"=\"LPT1:\"\n\"Printer Driver\"=\"Tolvar KV7\"\n\"Attributes\"=dword:00000800\n\n"
    "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Printers\\Office]\n\"Name\"=\"Office\"\n"
    "\"Port\"=\"LPT2:\"\n\"Printer Driver\"=\"Tolvar KC1\"\n\"Attributes\"=dword:00000800\n\n"
    "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Printers\\Usb]\n\"Name\"=\"Usb\"\n"
    "\"Port\"=\"USBPRN01\"\n\"Printer Driver\"=\"Tolvar KB1\"\n\"Attributes\"=dword:00000800\n\n"
    "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Printers\\Remote]\n\"Name\"=\"Remote\"\n"
    "\"Port\"=\"\\\\\\\\HOST\\\\share\"\n\"Printer Driver\"=\"Tolvar KP1\"\n\"Attributes\"=dword:00000000\n\n"
    "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Printers\\Silent]\n\"Name\"=\"Silent\"\n"
    "\"Port\"=\"LPT3:\"\n\"Printer Driver\"=\"Tolvar KO1\"\n\"Attributes\"=dword:00000800\n\n"
    "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Printers\\Plain]\n\"Name\"=\"Plain\"\n"
    "\"Port\"=\"LPT4:\"\n\"Printer Driver\"=\"Plain Driver\"\n\"Attributes\"=dword:00000800\n\n"
    "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Printers\\Cased]\n\"Name\"=\"Cased\"\n"
    "\"Port\"=\"COM3:\"\n\"Printer Driver\"=\"Tolvar KL1\"\n\"Attributes\"=dword:00000800\n\n";

class Roster : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.LinkBuild();
    root_.Install("PORTCOURIER.EXE", QZ_FAKE_PATH);
    root_.Install("INKWATCH.EXE", QZ_FAKE_PATH);
    Env("FAKE_LOG", root_.File("fake.log"));
    Env("FAKE_ANSWERS", root_.File("answers.txt"));
    Env("QZ_DEBUG", root_.File("debug.txt"));
    Env("QZ_UI", "none");
    Env("QZ_UI_FONT", "fixed");
    Boxes("");
    Answers("");
  }
  void TearDown() override {
    for (const char* name :
         {"FAKE_LOG", "FAKE_ANSWERS", "FAKE_SILENT", "QZ_DEBUG", "QZ_MSGBOX_SCRIPT", "QZ_UI", "QZ_UI_FONT"}) {
      unsetenv(name);
    }
  }
  static void Env(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }
  void Boxes(const std::string& script) {
    const std::string path = root_.File("boxes.txt");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << script;
    Env("QZ_MSGBOX_SCRIPT", path);
  }
  void Answers(const std::string& lines) {
    std::ofstream(root_.File("answers.txt"), std::ios::binary | std::ios::trunc) << lines;
  }
  std::vector<std::string> Records() {
    std::vector<std::string> out;
    for (const std::string& l : Lines(root_.File("fake.log"))) {
      if (l.rfind("LSTtoCOM ", 0) == 0) out.push_back(l.substr(9, l.find(" @") - 9));
    }
    return out;
  }
  std::vector<std::string> BoxLines() {
    std::vector<std::string> out;
    for (const std::string& l : Lines(root_.path() + "/debug.log")) {
      if (l.find("MessageBox") != std::string::npos) out.push_back(l);
    }
    return out;
  }
  // Runs a tool of the build with arguments; its standard output.
  static std::string Run(const std::string& command) { return testsupport::CommandOutput(command); }
  static std::string Dump() { return Run(std::string(QZ_QZROOT_PATH) + " ui PRNROSTER.EXE dump 2>/dev/null"); }
  // The dump once it holds `part` (bounded on the platform clock).
  static std::string DumpWith(const std::string& part, uint32_t ms = 300000) {
    const uint32_t start = GetTickCount();
    for (;;) {
      std::string d = Dump();
      if (d.find(part) != std::string::npos || GetTickCount() - start >= ms) return d;
      Sleep(100);
    }
  }
  static std::vector<std::string> ItemLines(const std::string& dump) {
    std::vector<std::string> out;
    std::istringstream in(dump);
    std::string line;
    while (std::getline(in, line)) {
      if (line.find(" item ") != std::string::npos && line.find("\" \"") != std::string::npos) out.push_back(line);
    }
    return out;
  }
  // The ticks of the status queries (258) for a port's hex, in order.
  std::vector<uint32_t> QueryTicks(const std::string& portHex) {
    std::vector<uint32_t> out;
    for (const std::string& l : Lines(root_.File("fake.log"))) {
      if (l.rfind("LSTtoCOM ", 0) != 0 || l.substr(13, 4) != "0201" || l.find(portHex) == std::string::npos) continue;
      out.push_back(static_cast<uint32_t>(std::stoul(l.substr(l.find(" @") + 2))));
    }
    return out;
  }
  // portcourier already up before prnroster starts (so the first pass's
  // queries are not lost while a slow start brings it up).
  // It lives until ROSTER_DOWN or the test's end (which ends what the root
  // started), not a lifetime of the scaled clock a loaded machine can pass.
  void CourierUp() {
    setenv("FAKE_LIFETIME", "100000000", 1);
    root_.Start("PORTCOURIER.EXE", " LST;");
    unsetenv("FAKE_LIFETIME");
    StatusRoot::WaitForWindow("Tolvar QZ Status Monitor US Class", "Tolvar QZ Status COM US", 300000);
  }
  // The exit code after a quit request, within a bound generous enough for
  // a loaded machine running the ThreadSanitizer build.
  static int ExitAfterQuit(HANDLE process) { return StatusRoot::ExitCode(process, 1200000); }
  std::string Quit() { return Run(std::string(QZ_QZINSTALL_PATH) + " quit 2>&1"); }

  StatusRoot root_{"prnroster"};
  testsupport::ScaledClock clock_;
};

// ROSTER_UP and ROSTER_DOWN: size 15, the command, 0, three lengths 0 and
// three NULs.
constexpr char kRosterUp[] = "0f0001010000000000000000000000";
constexpr char kRosterDown[] = "0f0003010000000000000000000000";

TEST_F(Roster, ListsTheRasterPrintersAndActsOnEveryAnswer) {
  root_.Import(kPrinters);
  Answers(
      "LPT1: 1 DBS:NO;CHD:BK;\n"
      "LPT2: x1 DWS:1500;DBS:NO;\n"
      "USBPRN01 257\n"
      "\\\\HOST\\share 260\n"
      "LPT3: none\n");
  CourierUp();
  HANDLE roster = root_.Start("PRNROSTER.EXE", "");
  // The silent printer's 150 polls end the pass: it shows the not-answering
  // texts.
  const std::string dump = DumpWith("\"Silent\" \"LPT3:\" \"Not answering\"");
  const std::vector<std::string> items = ItemLines(dump);
  SCOPED_TRACE(statustest::ReadAll(root_.File("debug.txt")));
  ASSERT_EQ(items.size(), 4u) << dump;
  // Enumeration order, the USB printer's row removed by 257; images are
  // severity + remote (the remote printer: normal on another computer).
  EXPECT_NE(items[0].find("image=0"), std::string::npos) << items[0];
  EXPECT_NE(items[0].find("\"Tank\" \"LPT1:\" \"Ready\" \"Black\" \"\" \"0\" \"\""), std::string::npos) << items[0];
  EXPECT_NE(items[1].find("image=2"), std::string::npos) << items[1];
  EXPECT_NE(items[1].find("\"Office\" \"LPT2:\" \"Warning\" \"---\" \"Ink low\" \"0\" \"\""), std::string::npos)
      << items[1];
  EXPECT_NE(items[2].find("image=1"), std::string::npos) << items[2];
  EXPECT_NE(items[2].find("\"Remote\" \"\\\\\\\\HOST\\\\share\" \"Another printer model\" \"\" \"\" \"0\" \"\""),
            std::string::npos)
      << items[2];
  EXPECT_NE(items[3].find("image=4"), std::string::npos) << items[3];
  EXPECT_NE(items[3].find("\"Silent\" \"LPT3:\" \"Not answering\" \"---\" \"---\" \"0\" \"\""), std::string::npos)
      << items[3];
  // The tray shows the worst state, an error, once the pass has ended (the
  // icon changes after the last row's cells).
  const std::string tray = DumpWith("icon=\"PRNROSTER.EXE\":1241");
  EXPECT_NE(tray.find("icon=\"PRNROSTER.EXE\":1241"), std::string::npos) << tray;

  // The installer's quit request ends it, saving the layout.
  EXPECT_NE(Quit().find("posted"), std::string::npos);
  EXPECT_EQ(ExitAfterQuit(roster), 0) << statustest::ReadAll(root_.File("debug.txt"));
  // (The fake reads its slot on its own time: the last record can be logged
  // after prnroster has ended.)
  StatusRoot::WaitForLine(root_.File("fake.log"), std::string("LSTtoCOM ") + kRosterDown);
  const std::vector<std::string> records = Records();
  ASSERT_GE(records.size(), 3u);
  EXPECT_EQ(records.front(), kRosterUp);
  EXPECT_EQ(records.back(), kRosterDown);
  // The queries: ROSTER_QUERY_STATUS (258) for the five raster printers, in
  // order; the second one's mismatched answer restarted its wait.
  size_t queries = 0;
  for (const std::string& r : records) queries += r.substr(4, 4) == "0201" ? 1 : 0;
  EXPECT_GE(queries, 5u);
  std::string exported;
  ASSERT_EQ(RegExportText("HKEY_LOCAL_MACHINE\\Software\\Tolvar\\Morwen\\Monitors\\QZ Language Monitor "
                          "(US)\\QZ Status",
                          &exported),
            0);
  EXPECT_NE(exported.find("\"List OrgX\"=dword:"), std::string::npos) << exported;
  EXPECT_NE(exported.find("\"List PrtnameSize\"=dword:00000078"), std::string::npos) << exported;
}

TEST_F(Roster, ASecondStartShowsTheFirstsWindowAndEnds) {
  root_.Import(kPrinters);
  // (Up first: a start that waited for it longer than its ready wait would
  // send ROSTER_UP to a slot not made yet.)
  CourierUp();
  HANDLE first = root_.Start("PRNROSTER.EXE", " ICON");
  StatusRoot::WaitForLine(root_.File("fake.log"), "LSTtoCOM");
  // Started hidden: the display window is not shown.
  std::string dump = DumpWith("class=\"Status Monitor Display Class\"");
  EXPECT_NE(dump.find("class=\"Status Monitor Display Class\""), std::string::npos);
  auto displayVisible = [](const std::string& d) {
    std::istringstream in(d);
    std::string line;
    while (std::getline(in, line)) {
      if (line.find("class=\"Status Monitor Display Class\"") != std::string::npos) {
        return line.find("visible=1") != std::string::npos;
      }
    }
    return false;
  };
  EXPECT_FALSE(displayVisible(dump));
  // One with "ICON" does nothing.
  EXPECT_EQ(StatusRoot::ExitCode(root_.Start("PRNROSTER.EXE", " ICON")), 0);
  EXPECT_FALSE(displayVisible(Dump()));
  // One without shows the first one's window.
  EXPECT_EQ(StatusRoot::ExitCode(root_.Start("PRNROSTER.EXE", "")), 0);
  const uint32_t start = GetTickCount();
  while (!displayVisible(Dump()) && GetTickCount() - start < 300000) Sleep(100);
  EXPECT_TRUE(displayVisible(Dump()));
  EXPECT_EQ(CountContaining(Lines(root_.File("debug.txt")), "another prnroster runs"), 2u);
  // Only the first start spoke to portcourier.
  EXPECT_EQ(CountContaining(Lines(root_.File("fake.log")), "LSTtoCOM " + std::string(kRosterUp) + " @"), 1u);
  EXPECT_NE(Quit().find("posted"), std::string::npos);
  EXPECT_EQ(ExitAfterQuit(first), 0) << statustest::ReadAll(root_.File("debug.txt"));
}

TEST_F(Roster, AStartDuringAnErrorBoxEndsAtOnce) {
  root_.Misplace("STATCORE.DLL");
  Boxes("hold\n");
  HANDLE first = root_.Start("PRNROSTER.EXE", "");
  const uint32_t start = GetTickCount();
  while (BoxLines().empty() && Dump().find("msgbox") == std::string::npos && GetTickCount() - start < 300000) {
    Sleep(100);
  }
  ASSERT_NE(Dump().find("msgbox"), std::string::npos);
  EXPECT_EQ(StatusRoot::ExitCode(root_.Start("PRNROSTER.EXE", "")), 0);
  EXPECT_EQ(CountContaining(Lines(root_.File("debug.txt")), "another start shows its box"), 1u);
  Run(std::string(QZ_QZROOT_PATH) + " ui PRNROSTER.EXE msgbox ok >/dev/null 2>&1");
  EXPECT_EQ(StatusRoot::ExitCode(first), 0);
}

struct EarlyEnd {
  const char* name;
  const char* setup;  // what is changed in the root
  const char* box;    // text in the box's log line, or "" for silence
};

class RosterEarly : public Roster, public ::testing::WithParamInterface<EarlyEnd> {};

TEST_P(RosterEarly, EndsWithZero) {
  const EarlyEnd& c = GetParam();
  const std::string setup = c.setup;
  if (setup == "no uiparts") root_.Remove("UIPARTS.DLL");
  if (setup == "no statcore") root_.Misplace("STATCORE.DLL");
  if (setup == "misplaced portcourier") root_.Misplace("PORTCOURIER.EXE");
  if (setup == "bad version") {
    root_.Import(
        "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion]\n"
        "\"VersionNumber\"=\"4.x\"\n");
  }
  if (setup == "no reply slot") {
    HANDLE slot = CreateMailslotA("\\\\.\\mailslot\\USQZSTATUSMONITOR\\COMtoLST", 0, 0, nullptr);
    ASSERT_NE(slot, INVALID_HANDLE_VALUE);
    EXPECT_EQ(StatusRoot::ExitCode(root_.Start("PRNROSTER.EXE", "")), 0);
    CloseHandle(slot);
  } else {
    EXPECT_EQ(StatusRoot::ExitCode(root_.Start("PRNROSTER.EXE", "")), 0);
  }
  const std::vector<std::string> boxes = BoxLines();
  if (std::string(c.box).empty()) {
    EXPECT_TRUE(boxes.empty());
  } else {
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(c.box), std::string::npos) << boxes[0];
  }
  EXPECT_TRUE(Records().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Ends, RosterEarly,
    ::testing::Values(EarlyEnd{"NoUiparts", "no uiparts",
                               "A file required by the QZ Printer "
                               "Monitor is missing"},
                      EarlyEnd{"NoStatcore", "no statcore", "is not where it belongs"},
                      EarlyEnd{"MisplacedCourier", "misplaced portcourier", "is not where it belongs"},
                      EarlyEnd{"NoReplySlot", "no reply slot", ""}, EarlyEnd{"FailingVersion", "bad version", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A printer that never answers is given 150 polls of 100 ms before the
// pass goes on: the next query comes at least 15000 ticks later.
TEST_F(Roster, ASilentPrinterIsGivenFifteenSeconds) {
  root_.Import(kPrinters);
  Answers("LPT1: none\nLPT2: 1 DBS:NO;\nUSBPRN01 1 DBS:NO;\n\\\\HOST\\share 1 DBS:NO;\nLPT3: 1 DBS:NO;\n");
  CourierUp();
  HANDLE roster = root_.Start("PRNROSTER.EXE", "");
  DumpWith("\"Tank\" \"LPT1:\" \"Not answering\"");
  // The next row's query follows the silent row's cells.
  StatusRoot::WaitForLine(root_.File("fake.log"), "4c5054323a");
  const std::vector<uint32_t> first = QueryTicks("4c5054313a"), second = QueryTicks("4c5054323a");
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  EXPECT_GE(second[0] - first[0], 15000u);
  EXPECT_NE(Quit().find("posted"), std::string::npos);
  EXPECT_EQ(ExitAfterQuit(roster), 0) << statustest::ReadAll(root_.File("debug.txt"));
}

// Tab changes while a pass waits, then the quit request: the pass ends,
// ROSTER_DOWN is sent and the program ends with 0.
TEST_F(Roster, QuitDuringAPassWithTabChanges) {
  root_.Import(kPrinters);
  Answers("LPT1: 1 DBS:NO;CHD:BK;\nLPT2: none\n");
  CourierUp();
  HANDLE roster = root_.Start("PRNROSTER.EXE", "");
  StatusRoot::WaitForLine(root_.File("fake.log"), "4c5054323a");  // LPT2:'s query
  for (int i = 0; i < 3; ++i) {
    Run(std::string(QZ_QZROOT_PATH) + " ui PRNROSTER.EXE tab 1 >/dev/null 2>&1");
    Run(std::string(QZ_QZROOT_PATH) + " ui PRNROSTER.EXE tab 0 >/dev/null 2>&1");
  }
  // The first row's status survives the view's re-creation.
  DumpWith("\"Tank\" \"LPT1:\" \"Ready\"");
  EXPECT_NE(Quit().find("posted"), std::string::npos);
  EXPECT_EQ(ExitAfterQuit(roster), 0) << statustest::ReadAll(root_.File("debug.txt"));
  StatusRoot::WaitForLine(root_.File("fake.log"), std::string("LSTtoCOM ") + kRosterDown);
  EXPECT_EQ(Records().back(), kRosterDown);
}

// Windows 95: one tab, the about box's Windows 95 text; before OSR2 (no
// " B" or " C") the list's own mouse handling.
TEST_F(Roster, WindowsNinetyFive) {
  for (const char* pack : {" B", ""}) {
    root_.Import(std::string("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion]\n"
                             "\"VersionNumber\"=\"4.0.950\"\n\"SubVersionNumber\"=\"") +
                 pack + "\"\n");
    HANDLE roster = root_.Start("PRNROSTER.EXE", "");
    std::string dump = DumpWith("tabs count=");
    EXPECT_NE(dump.find("tabs count=1 current=0"), std::string::npos) << dump;
    Run(std::string(QZ_QZROOT_PATH) + " ui PRNROSTER.EXE command 1422 >/dev/null 2>&1");
    dump = DumpWith("for Windows 95");
    EXPECT_NE(dump.find("QZ Printer Monitor for Windows 95"), std::string::npos);
    const std::string early = std::string("early 95 ") + (pack[0] != 0 ? "0" : "1");
    EXPECT_EQ(CountContaining(Lines(root_.File("debug.txt")), "version 4.0 \"" + std::string(pack) + "\": " + early),
              1u);
    EXPECT_NE(Quit().find("posted"), std::string::npos);
    EXPECT_EQ(ExitAfterQuit(roster), 0) << statustest::ReadAll(root_.File("debug.txt"));
    std::filesystem::remove(root_.File("debug.txt"));
  }
}

// Opening the selected printer starts inkwatch with its request.
TEST_F(Roster, OpenStartsInkwatchForTheSelectedPrinter) {
  root_.Import(kPrinters);
  Answers("LPT1: 1 DBS:NO;\nLPT2: 1 DBS:NO;\nUSBPRN01 1 DBS:NO;\n\\\\HOST\\share 1 DBS:NO;\nLPT3: 1 DBS:NO;\n");
  CourierUp();
  HANDLE roster = root_.Start("PRNROSTER.EXE", "");
  DumpWith("\"Silent\" \"LPT3:\" \"Ready\"");
  // Tab into the list selects its first item; Enter opens it.
  Run(std::string(QZ_QZROOT_PATH) + " ui PRNROSTER.EXE key Tab >/dev/null 2>&1");
  Run(std::string(QZ_QZROOT_PATH) + " ui PRNROSTER.EXE key Return >/dev/null 2>&1");
  auto lines = StatusRoot::WaitForLine(root_.File("fake.log"), "start INKWATCH.EXE");
  EXPECT_EQ(CountContaining(lines, "start INKWATCH.EXE  LPT1:;Tolvar KV7;Tank;"), 1u);
  EXPECT_NE(Quit().find("posted"), std::string::npos);
  EXPECT_EQ(ExitAfterQuit(roster), 0) << statustest::ReadAll(root_.File("debug.txt"));
}

// The Startup folder is a registry value: a relative one is taken from C:\,
// so "start at log-on" neither writes nor deletes in the folder prnroster
// runs in.
TEST_F(Roster, ARelativeStartupFolderStaysInTheRoot) {
  root_.Import(
      "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders]\n"
      "\"Startup\"=\"StartUp\"\n");
  const std::string caller = root_.path() + ".caller";
  struct Gone {
    std::string path;
    ~Gone() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  } callerGone{caller};
  std::filesystem::create_directories(caller + "/StartUp");
  const std::string callers = caller + "/StartUp/QZ Printer Status Monitor.lnk";
  std::ofstream(callers, std::ios::binary) << "the caller's own file";
  std::filesystem::create_directories(root_.path() + "/StartUp");
  const std::string inRoot = root_.path() + "/StartUp/QZ Printer Status Monitor.lnk";
  CourierUp();
  char before[4096];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  ASSERT_EQ(chdir(caller.c_str()), 0);
  HANDLE roster = root_.Start("PRNROSTER.EXE", "");
  ASSERT_EQ(chdir(before), 0);
  DumpWith("class=\"Status Monitor Display Class\"");
  // The command is posted: its effect is waited for (bounded).
  auto waitFor = [](const std::function<bool()>& done) {
    const uint32_t start = GetTickCount();
    while (!done() && GetTickCount() - start < 300000) Sleep(50);
    return done();
  };
  const std::string command = std::string(QZ_QZROOT_PATH) + " ui PRNROSTER.EXE command 1436 2>&1";
  EXPECT_EQ(Run(command), "ok\n");
  EXPECT_TRUE(waitFor([&] { return std::filesystem::exists(inRoot); })) << "the shortcut, in C:\\StartUp";
  EXPECT_EQ(statustest::ReadAll(callers), "the caller's own file");
  EXPECT_EQ(Run(command), "ok\n");
  EXPECT_TRUE(waitFor([&] { return !std::filesystem::exists(inRoot); })) << "and its removal there";
  EXPECT_EQ(statustest::ReadAll(callers), "the caller's own file");
  EXPECT_EQ(
      std::distance(std::filesystem::directory_iterator(caller + "/StartUp"), std::filesystem::directory_iterator()),
      1);
  EXPECT_NE(Quit().find("posted"), std::string::npos);
  EXPECT_EQ(ExitAfterQuit(roster), 0) << statustest::ReadAll(root_.File("debug.txt"));
}

}  // namespace
