// The window driven by statcore (analysis.cpp): a script that sends the
// window's messages from inside statcore's calls, and statcore's own rules
// for a port's status text and the language monitor's job messages.
// Expected values are worked by hand from the rules each test names.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/spooler.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/testing.h"
#include "status/shared/codes.h"
#include "status/shared/link.h"
#include "status/window/display.h"
#include "status/window/inkstate.h"
#include "status/window/tests/windowtest.h"

namespace {

using namespace windowtest;

// ---- statcore's script: the window driven from inside statcore's calls ----

class Scripted : public WindowTest {
 protected:
  void SetUp() override {
    const std::string path = root_.File("statcore.script");
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        << "on StatusAnalysis code=576\n"
           "  send SWM_PORT_SEEN 0 pair\n"
           "  send SWM_SELECT_PORT 0 pair\n"
           "  send SWM_STATUS_TEXT text:\"Printer ready\" port\n"
           "  send SWM_STATUS_RECORD record:10,4004,6000,2001 pair\n"
           "  post SWM_CLOSE_TIMER 0 0\n";
    setenv("QZ_STATCORE_SCRIPT", path.c_str(), 1);
    rules_ = true;  // the script, not an empty one
    WindowTest::SetUp();
  }
};

TEST_F(Scripted, AShownPortIsDrivenFromInsideTheCall) {
  inkwatch::Request request{};
  std::strcpy(request.port, "USBPRN01:");
  std::strcpy(request.driver, "Tolvar KV7");
  std::strcpy(request.printer, "P");
  inkwatch::ShowPortStatus(request);
  MonitoredPort* r = inkwatch::FindMonitoredPort("USBPRN01:");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(TheInkwatch().current, r);
  EXPECT_STREQ(r->statusText, "Printer ready");
  EXPECT_EQ(ItemText(inkwatch::ctl::kStatusMessage), "Ready.");
  EXPECT_EQ(CountContaining(Log(), "StatusAnalysis record=0c024002"), 1u) << "the kind-2 request of code 64";
}

// ---- statcore's own rules (no script) ----

class OwnRules : public WindowTest {
 protected:
  void SetUp() override {
    rules_ = true;
    WindowTest::SetUp();
  }
};

TEST_F(OwnRules, AShownPortAndItsStatusTextReachTheWindow) {
  // The port is shown: statcore reports it, adds its menu item and selects it.
  inkwatch::Request request{};
  std::strcpy(request.port, "USBPRN01:");
  std::strcpy(request.driver, "Tolvar KV7");
  std::strcpy(request.printer, "P");
  inkwatch::ShowPortStatus(request);
  MonitoredPort* r = inkwatch::FindMonitoredPort("USBPRN01:");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(TheInkwatch().current, r);
  EXPECT_NE(r->menuId, 0);
  EXPECT_EQ(inkwatch::RecordWord(r->recordA, 1), 2) << "checking";
  // Status text from portcourier: cyan out (error 0x1611), black low
  // (warning 0x1500), cartridges BK and CL.
  const std::string text = "DBS:NO;DWS:1500;DOC:0,0,1611;DSC:NO;CHD:CL,BK;";
  std::vector<uint8_t> message;
  ASSERT_TRUE(qzstatus::BuildSlotMessage(
      qzstatus::SlotForm::kNoTrailingNul, 4096, "Tolvar KV7",
      "USBPRN01:", common::Bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size()), &message));
  const QzsNamesPair pair{"USBPRN01:", "Tolvar KV7"};
  inkwatch::CallStatusAnalysis(message, &pair);
  EXPECT_EQ(inkwatch::RecordWord(r->recordA, 1), 60);
  EXPECT_EQ(inkwatch::RecordWord(r->recordA, 3), 6003) << "inks out come before inks low";
  EXPECT_EQ(inkwatch::RecordWord(r->recordB, 1), 61);
  EXPECT_STREQ(r->inkNames, "(Cyan)");
  EXPECT_EQ(r->inkMask, 0x1 | 0x20) << "the low ink and the one out";
  EXPECT_EQ(r->inkInfoFlag, 1);
  EXPECT_EQ(r->cartridgeKinds, (std::array<int32_t, 2>{1, 3}));
  // portcourier's "not answering".
  auto silent = inkwatch::BuildAnalysisRequest(0, 257, "Tolvar KV7", "USBPRN01:");
  inkwatch::CallStatusAnalysis(silent, &pair);
  EXPECT_EQ(inkwatch::RecordWord(r->recordA, 1), 5);
}

// Each state statcore reports brings its details: the detail page of a
// ready printer, then of one whose ink runs low, shows one entry (its text
// and picture) with both buttons off.
TEST_F(OwnRules, EveryStateHasItsDetailsAndTheDetailButtonsStayOff) {
  inkwatch::Request request{};
  std::strcpy(request.port, "USBPRN01:");
  std::strcpy(request.driver, "Tolvar KV7");
  std::strcpy(request.printer, "P");
  inkwatch::ShowPortStatus(request);
  const QzsNamesPair pair{"USBPRN01:", "Tolvar KV7"};
  ShowWindow(StatusWindow(), SW_SHOWNORMAL);
  SendMessageA(Frame().tab, TCM_SETCURSEL, 1, 0);
  struct {
    const char* text;
    const char* detail;
    int picture;
  } kCases[] = {{"DBS:NO;DWS:NO;DOC:NO;DSC:NO;CHD:BK,CL;", "The printer is ready to print.", 2001},
                {"DBS:NO;DWS:1500;DOC:NO;DSC:NO;CHD:BK,CL;",
                 "An ink runs low. The Ink page names it: have a new "
                 "cartridge at hand.",
                 2003}};
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.text);
    const std::string text = k.text;
    std::vector<uint8_t> message;
    ASSERT_TRUE(qzstatus::BuildSlotMessage(
        qzstatus::SlotForm::kNoTrailingNul, 4096, "Tolvar KV7",
        "USBPRN01:", common::Bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size()), &message));
    inkwatch::CallStatusAnalysis(message, &pair);
    inkwatch::CreatePageDialog();
    inkwatch::RefreshStatusWindow();
    ui::testing::PumpMessages();
    EXPECT_EQ(inkwatch::RecordWord(TheInkwatch().current->recordB, 5), 1) << "one entry";
    EXPECT_EQ(ItemText(inkwatch::ctl::kDetailMessage), k.detail);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(TheInkwatch().currentPage, inkwatch::ctl::kPrevious)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(TheInkwatch().currentPage, inkwatch::ctl::kNext)));
    const std::string dump = ui::testing::SceneDump();
    EXPECT_NE(dump.find("id=" + std::to_string(k.picture) + " rect=0,0,120,96 rop=SRCCOPY"), std::string::npos) << dump;
  }
}

// An ink that runs low: the status page's and the detail page's texts point
// to where that window shows the ink. The windows of layout kinds 2 to 4
// have an Ink page; the photo printers' window (kind 0) has none, but an
// Ink frame on its status page; the one-cartridge window (kind 1) has
// neither.
TEST_F(OwnRules, AnInkThatRunsLowIsToldWhereTheWindowShowsIt) {
  const std::string kPage = "Ink is low. The Ink page names it.";
  const std::string kPageDetail = "An ink runs low. The Ink page names it: have a new cartridge at hand.";
  struct Case {
    const char* driver;
    int tabs;
    bool inkFrame;
    std::string status, detail;
  };
  const Case kCases[] = {
      {"Tolvar KP1", 2, true, "Ink is low. The Ink frame below shows which.",
       "An ink runs low. The Ink frame of the Status page shows which: have a new cartridge at hand."},
      {"Tolvar KB1", 2, false, "Ink is low.", "An ink runs low: have a new cartridge at hand."},
      {"Tolvar KC1", 3, true, kPage, kPageDetail},
      {"Tolvar KS1", 3, true, kPage, kPageDetail},
      {"Tolvar KV7", 3, true, kPage, kPageDetail},
  };
  ShowWindow(StatusWindow(), SW_SHOWNORMAL);
  int n = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.driver);
    inkwatch::Request request{};
    std::snprintf(request.port, sizeof request.port, "LPT%d:", ++n);
    std::strcpy(request.driver, c.driver);
    std::strcpy(request.printer, "P");
    inkwatch::ShowPortStatus(request);
    ASSERT_NE(TheInkwatch().current, nullptr);
    ASSERT_STREQ(TheInkwatch().current->port, request.port);
    // Black runs low (warning 0x1500); nothing is out.
    const std::string text = "DBS:NO;DWS:1500;DOC:NO;DSC:NO;CHD:BK,CL;";
    std::vector<uint8_t> message;
    ASSERT_TRUE(qzstatus::BuildSlotMessage(qzstatus::SlotForm::kNoTrailingNul, 4096, c.driver, request.port,
                                           common::Bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                                           &message));
    const QzsNamesPair pair{request.port, c.driver};
    SendMessageA(Frame().tab, TCM_SETCURSEL, 0, 0);
    inkwatch::CreatePageDialog();
    inkwatch::CallStatusAnalysis(message, &pair);
    ui::testing::PumpMessages();
    EXPECT_EQ(SendMessageA(Frame().tab, TCM_GETITEMCOUNT, 0, 0), c.tabs);
    EXPECT_EQ(GetDlgItem(TheInkwatch().currentPage, inkwatch::ctl::kInkFrame) != nullptr, c.inkFrame);
    EXPECT_EQ(ItemText(inkwatch::ctl::kStatusMessage), c.status);
    SendMessageA(Frame().tab, TCM_SETCURSEL, 1, 0);
    inkwatch::CreatePageDialog();
    inkwatch::RefreshStatusWindow();
    ui::testing::PumpMessages();
    EXPECT_EQ(ItemText(inkwatch::ctl::kDetailMessage), c.detail);
  }
}

TEST_F(OwnRules, StatcoresInkNamesAreTheWindowsOwn) {
  // Every single ink's error code (0x16XY) reaches the window as a name
  // FindInkName finds.
  const std::pair<const char*, uint16_t> kInks[] = {{"1600", 8200}, {"1613", 8201}, {"1612", 8202}, {"1611", 8203},
                                                    {"1622", 8204}, {"1621", 8205}, {"1623", 8206}};
  Port("USBPRN01:", "Tolvar KV7");
  MonitoredPort* r = inkwatch::FindMonitoredPort("USBPRN01:");
  for (const auto& [letters, id] : kInks) {
    SCOPED_TRACE(letters);
    const std::string text = std::string("DOC:0,0,") + letters + ";";
    std::vector<uint8_t> message;
    ASSERT_TRUE(qzstatus::BuildSlotMessage(
        qzstatus::SlotForm::kNoTrailingNul, 4096, "Tolvar KV7",
        "USBPRN01:", common::Bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size()), &message));
    const QzsNamesPair pair{"USBPRN01:", "Tolvar KV7"};
    inkwatch::CallStatusAnalysis(message, &pair);
    EXPECT_EQ(inkwatch::FindInkName(r->inkNames, id), 1) << r->inkNames;
  }
}

// ---- statcore's own rules for the language monitor's job messages ----

// A message of the language monitor on "lmtosm", as the window hands it on.
void LmMessage(uint16_t code, const char* port, const char* driver, const std::string& block = "") {
  std::vector<uint8_t> message;
  ASSERT_TRUE(qzstatus::BuildSlotMessage(qzstatus::SlotForm::kNoTrailingNul, code, driver, port,
                                         common::Bytes(reinterpret_cast<const uint8_t*>(block.data()), block.size()),
                                         &message));
  const QzsNamesPair pair{port, driver};
  inkwatch::CallStatusAnalysis(message, &pair);
}

inkwatch::Request MakeRequest(const char* port, const char* driver, const char* printer) {
  inkwatch::Request request{};
  std::strcpy(request.port, port);
  std::strcpy(request.driver, driver);
  std::strcpy(request.printer, printer);
  return request;
}

TEST_F(OwnRules, AJobShowsTheGaugeAndItsEndRestartsTheWatch) {
  HANDLE smToCom = PlayCourier();
  HANDLE lm = Listen("\\\\.\\mailslot\\USQZSTATUSMONITOR\\LPT3\\smtolm");
  hooks::UseStepClock(1000);
  const inkwatch::Request request = MakeRequest("LPT3:", "Tolvar KC1", "P");
  inkwatch::ShowPortStatus(request);  // the record 576: the port is requested
  MonitoredPort* r = inkwatch::FindMonitoredPort("LPT3:");
  ASSERT_NE(r, nullptr);
  r->remembered = request;
  r->requested = 1;
  r->watched = 1;

  LmMessage(qzstatus::lmjob::kJobStart, "LPT3:", "Tolvar KC1");
  EXPECT_EQ(r->watched, 0) << "the language monitor reports now";
  EXPECT_EQ(inkwatch::RecordWord(r->recordA, 1), 11);
  EXPECT_EQ(r->gaugeVisible, 1);
  EXPECT_EQ(r->cancelButtonState, 0);
  const std::vector<uint8_t> noteBytes = Next(lm);
  const auto note = qzstatus::ParseLmSlotMessage(noteBytes);
  ASSERT_TRUE(note.has_value());
  EXPECT_EQ(note->code, qzstatus::lmnotice::kAnalysisDataStop);
  EXPECT_EQ(std::string(note->data.begin(), note->data.end()), "printing");

  LmMessage(qzstatus::lmjob::kProgress, "LPT3:", "Tolvar KC1", "40,2");
  EXPECT_EQ(r->percent, 40);
  EXPECT_EQ(r->count, 2);
  EXPECT_EQ(ItemText(inkwatch::ctl::kPercent), "40%");
  for (const char* bad : {"140", "4x", "", "1,2,3"}) {
    SCOPED_TRACE(bad);
    LmMessage(qzstatus::lmjob::kProgress, "LPT3:", "Tolvar KC1", bad);
    EXPECT_EQ(r->percent, 40);
    EXPECT_EQ(r->count, 2);
  }
  LmMessage(qzstatus::lmjob::kProgress, "LPT3:", "Tolvar KC1", "100");
  EXPECT_EQ(r->percent, 100);
  EXPECT_EQ(r->count, 2) << "no page count: the count stays";

  LmMessage(qzstatus::lmjob::kJobEnd, "LPT3:", "Tolvar KC1");
  EXPECT_EQ(r->gaugeVisible, 0);
  EXPECT_EQ(r->cancelButtonState, 1);
  EXPECT_EQ(inkwatch::RecordWord(r->recordA, 1), 10);
  EXPECT_EQ(CountContaining(Log(), "JobEnd port=\"LPT3:\""), 1u) << "both halves: A, then B";
  EXPECT_EQ(TheInkwatch().closeRecord, r);
  // Timer 2 three seconds later; its close restarts the watch.
  const uint32_t begin = GetTickCount();
  std::vector<uint8_t> got;
  PumpUntil([&] { return !(got = Next(smToCom)).empty(); });
  EXPECT_EQ(CommandOf(got), qzstatus::watch::kRestart);
  EXPECT_GE(GetTickCount() - begin, 3000u);
  EXPECT_EQ(r->watched, 1);
  EXPECT_TRUE(IsWindow(StatusWindow()));
  hooks::UseEnvironmentClock();
}

TEST_F(OwnRules, AJobOnAPortOnlyReportedForItLeavesTheListAfterIt) {
  inkwatch::ShowPortStatus(MakeRequest("USBPRN05:", "Tolvar KV7", "P"));
  LmMessage(qzstatus::lmjob::kJobStart, "LPT4:", "Tolvar KC1");
  MonitoredPort* r = inkwatch::FindMonitoredPort("LPT4:");
  ASSERT_NE(r, nullptr) << "reported by the job start";
  EXPECT_EQ(r->requested, 0);
  EXPECT_EQ(r->gaugeVisible, 1);
  LmMessage(qzstatus::lmjob::kJobStart, "LPT4:", "Tolvar KC1");  // again: reported once
  EXPECT_EQ(TheInkwatch().ports.size(), 2u);
  LmMessage(qzstatus::lmjob::kJobEnd, "LPT4:", "Tolvar KC1");
  EXPECT_EQ(inkwatch::FindMonitoredPort("LPT4:"), nullptr);
  EXPECT_NE(inkwatch::FindMonitoredPort("USBPRN05:"), nullptr);
  EXPECT_EQ(CountContaining(Log(), "JobEnd port="), 0u);
}

TEST_F(OwnRules, AJobAloneInTheWindowClosesItAfterwards) {
  hooks::UseStepClock(1000);
  LmMessage(qzstatus::lmjob::kJobStart, "LPT4:", "Tolvar KC1");
  ASSERT_NE(inkwatch::FindMonitoredPort("LPT4:"), nullptr);
  const uint32_t begin = GetTickCount();
  LmMessage(qzstatus::lmjob::kJobEnd, "LPT4:", "Tolvar KC1");
  HWND w = StatusWindow();
  PumpUntil([&] { return !IsWindow(w); });
  EXPECT_FALSE(IsWindow(w)) << "the close timer's close ends the window";
  EXPECT_GE(GetTickCount() - begin, 3000u);
  hooks::UseEnvironmentClock();
}

// A user's close that leaves only a port reported for its job hides the
// window; that job's end then closes it, as it does for a job alone.
TEST_F(OwnRules, AJobEndAfterAUsersCloseEndsTheHiddenWindow) {
  hooks::UseStepClock(1000);
  HANDLE smToCom = PlayCourier();
  const inkwatch::Request request = MakeRequest("USBPRN05:", "Tolvar KV7", "P");
  inkwatch::ShowPortStatus(request);
  MonitoredPort* watched = inkwatch::FindMonitoredPort("USBPRN05:");
  ASSERT_NE(watched, nullptr);
  watched->remembered = request;
  watched->requested = 1;
  watched->watched = 1;
  LmMessage(qzstatus::lmjob::kJobStart, "XYZ9:", "Tolvar KC1");
  ASSERT_NE(inkwatch::FindMonitoredPort("XYZ9:"), nullptr);
  // The user's close stops the watched port; the job's port stays, hidden.
  HWND w = StatusWindow();
  SendMessageA(w, WM_CLOSE, 0, 0);
  EXPECT_EQ(CommandOf(Next(smToCom)), qzstatus::watch::kStop);
  ASSERT_TRUE(IsWindow(w));
  EXPECT_FALSE(IsWindowVisible(w));
  EXPECT_EQ(inkwatch::FindMonitoredPort("USBPRN05:"), nullptr);
  const uint32_t begin = GetTickCount();
  LmMessage(qzstatus::lmjob::kJobEnd, "XYZ9:", "Tolvar KC1");
  PumpUntil([&] { return !IsWindow(w); });
  EXPECT_FALSE(IsWindow(w)) << "the job's end closes the window three seconds later";
  EXPECT_GE(GetTickCount() - begin, 3000u);
  hooks::UseEnvironmentClock();
}

TEST_F(OwnRules, TheCancelTakesTheFirstJobOfThePortsPrinter) {
  // P on LPT1: (its port written in lower case), Q on LPT2:.
  root_.Import(
      "REGEDIT4\n\n"
      "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Printers\\P]\n\"Name\"=\"P\"\n"
      "\"Port\"=\"lpt1:\"\n\"Printer Driver\"=\"Tolvar KC1\"\n\"Attributes\"=dword:00000000\n\n"
      "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Printers\\Q]\n\"Name\"=\"Q\"\n"
      "\"Port\"=\"LPT2:\"\n\"Printer Driver\"=\"Tolvar KC1\"\n\"Attributes\"=dword:00000000\n\n");
  const uint32_t q1 = AddSpoolJob("Q", "q one");
  const uint32_t p2 = AddSpoolJob("P", "p two");
  const uint32_t p3 = AddSpoolJob("P", "p three");
  const uint32_t p4 = AddSpoolJob("P", "p four");
  ASSERT_EQ((std::vector<uint32_t>{q1, p2, p3, p4}), (std::vector<uint32_t>{1, 2, 3, 4}));
  EXPECT_TRUE(EndSpoolJob(p2));  // printed: no longer the current job
  Port("LPT1:", "Tolvar KC1");
  Select("LPT1:", "Tolvar KC1");
  auto cancelled = [] {
    std::vector<uint32_t> ids;
    for (const SpoolJob& j : ListCancelledJobs()) ids.push_back(j.id);
    return ids;
  };
  SendMessageA(StatusWindow(), swm::kCancelJob, 0, 0);
  EXPECT_EQ(cancelled(), (std::vector<uint32_t>{3}));
  EXPECT_EQ(TheInkwatch().current->cancelButtonState, 1);
  SendMessageA(StatusWindow(), swm::kCancelJob, 0, 0);
  EXPECT_EQ(cancelled(), (std::vector<uint32_t>{3, 4}));
  SendMessageA(StatusWindow(), swm::kCancelJob, 0, 0);
  EXPECT_EQ(cancelled(), (std::vector<uint32_t>{3, 4})) << "none left on LPT1:; Q's job stays";
  EXPECT_EQ(CountContaining(Log(), "GetJobID port=\"LPT1:\" result=0"), 1u);
  ASSERT_EQ(ListSpoolJobs().size(), 1u);
  EXPECT_EQ(ListSpoolJobs()[0].printer, "Q");
}

TEST_F(OwnRules, OnePortsOutInksNeverMarkAnothersTanks) {
  // Two gray-and-black printers: inks out on LPT5:, then a ready reply on
  // LPT6: (its record empties and scans its own names). LPT5:'s ink page
  // still lists its own out inks, LPT6:'s lists none.
  for (const char* port : {"LPT5:", "LPT6:"}) inkwatch::ShowPortStatus(MakeRequest(port, "Tolvar KG5", "P"));
  auto reply = [](const char* port, const std::string& text) {
    std::vector<uint8_t> message;
    ASSERT_TRUE(qzstatus::BuildSlotMessage(qzstatus::SlotForm::kNoTrailingNul, 4096, "Tolvar KG5", port,
                                           common::Bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                                           &message));
    const QzsNamesPair pair{port, "Tolvar KG5"};
    inkwatch::CallStatusAnalysis(message, &pair);
  };
  reply("LPT5:", "DWS:NO;DOC:0,0,1623,0,0,1600;DSC:NO;CHD:CL,BK;");
  reply("LPT6:", "DWS:NO;DOC:NO;DSC:NO;CHD:CL,BK;");
  ShowWindow(StatusWindow(), SW_SHOWNORMAL);
  auto inkPage = [&](const char* port) {
    Select(port, "Tolvar KG5");
    SendMessageA(Frame().tab, TCM_SETCURSEL, 2, 0);
    inkwatch::CreatePageDialog();
    inkwatch::RefreshStatusWindow();
    ui::testing::PumpMessages();
    return ItemText(1173);
  };
  EXPECT_EQ(inkPage("LPT5:"), "These inks are out:\r\nGray\r\nBlack\r\n\r\n");
  EXPECT_EQ(inkPage("LPT6:"), "All inks are fine.");
  EXPECT_EQ(inkPage("LPT5:"), "These inks are out:\r\nGray\r\nBlack\r\n\r\n");
}

}  // namespace
