// The polling threads' control in this process, on the scaled clock, with
// port operations that always answer: start, pause, resume and stop many
// times over end without deadlock, each stop writes its stop command, and a
// paused port is not queried. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/mailslot.h"
#include "platform/registry.h"
#include "platform/sync.h"
#include "status/courier/courier.h"
#include "status/courier/ports/portcalls.h"
#include "status/courier/roster.h"
#include "status/courier/watches.h"
#include "status/shared/codes.h"
#include "status/shared/records.h"
#include "status/shared/slotnames.h"
#include "status/shared/watchrequest.h"
#include "testsupport/clock.h"
#include "testsupport/root.h"

namespace {

using namespace platform;
using namespace courier;

std::atomic<int> g_opens{0};
std::atomic<int> g_open{0};  // ports open now
std::atomic<int> g_stopCommands{0};
std::atomic<int> g_statusCommands{0};

int Open(const char*, PortHandle* handle, const char*) {
  g_opens.fetch_add(1);
  g_open.fetch_add(1);
  *handle = reinterpret_cast<PortHandle>(static_cast<uintptr_t>(1));
  return 1;
}
int Write(PortHandle, const uint8_t* bytes, uint32_t length, uint32_t* written, int, const AbortFlag*) {
  if (length == qzstatus::kStatusStopCommandSize && std::memcmp(bytes + 9, "SSR=NL;", 7) == 0) {
    g_stopCommands.fetch_add(1);
  } else {
    g_statusCommands.fetch_add(1);
  }
  *written = length;
  return 1;
}
int Read(PortHandle, uint8_t* buffer, uint32_t, uint32_t* bytes, uint32_t) {
  Sleep(20);
  static const char reply[] = "\x00\x09PID:X1;";
  std::memcpy(buffer, reply, 9);
  *bytes = 9;
  return 1;
}
int Close(PortHandle) {
  g_open.fetch_sub(1);
  return 1;
}
int DeviceId(PortHandle, uint8_t* buffer, uint32_t, uint32_t* bytes) {
  static const char id[] = "MDL:ABC;CMD:QZRaster3,BSCC;";
  std::memcpy(buffer, id, sizeof id - 1);
  *bytes = sizeof id - 1;
  return 1;
}

class Threads : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(RegImportText("REGEDIT4\n[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Printers\\P1]\n"
                            "\"Attributes\"=dword:00000800\n",
                            false, nullptr),
              0);
    TheCourier().coexistence = kCoexistNone;
    g_opens = 0;
    g_stopCommands = 0;
    g_statusCommands = 0;
  }
  void TearDown() override { StopAllWatches(); }
  PortWatchEntry* Entry(const char* port) {
    PortWatchEntry* e = FindOrCreateWatchEntry(port);
    e->printer = "P1";
    e->driver = "D1";
    e->interval = 2000;
    e->state.type = PORT_USB;
    e->state.ops = {Open, Write, Read, Close, DeviceId};
    e->state.flags = qzstatus::watchflag::kAllowUsb;
    e->state.expectedModel = "ABC";
    auto command = qzstatus::BuildStatusCommand("SSR=PID;");
    e->state.commandLength = static_cast<uint16_t>(command.size());
    std::memcpy(e->state.command, command.data(), command.size());
    return e;
  }

  testsupport::TempRoot root_;
  testsupport::ScaledClock clock_{"0.02"};
};

TEST_F(Threads, StartPauseResumeStopManyTimes) {
  PortWatchEntry* a = Entry("USBPRN01:");
  PortWatchEntry* b = Entry("USBPRN02:");
  constexpr int kRounds = 30;
  for (int i = 0; i < kRounds; ++i) {
    ASSERT_EQ(StartPortWatch(a), 1);
    ASSERT_EQ(StartPortWatch(a), 0);  // one thread per entry
    StartPortWatch(b);
    PausePortWatch(a);
    // Paused: the lock is held here, no query of a has its port open.
    EXPECT_EQ(a->paused, 1);
    PausePortWatch(a);  // a second pause changes nothing
    ResumePortWatch(a);
    PausePortWatch(b);
    if (i % 2 == 0) ResumePortWatch(b);
    PausePortWatch(a);
    StopPortWatch(a);  // stopped while paused
    EXPECT_EQ(a->running.load(), 0);
    StopPortWatch(b);
  }
  // Every stop wrote its stop command, and every port opened was closed.
  EXPECT_EQ(g_stopCommands.load(), 2 * kRounds);
  EXPECT_EQ(g_open.load(), 0);
}

TEST_F(Threads, CyclesRecordAndAPausedPortIsLeftAlone) {
  PortWatchEntry* a = Entry("USBPRN01:");
  ASSERT_EQ(StartPortWatch(a), 1);
  // Wait (bounded) for two cycles: the command once, then data held.
  for (int i = 0; i < 400 && g_opens.load() < 2; ++i) Sleep(100);
  PausePortWatch(a);
  EXPECT_EQ(g_statusCommands.load(), 1);
  EXPECT_EQ(a->lastCode.load(), 0);
  EXPECT_EQ(a->state.haveData, 1);
  const int opens = g_opens.load();
  Sleep(6000);  // three intervals
  EXPECT_EQ(g_opens.load(), opens);
  // A resume starts the next cycle at once; the stop ends it.
  ResumePortWatch(a);
  for (int i = 0; i < 400 && g_opens.load() == opens; ++i) Sleep(100);
  StopPortWatch(a);
  EXPECT_GT(g_opens.load(), opens);
  EXPECT_EQ(g_stopCommands.load(), 1);
  HKEY key = nullptr;
  EXPECT_EQ(
      RegOpenPath("HKLM\\SOFTWARE\\Tolvar\\Morwen\\Monitors\\QZ Language Monitor (US)\\PrinterStatus\\USBPRN01\\ABC",
                  false, &key),
      0);
  if (key != nullptr) RegCloseKey(key);
}

TEST_F(Threads, ALanguageMonitorPortWaitsForItsResume) {
  PortWatchEntry* a = Entry("USBPRN01:");
  a->useFlags.store(kUseLanguageMonitor);
  ASSERT_EQ(StartPortWatch(a), 1);
  Sleep(4000);
  EXPECT_EQ(g_opens.load(), 0);
  ResumePortWatch(a);
  for (int i = 0; i < 400 && g_opens.load() == 0; ++i) Sleep(100);
  EXPECT_GT(g_opens.load(), 0);
  StopPortWatch(a);
}

// An aborted cycle: the abort flag set while a cycle runs ends its reads;
// the cycle is "nothing new", so the fields stay, a last code of 265
// becomes 0 (and the fields go to inkwatch again) and the store records
// the last code.
std::atomic<int> g_cycle{0};
std::atomic<int> g_reads{0};
PortWatchEntry* g_entry = nullptr;

int CycleOpen(const char* port, PortHandle* handle, const char* printer) {
  g_cycle.fetch_add(1);
  return Open(port, handle, printer);
}
int CycleRead(PortHandle h, uint8_t* buffer, uint32_t size, uint32_t* bytes, uint32_t flags) {
  g_reads.fetch_add(1);
  return Read(h, buffer, size, bytes, flags);
}
int CycleDeviceId(PortHandle, uint8_t* buffer, uint32_t, uint32_t* bytes) {
  std::string id = "MDL:ABC;CMD:QZRaster3,BSCC;";
  if (g_cycle.load() == 2) id += "STA:21;";  // STA odd: 265
  if (g_cycle.load() == 3) {
    id += "STA:20;";  // 32 ends the odd STA; this cycle is paused in here
    for (int i = 0; i < 20000 && g_entry->state.abort.load() == 0; ++i) Sleep(10);
  }
  std::memcpy(buffer, id.data(), id.size());
  *bytes = static_cast<uint32_t>(id.size());
  return 1;
}

TEST_F(Threads, AnAbortedCycleKeepsTheFields) {
  HANDLE sm = CreateMailslotA(qzstatus::kComToSm, 0, 0, nullptr);
  ASSERT_NE(sm, INVALID_HANDLE_VALUE);
  auto next = [&] {
    SetMailslotInfo(sm, 20000);
    std::vector<uint8_t> b(1024);
    uint32_t n = 0;
    if (!ReadFile(sm, b.data(), 1024, &n, nullptr)) n = 0;
    b.resize(n);
    auto m = qzstatus::ParseSlotMessage(b);
    return m ? std::make_pair(m->code, std::string(m->block.begin(), m->block.end()))
             : std::make_pair(uint16_t{0}, std::string());
  };
  g_cycle = 0;
  g_reads = 0;
  PortWatchEntry* a = Entry("USBPRN01:");
  g_entry = a;
  a->state.ops = {CycleOpen, Write, CycleRead, Close, CycleDeviceId};
  a->useFlags.store(kUseInkwatch);
  ASSERT_EQ(StartPortWatch(a), 1);
  EXPECT_EQ(next(), std::make_pair(qzstatus::courier::kData, std::string("PID:X1;")));
  EXPECT_EQ(next(), std::make_pair(qzstatus::courier::kState1, std::string()));
  for (int i = 0; i < 400 && g_cycle.load() < 3; ++i) Sleep(100);
  const int reads = g_reads.load();
  PausePortWatch(a);                 // sets the abort flag inside cycle 3, waits for its end
  EXPECT_EQ(g_reads.load(), reads);  // no read after the abort
  EXPECT_EQ(a->lastCode.load(), 0);
  EXPECT_EQ(a->state.haveData, 1);
  EXPECT_EQ(a->state.fields.lengths[0], 2);  // PID:X1 kept
  EXPECT_EQ(next(), std::make_pair(qzstatus::courier::kData, std::string("PID:X1;")));
  HKEY key = nullptr;
  uint32_t monitoring = 9, size = 4;
  ASSERT_EQ(
      RegOpenPath("HKLM\\SOFTWARE\\Tolvar\\Morwen\\Monitors\\QZ Language Monitor (US)\\PrinterStatus\\USBPRN01\\ABC",
                  false, &key),
      0);
  RegQueryValueExA(key, "Monitoring", nullptr, nullptr, reinterpret_cast<uint8_t*>(&monitoring), &size);
  RegCloseKey(key);
  EXPECT_EQ(monitoring, 1u);  // recorded with the last code, 0 (data)
  StopPortWatch(a);
  CloseHandle(sm);
}

// ---- inkwatch's and the printer list's requests in this process, on the
// real clock, with a parallel printer behind the port calls that always
// answers ----

std::mutex g_lptLock;
std::vector<std::pair<char, uint32_t>> g_lptEvents;  // 'o' open, 'c' close, with the tick
std::atomic<int> g_lptWrites{0};

void NoteLpt(char event) {
  std::lock_guard<std::mutex> guard(g_lptLock);
  g_lptEvents.emplace_back(event, GetTickCount());
}
std::vector<std::pair<char, uint32_t>> LptEvents() {
  std::lock_guard<std::mutex> guard(g_lptLock);
  return g_lptEvents;
}

PortCalls LptCalls() {
  PortCalls c = PlatformPortCalls();
  c.createFile = [](const char*, uint32_t, uint32_t, void*, uint32_t, uint32_t, HANDLE) {
    NoteLpt('o');
    return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x5151));
  };
  c.closeHandle = [](HANDLE) {
    NoteLpt('c');
    return true;
  };
  c.readFile = [](HANDLE, void* buffer, uint32_t, uint32_t* read, void*) {
    std::memcpy(buffer, "\x00\x09PID:X1;", 9);
    *read = 9;
    return true;
  };
  c.writeFile = [](HANDLE, const void*, uint32_t toWrite, uint32_t* written, void*) {
    g_lptWrites.fetch_add(1);
    *written = toWrite;
    return true;
  };
  c.deviceIoControl = [](HANDLE, uint32_t, const void*, uint32_t, void* out, uint32_t, uint32_t* returned, void*) {
    static const char id[] = "MDL:ABC;CMD:QZRaster3,BSCC;";
    std::memcpy(out, id, sizeof id - 1);
    *returned = sizeof id - 1;
    return true;
  };
  c.getCommTimeouts = [](HANDLE, COMMTIMEOUTS* t) {
    *t = COMMTIMEOUTS{};
    return true;
  };
  c.setCommTimeouts = [](HANDLE, const COMMTIMEOUTS*) { return true; };
  return c;
}

class Requests : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(RegImportText("REGEDIT4\n[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Printers\\P1]\n"
                            "\"Attributes\"=dword:00000800\n",
                            false, nullptr),
              0);
    TheCourier().coexistence = kCoexistNone;
    {
      std::lock_guard<std::mutex> guard(g_lptLock);
      g_lptEvents.clear();
    }
    g_lptWrites = 0;
    CurrentPortCalls() = LptCalls();
  }
  void TearDown() override {
    StopAllWatches();
    Roster(qzstatus::roster::kDown, "", nullptr);
    CurrentPortCalls() = PlatformPortCalls();
  }
  static qzstatus::WatchRequest Request(uint32_t interval, const std::vector<uint8_t>& command) {
    qzstatus::WatchRequest r;
    r.interval = interval;
    r.printer = "P1";
    r.model = "ABC";
    r.command = command;
    return r;
  }
  // A request of inkwatch, handled as the window procedure hands it on.
  static void Inkwatch(uint16_t code, const std::string& port, const qzstatus::WatchRequest* request) {
    std::vector<uint8_t> block = request != nullptr ? qzstatus::BuildWatchRequest(*request) : std::vector<uint8_t>();
    std::vector<uint8_t> record;
    ASSERT_TRUE(qzstatus::BuildSlotMessage(qzstatus::SlotForm::kNoTrailingNul, code, "D1", port, block, &record));
    HandleStatusMonitorMessage(nullptr, common::Bytes(record));
  }
  static void Roster(uint16_t code, const std::string& port, const qzstatus::WatchRequest* request) {
    std::vector<uint8_t> block = request != nullptr ? qzstatus::BuildWatchRequest(*request) : std::vector<uint8_t>();
    std::vector<uint8_t> record;
    ASSERT_TRUE(qzstatus::BuildSlotMessage(qzstatus::SlotForm::kTrailingNul, code, port.empty() ? "" : "D1", port,
                                           block, &record));
    HandleRosterMessage(nullptr, common::Bytes(record));
  }
  // Waits (bounded) until the port was opened `n` times.
  static bool OpenedAtLeast(size_t n) {
    for (int i = 0; i < 400; ++i) {
      size_t opens = 0;
      for (const auto& e : LptEvents()) opens += e.first == 'o' ? 1 : 0;
      if (opens >= n) return true;
      Sleep(50);
    }
    return false;
  }

  testsupport::TempRoot root_;
};

TEST_F(Requests, AnEmptyCommandWatchesAndQueriesWithoutWritingToThePrinter) {
  // A legal request whose status command has no bytes: the watch runs and
  // the printer list's query is answered; nothing is written.
  const qzstatus::WatchRequest r = Request(2000, {});
  Inkwatch(qzstatus::watch::kStart, "LPT1:", &r);
  PortWatchEntry* e = FindWatchEntry("LPT1:");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->running.load(), 1);
  EXPECT_EQ(e->state.commandLength, 0);
  ASSERT_TRUE(OpenedAtLeast(1));
  Roster(qzstatus::roster::kQueryStatus, "LPT2:", &r);
  RosterQueryEntry* listed = FindRosterEntry("P1");
  ASSERT_NE(listed, nullptr);
  EXPECT_EQ(listed->state.commandLength, 0);
  EXPECT_EQ(listed->lastCode, 0) << "the reply came";
  {
    EntryLock lock(e);  // after the cycle under way
    EXPECT_EQ(e->state.haveData, 1) << "the reply came";
    EXPECT_EQ(e->lastCode.load(), 0);
  }
  EXPECT_EQ(g_lptWrites.load(), 0) << "no status command";
}

TEST_F(Requests, PollsComeNoFasterThanTheFloorWhateverTheInterval) {
  const qzstatus::WatchRequest r = Request(0, qzstatus::BuildStatusCommand("SSR=PID;"));
  Inkwatch(qzstatus::watch::kStart, "LPT1:", &r);
  ASSERT_TRUE(OpenedAtLeast(5));
  StopAllWatches();
  // From the end of one query (its close) to the start of the next; the
  // last open is the stop command's, at once after the stop.
  auto events = LptEvents();
  while (!events.empty() && events.back().first != 'o') events.pop_back();
  if (!events.empty()) events.pop_back();
  int gaps = 0;
  for (size_t i = 1; i < events.size(); ++i) {
    if (events[i].first != 'o' || events[i - 1].first != 'c') continue;
    EXPECT_GE(events[i].second - events[i - 1].second, kMinPollIntervalMs) << i;
    ++gaps;
  }
  EXPECT_GE(gaps, 4);
}

TEST_F(Requests, AtMost256PortsAreWatchedAndAStartPastThemIsRefused) {
  // Ports that cannot be queried: their threads wait, nothing is opened.
  const qzstatus::WatchRequest r = Request(600000, qzstatus::BuildStatusCommand("SSR=PID;"));
  for (int i = 0; i < kMaxWatchedPorts; ++i) Inkwatch(qzstatus::watch::kStart, "NOPORT" + std::to_string(i), &r);
  ASSERT_EQ(RunningWatchCount(), kMaxWatchedPorts);
  // Every thread had its first cycle (and sent its code to no reader).
  for (PortWatchEntry* e = TheCourier().watches; e != nullptr; e = e->next) {
    for (int i = 0; i < 400 && e->lastCode.load() == 0; ++i) Sleep(50);
    ASSERT_EQ(e->lastCode.load(), qzstatus::courier::kPortUnusable) << e->port;
    // The cycle sets the code, writes the store and sends the answer while
    // it holds the entry's lock: once the lock is ours the answer has gone,
    // and no first cycle's answer can reach the slot made below.
    { EntryLock cycleDone(e); }
  }
  HANDLE sm = CreateMailslotA(qzstatus::kComToSm, 0, 0, nullptr);
  ASSERT_NE(sm, INVALID_HANDLE_VALUE);
  auto next = [&] {
    SetMailslotInfo(sm, 20000);
    std::vector<uint8_t> b(1024);
    uint32_t n = 0;
    if (!ReadFile(sm, b.data(), 1024, &n, nullptr)) n = 0;
    b.resize(n);
    auto m = qzstatus::ParseSlotMessage(b);
    return m ? std::make_pair(m->code, std::string(m->port)) : std::make_pair(uint16_t{0}, std::string());
  };
  Inkwatch(qzstatus::watch::kStart, "NOPORT256", &r);
  EXPECT_EQ(next(), std::make_pair(qzstatus::courier::kPortUnusable, std::string("NOPORT256")));
  EXPECT_EQ(FindWatchEntry("NOPORT256"), nullptr) << "no entry, no thread";
  EXPECT_EQ(RunningWatchCount(), kMaxWatchedPorts);
  // A port already watched takes a new request; a stop frees a place.
  Inkwatch(qzstatus::watch::kStart, "NOPORT7", &r);
  EXPECT_EQ(RunningWatchCount(), kMaxWatchedPorts);
  Inkwatch(qzstatus::watch::kStop, "NOPORT0", nullptr);
  Inkwatch(qzstatus::watch::kStart, "NOPORT256", &r);
  ASSERT_NE(FindWatchEntry("NOPORT256"), nullptr);
  EXPECT_EQ(FindWatchEntry("NOPORT256")->running.load(), 1);
  StopAllWatches();
  CloseHandle(sm);
}

}  // namespace
