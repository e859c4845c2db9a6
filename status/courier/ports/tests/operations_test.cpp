// The port operations on the step clock against fake devices: write
// attempts and their waits, the abort flag, the infrared open, the time-out
// handling of the parallel port, and the USB operations through a fake
// port monitor table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "status/courier/ports/monitor.h"
#include "status/courier/ports/portcalls.h"
#include "status/courier/ports/ports.h"
#include "status/shared/watchrequest.h"
#include "testsupport/bytes.h"

namespace {

using namespace courier;
using namespace platform;
using testsupport::ByteList;

// One fake device behind the port calls (and a fake port monitor).
struct Fake {
  // Every fake call appends one line here in call order; tests compare whole sequences or filter
  // out the write lines.
  std::vector<std::string> calls;
  // The most bytes a successful write takes: all by default, 3 or 6 to force partial writes.
  uint32_t acceptPerWrite = 0xFFFFFFFFu;
  bool failWrite = false;
  // Writes fail; the first one still sends this many bytes (a write cut
  // off by an unplug), the later ones none.
  uint32_t failedWriteSends = 0;
  std::string written;
  // Five distinct words, so a set-timeouts line shows which field an operation changed and that
  // the old ones came back.
  COMMTIMEOUTS timeouts{1, 2, 3, 4, 5};
  bool failGetTimeouts = false;
  bool failSetTimeouts = false;
  std::vector<uint8_t> reply;
  std::vector<std::vector<uint8_t>> replies;  // the monitor's reads, in order
  bool failRead = false;
  DCB dcb{};
  // Counts calls to the sleep hook; when abortAfterSleeps is nonzero and reached, abort is set to
  // 1, so abort must point at the flag passed to the operation.
  int sleeps = 0;
  int abortAfterSleeps = 0;
  AbortFlag* abort = nullptr;
  bool failOpen = false;
  bool failStartDoc = false;
};
// The fake calls are lambdas without captures, so they reach the current fake through this
// pointer, set in SetUp and cleared in TearDown.
Fake* g = nullptr;

HANDLE const kFakeHandle = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x4444));

// The fields in order: read interval, read multiplier, read constant, write multiplier, write
// constant.
std::string Words(const COMMTIMEOUTS& t) {
  return std::to_string(t.ReadIntervalTimeout) + " " + std::to_string(t.ReadTotalTimeoutMultiplier) + " " +
         std::to_string(t.ReadTotalTimeoutConstant) + " " + std::to_string(t.WriteTotalTimeoutMultiplier) + " " +
         std::to_string(t.WriteTotalTimeoutConstant);
}

uint32_t Accept(uint32_t length) { return std::min(length, g->acceptPerWrite); }

PortCalls FakeCalls() {
  PortCalls c;
  // Logs the name, 1 when access is read and write, then share and disposition; so "open COM4:
  // 103" is read-write, share 0, disposition 3.
  c.createFile = [](const char* name, uint32_t access, uint32_t share, void*, uint32_t disposition, uint32_t, HANDLE) {
    g->calls.push_back(std::string("open ") + name + " " + std::to_string(access == (GENERIC_READ | GENERIC_WRITE)) +
                       std::to_string(share) + std::to_string(disposition));
    return g->failOpen ? INVALID_HANDLE_VALUE : kFakeHandle;
  };
  c.closeHandle = [](HANDLE) {
    g->calls.push_back("close");
    return true;
  };
  c.readFile = [](HANDLE, void* buffer, uint32_t toRead, uint32_t* read, void*) {
    bool zeroed = true;
    // Buffers are pre-filled with 0x55, so "zeroed" in the log shows that the operation cleared
    // the buffer before reading.
    for (uint32_t i = 0; i < toRead; ++i) zeroed = zeroed && static_cast<uint8_t*>(buffer)[i] == 0;
    g->calls.push_back(std::string("read ") + std::to_string(toRead) + (zeroed ? " zeroed" : ""));
    if (g->failRead) return false;
    uint32_t n = std::min<uint32_t>(toRead, static_cast<uint32_t>(g->reply.size()));
    if (n != 0) std::memcpy(buffer, g->reply.data(), n);
    *read = n;
    return true;
  };
  c.writeFile = [](HANDLE, const void* buffer, uint32_t toWrite, uint32_t* written, void*) {
    g->calls.push_back("write " + std::to_string(toWrite) + " at " + std::to_string(GetTickCount()));
    // A failed write still reports and keeps the bytes that went out, then failedWriteSends drops
    // to 0, so every later failed write sends none.
    if (g->failWrite) {
      *written = std::min(toWrite, g->failedWriteSends);
      g->written.append(static_cast<const char*>(buffer), *written);
      g->failedWriteSends = 0;
      return false;
    }
    uint32_t n = Accept(toWrite);
    g->written.append(static_cast<const char*>(buffer), n);
    *written = n;
    return true;
  };
  c.deviceIoControl = [](HANDLE, uint32_t code, const void*, uint32_t, void* out, uint32_t outSize, uint32_t* n,
                         void*) {
    // The control call hands back the stored reply, cut to the output size.
    g->calls.push_back("ioctl " + std::to_string(code));
    *n = std::min<uint32_t>(outSize, static_cast<uint32_t>(g->reply.size()));
    if (*n != 0) std::memcpy(out, g->reply.data(), *n);
    return true;
  };
  c.getCommTimeouts = [](HANDLE, COMMTIMEOUTS* t) {
    g->calls.push_back("get-timeouts");
    if (g->failGetTimeouts) return false;
    *t = g->timeouts;
    return true;
  };
  c.setCommTimeouts = [](HANDLE, const COMMTIMEOUTS* t) {
    g->calls.push_back("set-timeouts " + Words(*t));
    if (g->failSetTimeouts) return false;
    g->timeouts = *t;
    return true;
  };
  c.setupComm = [](HANDLE, uint32_t in, uint32_t out) {
    g->calls.push_back("setup " + std::to_string(in) + " " + std::to_string(out));
    return true;
  };
  c.purgeComm = [](HANDLE, uint32_t flags) {
    g->calls.push_back("purge " + std::to_string(flags));
    return true;
  };
  c.getCommState = [](HANDLE, DCB* d) {
    g->calls.push_back("get-state");
    *d = g->dcb;
    return true;
  };
  c.setCommState = [](HANDLE, const DCB* d) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "set-state %u %u %u %u cts=%d dsr=%d outx=%d inx=%d rts=%u dtr=%u xonlim=%u xofflim=%u %02x %02x",
                  d->BaudRate, d->ByteSize, d->Parity, d->StopBits, d->fOutxCtsFlow, d->fOutxDsrFlow, d->fOutX, d->fInX,
                  d->fRtsControl, d->fDtrControl, d->XonLim, d->XoffLim, static_cast<uint8_t>(d->XonChar),
                  static_cast<uint8_t>(d->XoffChar));
    g->calls.push_back(text);
    return true;
  };
  c.escapeCommFunction = [](HANDLE, uint32_t f) {
    g->calls.push_back("escape " + std::to_string(f));
    return true;
  };
  c.sleep = [](uint32_t ms) {
    ++g->sleeps;
    // Sleep moves the step clock by ms, so the Elapsed checks count waits: 80 steps of 100 ms give
    // 8000.
    Sleep(ms);
    // The flag is set after the counted sleep; with 7, the wait ends 700 ticks in.
    if (g->abortAfterSleeps != 0 && g->sleeps == g->abortAfterSleeps) g->abort->store(1);
  };
  return c;
}

class Operations : public ::testing::Test {
 protected:
  // g must point at the fake before the calls are installed; the step clock starts at 10000, so
  // write lines carry absolute ticks and Elapsed subtracts that start.
  void SetUp() override {
    g = &fake_;
    hooks::UseStepClock(10000);
    CurrentPortCalls() = FakeCalls();
  }
  // Puts back the platform calls and clock so later tests do not run against a fake that no longer
  // exists.
  void TearDown() override {
    CurrentPortCalls() = PlatformPortCalls();
    hooks::UseEnvironmentClock();
    g = nullptr;
  }
  uint32_t Elapsed() const { return GetTickCount() - 10000; }
  // Only the write lines, which carry their tick, so attempt counts and spacing can be checked
  // apart from the time-out calls.
  std::vector<std::string> Writes() const {
    std::vector<std::string> w;
    for (const auto& c : fake_.calls) {
      if (c.rfind("write ", 0) == 0) w.push_back(c);
    }
    return w;
  }

  Fake fake_;
  AbortFlag abort_{0};
};

// Ten distinct bytes, so a partial write shows which part went out.
const uint8_t kCommand[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

TEST_F(Operations, ParallelWriteTriesThreeTimesFortySteps) {
  fake_.acceptPerWrite = 3;
  uint32_t written = 0;
  // 3 bytes per attempt: 10, then the 7 left, then 4, giving 9 of 10 and failure.
  EXPECT_EQ(ParallelPortOps().write(kFakeHandle, kCommand, 10, &written, 0, &abort_), 0);
  EXPECT_EQ(written, 9u);
  // Attempts at 0, 4000 and 8000 ticks; no wait after the last.
  EXPECT_EQ(Writes(), (std::vector<std::string>{"write 10 at 10000", "write 7 at 14000", "write 4 at 18000"}));
  // Two waits of 40 steps of 100 ms between three attempts: 8000 ticks and 80 sleeps.
  EXPECT_EQ(Elapsed(), 8000u);
  EXPECT_EQ(fake_.sleeps, 80);
  // The write time-out constant is 200 ms during the attempts, and restored.
  EXPECT_EQ(fake_.calls.front(), "get-timeouts");
  // Only the write total constant changes, from 5 to 200; the original words return after the last
  // attempt.
  EXPECT_EQ(fake_.calls[1], "set-timeouts 1 2 3 4 200");
  EXPECT_EQ(fake_.calls.back(), "set-timeouts 1 2 3 4 5");
}

TEST_F(Operations, AllWrittenInTheSecondAttemptIsDone) {
  fake_.acceptPerWrite = 6;
  uint32_t written = 0;
  // 6, then 4: the second attempt finishes after a single 4000-tick wait.
  EXPECT_EQ(ParallelPortOps().write(kFakeHandle, kCommand, 10, &written, 0, &abort_), 1);
  EXPECT_EQ(written, 10u);
  EXPECT_EQ(fake_.written, std::string(reinterpret_cast<const char*>(kCommand), 10));
  EXPECT_EQ(Elapsed(), 4000u);
}

TEST_F(Operations, FirstAttemptTwoGivesOneAttempt) {
  fake_.acceptPerWrite = 3;
  uint32_t written = 0;
  // firstAttempt 2 allows one attempt and no wait: 3 bytes, 0 ticks.
  EXPECT_EQ(ParallelPortOps().write(kFakeHandle, kCommand, 10, &written, 2, &abort_), 0);
  EXPECT_EQ(written, 3u);
  EXPECT_EQ(Writes().size(), 1u);
  EXPECT_EQ(Elapsed(), 0u);
  fake_.acceptPerWrite = 10;
  // The same single attempt succeeds when all 10 bytes go.
  EXPECT_EQ(ParallelPortOps().write(kFakeHandle, kCommand, 10, &written, 2, &abort_), 1);
}

TEST_F(Operations, AnAbortDuringAWaitEndsItWithinOneStep) {
  fake_.acceptPerWrite = 3;
  fake_.abort = &abort_;
  fake_.abortAfterSleeps = 7;
  uint32_t written = 0;
  EXPECT_EQ(ParallelPortOps().write(kFakeHandle, kCommand, 10, &written, 0, &abort_), 0);
  // The seventh sleep sets the flag and the wait ends there, 700 ticks in, with no second attempt.
  EXPECT_EQ(Elapsed(), 700u);
  EXPECT_EQ(Writes().size(), 1u) << "no attempt after the abort";
  EXPECT_EQ(written, 3u);
}

TEST_F(Operations, ParallelTimeoutFailuresGiveZero) {
  fake_.failGetTimeouts = true;
  // written starts at 9 to show that it is reset to 0 when the time-outs cannot be read.
  uint32_t written = 9;
  EXPECT_EQ(ParallelPortOps().write(kFakeHandle, kCommand, 10, &written, 0, &abort_), 0);
  EXPECT_EQ(written, 0u);
  EXPECT_TRUE(Writes().empty());
  fake_.failGetTimeouts = false;
  fake_.failSetTimeouts = true;
  EXPECT_EQ(ParallelPortOps().write(kFakeHandle, kCommand, 10, &written, 0, &abort_), 0);
  // A failed set also stops before any write.
  EXPECT_TRUE(Writes().empty());
}

TEST_F(Operations, ParallelReadSetsItsTimeoutZeroesAndStrips) {
  fake_.reply = ByteList({0, 4, 'A', 'B', 0, 4, 'C', 'D', 0xEE});
  std::vector<uint8_t> buf(16, 0x55);
  uint32_t n = 0;
  // The fake returns 9 bytes into the 16-byte cleared buffer; stripping removes the second word
  // (count 7, end 6), and the trailing 0xEE, too short for a block, is left out.
  EXPECT_EQ(ParallelPortOps().read(kFakeHandle, buf.data(), 16, &n, 0), 1);
  EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + n), ByteList({0, 4, 'A', 'B', 'C', 'D'}));
  // The read constant becomes 300 for the read, and the five words are restored after it.
  EXPECT_EQ(fake_.calls, (std::vector<std::string>{"get-timeouts", "set-timeouts 1 2 300 4 5", "read 16 zeroed",
                                                   "set-timeouts 1 2 3 4 5"}));
  fake_.failRead = true;
  EXPECT_EQ(ParallelPortOps().read(kFakeHandle, buf.data(), 16, &n, 0), 0);
  // The device ID by control code 17, its length word dropped when it counts the bytes.
  fake_.reply = ByteList({0, 6, 'M', 'D', 'L', ':'});
  uint8_t id[32];
  ASSERT_EQ(ParallelPortOps().readDeviceId(kFakeHandle, id, sizeof id, &n), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(id), n), "MDL:");
  EXPECT_EQ(fake_.calls.back(), "ioctl 17");
}

TEST_F(Operations, InfraredOpenSettlesSetsTheLineAndTakesItsTime) {
  PortHandle h = kNoPort;
  ASSERT_EQ(InfraredPortOps().open("COM4:", &h, "printer"), 1);
  EXPECT_EQ(h, kFakeHandle);
  // A failed open below costs 3000 ticks, so the other 1500 of these 4500 come only after a
  // successful open.
  EXPECT_EQ(Elapsed(), 4500u);
  EXPECT_EQ(fake_.calls, (std::vector<std::string>{
                             "open COM4: 103",  // read and write, not shared, existing only
                             "setup 4096 4096",
                             "purge 15",
                             "get-state",
                             "set-state 9600 8 0 0 cts=0 dsr=0 outx=0 inx=0 rts=1 dtr=0 xonlim=100 xofflim=100 ff fe",
                             "escape 5",
                             "set-timeouts 0 0 1000 0 1000",
                         }));
  // Without the time-outs the open fails and the port is closed again.
  fake_.calls.clear();
  fake_.failSetTimeouts = true;
  // Failing to set the time-outs makes the open fail after the handle was made: it is closed and
  // the handle set back to kNoPort.
  EXPECT_EQ(InfraredPortOps().open("COM4:", &h, "printer"), 0);
  EXPECT_EQ(h, kNoPort);
  EXPECT_EQ(fake_.calls.back(), "close");
  // An open failure gives 0 after the first sleep only.
  fake_.failOpen = true;
  // Measured from here because the opens above already moved the clock.
  uint32_t before = GetTickCount();
  EXPECT_EQ(InfraredPortOps().open("COM4:", &h, "printer"), 0);
  EXPECT_EQ(GetTickCount() - before, 3000u);
}

TEST_F(Operations, InfraredWritesTwiceAndReadsAfterItsDelay) {
  fake_.acceptPerWrite = 6;
  uint32_t written = 0;
  EXPECT_EQ(InfraredPortOps().write(kFakeHandle, kCommand, 10, &written, 0, &abort_), 1);
  // Two attempts of 6 and 4 at the same tick: the infrared write does not wait between them.
  EXPECT_EQ(Writes(), (std::vector<std::string>{"write 10 at 10000", "write 4 at 10000"})) << "no waits";
  fake_.acceptPerWrite = 3;
  EXPECT_EQ(InfraredPortOps().write(kFakeHandle, kCommand, 10, &written, 0, &abort_), 0);
  // With 3 per write, two attempts send 6 and the write fails.
  EXPECT_EQ(written, 6u);
  fake_.reply = ByteList({0, 5, 'A', 'B', 'C'});
  std::vector<uint8_t> buf(8, 0x55);
  uint32_t n = 0;
  uint32_t before = GetTickCount();
  EXPECT_EQ(InfraredPortOps().read(kFakeHandle, buf.data(), 8, &n, 0), 1);
  // The read waits 700 ticks before reading; the single 5-byte block is kept whole.
  EXPECT_EQ(GetTickCount() - before, 700u);
  EXPECT_EQ(n, 5u);
  EXPECT_EQ(fake_.calls.back(), "read 8 zeroed");
  uint8_t id[4];
  EXPECT_EQ(InfraredPortOps().readDeviceId(kFakeHandle, id, 4, &n), 0) << "no device ID on infrared ports";
}

// ---- USB, through a fake port monitor table ----

HANDLE const kMonitorHandle = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7777));

MONITOR FakeMonitor() {
  MONITOR m{};
  // Each monitor function logs its call; OpenPort hands out kMonitorHandle unless failOpen is set.
  m.pfnOpenPort = [](char* name, HANDLE* h) -> BOOL {
    g->calls.push_back(std::string("OpenPort ") + name);
    if (g->failOpen) return 0;
    *h = kMonitorHandle;
    return 1;
  };
  m.pfnStartDocPort = [](HANDLE, char* printer, uint32_t job, uint32_t level, uint8_t* doc) -> BOOL {
    DOC_INFO_2 zero{};
    // Logs 1 when no printer name is given, then the job, the level, and 1 when the document info
    // is all zero: "StartDocPort 10 2 1" is no printer, job 0, level 2, zeroed info.
    g->calls.push_back("StartDocPort " + std::to_string(printer == nullptr) + std::to_string(job) + " " +
                       std::to_string(level) + " " +
                       std::to_string(doc != nullptr && std::memcmp(doc, &zero, sizeof zero) == 0));
    return g->failStartDoc ? 0 : 1;
  };
  m.pfnSetPortTimeOuts = [](HANDLE, COMMTIMEOUTS* t, uint32_t) -> BOOL {
    g->calls.push_back("SetPortTimeOuts " + Words(*t));
    // The USB open still succeeds although this returns 0, so that result does not decide the
    // open.
    return 0;  // not used
  };
  m.pfnWritePort = [](HANDLE, uint8_t* buffer, uint32_t size, uint32_t* written) -> BOOL {
    g->calls.push_back("write " + std::to_string(size) + " at " + std::to_string(GetTickCount()));
    if (g->failWrite) {
      *written = std::min(size, g->failedWriteSends);
      g->written.append(reinterpret_cast<const char*>(buffer), *written);
      g->failedWriteSends = 0;
      return 0;
    }
    *written = Accept(size);
    // A successful write takes Accept bytes but appends nothing to written; only the cut-off case
    // fills it.
    return 1;
  };
  m.pfnReadPort = [](HANDLE, uint8_t* buffer, uint32_t size, uint32_t* read) -> BOOL {
    g->calls.push_back("ReadPort " + std::to_string(size));
    // An empty queue fails the read, which the USB read treats as having read nothing.
    if (g->replies.empty()) return 0;
    auto r = g->replies.front();
    g->replies.erase(g->replies.begin());
    *read = static_cast<uint32_t>(std::min<size_t>(r.size(), size));
    if (*read != 0) std::memcpy(buffer, r.data(), *read);
    return 1;
  };
  m.pfnGetPrinterDataFromPort = [](HANDLE, uint32_t id, char16_t* name, void* in, uint32_t inSize, void* out,
                                   uint32_t outSize, uint32_t* n) -> BOOL {
    // Logs the id, 1 when neither name nor input is given, and the output size.
    g->calls.push_back("GetPrinterDataFromPort " + std::to_string(id) + " " +
                       std::to_string(name == nullptr && in == nullptr && inSize == 0) + " " + std::to_string(outSize));
    *n = std::min<uint32_t>(outSize, static_cast<uint32_t>(g->reply.size()));
    if (*n != 0) std::memcpy(out, g->reply.data(), *n);
    return 1;
  };
  m.pfnEndDocPort = [](HANDLE) -> BOOL {
    g->calls.push_back("EndDocPort");
    return 1;
  };
  m.pfnClosePort = [](HANDLE) -> BOOL {
    g->calls.push_back("ClosePort");
    return 1;
  };
  return m;
}

MonitorBinding FakeBinding() {
  MonitorBinding b{};
  // OpenMonitorPort checks this magic before making any call, as MagicChecks shows by changing its
  // first byte.
  std::memcpy(b.magic, "BULB", 4);
  b.size = sizeof b;
  b.table = FakeMonitor();
  return b;
}

TEST_F(Operations, UsbWriteTriesThreeTimesFifteenSteps) {
  MonitorBinding b = FakeBinding();
  MonitorPort* port = OpenMonitorPort(&b, "USBPRN01:");
  ASSERT_NE(port, nullptr);
  fake_.calls.clear();
  fake_.acceptPerWrite = 3;
  uint32_t written = 0;
  EXPECT_EQ(UsbPortOps().write(port, kCommand, 10, &written, 0, &abort_), 0);
  // 15 steps of 100 ms between attempts: 10000, 11500, 13000.
  EXPECT_EQ(Writes(), (std::vector<std::string>{"write 10 at 10000", "write 7 at 11500", "write 4 at 13000"}));
  EXPECT_EQ(written, 9u);
  // Only the three writes: unlike the parallel write, no time-outs are read or set.
  EXPECT_EQ(fake_.calls.size(), 3u) << "no time-out changes";
  fake_.calls.clear();
  EXPECT_EQ(UsbPortOps().write(port, kCommand, 10, &written, 2, &abort_), 0);
  EXPECT_EQ(Writes().size(), 1u);
  fake_.calls.clear();
  abort_ = 0;
  fake_.abort = &abort_;
  // The first call took 30 sleeps and the one-attempt call none, so the flag is set after this
  // call's third sleep, 300 ticks in.
  fake_.abortAfterSleeps = fake_.sleeps + 3;
  uint32_t before = GetTickCount();
  EXPECT_EQ(UsbPortOps().write(port, kCommand, 10, &written, 0, &abort_), 0);
  EXPECT_EQ(GetTickCount() - before, 300u);
  EXPECT_EQ(Writes().size(), 1u);
  EXPECT_EQ(UsbPortOps().close(port), 1);
}

TEST_F(Operations, AWriteCutOffCountsTheBytesThatWentOnEveryPortKind) {
  // The first write sends 4 of the 10 bytes and fails (the printer went);
  // every later write fails with nothing sent.
  MonitorBinding b = FakeBinding();
  MonitorPort* usb = OpenMonitorPort(&b, "USBPRN01:");
  ASSERT_NE(usb, nullptr);
  struct Row {
    const char* kind;
    const PortOps& ops;
    PortHandle handle;
    size_t attempts;
  } rows[] = {
      {"parallel", ParallelPortOps(), kFakeHandle, 3},
      {"infrared", InfraredPortOps(), kFakeHandle, 2},
      {"usb", UsbPortOps(), usb, 3},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.kind);
    fake_.calls.clear();
    fake_.written.clear();
    fake_.failWrite = true;
    fake_.failedWriteSends = 4;
    uint32_t written = 99;
    // written starts at 99, so 4 proves that it counts the bytes sent before the failure.
    EXPECT_EQ(r.ops.write(r.handle, kCommand, 10, &written, 0, &abort_), 0);
    EXPECT_EQ(written, 4u) << "the bytes that went out";
    EXPECT_EQ(fake_.written, std::string(reinterpret_cast<const char*>(kCommand), 4));
    // Infrared gives up after two attempts, the other kinds after three.
    ASSERT_EQ(Writes().size(), r.attempts);
    // The second attempt starts from byte 4, so it asks to send 6.
    EXPECT_EQ(Writes()[1].substr(0, 8), "write 6 ") << "the next attempt goes on after them";
  }
  fake_.failWrite = false;
  EXPECT_EQ(UsbPortOps().close(usb), 1);
}

TEST_F(Operations, UsbOpenNamesThePortWithoutItsColonAndClosesInOrder) {
  MonitorBinding b = FakeBinding();
  MonitorPort* port = OpenMonitorPort(&b, "USBPRN01:");
  ASSERT_NE(port, nullptr);
  // The port carries its own magic; a port with any other magic is refused before any monitor
  // call, as MagicChecks shows.
  EXPECT_EQ(std::memcmp(port->magic, "BUSB", 4), 0);
  EXPECT_EQ(port->size, sizeof(MonitorPort));
  EXPECT_EQ(port->binding, &b);
  // The colon of "USBPRN01:" is dropped before OpenPort.
  EXPECT_STREQ(port->portName, "USBPRN01");
  EXPECT_EQ(fake_.calls, (std::vector<std::string>{"OpenPort USBPRN01", "StartDocPort 10 2 1",
                                                   "SetPortTimeOuts 500 1988 500 500 1000"}));
  fake_.calls.clear();
  CloseMonitorPort(port);
  EXPECT_EQ(fake_.calls, (std::vector<std::string>{"EndDocPort", "ClosePort"}));
  // A failed StartDocPort closes the port again; a failed OpenPort gives none.
  fake_.calls.clear();
  fake_.failStartDoc = true;
  // StartDocPort fails after OpenPort succeeded, so ClosePort is the last call and no port comes
  // back.
  EXPECT_EQ(OpenMonitorPort(&b, "USBPRN01"), nullptr);
  EXPECT_EQ(fake_.calls.back(), "ClosePort");
  fake_.failOpen = true;
  EXPECT_EQ(OpenMonitorPort(&b, "USBPRN01"), nullptr);
  // A name longer than 255 characters is cut.
  fake_.failOpen = false;
  fake_.failStartDoc = false;
  MonitorPort* longer = OpenMonitorPort(&b, std::string(300, 'U').c_str());
  ASSERT_NE(longer, nullptr);
  // 300 characters are cut to 255.
  EXPECT_EQ(std::strlen(longer->portName), 255u);
  CloseMonitorPort(longer);
}

TEST_F(Operations, MagicChecksAndNoBinding) {
  EXPECT_EQ(OpenMonitorPort(nullptr, "USBPRN01"), nullptr);
  MonitorBinding b = FakeBinding();
  b.magic[0] = 'X';
  EXPECT_EQ(OpenMonitorPort(&b, "USBPRN01"), nullptr);
  EXPECT_TRUE(fake_.calls.empty());
  MonitorPort wrong{};
  std::memcpy(wrong.magic, "BUSX", 4);
  uint32_t n = 0;
  uint8_t buf[8];
  // Each of the three is refused without a monitor call, as the empty call log below shows.
  EXPECT_EQ(UsbPortOps().write(&wrong, kCommand, 10, &n, 0, &abort_), 0);
  EXPECT_EQ(UsbPortOps().read(&wrong, buf, 8, &n, 0), 0);
  EXPECT_EQ(UsbPortOps().readDeviceId(&wrong, buf, 8, &n), 0);
  // Closing kNoPort succeeds and does nothing.
  EXPECT_EQ(UsbPortOps().close(kNoPort), 1);
  EXPECT_TRUE(fake_.calls.empty());
  // The USB open without a loaded binding gives none.
  PortHandle h = reinterpret_cast<PortHandle>(1);
  EXPECT_EQ(UsbPortOps().open("USBPRN01", &h, "printer"), 0);
  EXPECT_EQ(h, kNoPort);
}

TEST_F(Operations, UsbReadsASecondTimeUnderTheFlagAndStrips) {
  MonitorBinding b = FakeBinding();
  MonitorPort* port = OpenMonitorPort(&b, "USBPRN02");
  ASSERT_NE(port, nullptr);
  fake_.calls.clear();
  uint8_t buf[1024];
  uint32_t n = 9;
  // Nothing, then a reply: without the flag one read (0 bytes, success).
  fake_.replies = {{}, ByteList({0, 4, 'A', 'B', 0, 3, 'C'})};
  // Without kSecondRead one read is made: the empty reply gives 1 and n 0, and the block stays
  // queued, so the queue is set again below.
  EXPECT_EQ(UsbPortOps().read(port, buf, 1024, &n, 0), 1);
  EXPECT_EQ(n, 0u);
  fake_.replies = {{}, ByteList({0, 4, 'A', 'B', 0, 3, 'C'})};
  // With the flag, the empty first read is followed by a second, whose {0,4,A,B,0,3,C} strips to
  // {0,4,A,B,C}: count 7, the 3-long block's word goes, end 5.
  EXPECT_EQ(UsbPortOps().read(port, buf, 1024, &n, qzstatus::watchflag::kSecondRead), 1);
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + n), ByteList({0, 4, 'A', 'B', 'C'}));
  // A failed read is a read of nothing.
  fake_.replies.clear();
  EXPECT_EQ(UsbPortOps().read(port, buf, 1024, &n, qzstatus::watchflag::kSecondRead), 1);
  EXPECT_EQ(n, 0u);
  // One call, then two, then two: the second read is made even when the first one failed.
  EXPECT_EQ(fake_.calls.size(), 5u);
  // The device ID through control id 17.
  fake_.reply = ByteList({'M', 'D', 'L', ':', 'X', ';'});
  ASSERT_EQ(UsbPortOps().readDeviceId(port, buf, 1024, &n), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), n), "MDL:X;");
  // Control id 17, no name or input, and the caller's full 1024 bytes as the output size.
  EXPECT_EQ(fake_.calls.back(), "GetPrinterDataFromPort 17 1 1024");
  fake_.reply = ByteList({0, 8, 'M', 'D', 'L', ':', 'X', ';'});
  ASSERT_EQ(UsbPortOps().readDeviceId(port, buf, 1024, &n), 1);
  // The word 8 counts the 8 bytes, so it goes and 6 remain.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), n), "MDL:X;") << "a length word anyway is dropped";
  CloseMonitorPort(port);
}

}  // namespace
