// Watches as inkwatch meets them: the real portcourier in a fresh root on
// the scaled clock, a simulated printer served from this process (the code
// of qzprinter) with its traffic log, and this test as the requester.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "common/text.h"
#include "outside/printersim/host.h"
#include "outside/printersim/tests/capture.h"
#include "platform/registry.h"
#include "status/courier/tests/requester.h"
#include "status/shared/codes.h"
#include "status/shared/records.h"
#include "status/shared/slotnames.h"
#include "status/shared/slots.h"
#include "status/shared/watchrequest.h"
#include "testsupport/process.h"

namespace {

using namespace platform;
namespace wf = qzstatus::watchflag;

constexpr char kPrinter[] =
    "REGEDIT4\n"
    "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Printers\\P1]\n"
    "\"Attributes\"=dword:00000800\n";
constexpr char kProfile[] =
    "device-id = MFG:Tolvar;MDL:M1;CMD:QZRaster3,BSCC;STA:0;\n"
    "status = CHD:0;ZZZ:9;PID:X1;\n";
// The stop commands, byte for byte: "SSR=NL;" and "SSR=DF;".
constexpr char kStopNl[] = "1b5b4b0b00001e00095353523d4e4c3b";
constexpr char kStopDf[] = "1b5b4b0b00001e00095353523d44463b";

class Watch : public coursetest::CourierRoot {
 protected:
  void SetUp() override {
    CourierRoot::SetUp();
    std::string error;
    ASSERT_EQ(RegImportText(kPrinter, false, &error), 0) << error;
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
  // Starts portcourier for inkwatch: COMtosm and the ready code.
  HANDLE StartForInkwatch() {
    sm_ = Listen(qzstatus::kComToSm);
    HANDLE p = Start(" SM;");
    EXPECT_EQ(qzstatus::ParseSlotMessage(Next(sm_))->code, qzstatus::ready::kSlotReady);
    return p;
  }
  static void Send(uint16_t command, const char* port, const char* text = "SSR=PID,CHD;",
                   uint32_t flags = wf::kAllowUsb) {
    qzstatus::WatchRequest r;
    r.interval = 2000;
    r.flags = flags;
    r.printer = "P1";
    r.model = "M1";
    r.command = qzstatus::BuildStatusCommand(text);
    std::vector<uint8_t> block = command == qzstatus::watch::kStop ? std::vector<uint8_t>()
                                                                   : qzstatus::BuildWatchRequest(r);
    std::vector<uint8_t> record;
    ASSERT_TRUE(qzstatus::BuildSlotMessage(qzstatus::SlotForm::kNoTrailingNul, command, "D1", port, block, &record));
    ASSERT_TRUE(qzstatus::WriteSlotRecord(qzstatus::kSmToCom, record));
  }
  // Waits (bounded) for a log event; its tick, or 0.
  uint32_t WaitFor(const std::string& event, size_t after = 0) {
    for (int i = 0; i < 400; ++i) {
      auto lines = capture_.Lines();
      for (size_t n = after; n < lines.size(); ++n) {
        if (lines[n].substr(lines[n].find(' ') + 1) == event) return static_cast<uint32_t>(std::stoul(lines[n]));
      }
      Sleep(100);
    }
    return 0;
  }
  std::vector<uint32_t> Ticks(const std::string& event) {
    std::vector<uint32_t> ticks;
    for (const auto& l : capture_.Lines()) {
      if (l.substr(l.find(' ') + 1) == event) ticks.push_back(static_cast<uint32_t>(std::stoul(l)));
    }
    return ticks;
  }

  printersim::CapturedLog capture_;
  printersim::PrinterHost host_{"watchprinters", capture_.log()};
  HANDLE sm_ = INVALID_HANDLE_VALUE;
};

TEST_F(Watch, StartGivesTheRebuiltText) {
  Serve("USBPRN01");
  HANDLE p = StartForInkwatch();
  Send(qzstatus::watch::kStart, "USBPRN01:");
  auto record = Next(sm_);
  auto m = qzstatus::ParseSlotMessage(record);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->code, qzstatus::courier::kData);
  EXPECT_EQ(m->driver, "D1");
  EXPECT_EQ(m->port, "USBPRN01:");
  // The kept keys, in their order; the unknown one is gone.
  EXPECT_EQ(std::string(m->block.begin(), m->block.end()), "PID:X1;CHD:0;");
  EXPECT_EQ(record.size(), 15u + 2 + 9 + 13);  // portcourier's form, with the NUL
  Send(qzstatus::watch::kStop, "USBPRN01:");
  EXPECT_EQ(ExitCode(p), 0);
}

TEST_F(Watch, ASecondStartChangesTheNextCycleWithoutASecondThread) {
  Serve("USBPRN01");
  HANDLE p = StartForInkwatch();
  Send(qzstatus::watch::kStart, "USBPRN01:", "SSR=PID;");
  ASSERT_FALSE(Next(sm_).empty());
  const size_t before = capture_.Lines().size();
  Send(qzstatus::watch::kStart, "USBPRN01:", "SSR=CHD;");
  // The next cycle writes the new command (the data held were dropped).
  const auto changed = qzstatus::BuildStatusCommand("SSR=CHD;");
  EXPECT_NE(WaitFor("USBPRN01 status-command " + common::HexLower(common::Bytes(changed)), before), 0u);
  Next(sm_);
  Next(sm_);
  Send(qzstatus::watch::kStop, "USBPRN01:");
  EXPECT_EQ(ExitCode(p), 0);
  // One thread: never a second open while one is held, and every poll's
  // open at least the poll interval after the previous one (the last open
  // is the stop command's, at once after the stop).
  for (const auto& e : capture_.Events()) EXPECT_NE(e, "USBPRN01 refuse held");
  auto opens = Ticks("USBPRN01 open");
  ASSERT_GE(opens.size(), 4u);
  for (size_t i = 1; i + 1 < opens.size(); ++i) EXPECT_GE(opens[i] - opens[i - 1], 2000u) << i;
}

TEST_F(Watch, StopWritesTheExactStopCommandAndTheThreadEnds) {
  struct Case {
    uint32_t flags;
    const char* stop;
  };
  for (const Case& c : {Case{wf::kAllowUsb, kStopNl}, Case{wf::kAllowUsb | wf::kSsrDf, kStopDf}}) {
    SCOPED_TRACE(c.stop);
    capture_.Clear();
    if (host_.Printer("USBPRN01") == nullptr) Serve("USBPRN01");
    HANDLE p = StartForInkwatch();
    Send(qzstatus::watch::kStart, "USBPRN01:", "SSR=PID,CHD;", c.flags);
    ASSERT_FALSE(Next(sm_).empty());
    Send(qzstatus::watch::kStop, "USBPRN01:");
    const uint32_t stop = WaitFor(std::string("USBPRN01 stop-command ") + c.stop);
    EXPECT_NE(stop, 0u);
    // The program ends a second after the last stop; it waits for the
    // thread first, so the thread ended.
    EXPECT_EQ(ExitCode(p), 0);
    EXPECT_GE(GetTickCount() - stop, 1000u);
    CloseHandle(sm_);
    slots_.pop_back();
  }
}

// A port that cannot be watched (257: LPT1 without its colon has no port
// class, a USB port without WF_ALLOW_USB may not be queried) leaves no port
// or model key in the store: only the root with the driver's model.
TEST_F(Watch, AnUnusablePortLeavesNoKeyInTheStore) {
  const std::string root =
      "HKEY_LOCAL_MACHINE\\SOFTWARE\\Tolvar\\Morwen\\Monitors\\QZ Language Monitor (US)\\PrinterStatus";
  struct Case {
    const char* port;
    uint32_t flags;
  };
  for (const Case& c : {Case{"LPT1", wf::kAllowUsb}, Case{"USBPRN01:", 0}}) {
    SCOPED_TRACE(c.port);
    HANDLE p = StartForInkwatch();
    Send(qzstatus::watch::kStart, c.port, "SSR=PID;", c.flags);
    const auto record = Next(sm_);
    auto m = qzstatus::ParseSlotMessage(record);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->code, qzstatus::courier::kPortUnusable);
    EXPECT_EQ(m->port, c.port);
    // The stop waits for the thread: every write of the cycle is done.
    Send(qzstatus::watch::kStop, c.port);
    EXPECT_EQ(ExitCode(p), 0);
    std::string text;
    ASSERT_EQ(RegExportText(root, &text), 0);
    EXPECT_EQ(text, "REGEDIT4\n\n[" + root + "]\n\"D1\"=\"M1\"\n\n");
    CloseHandle(sm_);
    slots_.pop_back();
  }
}

TEST_F(Watch, AnUnusablePortIsPolledAtLeast4000Apart) {
  // USB without WF_ALLOW_USB: 257 each cycle, then 2000 ms and ten 200 ms
  // steps before the next. The slot is polled: a record was sent after the
  // last tick its slot was seen empty and before its read returned, so two
  // sends are at most (second read's end - first record's last empty check)
  // apart, and that bound must reach 4000. A record already waiting at the
  // first look gives no lower bound; the gap after it is not judged.
  HANDLE p = StartForInkwatch();
  Send(qzstatus::watch::kStart, "USBPRN01:", "SSR=PID;", 0);
  constexpr uint32_t kNone = 0xFFFFFFFFu;
  std::vector<uint32_t> lastEmpty, readEnd;
  for (int i = 0; i < 3; ++i) {
    uint32_t seen = kNone;
    for (int tries = 0; tries < 2000; ++tries) {
      const uint32_t t = GetTickCount();
      if (!Empty(sm_)) break;
      seen = t;
      Sleep(10);
    }
    lastEmpty.push_back(seen);
    const auto record = Next(sm_, 1000);
    readEnd.push_back(GetTickCount());
    auto m = qzstatus::ParseSlotMessage(record);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->code, qzstatus::courier::kPortUnusable);
  }
  for (size_t i = 1; i < readEnd.size(); ++i) {
    if (lastEmpty[i - 1] != kNone) {
      EXPECT_GE(readEnd[i] - lastEmpty[i - 1], 4000u) << i;
    }
  }
  Send(qzstatus::watch::kStop, "USBPRN01:");
  EXPECT_EQ(ExitCode(p), 0);
}

// inkwatch killed (no WATCH_STOP comes): its reply slot COMtosm has no
// reader any more. After five looks 2000 ms apart that find it so (at
// least four poll periods), the watch ends as its stop would: the stop
// command is written and portcourier ends a second later.
TEST_F(Watch, AWatchEndsWhenItsRequestersSlotIsGone) {
  Serve("USBPRN01");
  // The requester's slot, held by a process of its own that is killed.
  testsupport::Child inkwatch(QZROOT_PATH, {"slot", "listen", "COMtosm"});
  std::string line;
  ASSERT_TRUE(inkwatch.ReadLine(&line));
  ASSERT_EQ(line, "listening");
  HANDLE p = Start(" SM;");
  ASSERT_TRUE(inkwatch.ReadLine(&line));
  ASSERT_NE(line.find("SLOT_READY"), std::string::npos) << line;
  Send(qzstatus::watch::kStart, "USBPRN01:");
  ASSERT_TRUE(inkwatch.ReadLine(&line));
  ASSERT_NE(line.find("CS_DATA"), std::string::npos) << line;
  inkwatch.Kill();
  const uint32_t killed = GetTickCount();
  // (Bounded by a minute of real time: the end comes some poll periods on.)
  const std::string event = std::string("USBPRN01 stop-command ") + kStopNl;
  uint32_t stop = 0;
  while (stop == 0 && GetTickCount() - killed < testsupport::RealSeconds(60)) stop = WaitFor(event);
  ASSERT_NE(stop, 0u);
  EXPECT_GE(stop - killed, 4 * 2000u);
  EXPECT_EQ(ExitCode(p), 0);
}

// A reader that is back before the fifth look (a new inkwatch) keeps the
// watch, and the count of looks without one starts again: five times the
// slot goes and comes back after the first look that finds none
// (portcourier's debug channel tells each look; four looks, 8000 ms, are
// left before the fifth), at least five such looks in all, and the polls
// go on.
TEST_F(Watch, AWatchGoesOnWhenItsRequestersSlotIsBackInTime) {
  Serve("USBPRN01");
  const std::string debug = root_.path() + "/debug.txt";
  setenv("QZ_DEBUG", debug.c_str(), 1);
  HANDLE p = StartForInkwatch();
  Send(qzstatus::watch::kStart, "USBPRN01:");
  ASSERT_FALSE(Next(sm_).empty());
  // Waits (bounded: a minute of real time) until `n` lines of the debug
  // file hold `text`.
  auto awaitLines = [&](const std::string& text, int n) {
    const uint32_t start = GetTickCount();
    do {
      std::ifstream in(debug);
      int seen = 0;
      for (std::string line; std::getline(in, line);) seen += line.find(text) != std::string::npos ? 1 : 0;
      if (seen >= n) return true;
      Sleep(100);
    } while (GetTickCount() - start < testsupport::RealSeconds(60));
    return false;
  };
  for (int i = 1; i <= 5; ++i) {
    CloseHandle(sm_);
    slots_.pop_back();
    ASSERT_TRUE(awaitLines("COMtosm has no reader (look 1 of 5)", i)) << i;
    sm_ = Listen(qzstatus::kComToSm);
    ASSERT_TRUE(awaitLines("COMtosm has a reader again after", i)) << i;
  }
  // Six polls of 2000 ms from now (the records already waiting passed
  // over): more than five looks.
  while (!Empty(sm_)) Next(sm_);
  const uint32_t back = GetTickCount();
  for (int i = 0; i < 6; ++i) ASSERT_FALSE(Next(sm_).empty()) << i;
  EXPECT_GE(GetTickCount() - back, 5 * 2000u);
  EXPECT_EQ(WaitForSingleObject(p, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(Ticks(std::string("USBPRN01 stop-command ") + kStopNl).empty());
  Send(qzstatus::watch::kStop, "USBPRN01:");
  EXPECT_EQ(ExitCode(p), 0);
}

}  // namespace
