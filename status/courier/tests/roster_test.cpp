// The printer list's requests as prnroster meets them: the real
// portcourier started with " LST;", this test as the printer list (and as
// inkwatch or the scripted language monitor where one is needed), and a
// simulated printer served from this process whose traffic log shows each
// open of a port.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/text.h"
#include "outside/printersim/host.h"
#include "outside/printersim/tests/capture.h"
#include "platform/registry.h"
#include "status/courier/tests/requester.h"
#include "status/shared/codes.h"
#include "testsupport/process.h"

namespace {

using namespace platform;
namespace wf = qzstatus::watchflag;
namespace rc = qzstatus::roster;

constexpr char kFixture[] =
    "REGEDIT4\n"
    "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Printers\\P1]\n"
    "\"Attributes\"=dword:00000800\n"
    "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Printers\\P2]\n"
    "\"Attributes\"=dword:00000800\n"
    // COM3 is an infrared port: its device node, hardware key and driver key.
    "[HKEY_DYN_DATA\\Config Manager\\Enum\\C29A1F40]\n"
    "\"HardWareKey\"=\"INFRARED\\\\IRCOMM\\\\0000\"\n"
    "[HKEY_LOCAL_MACHINE\\Enum\\INFRARED\\IRCOMM\\0000]\n"
    "\"Class\"=\"Ports\"\n\"PortName\"=\"COM3\"\n\"Driver\"=\"Ports\\\\0003\"\n"
    "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Class\\Ports\\0003]\n"
    "\"PortDriver\"=\"ircomm.vxd\"\n";
constexpr char kId[] = "MFG:Tolvar;MDL:M1;CMD:QZRaster3,BSCC;STA:0;";
const std::string kProfile = std::string("device-id = ") + kId + "\nstatus = PID:X1;CHD:0;\n";
const uint32_t kUsb = wf::kAllowUsb;

class RosterRequests : public coursetest::CourierRoot {
 protected:
  void SetUp() override {
    CourierRoot::SetUp();
    std::string error;
    ASSERT_EQ(RegImportText(kFixture, false, &error), 0) << error;
  }
  void TearDown() override {
    CourierRoot::TearDown();
    host_.Stop();
    unsetenv("QZ_DEBUG");
  }
  void Serve(const std::string& port, const std::string& profile = kProfile) {
    printersim::PrinterProfile p;
    std::string error;
    ASSERT_TRUE(printersim::ParseProfile(profile, &p, &error)) << error;
    ASSERT_TRUE(host_.AddPrinter(port, p, &error)) << error;
  }
  // portcourier for the printer list (and COMtosm for inkwatch's part).
  HANDLE StartForRoster() {
    sm_ = Listen(qzstatus::kComToSm);
    lst_ = Listen(qzstatus::kComToLst);
    HANDLE p = Start(" LST;");
    EXPECT_EQ(NextMessage(lst_).first, qzstatus::ready::kSlotReady);
    EXPECT_TRUE(Roster(rc::kUp));
    return p;
  }
  void Query(const std::string& printer, const std::string& port, uint32_t flags = kUsb,
             const std::string& driver = "D1") {
    auto r = Request(printer, "M1", flags);
    ASSERT_TRUE(Roster(rc::kQueryStatus, driver, port, &r));
  }
  void Watch(const std::string& printer, const std::string& port, uint32_t flags = kUsb, uint32_t interval = 2000) {
    auto r = Request(printer, "M1", flags, "SSR=PID,CHD;", interval);
    ASSERT_TRUE(Inkwatch(qzstatus::watch::kStart, "D1", port, &r));
  }
  std::vector<std::string> Events() { return capture_.Events(); }
  int Count(const std::string& event) {
    int n = 0;
    for (const auto& e : Events()) n += e == event ? 1 : 0;
    return n;
  }
  // Waits (bounded) for a simulator event; true when it came.
  bool WaitFor(const std::string& event) {
    for (int i = 0; i < 400; ++i) {
      if (Count(event) > 0) return true;
      Sleep(100);
    }
    return false;
  }
  // The list goes down and portcourier ends: after the stop commands (an
  // infrared port's open alone takes 4500 ticks) and its second of grace;
  // the bound leaves room for a sanitizer's pause at a process's exit.
  int End(HANDLE p) {
    EXPECT_TRUE(Roster(rc::kDown));
    return ExitCode(p, 60000);
  }

  printersim::CapturedLog capture_;
  printersim::PrinterHost host_{"rosterprinters", capture_.log()};
  HANDLE sm_ = INVALID_HANDLE_VALUE;
  HANDLE lst_ = INVALID_HANDLE_VALUE;
};

TEST_F(RosterRequests, AWatchedPortAnswersWithoutASecondOpen) {
  Serve("USBPRN01");
  HANDLE p = StartForRoster();
  Watch("P1", "USBPRN01:", kUsb, 600000);  // one poll in this test's time
  ASSERT_EQ(NextMessage(sm_).first, qzstatus::courier::kData);
  const int opens = Count("USBPRN01 open");
  Query("P1", "USBPRN01:");
  EXPECT_EQ(NextMessage(lst_), std::make_pair(qzstatus::courier::kData, std::string("PID:X1;CHD:0;")));
  EXPECT_EQ(Count("USBPRN01 open"), opens);
  ASSERT_TRUE(Inkwatch(qzstatus::watch::kStop, "D1", "USBPRN01:"));
  EXPECT_EQ(End(p), 0);
}

TEST_F(RosterRequests, PrintersOfOneDriverOnAnInfraredPortShareTheirFields) {
  Serve("COM3");
  HANDLE p = StartForRoster();
  const uint32_t ir = wf::kAllowIrcom;
  Query("P1", "COM3:", ir);
  EXPECT_EQ(NextMessage(lst_), std::make_pair(qzstatus::courier::kData, std::string("PID:X1;CHD:0;")));
  // The printer now reports CHD alone; the second listed printer still
  // shows PID from the first one's fields.
  auto profile = host_.Printer("COM3")->profile();
  profile.status = "CHD:9;";
  host_.Printer("COM3")->SetProfile(profile);
  Query("P2", "COM3:", ir);
  EXPECT_EQ(NextMessage(lst_), std::make_pair(qzstatus::courier::kData, std::string("PID:X1;CHD:9;")));
  EXPECT_EQ(End(p), 0);
}

TEST_F(RosterRequests, AWatchInItsWaitWindowMakesTheQueryWait) {
  // A parallel printer that answers no status command: the watch waits 4000
  // ms after its write (2454), then gives 262.
  Serve("LPT1", kProfile + "silent = 1\n");
  const std::string debug = root_.path() + "/debug.txt";
  setenv("QZ_DEBUG", debug.c_str(), 1);
  HANDLE p = StartForRoster();
  Watch("P1", "LPT1:", 0);
  ASSERT_TRUE(WaitFor("LPT1 close"));  // the first poll wrote and read nothing
  Query("P1", "LPT1:", 0);
  EXPECT_EQ(NextMessage(lst_).first, qzstatus::courier::kNoReply);
  // The query was kept and asked again by timer 81, at least 1500 apart.
  std::ifstream in(debug);
  std::vector<uint32_t> ticks;
  for (std::string line; std::getline(in, line);) {
    size_t at = line.find("courier: tick ");
    if (at != std::string::npos && line.find("roster request") != std::string::npos) {
      ticks.push_back(static_cast<uint32_t>(std::stoul(line.substr(at + 14))));
    }
  }
  ASSERT_GE(ticks.size(), 2u);
  for (size_t i = 1; i < ticks.size(); ++i) EXPECT_GE(ticks[i] - ticks[i - 1], 1500u) << i;
  ASSERT_TRUE(Inkwatch(qzstatus::watch::kStop, "D1", "LPT1:"));
  EXPECT_EQ(End(p), 0);
}

TEST_F(RosterRequests, NoAnswerOnAUsbPortUnderGraceArrivesAs259) {
  Serve("USBPRN01", kProfile + "fail-device-id = 100\n");
  HANDLE p = StartForRoster();
  Query("P1", "USBPRN01:", kUsb | wf::kGrace);  // 268 inside
  EXPECT_EQ(NextMessage(lst_).first, qzstatus::courier::kNoAnswer);
  EXPECT_EQ(End(p), 0);
}

TEST_F(RosterRequests, TheListGoingDownStopsOnlyUnwatchedPorts) {
  Serve("LPT1");
  Serve("USBPRN01");
  HANDLE p = StartForRoster();
  Watch("P1", "LPT1:", 0);
  ASSERT_EQ(NextMessage(sm_).first, qzstatus::courier::kData);
  Query("P1", "LPT1:", 0);
  EXPECT_EQ(NextMessage(lst_).first, qzstatus::courier::kData);
  Query("P2", "USBPRN01:");
  EXPECT_EQ(NextMessage(lst_).first, qzstatus::courier::kData);
  ASSERT_TRUE(Roster(rc::kDown));
  EXPECT_TRUE(WaitFor("USBPRN01 stop-command 1b5b4b0b00001e00095353523d4e4c3b"));
  EXPECT_EQ(Count("LPT1 stop-command 1b5b4b0b00001e00095353523d4e4c3b"), 0);
  ASSERT_TRUE(Inkwatch(qzstatus::watch::kStop, "D1", "LPT1:"));
  EXPECT_EQ(ExitCode(p), 0);
  EXPECT_EQ(Count("LPT1 stop-command 1b5b4b0b00001e00095353523d4e4c3b"), 1);  // the watch's own
}

TEST_F(RosterRequests, ADeletedPrinterGoesAtTheNextNewEntry) {
  Serve("LPT1");
  Serve("USBPRN01");
  HANDLE p = StartForRoster();
  Query("P1", "LPT1:", 0);
  EXPECT_EQ(NextMessage(lst_).first, qzstatus::courier::kData);
  ASSERT_EQ(RegImportText("REGEDIT4\n[-HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Printers\\P1]\n",
                          false, nullptr),
            0);
  Query("P2", "USBPRN01:");
  EXPECT_EQ(NextMessage(lst_).first, qzstatus::courier::kData);
  // P1 is no longer listed: the list going down stops USBPRN01 only.
  ASSERT_TRUE(Roster(rc::kDown));
  EXPECT_TRUE(WaitFor("USBPRN01 stop-command 1b5b4b0b00001e00095353523d4e4c3b"));
  EXPECT_EQ(ExitCode(p), 0);
  EXPECT_EQ(Count("LPT1 stop-command 1b5b4b0b00001e00095353523d4e4c3b"), 0);
}

// A listed printer that moves to a port that cannot be watched (257) gets
// its code, and the store gets no key for that port.
TEST_F(RosterRequests, AnUnusablePortLeavesNoKeyInTheStore) {
  Serve("LPT1");
  HANDLE p = StartForRoster();
  struct Case {
    const char* port;
    uint32_t flags;
    const char* key;
  };
  const Case kCases[] = {{"LPT2", kUsb, "LPT2"}, {"USBPRN02:", 0, "USBPRN02"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.port);
    Query("P1", "LPT1:", 0);
    EXPECT_EQ(NextMessage(lst_).first, qzstatus::courier::kData);
    Query("P1", c.port, c.flags);
    EXPECT_EQ(NextMessage(lst_).first, qzstatus::courier::kPortUnusable);
  }
  // Once portcourier ended, every write is done.
  EXPECT_EQ(End(p), 0);
  const std::string store =
      "HKEY_LOCAL_MACHINE\\SOFTWARE\\Tolvar\\Morwen\\Monitors\\QZ Language Monitor (US)\\PrinterStatus";
  std::string text;
  EXPECT_EQ(RegExportText(store + "\\LPT1", &text), 0) << "the store is written for a usable port";
  for (const Case& c : kCases) EXPECT_NE(RegExportText(store + "\\" + c.key, &text), 0) << c.key << ":\n" << text;
}

TEST_F(RosterRequests, ADeviceIdQueryAnswersTheIdText) {
  Serve("USBPRN01");
  HANDLE p = StartForRoster();
  ASSERT_TRUE(Roster(rc::kQueryDeviceId, "D1", "USBPRN01:"));
  EXPECT_EQ(NextMessage(lst_), std::make_pair(qzstatus::courier::kDeviceId, std::string(kId)));
  // A port of no kind the query knows: 259.
  ASSERT_TRUE(Roster(rc::kQueryDeviceId, "D1", "FILE:"));
  EXPECT_EQ(NextMessage(lst_).first, qzstatus::courier::kNoAnswer);
  EXPECT_EQ(End(p), 0);
}

TEST_F(RosterRequests, AQueryDuringALanguageMonitorJobOnThePortCompletes) {
  Serve("USBPRN01");
  HANDLE p = StartForRoster();
  Watch("P1", "USBPRN01:");
  ASSERT_EQ(NextMessage(sm_).first, qzstatus::courier::kData);
  const std::string script = root_.path() + "/job.script";
  std::ofstream(script) << "slots USBPRN01:\n"
                           "send LM_JOB_START USBPRN01: D1\n"
                           "expect LMN_PORT_RELEASED\n"
                           "hold USBPRN01:\n"
                           "sleep 8000\n"
                           "release\n"
                           "send LM_JOB_END USBPRN01: D1\n";
  testsupport::Child lm(QZLANGMON_PATH, {script});
  std::string line;
  while (lm.ReadLine(&line) && line.find("held") == std::string::npos) {
  }
  // The window thread holds the paused watch's lock; the query takes it
  // again (it is recursive) and answers from the watch.
  Query("P1", "USBPRN01:");
  EXPECT_EQ(NextMessage(lst_).first, qzstatus::courier::kData);
  // A printer of another driver on the busy port: 260.
  Query("P2", "USBPRN01:", kUsb, "D2");
  EXPECT_EQ(NextMessage(lst_).first, qzstatus::courier::kModelMismatch);
  EXPECT_EQ(lm.Wait(), 0);
  ASSERT_TRUE(Inkwatch(qzstatus::watch::kStop, "D1", "USBPRN01:"));
  EXPECT_EQ(End(p), 0);
}

}  // namespace
