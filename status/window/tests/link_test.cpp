// inkwatch's parts in-process: the command line, the records it sends to
// portcourier and hands statcore (byte for byte, worked by hand), the
// rewriting of portcourier's answers, the wait for the ready code, the
// retried write and the slot's queue, prnroster's profile of the link,
// statcore's binding, the version compare and where files are found.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "data/gen/versionwriter.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/mailslot.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "platform/resourceset.h"
#include "platform/ui/testing.h"
#include "platform/ui/window.h"
#include "platform/version.h"
#include "platform/windowcore.h"
#include "status/shared/codes.h"
#include "status/shared/link.h"
#include "status/shared/locate.h"
#include "status/shared/records.h"
#include "status/shared/slotnames.h"
#include "status/shared/slots.h"
#include "status/window/inkwatch.h"
#include "status/window/tests/statusroot.h"
#include "testsupport/clock.h"

QZ_DECLARE_RESOURCE_SET(inkwatch)

namespace {

using namespace platform;
using Bytes = std::vector<uint8_t>;
using statustest::CountContaining;
using statustest::Lines;
using statustest::StatusRoot;

Bytes Text(const std::string& s, bool nul = true) {
  Bytes b(s.begin(), s.end());
  if (nul) b.push_back(0);
  return b;
}
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Bytes Le16(uint16_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
Bytes Le32(uint32_t v) { return Le16(static_cast<uint16_t>(v)) + Le16(static_cast<uint16_t>(v >> 16)); }

// The status command "SSR=" text in its framing, by hand: ESC [ K, count
// n = 4 + length (little-endian), 00 1E, length + 2 (big-endian), text.
Bytes Command(const std::string& text) {
  const uint16_t n = static_cast<uint16_t>(4 + text.size());
  const uint16_t t = static_cast<uint16_t>(text.size() + 2);
  return Bytes{0x1B, 0x5B, 0x4B} + Le16(n) + Bytes{0x00, 0x1E, static_cast<uint8_t>(t >> 8), static_cast<uint8_t>(t)} +
         Text(text, false);
}

class Inkwatch : public ::testing::Test {
 protected:
  void SetUp() override {
    inkwatch::ResetState();
    root_.LinkBuild();
    module_ = hooks::MakeTestModule("INKWATCH.EXE", qzdata::inkwatch_table, qzdata::inkwatch_count);
    inkwatch::LoadModelNames(module_);
    inkwatch::TheInkwatch().instance = module_;
  }
  void TearDown() override {
    inkwatch::FreeStatcore();
    hooks::FailMailslotWriteAt(0);
    unsetenv("QZ_STATCORE_LOG");
    unsetenv("QZ_STATCORE_SCRIPT");
    inkwatch::ResetState();
  }
  // A portcourier stand-in in this process: its window and its slot.
  HANDLE PlayCourier() { return courier_.Play(); }
  HANDLE Listen(const char* name) { return courier_.Listen(name); }
  static Bytes Next(HANDLE slot) { return statustest::CourierStandIn::Next(slot); }
  // statcore from the build, with its call log.
  void LoadStatcore() {
    setenv("QZ_STATCORE_LOG", root_.File("statcore.log").c_str(), 1);
    statustest::NoStatcoreRules(root_);
    ASSERT_TRUE(inkwatch::LoadStatcore());
  }
  std::vector<std::string> Log() { return Lines(root_.File("statcore.log")); }
  // A log line without its tick.
  static std::string Call(const std::string& line) { return line.substr(line.find(' ') + 1); }

  StatusRoot root_{"inkwatch-unit"};
  HMODULE module_ = nullptr;
  statustest::CourierStandIn courier_;
};

// ---- the command line ----

struct ParseCase {
  std::string text;
  int result;
  const char* port;
  int iconic;
};

TEST_F(Inkwatch, ParsingTheCommandLine) {
  hooks::UseStepClock(1000);
  root_.Import(
      "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Tolvar\\Morwen\\Monitors\\QZ Language Monitor\\PortEntry]\n"
      "\"PortNum\"=dword:00000001\n\"QZP0001\"=\"USBPRN05:\"\n");
  const std::string longPort(300, 'P');
  const ParseCase kCases[] = {
      {"", -1, "", 0},
      {"    ", -1, "", 0},
      {"USBPRN01", 0, "USBPRN01", 0},
      {"  USBPRN01;", 0, "USBPRN01", 0},
      {"USBPRN01;Tolvar KV7", -1, "USBPRN01", 0},
      {"lpt1:;Tolvar KV7;P;", 1, "lpt1:", 0},
      {"lpt1:;Tolvar ZZ9;P;", -1, "lpt1:", 0},
      {"lpt1:;tolvar kv7;P;", -1, "lpt1:", 0},
      {"USBPRN01:;Tolvar KV7;P;ICON", 1, "USBPRN01:", 0},
      {"USBPRN01:;Tolvar KV7;P;icon", 1, "USBPRN01:", 1},
      {"USBPRN01:;Tolvar KV7;P;icon;extra;more", 1, "USBPRN01:", 1},
      {"USBPRN01:;Tolvar ZZ9;P;other", 1, "USBPRN01:", 0},  // four fields: the picture test decides
      {"QZP0001;Tolvar KV7;P;", 1, "USBPRN05:", 0},
      {"QZP0001", 0, "QZP0001", 0},  // one field: no alias look-up
      {longPort + ";Tolvar KV7;P;", 1, "", 0},
  };
  for (const ParseCase& c : kCases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    inkwatch::Request r{};
    const uint32_t before = GetTickCount();
    EXPECT_EQ(inkwatch::ParseMonitorRequest(c.text.c_str(), &r), c.result);
    EXPECT_EQ(inkwatch::TheInkwatch().iconicStart, c.iconic);
    EXPECT_EQ(GetTickCount() - before, c.iconic ? 3000u : 0u) << "30 waits of 100 ms for \"icon\"";
    if (c.text == longPort + ";Tolvar KV7;P;") {
      EXPECT_EQ(std::strlen(r.port), 255u) << "a field is cut to 255 characters";
    } else if (c.result != -1 || c.port[0] != '\0') {
      EXPECT_STREQ(r.port, c.port);
    }
  }
  hooks::UseEnvironmentClock();
}

// ---- records, worked by hand ----

TEST_F(Inkwatch, AnAnalysisRequestByteForByte) {
  auto r = inkwatch::BuildAnalysisRequest(256, 35, "Tolvar KV7", "USBPRN01:");
  Bytes expected = Le16(524) + Le16(291) + Le16(0) + Le16(10) + Le16(9) + Le16(0) + Text("Tolvar KV7") +
                   Text("USBPRN01:");
  expected.resize(524, 0);
  EXPECT_EQ(Bytes(r.begin(), r.end()), expected);
  auto shown = inkwatch::BuildAnalysisRequest(512, 64, "Tolvar KC1", "LPT1:");
  EXPECT_EQ(shown[2], 0x40);
  EXPECT_EQ(shown[3], 0x02);  // 576
  auto empty = inkwatch::BuildAnalysisRequest(256, 1, nullptr, nullptr);
  Bytes none = Le16(524) + Le16(257) + Bytes(8, 0);
  none.resize(524, 0);
  EXPECT_EQ(Bytes(empty.begin(), empty.end()), none) << "two empty names, two NULs";
}

TEST_F(Inkwatch, WatchStartAndStopRecordsByteForByte) {
  HANDLE smToCom = PlayCourier();
  inkwatch::Request r{};
  std::strcpy(r.port, "USBPRN01:");
  std::strcpy(r.driver, "Tolvar KV7");
  std::strcpy(r.printer, "My KV7");
  std::vector<uint8_t> block;
  ASSERT_EQ(inkwatch::BuildWatchRequest(r, &block), 79u);
  EXPECT_TRUE(
      qzstatus::SendWatchCommand(&inkwatch::TheInkwatch().link, qzstatus::watch::kStart, r.driver, r.port, block))
      << "a start that reached the slot is followed by timer 4";
  // The WatchRequest: size 25 + 6 + 3 + 45, 0, 2000 ms, KV7's flags, word
  // 0, the three lengths, printer, model, command 9 and a NUL.
  const Bytes command = Command("SSR=PID,DBS,DWS,DOC,DSC,CHD,LVR,HCU;");
  ASSERT_EQ(command.size(), 45u);
  const Bytes watch = Le16(79) + Le16(0) + Le32(2000) + Le32(0x00880080) + Le32(0) + Le16(6) + Le16(3) + Le16(45) +
                      Text("My KV7") + Text("KV7") + command + Bytes{0};
  // The SlotMessage: size 10 + 9 + 14 + 79, WATCH_START, the names with
  // their NULs, the block, nothing after it.
  const Bytes start = Le16(112) + Le16(1) + Le16(0) + Le16(10) + Le16(9) + Le16(79) + Text("Tolvar KV7") +
                      Text("USBPRN01:") + watch;
  EXPECT_EQ(Next(smToCom), start);
  EXPECT_FALSE(qzstatus::SendWatchCommand(&inkwatch::TheInkwatch().link, qzstatus::watch::kStop, r.driver, r.port, {}));
  const Bytes stop = Le16(33) + Le16(515) + Le16(0) + Le16(10) + Le16(9) + Le16(0) + Text("Tolvar KV7") +
                     Text("USBPRN01:");
  EXPECT_EQ(Next(smToCom), stop);
  // A request for a driver of no row builds nothing.
  std::strcpy(r.driver, "Tolvar ZZ9");
  EXPECT_EQ(inkwatch::BuildWatchRequest(r, &block), 0u);
}

TEST_F(Inkwatch, AFailedStartWriteIsRetriedOnceAndAStopIsNot) {
  HANDLE smToCom = PlayCourier();
  std::vector<uint8_t> block = {1, 2, 3};
  hooks::FailMailslotWriteAt(1);
  EXPECT_TRUE(qzstatus::SendWatchCommand(&inkwatch::TheInkwatch().link, qzstatus::watch::kStart, "D", "P", block));
  Bytes got = Next(smToCom);
  ASSERT_EQ(got.size(), 12u + 2 + 2 + 3);
  EXPECT_EQ(got[2], 1);
  EXPECT_TRUE(Next(smToCom).empty()) << "written once, by the retry";
  hooks::FailMailslotWriteAt(1);
  EXPECT_FALSE(qzstatus::SendWatchCommand(&inkwatch::TheInkwatch().link, qzstatus::watch::kStop, "D", "P", {}));
  EXPECT_TRUE(Next(smToCom).empty()) << "a stop is written once";
}

TEST_F(Inkwatch, AStopWithoutPortcourierIsDroppedWithoutATimer) {
  // No window and no slot: the stop is not sent and no timer follows.
  EXPECT_FALSE(qzstatus::SendWatchCommand(&inkwatch::TheInkwatch().link, qzstatus::watch::kStop, "D", "P", {}));
}

TEST_F(Inkwatch, ARecordOverTheReadersLimitIsNotSent) {
  HANDLE smToCom = PlayCourier();
  std::vector<uint8_t> small(400, 7), large(1020, 7);
  // 12 + 2 + 2 + 400 = 416 bytes: within 524, sent.
  EXPECT_TRUE(qzstatus::SendWatchCommand(&inkwatch::TheInkwatch().link, qzstatus::watch::kStart, "D", "P", small));
  EXPECT_EQ(Next(smToCom).size(), 416u);
  // 600 bytes: beyond 524 but within 1024, still sent.
  std::vector<uint8_t> middle(584, 7);
  EXPECT_TRUE(qzstatus::SendWatchCommand(&inkwatch::TheInkwatch().link, qzstatus::watch::kStart, "D", "P", middle));
  EXPECT_EQ(Next(smToCom).size(), 600u);
  // 1036 bytes: beyond the readers' 1024, not sent, no timer.
  EXPECT_FALSE(qzstatus::SendWatchCommand(&inkwatch::TheInkwatch().link, qzstatus::watch::kStart, "D", "P", large));
  EXPECT_TRUE(Next(smToCom).empty());
}

// ---- portcourier's answers to statcore ----

TEST_F(Inkwatch, PortcouriersCodesAreRewrittenForStatcore) {
  LoadStatcore();
  struct Row {
    uint16_t code;
    const char* driver;
    uint16_t passed;  // 0: dropped
    int32_t hasData;
  };
  const Row kTable[] = {
      {1, "Tolvar KB1", 4096, 1},  {257, "Tolvar KB1", 257, 0}, {257, "Tolvar KL1", 268, 0},
      {257, "Tolvar KV7", 268, 0}, {257, "Tolvar KL2", 268, 0}, {258, "Tolvar KB1", 257, 0},
      {258, "Tolvar KV7", 268, 0}, {259, "Tolvar KV7", 257, 0}, {260, "Tolvar KB1", 287, 0},
      {261, "Tolvar KB1", 286, 0}, {262, "Tolvar KB1", 264, 0}, {263, "Tolvar KB1", 277, 0},
      {264, "Tolvar KB1", 278, 0}, {265, "Tolvar KB1", 265, 0}, {268, "Tolvar KB1", 268, 0},
      {769, "Tolvar KB1", 0, 7},   {770, "Tolvar KB1", 0, 7},   {2, "Tolvar KB1", 0, 7},
  };
  inkwatch::MonitoredPort* r = inkwatch::CreateMonitoredPort("USBPRN01:", "Tolvar KB1");
  for (const Row& row : kTable) {
    SCOPED_TRACE(std::to_string(row.code) + " " + row.driver);
    r->hasData = 7;
    std::filesystem::remove(root_.File("statcore.log"));
    std::vector<uint8_t> message;
    ASSERT_TRUE(qzstatus::BuildSlotMessage(qzstatus::SlotForm::kTrailingNul, row.code, row.driver,
                                           "USBPRN01:", row.code == 1 ? Text("DBS:NO;", false) : Bytes(), &message));
    inkwatch::ForwardCourierMessage(message);
    std::vector<std::string> log = Log();
    EXPECT_EQ(r->hasData, row.hasData);
    if (row.passed == 0) {
      EXPECT_TRUE(log.empty());
      continue;
    }
    ASSERT_EQ(log.size(), 1u);
    // The record as read, with the command word rewritten (the log shows
    // header, strings and block: the final NUL is not among them).
    Bytes expected = message;
    expected.pop_back();
    expected[2] = static_cast<uint8_t>(row.passed);
    expected[3] = static_cast<uint8_t>(row.passed >> 8);
    std::string hex;
    for (uint8_t b : expected) {
      char two[3];
      std::snprintf(two, sizeof two, "%02x", b);
      hex += two;
    }
    EXPECT_EQ(Call(log[0]), "StatusAnalysis record=" + hex + " pair=\"USBPRN01:\",\"" + row.driver + "\"");
  }
  // A port without a record: dropped.
  std::filesystem::remove(root_.File("statcore.log"));
  std::vector<uint8_t> other;
  ASSERT_TRUE(qzstatus::BuildSlotMessage(qzstatus::SlotForm::kTrailingNul, 1, "Tolvar KB1", "LPT1:", {}, &other));
  inkwatch::ForwardCourierMessage(other);
  EXPECT_TRUE(Log().empty());
}

TEST_F(Inkwatch, AMissingStatcoreExportMakesItsCallNothing) {
  root_.Install("STATCORE.DLL", QZ_STATCORE_WITHOUT_ANALYSIS);
  LoadStatcore();
  auto r = inkwatch::BuildAnalysisRequest(512, 64, "Tolvar KB1", "LPT1:");
  const QzsNamesPair pair{"LPT1:", "Tolvar KB1"};
  inkwatch::CallStatusAnalysis(r, &pair);
  inkwatch::CallCurDispPort("LPT1:", "Tolvar KB1");
  std::vector<std::string> log = Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(Call(log[0]), "CurDispPort pair=\"LPT1:\",\"Tolvar KB1\"");
  EXPECT_EQ(inkwatch::CallGetJobID("LPT1:"), 0u);
}

// ---- the wait for portcourier's ready code ----

TEST_F(Inkwatch, TheWaitForTheReadyCode) {
  hooks::UseStepClock(5000);
  qzstatus::RequesterLink& link = inkwatch::TheInkwatch().link;
  ASSERT_EQ(qzstatus::OpenComSlot(&link), 1);
  auto send = [](uint16_t code) { ASSERT_TRUE(qzstatus::SendSlotCode(code, nullptr, nullptr, 0)); };
  // 769: ready.
  send(769);
  link.courierNotReady = 1;
  EXPECT_EQ(qzstatus::WaitCourierReady(&link), 1);
  EXPECT_EQ(link.courierNotReady, 0);
  EXPECT_EQ(link.reply.flag.load(), 0);
  // Another code first: not ready, and the message is consumed.
  send(259);
  send(769);
  EXPECT_EQ(qzstatus::WaitCourierReady(&link), 0);
  EXPECT_EQ(link.courierNotReady, 1);
  std::array<uint8_t, qzstatus::kMaxSlotMessage> buffer{};
  EXPECT_EQ(qzstatus::ReadReply(&link, buffer), 1);
  EXPECT_EQ(buffer[2] | (buffer[3] << 8), 769) << "the 769 after it stays for the next reader";
  // Silence: 30 tries of 100 ms, then "ready"; the flag is left.
  const uint32_t before = GetTickCount();
  EXPECT_EQ(qzstatus::WaitCourierReady(&link), 1);
  EXPECT_EQ(GetTickCount() - before, 3000u);
  EXPECT_EQ(link.courierNotReady, 1);
  CloseHandle(link.reply.slot);
  link.reply.slot = INVALID_HANDLE_VALUE;
  hooks::UseEnvironmentClock();
}

// ---- how often portcourier is started ----

// A portcourier whose window never comes up (the fake only logs its start
// and ends): three starts in a row, then none until a minute after the
// last, then one more; standard error says it once. A courier found
// running starts the count again.
TEST_F(Inkwatch, APortcourierWhoseWindowNeverComesUpIsStartedABoundedNumberOfTimes) {
  root_.Install("PORTCOURIER.EXE", QZ_FAKE_PATH);
  setenv("FAKE_LOG", root_.File("fake.log").c_str(), 1);
  setenv("FAKE_NO_WINDOW", "1", 1);
  hooks::UseStepClock(5000);
  qzstatus::RequesterLink link(qzstatus::kInkwatchProfile);
  ::testing::internal::CaptureStderr();
  std::vector<int> results;
  for (int i = 0; i < 8; ++i) {
    results.push_back(qzstatus::StartCourier(&link));
    hooks::AdvanceStepClock(3000);  // a wait for the ready code between two starts
  }
  // 8 x 3 s = 24 s since the first; a minute after the third start:
  hooks::AdvanceStepClock(60000 - 6 * 3000);
  results.push_back(qzstatus::StartCourier(&link));
  results.push_back(qzstatus::StartCourier(&link));
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(results, (std::vector<int>{1, 1, 1, -2, -2, -2, -2, -2, 1, -2}));
  EXPECT_EQ(said,
            "inkwatch: portcourier was started 3 times and its window never came up (can the root's files be "
            "written?); it is started again at most once a minute\n");
  // Four processes were started (each logs its start; bounded wait).
  hooks::UseEnvironmentClock();
  const uint32_t begin = GetTickCount();
  while (CountContaining(Lines(root_.File("fake.log")), "start ") < 4 && GetTickCount() - begin < 60000) Sleep(50);
  EXPECT_EQ(CountContaining(Lines(root_.File("fake.log")), "start "), 4u);
  // A courier that comes up resets the count.
  unsetenv("FAKE_NO_WINDOW");
  PlayCourier();
  EXPECT_EQ(qzstatus::StartCourier(&link), -1);
  EXPECT_EQ(link.unseenStarts, 0);
  unsetenv("FAKE_LOG");
}

// ---- prnroster's profile ----

TEST_F(Inkwatch, PrnrostersProfileOfTheLink) {
  hooks::UseStepClock(5000);
  HANDLE lstToCom = Listen(qzstatus::kLstToCom);
  PlayCourier();
  qzstatus::RequesterLink link(qzstatus::kRosterProfile);
  qzstatus::SendRosterCommand(&link, qzstatus::roster::kUp, nullptr, nullptr, {});
  EXPECT_EQ(Next(lstToCom), (Bytes{0x0F, 0x00, 0x01, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}))
      << "ROSTER_UP: size 15, three zero lengths, three zero bytes";
  EXPECT_EQ(link.firstRequest, 0);
  const Bytes block = Text("ABC", false);
  qzstatus::SendRosterCommand(&link, qzstatus::roster::kQueryStatus, "Tolvar KB1", "LPT1:", block);
  EXPECT_EQ(Next(lstToCom), Le16(15 + 10 + 5 + 3) + Le16(258) + Le16(0) + Le16(10) + Le16(5) + Le16(3) +
                                Text("Tolvar KB1") + Text("LPT1:") + Text("ABC"))
      << "15 + lengths, a NUL after block 3";
  // The reply slot and its wait: 50 tries.
  ASSERT_EQ(qzstatus::OpenComSlot(&link), 1);
  const uint32_t before = GetTickCount();
  EXPECT_EQ(qzstatus::WaitCourierReady(&link), 1);
  EXPECT_EQ(GetTickCount() - before, 5000u);
  ASSERT_TRUE(qzstatus::SendSlotCode(770, nullptr, nullptr, 2));
  EXPECT_EQ(qzstatus::WaitCourierReady(&link), 0);
  CloseHandle(link.reply.slot);
  hooks::UseEnvironmentClock();
}

// ---- the slot's poll thread and the window ----

TEST_F(Inkwatch, TwoQueuedRepliesAreHandledOneAfterTheOther) {
  testsupport::ScaledClock clock;
  LoadStatcore();
  inkwatch::State& s = inkwatch::TheInkwatch();
  ASSERT_TRUE(inkwatch::RegisterStatusClass(module_));
  HWND window = inkwatch::CreateStatusWindow(module_);
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(qzstatus::OpenComSlot(&s.link), 1);
  s.link.reply.window = window;
  s.link.reply.message = qzstatus::swm::kComSlotPending;
  inkwatch::CreateMonitoredPort("USBPRN01:", "Tolvar KB1");
  ASSERT_TRUE(qzstatus::SendSlotData(1, "DBS:NO;", "Tolvar KB1", "USBPRN01:", 0));
  ASSERT_TRUE(qzstatus::SendSlotData(1, "DBS:CL;", "Tolvar KB1", "USBPRN01:", 0));
  ASSERT_TRUE(qzstatus::StartSlotPoll(&s.link.reply));
  const uint32_t begin = GetTickCount();
  while (CountContaining(Log(), "StatusAnalysis") < 2 && GetTickCount() - begin < 20000) {
    ui::testing::PumpMessages();
    Sleep(20);
  }
  qzstatus::StopSlotPoll(&s.link.reply);
  std::vector<std::string> log = Log();
  std::vector<std::string> analyses;
  for (const auto& l : log) {
    if (l.find("StatusAnalysis") != std::string::npos) analyses.push_back(l);
  }
  ASSERT_EQ(analyses.size(), 2u);
  auto hexOf = [](const std::string& t) {
    std::string h;
    for (unsigned char c : t) {
      char two[3];
      std::snprintf(two, sizeof two, "%02x", c);
      h += two;
    }
    return h;
  };
  EXPECT_NE(analyses[0].find(hexOf("DBS:NO;")), std::string::npos);
  EXPECT_NE(analyses[1].find(hexOf("DBS:CL;")), std::string::npos);
  CloseHandle(s.link.reply.slot);
  s.link.reply.slot = INVALID_HANDLE_VALUE;
  DestroyWindow(window);
}

TEST_F(Inkwatch, AnIconicStartShowsThePortMinimised) {
  inkwatch::State& s = inkwatch::TheInkwatch();
  s.uiparts = qzstatus::LoadResourceLibrary();
  ASSERT_TRUE(inkwatch::RegisterStatusClass(module_));
  HWND window = inkwatch::CreateStatusWindow(module_);
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(IsWindowVisible(window)) << "hidden at its creation";
  inkwatch::Request r{};
  std::strcpy(r.port, "USBPRN01:");
  std::strcpy(r.driver, "Tolvar KV7");
  s.iconicStart = 1;
  inkwatch::ShowPortStatus(r);
  EXPECT_TRUE(IsIconic(window));
  ShowWindow(window, SW_HIDE);
  ShowWindow(window, SW_RESTORE);
  ShowWindow(window, SW_HIDE);
  s.iconicStart = 0;
  inkwatch::ShowPortStatus(r);
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_FALSE(IsIconic(window));
  DestroyWindow(window);
}

// ---- the version compare ----

struct VersionCase {
  const char* own;  // FileVersion, or "" for an empty value
  const char* jobtalk;
  const char* ownTranslation;  // "usual", "none", "long"
  const char* jobtalkTranslation;
  int match;
};

TEST_F(Inkwatch, TheVersionsOfInkwatchAndJobtalkAreCompared) {
  const VersionCase kCases[] = {
      {"4.8.2.951", "4.8.2.960", "usual", "usual", 1},
      {"4.8.3.1", "4.8.2.960", "usual", "usual", 0},
      {"4.8.2", "4.8.2", "usual", "usual", 1},
      {"4.8.2.951", "4.8.2.960", "long", "usual", 0},  // an empty version against a real one
      {"4.8.2.951", "4.8.3.960", "long", "long", 1},   // two empty versions
      {"4.8.2.951", "4.8.2.960", "none", "none", 1},   // no translation: empty too
      {"", "", "usual", "usual", 0},                   // an empty value counts as none
  };
  auto write = [&](const char* file, const char* version, const std::string& translation) {
    qzdata::VersionFields f;
    f.fileVersion = version;
    if (translation == "none") f.translation.reset();
    if (translation == "long") f.moreTranslations.push_back({0x0407, 0x04E4});
    root_.Remove(file);
    ASSERT_TRUE(qzdata::StampFile(root_.System(file), {}, qzdata::BuildVersionBlock(f)));
  };
  for (const VersionCase& c : kCases) {
    SCOPED_TRACE(std::string(c.own) + " / " + c.jobtalk + " " + c.ownTranslation + "/" + c.jobtalkTranslation);
    write("INKWATCH.EXE", c.own, c.ownTranslation);
    write("JOBTALK.DLL", c.jobtalk, c.jobtalkTranslation);
    EXPECT_EQ(inkwatch::CheckJobtalkVersion(), c.match);
  }
  root_.Remove("JOBTALK.DLL");
  EXPECT_EQ(inkwatch::CheckJobtalkVersion(), 0) << "a missing file";
  // The build stamps both with the project's version.
  root_.LinkBuild();
  EXPECT_EQ(inkwatch::CheckJobtalkVersion(), 1);
}

// ---- where outside files are found ----

TEST_F(Inkwatch, AFileOutsideTheSystemDirectoryCountsAsMisplaced) {
  root_.Misplace("UIPARTS.DLL");
  EXPECT_TRUE(qzstatus::IsMisplaced("UIPARTS.DLL"));
  EXPECT_EQ(qzstatus::LoadResourceLibrary(), nullptr);
  root_.Install("UIPARTS.DLL", QZ_BUILD_ROOT "/windows/system/UIPARTS.DLL");
  EXPECT_FALSE(qzstatus::IsMisplaced("UIPARTS.DLL")) << "a copy in both: the system directory's counts";
  HMODULE parts = qzstatus::LoadResourceLibrary();
  EXPECT_NE(parts, nullptr);
  FreeLibrary(parts);
  std::filesystem::remove(platform::WindowsDirectory() + "/UIPARTS.DLL");
  root_.Remove("UIPARTS.DLL");
  EXPECT_FALSE(qzstatus::IsMisplaced("UIPARTS.DLL")) << "found nowhere is not misplaced";
  EXPECT_EQ(qzstatus::LoadResourceLibrary(), nullptr) << "but cannot be loaded";
}

}  // namespace
