// The status query engine on the step clock, against scripted port
// operations and registry fixtures. Expected codes, ticks and calls are
// worked by hand from the engine's rules.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/registry.h"
#include "status/courier/courier.h"
#include "status/courier/deviceid.h"
#include "status/courier/query.h"
#include "status/courier/tests/fakeport.h"
#include "status/shared/watchrequest.h"
#include "testsupport/root.h"

namespace {

using namespace platform;
using namespace courier;
namespace wf = qzstatus::watchflag;
using coursetest::FakePort;
using coursetest::FakeRead;
using coursetest::Reply;

constexpr char kPrinters[] =
    "REGEDIT4\n"
    "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Printers\\P1]\n"
    "\"Attributes\"=dword:00000a40\n"
    "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Printers\\P0]\n"
    "\"Attributes\"=dword:00000240\n";

class Query : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_EQ(RegImportText(kPrinters, false, &error), 0) << error;
    hooks::UseStepClock(10000);
    TheCourier().coexistence = kCoexistNone;
    coursetest::CurrentFake() = &fake_;
    Prepare(PORT_USB, wf::kAllowUsb);
  }
  void TearDown() override {
    coursetest::CurrentFake() = nullptr;
    hooks::UseEnvironmentClock();
  }
  void Prepare(PortType type, uint32_t flags) {
    state_.type = type;
    state_.ops = coursetest::FakeOps();
    state_.flags = flags;
    state_.expectedModel = "ABC";
    auto command = qzstatus::BuildStatusCommand("SSR=PID,CHD;");
    state_.commandLength = static_cast<uint16_t>(command.size());
    std::copy(command.begin(), command.end(), state_.command);
  }
  uint16_t Run(QueryKind kind = QUERY_POLL, const char* port = "USBPRN01:", const char* printer = "P1") {
    uint32_t length = 0;
    std::fill(std::begin(reply_), std::end(reply_), 0xEE);
    uint16_t code = QueryPrinterStatus(&state_, reply_, &length, kind, port, printer);
    replyText_.assign(reinterpret_cast<const char*>(reply_), length);
    return code;
  }
  // The calls without their ticks.
  std::string Calls() const {
    std::string out;
    for (const auto& l : fake_.log) {
      if (!out.empty()) out += ' ';
      out += l.substr(0, l.find(' '));
    }
    return out;
  }

  testsupport::TempRoot root_;
  FakePort fake_;
  PortState state_;
  uint8_t reply_[kReplyBufferSize];
  std::string replyText_;
};

// One case per outcome of the engine's steps, in step order.
struct StepCase {
  const char* name;
  const char* port;
  PortType type;
  uint32_t flags;
  const char* printer;
  std::function<void(FakePort&)> script;
  QueryKind kind;
  uint16_t code;
  const char* calls;
};

TEST_F(Query, EachStepsOutcome) {
  const std::string id = "MFG:X;MDL:ABC;CMD:QZRaster3,BSCC;";
  auto withId = [](std::string text) { return [text](FakePort& f) { f.deviceId = text; }; };
  auto none = [](FakePort&) {};
  const uint32_t usb = wf::kAllowUsb;
  const std::vector<StepCase> cases = {
      // 1. The pre-check; nothing is opened.
      {"other port", "FILE:", PORT_OTHER, usb, "P1", none, QUERY_POLL, 257, ""},
      {"LPT-USB with its flag", "LPT-USB1", PORT_LPT_USB, wf::kLptUsb, "P1", none, QUERY_POLL, 264, ""},
      {"LPT-USB without", "LPT-USB1", PORT_LPT_USB, usb, "P1", none, QUERY_POLL, 257, ""},
      {"USB not allowed", "USBPRN01:", PORT_USB, 0, "P1", none, QUERY_POLL, 257, ""},
      {"bidi off", "USBPRN01:", PORT_USB, usb, "P0", none, QUERY_POLL, 263, ""},
      // 4. The open (mode 0 retries only parallel ports).
      {"open fails", "USBPRN01:", PORT_USB, usb, "P1", [](FakePort& f) { f.opens = {false}; }, QUERY_POLL, 258,
       "open-failed"},
      // 6. The device ID.
      {"device ID unreadable", "USBPRN01:", PORT_USB, usb, "P1",
       [](FakePort& f) {
         f.deviceIds = {{false, ""}, {true, ""}};
       },
       QUERY_POLL, 259, "open devid devid close"},
      {"device ID unreadable, grace", "USBPRN01:", PORT_USB, usb | wf::kGrace, "P1",
       [](FakePort& f) {
         f.deviceIds = {{false, ""}, {false, ""}};
       },
       QUERY_POLL, 268, "open devid devid close"},
      {"no BSCC", "USBPRN01:", PORT_USB, usb, "P1", withId("MDL:ABC;CMD:QZRaster;"), QUERY_POLL, 259,
       "open devid close"},
      {"no raster level", "USBPRN01:", PORT_USB, usb, "P1", withId("MDL:ABC;CMD:BSCC;"), QUERY_POLL, 259,
       "open devid close"},
      {"model mismatch", "USBPRN01:", PORT_USB, usb, "P1", withId("MDL:XYZ;CMD:QZRaster3,BSCC;"), QUERY_POLL, 260,
       "open devid close"},
      {"STA odd", "USBPRN01:", PORT_USB, usb, "P1", withId(id + "STA:21;"), QUERY_POLL, 265, "open devid close"},
      {"STA 32 checked", "USBPRN01:", PORT_USB, usb | wf::kState32Check, "P1", withId(id + "STA:20;"), QUERY_POLL, 261,
       "open devid close"},
      // 9. The status command; 10 and 11, the reply.
      {"STA 32 unchecked, reply", "USBPRN01:", PORT_USB, usb, "P1",
       [id](FakePort& f) {
         f.deviceId = id + "STA:20;";
         f.reads = {{true, Reply("PID:X1;")}};
       },
       QUERY_POLL, 1, "open devid write read close"},
      {"model check off", "USBPRN01:", PORT_USB, usb | wf::kNoModelCheck, "P1",
       [](FakePort& f) {
         f.deviceId = "MDL:XYZ;CMD:QZRaster3,BSCC;";
         f.reads = {{true, Reply("PID:X1;")}};
       },
       QUERY_POLL, 1, "open devid write read close"},
      {"write fails", "USBPRN01:", PORT_USB, usb, "P1", [](FakePort& f) { f.writes = {false}; }, QUERY_POLL, 262,
       "open devid write close"},
      {"USB: no reply in three tries", "USBPRN01:", PORT_USB, usb, "P1", none, QUERY_POLL, 262,
       "open devid write read read read close"},
      {"read fails", "USBPRN01:", PORT_USB, usb, "P1",
       [](FakePort& f) {
         f.reads = {{false, ""}};
       },
       QUERY_POLL, 262, "open devid write read close"},
      {"LPT: no reply opens the wait", "LPT1:", PORT_LPT, 0, "P1", none, QUERY_POLL, 2454,
       "open devid write read close"},
      // 7. The stop form.
      {"stop", "USBPRN01:", PORT_USB, usb, "P1", none, QUERY_STOP, 0, "open devid write close"},
      {"stop not written", "USBPRN01:", PORT_USB, usb, "P1", [](FakePort& f) { f.writes = {false}; }, QUERY_STOP, 258,
       "open devid write close"},
      {"stop, no open retry", "USBPRN01:", PORT_USB, usb, "P1", [](FakePort& f) { f.opens = {false}; }, QUERY_STOP, 258,
       "open-failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_ = FakePort{};
    state_.~PortState();
    new (&state_) PortState;
    Prepare(c.type, c.flags);
    c.script(fake_);
    EXPECT_EQ(Run(c.kind, c.port, c.printer), c.code);
    EXPECT_EQ(Calls(), c.calls);
  }
}

TEST_F(Query, ReplyIsKeptAndDataHeld) {
  fake_.reads = {{true, Reply("PID:X1;CHD:0;")}};
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(replyText_, Reply("PID:X1;CHD:0;"));
  EXPECT_EQ(reply_[replyText_.size()], 0);  // NUL-terminated
  EXPECT_EQ(state_.haveData, 1);
  EXPECT_EQ(fake_.firstAttempt, 0);  // polls write in up to three attempts
  // Data held: no command, one read; nothing new is 2457 and keeps it.
  fake_.log.clear();
  EXPECT_EQ(Run(), cs::kNoData);
  EXPECT_EQ(Calls(), "open devid read close");
  EXPECT_EQ(state_.haveData, 1);
  // A failure code forgets the data held and the kept fields.
  qzstatus::ParseStatusFields(&state_.fields, common::Bytes(reinterpret_cast<const uint8_t*>("PID:X1;"), 7));
  fake_.deviceId = "MDL:XYZ;CMD:QZRaster3,BSCC;";
  EXPECT_EQ(Run(), 260);
  EXPECT_EQ(state_.haveData, 0);
  EXPECT_EQ(state_.fields.lengths[0], 0);
}

TEST_F(Query, UsbReadTriesAre700Apart) {
  EXPECT_EQ(Run(), 262);
  std::vector<std::string> reads;
  for (const auto& l : fake_.log) {
    if (l.rfind("read ", 0) == 0) reads.push_back(l);
  }
  // No sleep before the first try, none after the last.
  EXPECT_EQ(reads, (std::vector<std::string>{"read 10000", "read 10700", "read 11400"}));
  EXPECT_EQ(fake_.log.back(), "close 11400");
}

TEST_F(Query, DeviceIdRetriesAndSecondPass) {
  // A failed read is tried again 100 ms later; an ID without MDL starts
  // the second pass, which reads again.
  fake_.deviceIds = {{false, ""}, {true, "CMD:QZRaster3,BSCC;"}, {true, ""}, {true, "MDL:ABC;"}};
  fake_.reads = {{true, Reply("PID:1;")}};
  EXPECT_EQ(Run(), 1);
  std::vector<std::string> ids;
  for (const auto& l : fake_.log) {
    if (l.rfind("devid ", 0) == 0) ids.push_back(l);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"devid 10000", "devid 10100", "devid 10100", "devid 10200"}));
  // Raster level and BSCC came from the first pass and stay.
  EXPECT_EQ(state_.deviceIdRecord.rasterLevel, 3);
  EXPECT_EQ(state_.deviceIdRecord.bscc, 1);
  EXPECT_EQ(state_.deviceIdRecord.mdl, "ABC");
  EXPECT_STREQ(reinterpret_cast<const char*>(state_.deviceIdBuffer), "MDL:ABC;");
}

TEST_F(Query, StaMissingUnderState32CheckReadsTwice) {
  state_.flags |= wf::kState32Check;
  fake_.deviceIds = {{true, "MDL:ABC;CMD:QZRaster3,BSCC;"}, {true, "MDL:ABC;CMD:QZRaster3,BSCC;STA:20;"}};
  EXPECT_EQ(Run(), 261);
  EXPECT_EQ(fake_.Count("devid"), 2);
}

TEST_F(Query, BsccFromAnEarlierReadCounts) {
  fake_.deviceId = "MDL:ABC;CMD:QZRaster;";
  EXPECT_EQ(Run(), 259);
  fake_.deviceId = "MDL:ABC;CMD:BSCC;";
  fake_.reads = {{true, Reply("PID:1;")}};
  EXPECT_EQ(Run(), 1);  // raster level 1 from the first read, BSCC now
}

TEST_F(Query, PrinterKeyVanishing) {
  EXPECT_EQ(Run(QUERY_POLL, "USBPRN01:", "Gone"), cs::kWaitingPrinter);
  EXPECT_EQ(state_.printerKeyTick, 10000u);
  hooks::AdvanceStepClock(6000);
  EXPECT_EQ(Run(QUERY_POLL, "USBPRN01:", "Gone"), cs::kWaitingPrinter);  // not more than 6000 ms yet
  hooks::AdvanceStepClock(1);
  EXPECT_EQ(Run(QUERY_POLL, "USBPRN01:", "Gone"), cs::kNoAnswer);
  EXPECT_EQ(Calls(), "");
  // Without a tick (the printer list) 259 at once.
  EXPECT_EQ(CheckPortAvailability(wf::kAllowUsb, "USBPRN01:", "Gone", nullptr, PORT_USB), cs::kNoAnswer);
  // The key back: the tick is cleared.
  EXPECT_EQ(CheckPortAvailability(wf::kAllowUsb, "USBPRN01:", "P1", &state_.printerKeyTick, PORT_USB), 0);
  EXPECT_EQ(state_.printerKeyTick, 0u);
}

TEST_F(Query, BidiAttribute) {
  EXPECT_EQ(IsBidiEnabled("P1"), 1);
  EXPECT_EQ(IsBidiEnabled("P0"), 0);
  EXPECT_EQ(IsBidiEnabled("Gone"), -1);
  ASSERT_EQ(RegImportText("REGEDIT4\n[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Printers\\P2]\n",
                          false, nullptr),
            0);
  EXPECT_EQ(IsBidiEnabled("P2"), 0);  // no "Attributes"
}

TEST_F(Query, ParallelWaitWindow) {
  Prepare(PORT_LPT, 0);
  // The first read after the write gives nothing: the wait opens at the
  // write time.
  EXPECT_EQ(Run(QUERY_POLL, "LPT1:"), cs::kWaiting);
  EXPECT_EQ(state_.waitTick, 10000u);
  // Inside the window: no command again, one read.
  fake_.log.clear();
  hooks::AdvanceStepClock(4000);
  EXPECT_EQ(Run(QUERY_POLL, "LPT1:"), cs::kWaiting);
  EXPECT_EQ(Calls(), "open devid read close");
  // More than 4000 ms after the write: 262, and the window closes.
  hooks::AdvanceStepClock(1);
  EXPECT_EQ(Run(QUERY_POLL, "LPT1:"), cs::kNoReply);
  EXPECT_EQ(state_.waitTick, 0u);
  // A reply inside a window ends it.
  fake_.log.clear();
  EXPECT_EQ(Run(QUERY_POLL, "LPT1:"), cs::kWaiting);
  fake_.reads = {{true, Reply("PID:1;")}};
  EXPECT_EQ(Run(QUERY_POLL, "LPT1:"), 1);
  EXPECT_EQ(state_.waitTick, 0u);
}

TEST_F(Query, ParallelOpenRetries) {
  // Mode 0 retries a parallel port's open every 100 ms until 1000 ms have
  // passed: ten more opens.
  Prepare(PORT_LPT, 0);
  fake_.opens = {false, false, false, false, false, false, false, false, false, false, false};
  EXPECT_EQ(Run(QUERY_POLL, "LPT1:"), cs::kOpenFailed);
  ASSERT_EQ(fake_.log.size(), 11u);
  EXPECT_EQ(fake_.log.front(), "open-failed 10000");
  EXPECT_EQ(fake_.log[1], "open-failed 10100");
  EXPECT_EQ(fake_.log.back(), "open-failed 11000");
  // An open that succeeds within the window goes on with the query.
  fake_ = FakePort{};
  fake_.opens = {false, false, true};
  fake_.reads = {{true, Reply("PID:1;")}};
  EXPECT_EQ(Run(QUERY_POLL, "LPT1:"), 1);
  EXPECT_EQ(Calls(), "open-failed open-failed open devid write read close");
}

TEST_F(Query, PreReadUnderSsrDf) {
  Prepare(PORT_USB, wf::kAllowUsb | wf::kSsrDf);
  fake_.reads = {{true, Reply("PID:P;CHD:1;")}};
  fake_.writes = {false};
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(replyText_, Reply("PID:P;CHD:1;"));
  EXPECT_EQ(Calls(), "open devid read write close");
  EXPECT_EQ(state_.haveData, 0);  // a pre-read does not change the data held
  // Written but no reply: the pre-read again.
  fake_ = FakePort{};
  fake_.reads = {{true, Reply("PID:Q;")}};
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(replyText_, Reply("PID:Q;"));
  EXPECT_EQ(Calls(), "open devid read write read read read close");
}

TEST_F(Query, UsbUnderSsrDfHoldsDataOnlyWithChd) {
  Prepare(PORT_USB, wf::kAllowUsb | wf::kSsrDf);
  fake_.reads = {{true, ""}, {true, Reply("PID:P;")}};
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(state_.haveData, 0);
  fake_.reads = {{true, ""}, {true, Reply("PID:P;CHD:0;")}};
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(state_.haveData, 1);
}

TEST_F(Query, StopCommandInOneAttempt) {
  Prepare(PORT_USB, wf::kAllowUsb | wf::kSsrDf);
  EXPECT_EQ(Run(QUERY_STOP), 0);
  ASSERT_EQ(fake_.written.size(), 1u);
  const std::vector<uint8_t> df = {0x1B, 0x5B, 0x4B, 0x0B, 0x00, 0x00, 0x1E, 0x00,
                                   0x09, 0x53, 0x53, 0x52, 0x3D, 0x44, 0x46, 0x3B};
  EXPECT_EQ(fake_.written[0], df);
  EXPECT_EQ(fake_.firstAttempt, 2);
}

TEST_F(Query, RosterWritesInOneAttempt) {
  fake_.reads = {{true, Reply("PID:1;")}};
  EXPECT_EQ(Run(QUERY_ROSTER), 1);
  EXPECT_EQ(fake_.firstAttempt, 2);
}

TEST_F(Query, AbortFlagEndsTheReads) {
  // Set during the first of three tries: no sleep, no second try.
  fake_.afterRead = [this] { state_.abort.store(1); };
  EXPECT_EQ(Run(), cs::kNoReply);  // a USB port without data held
  EXPECT_EQ(Calls(), "open devid write read close");
  EXPECT_EQ(fake_.log.back(), "close 10000");
  // With data held, an aborted cycle is "nothing new" and keeps the fields.
  fake_ = FakePort{};
  state_.haveData = 1;
  qzstatus::ParseStatusFields(&state_.fields, common::Bytes(reinterpret_cast<const uint8_t*>("PID:X1;"), 7));
  EXPECT_EQ(Run(), cs::kNoData);
  EXPECT_EQ(Calls(), "open devid close");
  EXPECT_EQ(state_.fields.lengths[0], 2);
  EXPECT_EQ(state_.haveData, 1);
}

TEST_F(Query, LptDeviceIdGraceAfterAGoodRead) {
  Prepare(PORT_LPT, wf::kGrace);
  fake_.reads = {{true, Reply("PID:1;")}};
  EXPECT_EQ(Run(QUERY_POLL, "LPT1:"), 1);
  EXPECT_EQ(state_.deviceIdTick, 10000u);
  // Unreadable within 5000 ms of the good read: 2456 (each query's retry
  // takes 100 ms: the first ends at 4900, the second at 5000).
  fake_.deviceIds = {{false, ""}, {false, ""}, {false, ""}, {false, ""}};
  hooks::AdvanceStepClock(4800);
  EXPECT_EQ(Run(QUERY_POLL, "LPT1:"), cs::kWaitingPrinter);
  // At 5000 ms: 259, and the tick goes.
  EXPECT_EQ(Run(QUERY_POLL, "LPT1:"), cs::kNoAnswer);
  EXPECT_EQ(state_.deviceIdTick, 0u);
}

// Every window holds across the 32-bit wrap, and a tick that would be 0 is
// kept as 1.
TEST_F(Query, WindowsAcrossTheWrap) {
  hooks::UseStepClock(0xFFFFFFFFu - 1999);
  EXPECT_EQ(Run(QUERY_POLL, "USBPRN01:", "Gone"), cs::kWaitingPrinter);
  hooks::AdvanceStepClock(6000);  // across the wrap, exactly 6000 later
  EXPECT_EQ(Run(QUERY_POLL, "USBPRN01:", "Gone"), cs::kWaitingPrinter);
  hooks::AdvanceStepClock(1);
  EXPECT_EQ(Run(QUERY_POLL, "USBPRN01:", "Gone"), cs::kNoAnswer);

  Prepare(PORT_LPT, 0);
  hooks::UseStepClock(0);  // the write happens at tick 0
  EXPECT_EQ(Run(QUERY_POLL, "LPT1:"), cs::kWaiting);
  EXPECT_EQ(state_.waitTick, 1u);
  hooks::AdvanceStepClock(4001);  // 4000 after tick 1
  EXPECT_EQ(Run(QUERY_POLL, "LPT1:"), cs::kWaiting);
  hooks::AdvanceStepClock(1);
  EXPECT_EQ(Run(QUERY_POLL, "LPT1:"), cs::kNoReply);

  hooks::UseStepClock(0xFFFFFFFFu - 1000);
  EXPECT_EQ(Run(QUERY_POLL, "LPT1:"), cs::kWaiting);
  hooks::AdvanceStepClock(4000);
  EXPECT_EQ(Run(QUERY_POLL, "LPT1:"), cs::kWaiting);
  hooks::AdvanceStepClock(1);
  EXPECT_EQ(Run(QUERY_POLL, "LPT1:"), cs::kNoReply);
}

TEST_F(Query, DeviceIdQuery) {
  uint8_t out[1024];
  uint32_t length = sizeof out;
  fake_.deviceId = "MDL:ABC;";
  EXPECT_EQ(QueryDeviceId(&state_, out, &length, "USBPRN01:", "P1"), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), length), "MDL:ABC;");
  EXPECT_EQ(Calls(), "open devid close");
  // Two reads, 100 ms after each failed one, then 259.
  fake_ = FakePort{};
  fake_.deviceIds = {{false, ""}, {true, ""}};
  length = sizeof out;
  EXPECT_EQ(QueryDeviceId(&state_, out, &length, "USBPRN01:", "P1"), cs::kNoAnswer);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(fake_.log, (std::vector<std::string>{"open 10000", "devid 10000", "devid 10100", "close 10200"}));
  // Other port types: 259 without an open.
  fake_ = FakePort{};
  Prepare(PORT_IRCOM, 0);
  length = sizeof out;
  EXPECT_EQ(QueryDeviceId(&state_, out, &length, "COM3:", "P1"), cs::kNoAnswer);
  EXPECT_EQ(Calls(), "");
  // A USB port that cannot be opened, in mode 0: 258 at once.
  Prepare(PORT_USB, 0);
  fake_.opens = {false};
  length = sizeof out;
  EXPECT_EQ(QueryDeviceId(&state_, out, &length, "USBPRN01:", "P1"), cs::kOpenFailed);
  EXPECT_EQ(Calls(), "open-failed");
}

struct IdCase {
  const char* text;
  uint32_t staBefore;
  int found;
  const char* mdl;
  int raster;
  int bscc;
  uint32_t sta;
};

TEST(ParseDeviceId, Table) {
  const std::vector<IdCase> cases = {
      {"MFG:X;MDL:ABC;CMD:QZRaster3,BSCC;STA:21;", 0, 7, "ABC", 3, 1, 1},
      {"MDL:ABC", 0, 0, "", 0, 0, 0},  // no ";" at the end: not found
      {"MDL", 0, 0, "", 0, 0, 0},
      {"MDL:", 0, 0, "", 0, 0, 0},
      {"XMDL:ABC;MDL:Z;", 0, kFoundMdl, "Z", 0, 0, 0},  // keys start items
      {"MDL:A;MDL:B;", 0, kFoundMdl, "A", 0, 0, 0},     // the first item counts
      {"CMD:QZRaster;", 0, kFoundCmd, "", 1, 0, 0},
      {"CMD:QZRaster3,QZRaster;", 0, kFoundCmd, "", 1, 0, 0},  // tokens in order
      {"CMD:QZRasterX,BSCCX;", 0, kFoundCmd, "", 0, 0, 0},     // tokens compare whole
      {"CMD:;", 0, kFoundCmd, "", 0, 0, 0},
      {"STA:;", 0, kFoundSta, "", 0, 0, 32},  // empty is 0; 0 on a fresh record is 32
      {"STA:0;", 1, kFoundSta, "", 0, 0, 1},  // 0 keeps a record's STA
      {"STA:10;", 1, kFoundSta, "", 0, 0, 16},
      {"STA:20;", 1, kFoundSta, "", 0, 0, 32},
      {"STA:2;", 16, kFoundSta, "", 0, 0, 16},        // other even values change nothing
      {"STA:zz;", 0, kFoundSta, "", 0, 0, 0},         // 240: even, nothing changes
      {"STA:1234567F;", 0, kFoundSta, "", 0, 0, 1},   // eight digits
      {"STA:123456781;", 1, kFoundSta, "", 0, 0, 1},  // nine: 240, kept STA
      {"STA:123456781;", 0, kFoundSta, "", 0, 0, 0},
      {"", 0, 0, "", 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    DeviceIdRecord r;
    r.sta = c.staBefore;
    EXPECT_EQ(ParseDeviceId(c.text, std::strlen(c.text), &r), c.found);
    EXPECT_EQ(r.mdl, c.mdl);
    EXPECT_EQ(r.rasterLevel, c.raster);
    EXPECT_EQ(r.bscc, c.bscc);
    EXPECT_EQ(r.sta, c.sta);
  }
}

TEST(ParseDeviceId, ValuesPersistAndLongModelsAreCut) {
  DeviceIdRecord r;
  ParseDeviceId("MDL:ABC;CMD:QZRaster3,BSCC;", 27, &r);
  ParseDeviceId("CMD:QZRaster;", 13, &r);
  EXPECT_EQ(r.mdl, "ABC");
  EXPECT_EQ(r.rasterLevel, 1);
  EXPECT_EQ(r.bscc, 1);
  std::string text = "MDL:" + std::string(300, 'M') + ";";
  EXPECT_EQ(ParseDeviceId(text.data(), text.size(), &r), kFoundMdl);
  EXPECT_EQ(r.mdl, std::string(259, 'M'));
  // Only the given length is read.
  EXPECT_EQ(ParseDeviceId("MDL:Q;", 5, &r), 0);
}

}  // namespace
