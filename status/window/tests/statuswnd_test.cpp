// The status window's procedure (statuswnd.cpp): the user's close and the
// job-end handshake, the messages to the language monitor, the end of the
// session, and every private message as statcore sends it from inside its
// call. Expected values are worked by hand from the rules each test names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/menu.h"
#include "platform/ui/resource.h"
#include "platform/ui/testing.h"
#include "status/shared/codes.h"
#include "status/shared/regpaths.h"
#include "status/shared/settings.h"
#include "status/window/display.h"
#include "status/window/frame.h"
#include "status/window/tests/windowtest.h"

namespace {

using namespace windowtest;

// Adds nothing to WindowTest: the suite name groups these cases, and every case gets the fixture's
// setup and teardown unchanged.
class WindowProcedure : public WindowTest {};

// ---- close and job end ----

TEST_F(WindowProcedure, AUsersCloseWithOneWatchedPortEndsTheWindow) {
  // Commands the window sends about a port's watch are read from this handle. Next returns an
  // empty vector when nothing is waiting, which is how the checks below tell "nothing sent" from a
  // command.
  HANDLE smToCom = PlayCourier();
  Port("USBPRN01:", "Tolvar KV7");
  Select("USBPRN01:", "Tolvar KV7");
  HWND w = StatusWindow();
  // SendMessageA runs the procedure before it returns, so the stop, the log line and the
  // destruction are all complete when the checks run. The handle was copied into w because the
  // window is expected to be gone.
  SendMessageA(w, WM_CLOSE, 0, 0);
  const std::vector<uint8_t> stop = Next(smToCom);
  EXPECT_EQ(CommandOf(stop), qzstatus::watch::kStop);
  EXPECT_EQ(CountContaining(Log(), "StatPortClose port=\"USBPRN01:\""), 1u);
  // With its one watched port closed the window has no record left, so the close destroys it
  // rather than hiding it.
  EXPECT_FALSE(IsWindow(w)) << "no record left: the window is destroyed";
}

TEST_F(WindowProcedure, AUsersCloseOfAPortOnlyReportedHidesTheWindow) {
  // Unlike the case above, this record is made with both trailing arguments 0. The close is then
  // expected to hide the window and leave a close pending, not to destroy it.
  Port("LPT1:", "Tolvar KC1", 0, 0);
  Select("LPT1:", "Tolvar KC1");
  // The window is shown first, so the visibility check after the close proves a hide by the close
  // and not a window that was never shown.
  ShowWindow(StatusWindow(), SW_SHOWNORMAL);
  SendMessageA(StatusWindow(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(StatusWindow()));
  EXPECT_FALSE(IsWindowVisible(StatusWindow()));
  // A pending close of 1 is what a later half A of a job end acts on, as
  // JobEndAWhileACloseIsPendingEndsTheProgram below shows.
  EXPECT_EQ(TheInkwatch().closePending, 1);
  EXPECT_EQ(CountContaining(Log(), "ComCloseCheck port=\"LPT1:\""), 1u);
}

TEST_F(WindowProcedure, JobEndBThenARestartsTheWatchAtOnce) {
  HANDLE smToCom = PlayCourier();
  MonitoredPort* r = Port("USBPRN01:", "Tolvar KV7");
  Select("USBPRN01:", "Tolvar KV7");
  r->watched = 0;  // the language monitor reports during the job
  // Half B carries only the port name, as a C string in lParam. Half A below carries a
  // QzsNamesPair. Here each half is sent alone, B first.
  SendMessageA(StatusWindow(), swm::kJobEndB, 0, reinterpret_cast<LPARAM>("USBPRN01:"));
  // A lone half B is not enough: no restart is sent until half A arrives.
  EXPECT_TRUE(Next(smToCom).empty()) << "nothing until A";
  QzsNamesPair pair{"USBPRN01:", "Tolvar KV7"};
  // With both halves in, the restart goes out inside this SendMessageA, with no timer. In the
  // opposite order (next case) it waits for timer 2.
  SendMessageA(StatusWindow(), swm::kJobEndA, 0, reinterpret_cast<LPARAM>(&pair));
  EXPECT_EQ(CommandOf(Next(smToCom)), qzstatus::watch::kRestart);
  EXPECT_EQ(CountContaining(Log(), "JobEnd port=\"USBPRN01:\""), 1u);
  // The record is looked up by name again before its fields are read.
  r = inkwatch::FindMonitoredPort("USBPRN01:");
  ASSERT_NE(r, nullptr);
  // watched is back at 1: the restart returns the port to the window's own watch after the job the
  // language monitor reported.
  EXPECT_EQ(r->watched, 1);
  // Both halves are cleared, so a later job end again needs both of them.
  EXPECT_EQ(r->jobEndHalves, (std::array<int32_t, 2>{0, 0}));
}

TEST_F(WindowProcedure, JobEndAThenBClosesThroughTimerTwoAndRestarts) {
  HANDLE smToCom = PlayCourier();
  // On the step clock the ticks measured below follow the clock, not how long the pumping takes.
  // The environment clock is put back at the end of the case.
  hooks::UseStepClock(1000);
  MonitoredPort* r = Port("USBPRN01:", "Tolvar KV7");
  Select("USBPRN01:", "Tolvar KV7");
  r->watched = 0;
  QzsNamesPair pair{"USBPRN01:", "Tolvar KV7"};
  SendMessageA(StatusWindow(), swm::kJobEndA, 0, reinterpret_cast<LPARAM>(&pair));
  // In this order half B does not restart the watch inside its own call; the empty slot right
  // after proves it.
  SendMessageA(StatusWindow(), swm::kJobEndB, 0, reinterpret_cast<LPARAM>("USBPRN01:"));
  EXPECT_TRUE(Next(smToCom).empty());
  // The ticks are taken after both halves, so the difference checked below measures timer 2's
  // delay alone.
  const uint32_t begin = GetTickCount();
  // Timer 2 (3000 ms) posts the close; the close restarts the watch.
  std::vector<uint8_t> got;
  // The loop stops at the first command to arrive. PumpUntil gives up after its rounds without
  // failing; got is then empty, and the command check below fails.
  PumpUntil([&] { return !(got = Next(smToCom)).empty(); });
  EXPECT_EQ(CommandOf(got), qzstatus::watch::kRestart);
  // At least 3000 ticks: the restart comes only after timer 2 has run its full period.
  EXPECT_GE(GetTickCount() - begin, 3000u);
  EXPECT_TRUE(IsWindow(StatusWindow())) << "the program stays";
  hooks::UseEnvironmentClock();
}

TEST_F(WindowProcedure, AUsersCloseRewritesTheLogOnValues) {
  PlayCourier();
  // With startUp set, the close is expected to write the log-on values and the start-up shortcut
  // that are read back below.
  TheInkwatch().options.startUp = 1;
  Port("USBPRN01:", "Tolvar KV7");
  Select("USBPRN01:", "Tolvar KV7");
  SendMessageA(StatusWindow(), WM_CLOSE, 0, 0);
  // The close of the only watched port leaves no status window handle.
  EXPECT_EQ(TheInkwatch().statusWindow, nullptr);
  char value[300] = {0};
  // ReadRegistryValue reports success as 1. The ASSERT stops the case before an unread buffer is
  // compared.
  ASSERT_EQ(qzstatus::ReadRegistryValue(HKEY_LOCAL_MACHINE, qzstatus::regpath::kOptions, "ResParams", REG_SZ, value,
                                        sizeof value),
            1);
  // Port, driver and printer name, each ended by ';', as the port stood when the window closed.
  EXPECT_STREQ(value, "USBPRN01:;Tolvar KV7;P;");
  char title[300] = {0};
  ASSERT_EQ(qzstatus::ReadRegistryValue(HKEY_LOCAL_MACHINE, qzstatus::regpath::kOptions, "ResTitle", REG_SZ, title,
                                        sizeof title),
            1);
  EXPECT_STREQ(title, "QZ Printer Status Monitor.lnk");
  // The shortcut has the file name that ResTitle holds, under the start-up folder of the Windows
  // directory.
  EXPECT_TRUE(std::filesystem::exists(platform::WindowsDirectory() +
                                      "/Start Menu/Programs/StartUp/QZ Printer Status Monitor.lnk"));
}

TEST_F(WindowProcedure, JobEndAWhileACloseIsPendingEndsTheProgram) {
  HANDLE smToCom = PlayCourier();
  MonitoredPort* r = Port("USBPRN01:", "Tolvar KV7");
  Select("USBPRN01:", "Tolvar KV7");
  // Reason 8 shows the window normally, so the hide caused by the close below can be observed.
  inkwatch::ShowStatusWindow(8);
  r->watched = 0;  // the language monitor reports while the job prints
  // The user's close: nothing watched to close, so the window hides.
  SendMessageA(StatusWindow(), WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindowVisible(StatusWindow()));
  // This pending close is what half A acts on below.
  EXPECT_EQ(TheInkwatch().closePending, 1);
  // No stop yet: with the port not watched, the close had nothing to send.
  EXPECT_TRUE(Next(smToCom).empty());
  // Half A of the job's end: the posted close closes the port and the window.
  QzsNamesPair pair{"USBPRN01:", "Tolvar KV7"};
  // Copied because the window is expected to be destroyed before the checks run.
  HWND w = StatusWindow();
  SendMessageA(w, swm::kJobEndA, 0, reinterpret_cast<LPARAM>(&pair));
  // The close that half A leaves behind is handled from the queue. The messages are therefore
  // pumped, for up to 100 rounds, until the window is gone.
  for (int i = 0; i < 100 && IsWindow(w); ++i) ui::testing::PumpMessages();
  EXPECT_FALSE(IsWindow(w));
  // The command is a stop of the port, not a restart of its watch.
  EXPECT_EQ(CommandOf(Next(smToCom)), qzstatus::watch::kStop);
  EXPECT_EQ(CountContaining(Log(), "StatPortClose port=\"USBPRN01:\""), 1u);
  // No JobEnd line: with a close pending, half A ends the program instead of finishing the job
  // end.
  EXPECT_EQ(CountContaining(Log(), "JobEnd port="), 0u) << "no restart";
}

// ---- the end of the session ----

TEST_F(WindowProcedure, AskedWhetherTheSessionMayEndItSavesTheOptions) {
  TheInkwatch().options.printing = 1;
  TheInkwatch().options.orgX = 40;
  TheInkwatch().options.orgY = 30;
  // WM_QUERYENDSESSION is answered with 1 (TRUE), which lets the session end. The options are
  // written before that answer, so reading them back at once sees the values set above.
  EXPECT_EQ(SendMessageA(StatusWindow(), WM_QUERYENDSESSION, 0, 0), 1);
  // Starting from DefaultOptions means the three checked fields can match only through what
  // LoadOptions read.
  qzstatus::MonitorOptions read = qzstatus::DefaultOptions();
  qzstatus::LoadOptions(&read);
  EXPECT_EQ(read.printing, 1);
  EXPECT_EQ(read.orgX, 40);
  EXPECT_EQ(read.orgY, 30);
}

// ---- messages to the language monitor ----

TEST_F(WindowProcedure, LanguageMonitorDataIsBoundedAndTheStopStillChangesTheWatch) {
  MonitoredPort* r = Port("LPT1:", "Tolvar KC1");
  // The slot name carries the port without its colon. This listener receives what the window sends
  // the language monitor for LPT1:.
  HANDLE lm = Listen("\\\\.\\mailslot\\USQZSTATUSMONITOR\\LPT1\\smtolm");
  const uint8_t bytes[3] = {1, 2, 3};
  // QzsDataRef is the pointer and length that a data message carries in WPARAM. Three bytes is
  // well inside the bound tested below.
  QzsDataRef ok{bytes, 3};
  SendMessageA(StatusWindow(), swm::kLmData, reinterpret_cast<WPARAM>(&ok), reinterpret_cast<LPARAM>("LPT1:"));
  const std::vector<uint8_t> got = Next(lm);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(CommandOf(got), qzstatus::lmnotice::kAnalysisData);
  // 129 bytes is one more than the 128-byte bound stated in the message below.
  std::vector<uint8_t> big(129, 7);
  QzsDataRef tooLong{big.data(), 129};
  SendMessageA(StatusWindow(), swm::kLmData, reinterpret_cast<WPARAM>(&tooLong), reinterpret_cast<LPARAM>("LPT1:"));
  // A null WPARAM means no data reference at all.
  SendMessageA(StatusWindow(), swm::kLmData, 0, reinterpret_cast<LPARAM>("LPT1:"));
  EXPECT_TRUE(Next(lm).empty()) << "over 128 bytes or a null pointer: nothing";
  // A stop with no data sends nothing either.
  SendMessageA(StatusWindow(), swm::kLmDataStop, 0, reinterpret_cast<LPARAM>("LPT1:"));
  EXPECT_TRUE(Next(lm).empty());
  EXPECT_EQ(r->watched, 0) << "the stop's change of the watch still happens";
}

// Data, its stop, the option word and the driver notice go to the slots of
// a port the window shows, by the key the language monitor gave for it;
// for any other port nothing is sent. The command falls back on the name.
TEST_F(WindowProcedure, NoticesGoOnlyToTheSlotsOfAShownPort) {
  // Two slots are named after the port (its colon dropped) and two after the key QZP0001 given
  // further down. Each pair has one slot for the language monitor and one for the driver.
  HANDLE lm = Listen("\\\\.\\mailslot\\USQZSTATUSMONITOR\\XYZ9\\smtolm");
  HANDLE drv = Listen("\\\\.\\mailslot\\USQZSTATUSMONITOR\\XYZ9\\smtodrv");
  HANDLE keyLm = Listen("\\\\.\\mailslot\\USQZSTATUSMONITOR\\QZP0001\\smtolm");
  HANDLE keyDrv = Listen("\\\\.\\mailslot\\USQZSTATUSMONITOR\\QZP0001\\smtodrv");
  const uint8_t bytes[3] = {1, 2, 3};
  QzsDataRef data{bytes, 3};
  const auto port = reinterpret_cast<LPARAM>("XYZ9:");
  // The same five messages are sent in the same order each time, so each slot's commands can be
  // compared as an ordered list.
  auto sendAll = [&] {
    SendMessageA(StatusWindow(), swm::kLmData, reinterpret_cast<WPARAM>(&data), port);
    SendMessageA(StatusWindow(), swm::kLmDataStop, reinterpret_cast<WPARAM>(&data), port);
    SendMessageA(StatusWindow(), swm::kLmOption, 0, port);
    SendMessageA(StatusWindow(), swm::kDriverNotice, 0, port);
    SendMessageA(StatusWindow(), swm::kLmCommand, qzstatus::lmnotice::kCancelDismissed, port);
  };
  // Drains a slot and returns its commands in arrival order, so each round starts with empty
  // slots.
  auto commands = [&](HANDLE slot) {
    std::vector<uint16_t> out;
    for (std::vector<uint8_t> m = Next(slot); !m.empty(); m = Next(slot)) out.push_back(CommandOf(m));
    return out;
  };
  namespace n = qzstatus::lmnotice;
  // Not shown: the command alone, to the port's own slot.
  sendAll();
  // XYZ9: has no record yet, so only the command gets through, and it goes to the slot named after
  // the port.
  EXPECT_EQ(commands(lm), std::vector<uint16_t>{n::kCancelDismissed});
  EXPECT_TRUE(commands(drv).empty());
  // Shown without a key: all by the port's name.
  Port("XYZ9:", "Tolvar KC1");
  // After Port the port has a record, so all five messages go out.
  sendAll();
  EXPECT_EQ(commands(lm),
            (std::vector<uint16_t>{n::kAnalysisData, n::kAnalysisDataStop, n::kOptionWord, n::kCancelDismissed}));
  // One message on the driver slot: the driver notice alone.
  EXPECT_EQ(commands(drv).size(), 1u);
  // Shown with a key: all by the key.
  SendMessageA(StatusWindow(), swm::kPortKey, reinterpret_cast<WPARAM>("XYZ9:"), reinterpret_cast<LPARAM>("QZP0001"));
  sendAll();
  EXPECT_EQ(commands(keyLm),
            (std::vector<uint16_t>{n::kAnalysisData, n::kAnalysisDataStop, n::kOptionWord, n::kCancelDismissed}));
  EXPECT_EQ(commands(keyDrv).size(), 1u);
  // Once the key is set, nothing goes to the slot named after the port, not even the command.
  EXPECT_TRUE(commands(lm).empty());
}

TEST_F(WindowProcedure, ACancelRequestOrdersItsNoticesByDirectPrinting) {
  // On the step clock the 2000-tick wait of direct printing is exact and quick to check. It is put
  // back at the end of the case.
  hooks::UseStepClock(1000);
  Port("LPT1:", "Tolvar KC1");
  HANDLE lm = Listen("\\\\.\\mailslot\\USQZSTATUSMONITOR\\LPT1\\smtolm");
  // Two rounds, Attributes 0 and then 2; the comment further down says 2 means direct printing.
  for (uint32_t attributes : {0u, 2u}) {
    SCOPED_TRACE(attributes);
    char value[16];
    std::snprintf(value, sizeof value, "%08x", attributes);
    // Writes the printer key P with this round's Attributes value. REGEDIT4 writes a dword as
    // eight hex digits, which is why the value was printed with "%08x" (2 gives "00000002").
    root_.Import(std::string("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Printers\\"
                             "P]\n\"Attributes\"=dword:") +
                 value + "\n");
    // The log is removed so that the GetJobID count covers this round only.
    std::filesystem::remove(root_.File("statcore.log"));
    const uint32_t before = GetTickCount();
    // The pair's second name is the printer P whose key was just imported.
    QzsNamesPair pair{"LPT1:", "P"};
    SendMessageA(StatusWindow(), swm::kCancelRequest, 0, reinterpret_cast<LPARAM>(&pair));
    // The request notice comes before the confirmation in both rounds; only the wait between them
    // differs.
    EXPECT_EQ(CommandOf(Next(lm)), qzstatus::lmnotice::kCancelRequest);
    EXPECT_EQ(CommandOf(Next(lm)), qzstatus::lmnotice::kCancelConfirmed);
    EXPECT_EQ(CountContaining(Log(), "GetJobID port=\"LPT1:\""), 1u);
    // Direct printing: the notice, 2 s on the clock, then the cancel; else
    // no wait.
    EXPECT_EQ(GetTickCount() - before, attributes == 2 ? 2000u : 0u);
  }
  hooks::UseEnvironmentClock();
}

// ---- every private message, sent by statcore from inside its call ----

// One rule per message: statcore's StatusAnalysis of code 5000 + the row
// sends (or posts) it with the call's port and pair, USBPRN01: of
// Tolvar KV7 (the port shown) unless the row names another.
struct MessageRow {
  // The label used in SCOPED_TRACE, so a failing row names its message.
  const char* message;
  // The script line that statcore's rule runs for the row: "send" or "post", the message, then
  // WPARAM and LPARAM. "port" and "pair" stand for the call's own port name and names pair.
  const char* lines;
};
// Row i answers code 5000 + i, so kChecks in the test must list its checks in this same order. The
// last row sends 1058, which is WM_USER (1024) + 34.
const MessageRow kMessageRows[] = {
    {"SWM_PORT_SEEN", "send SWM_PORT_SEEN 0 pair:\"LPT2:\",\"Tolvar KC1\""},
    {"SWM_SELECT_PORT", "send SWM_SELECT_PORT 0 pair:\"LPT1:\",\"Tolvar KC1\""},
    {"SWM_PRINTER_NAME", "send SWM_PRINTER_NAME text:\"New\" port"},
    {"SWM_STATUS_TEXT", "send SWM_STATUS_TEXT text:\"Busy now\" port"},
    {"SWM_DETAIL_TEXT", "send SWM_DETAIL_TEXT text:\"Paper\" port"},
    {"SWM_SHOW_WINDOW", "send SWM_SHOW_WINDOW 8 port"},
    {"SWM_STATUS_RECORD", "send SWM_STATUS_RECORD record:11,4004,6001,2002 pair"},
    {"SWM_DETAIL_RECORD", "send SWM_DETAIL_RECORD record:24,4006,0,0,2,6100,6102,0,0,2101,2102 pair"},
    {"SWM_PROGRESS", "send SWM_PROGRESS 40 port"},
    {"SWM_COUNT", "send SWM_COUNT 7 port"},
    {"SWM_CARTRIDGE_KIND", "send SWM_CARTRIDGE_KIND slotkind:0,3 port"},
    {"SWM_INK_MASK", "send SWM_INK_MASK 0x20 pair"},
    {"SWM_CLOSE_TIMER", "post SWM_CLOSE_TIMER 0 0"},
    {"SWM_LM_DATA", "send SWM_LM_DATA data:010203 port"},
    {"SWM_LM_DATA_STOP", "send SWM_LM_DATA_STOP data:04 port"},
    {"SWM_LM_COMMAND", "send SWM_LM_COMMAND 300 port"},
    {"SWM_DRIVER_NOTICE", "send SWM_DRIVER_NOTICE 0 port"},
    {"SWM_REMOVE_PORT", "send SWM_REMOVE_PORT 0 text:\"LPT2:\""},
    {"SWM_CANCEL_BUTTON", "send SWM_CANCEL_BUTTON 0 port"},
    {"SWM_PRINTER_MENU", "send SWM_PRINTER_MENU 1 port"},
    {"SWM_GAUGE_VISIBLE", "send SWM_GAUGE_VISIBLE 1 port"},
    {"SWM_CANCEL_JOB", "post SWM_CANCEL_JOB 0 0"},
    {"SWM_SUPPRESS_DIALOGS", "post SWM_SUPPRESS_DIALOGS 0 0"},
    {"SWM_INK_PAGE_FLAG", "send SWM_INK_PAGE_FLAG 1 pair"},
    {"SWM_ERROR_CODE", "send SWM_ERROR_CODE 0x51 pair"},
    {"SWM_COUNT_DISABLED", "send SWM_COUNT_DISABLED 1 pair"},
    {"SWM_INK_NAMES", "send SWM_INK_NAMES names:\"(Cyan)\" pair"},
    {"SWM_LM_OPTION", "send SWM_LM_OPTION 0 port"},
    {"SWM_JOB_END_A", "send SWM_JOB_END_A 0 pair"},
    {"SWM_ANALYSIS_REQUEST", "send SWM_ANALYSIS_REQUEST 0 pair"},
    {"SWM_JOB_END_B", "send SWM_JOB_END_B 0 port"},
    {"SWM_UNSUPPRESS", "post SWM_UNSUPPRESS 0 0"},
    {"SWM_PORT_STOPPED", "send SWM_PORT_STOPPED 0 port"},
    {"SWM_RECREATE_PAGE", "post SWM_RECREATE_PAGE 0 0"},
    {"SWM_COMSLOT_PENDING", "post SWM_COMSLOT_PENDING 0 0"},
    {"SWM_INK_INFO_FLAG", "send SWM_INK_INFO_FLAG 1 pair"},
    {"SWM_CANCEL_REQUEST", "send SWM_CANCEL_REQUEST 0 pair:\"USBPRN01:\",\"KV7 A\""},
    {"SWM_PORT_KEY", "send SWM_PORT_KEY port text:\"USB001\""},
    {"SWM_LMSLOT_PENDING", "post SWM_LMSLOT_PENDING 0 0"},
    {"WM_USER+34", "send 1058 0 0"},
};

class MessageTable : public WindowTest {
 protected:
  // The script is written, and its path set in QZ_STATCORE_SCRIPT, before WindowTest::SetUp runs,
  // so it is in place when the window opens. rules_ true makes the open use it.
  void SetUp() override {
    const std::string path = root_.File("statcore.script");
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // Codes count up from 5000 in row order, matching Trigger's 5000 + row.
    int code = 5000;
    for (const MessageRow& row : kMessageRows)
      out << "on StatusAnalysis code=" << code++ << "\n  " << row.lines << "\n";
    out.close();
    // The third argument 1 overwrites any script path an earlier fixture left in the environment.
    setenv("QZ_STATCORE_SCRIPT", path.c_str(), 1);
    rules_ = true;
    WindowTest::SetUp();
  }
  // statcore's StatusAnalysis of the row's code for USBPRN01:; the names
  // of the calls that followed it inside and after it (the messages'
  // consequences), once the posted messages are handled.
  std::vector<std::string> Trigger(size_t row) {
    // The log is removed first, so the names returned belong to this trigger alone.
    std::filesystem::remove(root_.File("statcore.log"));
    // A kind-0 request whose code selects the row's rule.
    auto record = inkwatch::BuildAnalysisRequest(0, static_cast<uint16_t>(5000 + row), "Tolvar KV7", "USBPRN01:");
    const QzsNamesPair pair{"USBPRN01:", "Tolvar KV7"};
    inkwatch::CallStatusAnalysis(record, &pair);
    // Messages the rule posted are handled here, so their consequences are in the log as well.
    ui::testing::PumpMessages();
    std::vector<std::string> names;
    const std::vector<std::string> log = Log();
    for (size_t i = 1; i < log.size(); ++i) {
      std::istringstream words(log[i]);
      std::string tick, name;
      // Each log line starts with a tick and then the call name; the rest of the line is ignored.
      words >> tick >> name;
      names.push_back(name);
    }
    return names;
  }
};

TEST_F(MessageTable, EachMessageStoresItsValueCallsStatcoreSendsAndRepaints) {
  HANDLE smToCom = PlayCourier();
  HANDLE lm = Listen("\\\\.\\mailslot\\USQZSTATUSMONITOR\\USBPRN01\\smtolm");
  HANDLE drv = Listen("\\\\.\\mailslot\\USQZSTATUSMONITOR\\USBPRN01\\smtodrv");
  // Every row targets this port. LPT1:, added next, is the port the SWM_SELECT_PORT row selects.
  MonitoredPort* shown = Port("USBPRN01:", "Tolvar KV7");
  Port("LPT1:", "Tolvar KC1");
  using Calls = std::vector<std::string>;
  auto commands = [&](HANDLE slot) {
    std::vector<uint16_t> out;
    for (std::vector<uint8_t> m = Next(slot); !m.empty(); m = Next(slot)) out.push_back(CommandOf(m));
    return out;
  };
  struct Check {
    std::function<void()> before;
    std::function<void(const Calls&)> after;
  };
  auto none = [] {};
  // kChecks[i] belongs to kMessageRows[i]. Its before step prepares the state the row needs, and
  // its after step receives the call names that Trigger returned.
  const Check kChecks[] = {
      // SWM_PORT_SEEN: a new record, its ink mask and InkPageFlag unknown.
      {none,
       [&](const Calls& c) {
         MonitoredPort* r = inkwatch::FindMonitoredPort("LPT2:");
         ASSERT_NE(r, nullptr);
         EXPECT_EQ(r->inkMask, -32768);
         EXPECT_EQ(r->inkPageFlag, -1);
         EXPECT_EQ(r->requested, 0);
         EXPECT_EQ(c, Calls{});
       }},
      // SWM_SELECT_PORT: LPT1: shown, its title and printer line.
      {none,
       [&](const Calls&) {
         ASSERT_NE(TheInkwatch().current, nullptr);
         EXPECT_STREQ(TheInkwatch().current->port, "LPT1:");
         char title[128] = {0};
         GetWindowTextA(StatusWindow(), title, sizeof title);
         EXPECT_STREQ(title, "Tolvar QZ Status Monitor - LPT1:");
         EXPECT_EQ(ItemText(inkwatch::ctl::kPrinterLine), "P - LPT1:");
       }},
      // SWM_PRINTER_NAME: stored; the large-tank model reads LargeInkTank
      // and tells statcore.
      {none,
       [&](const Calls& c) {
         EXPECT_STREQ(shown->printer, "New");
         EXPECT_STREQ(shown->remembered.printer, "New");
         EXPECT_EQ(ItemText(inkwatch::ctl::kPrinterLine), "New - USBPRN01:");
         EXPECT_EQ(c, Calls{"SetMenuItem"});
         EXPECT_EQ(qzstatus::ReadLargeInkTank("New"), 0) << "-1 written back as 0";
       }},
      {none,
       [&](const Calls& c) {
         EXPECT_STREQ(shown->statusText, "Busy now");
         EXPECT_EQ(ItemText(inkwatch::ctl::kStatusLine), "Busy now");
         EXPECT_EQ(c, Calls{});
       }},
      {none,
       [&](const Calls&) {
         EXPECT_STREQ(shown->detailText, "Paper");
         EXPECT_EQ(ItemText(inkwatch::ctl::kDetailLine), "Paper");
       }},
      // SWM_SHOW_WINDOW 8: shown normally.
      {[&] { ShowWindow(StatusWindow(), SW_HIDE); },
       [&](const Calls&) { EXPECT_TRUE(IsWindowVisible(StatusWindow())); }},
      {none,
       [&](const Calls&) {
         EXPECT_EQ(inkwatch::RecordWord(shown->recordA, 1), 11);
         EXPECT_EQ(ItemText(inkwatch::ctl::kStatusMessage), "Printing.");
       }},
      {[&] { shown->detailIndex = 1; },
       [&](const Calls&) {
         EXPECT_EQ(inkwatch::RecordWord(shown->recordB, 5), 2);
         EXPECT_EQ(shown->detailIndex, 0) << "a new code";
       }},
      {[&] { SendMessageA(StatusWindow(), swm::kGaugeVisible, 1, reinterpret_cast<LPARAM>("USBPRN01:")); },
       [&](const Calls&) {
         EXPECT_EQ(shown->percent, 40);
         EXPECT_EQ(ItemText(1183), "40%");
       }},
      {none,
       [&](const Calls&) {
         EXPECT_EQ(shown->count, 7);
         EXPECT_EQ(ItemText(1185), "7");
       }},
      // SWM_CARTRIDGE_KIND: kind 3 of slot 0 reads string 4511.
      {none,
       [&](const Calls&) {
         EXPECT_EQ(shown->cartridgeKinds[0], 3);
         char text[64] = {0};
         LoadStringA(TheInkwatch().uiparts, 4511, text, sizeof text);
         EXPECT_EQ(ItemText(inkwatch::ctl::kCartridgeText0), text);
       }},
      {none, [&](const Calls&) { EXPECT_EQ(shown->inkMask, 0x20); }},
      // SWM_CLOSE_TIMER: timer 2 closes the about box when it posts the close.
      {[&] {
         // The step clock at 500 lets timer 2 run out while the after step pumps.
         hooks::UseStepClock(500);
         SendMessageA(StatusWindow(), WM_COMMAND, inkwatch::menu::kAbout, 0);
       },
       [&](const Calls&) {
         // Pumps and sleeps 100 ms per round, for up to 100 rounds, until the about box is gone.
         for (int i = 0; i < 100 && TheInkwatch().aboutBox != nullptr; ++i) {
           ui::testing::PumpMessages();
           Sleep(100);
         }
         EXPECT_EQ(TheInkwatch().aboutBox, nullptr);
         EXPECT_TRUE(IsWindow(StatusWindow())) << "the close after it keeps the program";
         hooks::UseEnvironmentClock();
       }},
      {none, [&](const Calls&) { EXPECT_EQ(commands(lm), std::vector<uint16_t>{qzstatus::lmnotice::kAnalysisData}); }},
      {none,
       [&](const Calls&) {
         EXPECT_EQ(commands(lm), std::vector<uint16_t>{qzstatus::lmnotice::kAnalysisDataStop});
         EXPECT_EQ(shown->watched, 0);
         // Set back to 1 so that later rows again find the port watched.
         shown->watched = 1;
       }},
      {none, [&](const Calls&) { EXPECT_EQ(commands(lm), std::vector<uint16_t>{300}); }},
      {none,
       [&](const Calls&) {
         const std::vector<uint8_t> notice = Next(drv);
         EXPECT_TRUE(qzstatus::IsDriverNotice(common::Bytes(notice.data(), notice.size())));
       }},
      // SWM_REMOVE_PORT: the record only reported goes.
      {none, [&](const Calls&) { EXPECT_EQ(inkwatch::FindMonitoredPort("LPT2:"), nullptr); }},
      {[&] { shown->cancelButtonState = 1; },
       [&](const Calls&) {
         EXPECT_EQ(shown->cancelButtonState, 0);
         EXPECT_TRUE(IsWindowEnabled(GetDlgItem(TheInkwatch().currentPage, inkwatch::ctl::kCancelButton)));
       }},
      {none, [&](const Calls&) { EXPECT_NE(shown->menuId, 0); }},
      {[&] { shown->gaugeVisible = 0; },
       [&](const Calls&) {
         EXPECT_EQ(shown->gaugeVisible, 1);
         ASSERT_NE(Frame().gauge, nullptr);
         EXPECT_TRUE(IsWindowVisible(Frame().gauge));
       }},
      // SWM_CANCEL_JOB: the job statcore names (none here) of the port shown.
      {none,
       [&](const Calls& c) {
         // Only GetJobID is called: with no job named, nothing is cancelled, and the button state
         // becomes 1.
         EXPECT_EQ(c, Calls{"GetJobID"});
         EXPECT_EQ(shown->cancelButtonState, 1);
       }},
      {[&] { SendMessageA(StatusWindow(), WM_COMMAND, inkwatch::menu::kAbout, 0); },
       [&](const Calls&) {
         EXPECT_EQ(TheInkwatch().aboutBox, nullptr);
         EXPECT_EQ(TheInkwatch().dialogsSuppressed, 1);
       }},
      {[&] { shown->inkPageFlag = 0; }, [&](const Calls&) { EXPECT_EQ(shown->inkPageFlag, 1); }},
      {none, [&](const Calls&) { EXPECT_EQ(shown->errorCode, 0x51); }},
      {none,
       [&](const Calls&) {
         EXPECT_EQ(shown->countDisabled, 1);
         EXPECT_FALSE(IsWindowEnabled(GetDlgItem(TheInkwatch().currentPage, 1185)));
       }},
      {none, [&](const Calls&) { EXPECT_STREQ(shown->inkNames, "(Cyan)"); }},
      {none, [&](const Calls&) { EXPECT_EQ(commands(lm), std::vector<uint16_t>{qzstatus::lmnotice::kOptionWord}); }},
      // SWM_JOB_END_A on the watched port: JobEnd and the watch restarted.
      {none,
       [&](const Calls& c) {
         EXPECT_EQ(std::count(c.begin(), c.end(), "JobEnd"), 1);
         EXPECT_EQ(commands(smToCom), std::vector<uint16_t>{qzstatus::watch::kRestart});
         EXPECT_EQ(shown->jobEndHalves, (std::array<int32_t, 2>{0, 0}));
       }},
      // SWM_ANALYSIS_REQUEST: the kind-1 request of code 12 for this model.
      {none,
       [&](const Calls& c) {
         ASSERT_EQ(c, Calls{"StatusAnalysis"});
         const auto want = inkwatch::BuildAnalysisRequest(qzstatus::kAnalysisKind1, 12, "Tolvar KV7", "USBPRN01:");
         // Builds the expected record in lower-case hex, two digits per byte, the form in which
         // the log writes records.
         static const char kDigits[] = "0123456789abcdef";
         std::string hex;
         for (uint8_t b : want) {
           hex += kDigits[b >> 4];
           hex += kDigits[b & 15];
         }
         EXPECT_EQ(CountContaining(Log(), "StatusAnalysis record=" + hex), 1u);
       }},
      // SWM_JOB_END_B after half A: JobEnd, the close record, timer 2.
      {[&] {
         // Half A is marked as already received, so the row's half B completes the pair.
         shown->jobEndHalves = {0, 1};
       },
       [&](const Calls& c) {
         EXPECT_EQ(c, Calls{"JobEnd"});
         EXPECT_EQ(TheInkwatch().closeRecord, shown);
         // The close record is cleared and timer 2 killed, so the 3000 ms close cannot fire during
         // later rows.
         TheInkwatch().closeRecord = nullptr;
         TheInkwatch().closeRecordFlag = 0;
         KillTimer(StatusWindow(), 2);
       }},
      {none, [&](const Calls&) { EXPECT_EQ(TheInkwatch().dialogsSuppressed, 0); }},
      {none,
       [&](const Calls& c) {
         EXPECT_EQ(shown->watched, 0);
         EXPECT_EQ(c, Calls{"SetStatMode"});
         // Set back to 1 for the later rows.
         shown->watched = 1;
       }},
      {[&] { SetWindowLongPtrA(TheInkwatch().currentPage, GWL_USERDATA, 0x39); },
       [&](const Calls&) {
         ASSERT_NE(TheInkwatch().currentPage, nullptr);
         EXPECT_NE(GetWindowLongPtrA(TheInkwatch().currentPage, GWL_USERDATA), 0x39) << "a new page";
       }},
      {none, [&](const Calls& c) { EXPECT_EQ(c, Calls{}) << "nothing to read: nothing forwarded"; }},
      {[&] { shown->inkInfoFlag = 0; }, [&](const Calls&) { EXPECT_EQ(shown->inkInfoFlag, 1); }},
      // SWM_CANCEL_REQUEST: the notice, the cancel (not direct), confirmed.
      {none,
       [&](const Calls& c) {
         EXPECT_EQ(c, Calls{"GetJobID"});
         EXPECT_EQ(commands(lm),
                   (std::vector<uint16_t>{qzstatus::lmnotice::kCancelRequest, qzstatus::lmnotice::kCancelConfirmed}));
       }},
      {none, [&](const Calls&) { EXPECT_STREQ(shown->portKey, "USB001"); }},
      {none, [&](const Calls& c) { EXPECT_EQ(c, Calls{}); }},
      {none, [&](const Calls& c) { EXPECT_EQ(c, Calls{}); }},
  };
  // Guards the pairing: a row added without a check, or a check without a row, stops the case
  // here.
  ASSERT_EQ(std::size(kChecks), std::size(kMessageRows));
  for (size_t i = 0; i < std::size(kChecks); ++i) {
    SCOPED_TRACE(kMessageRows[i].message);
    // The port shown is USBPRN01: on its status page, watched.
    if (TheInkwatch().current != shown) Select("USBPRN01:", "Tolvar KV7");
    // TCM_SETCURSEL does not notify the tab control's parent, so CreatePageDialog builds the
    // status page explicitly.
    if (inkwatch::SelectedTab() != 0) {
      SendMessageA(Frame().tab, TCM_SETCURSEL, 0, 0);
      inkwatch::CreatePageDialog();
    }
    inkwatch::ShowStatusWindow(8);
    // Both slots are drained, so a row's checks see only what its own trigger sent.
    commands(lm);
    commands(smToCom);
    kChecks[i].before();
    const Calls calls = Trigger(i);
    kChecks[i].after(calls);
  }
}

}  // namespace
