// The watch list, the polling threads and inkwatch's requests.
#include "status/courier/watches.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/log.h"
#include "status/courier/blocks.h"
#include "status/courier/courier.h"
#include "status/courier/ports/monitor.h"
#include "status/courier/query.h"
#include "status/courier/rosterlist.h"
#include "status/courier/store.h"
#include "status/shared/aliases.h"
#include "status/shared/codes.h"
#include "status/shared/courierstatus.h"
#include "status/shared/slots.h"
#include "status/shared/watchrequest.h"

namespace courier {

using namespace platform;

namespace {
constexpr uint32_t kRequestedStack = 16384;  // raised to the platform's minimum
constexpr uint32_t kUnusableStepMs = 200;
constexpr int kUnusableSteps = 10;

void SendRebuiltText(PortWatchEntry* e) {
  char text[qzstatus::kStatusTextBufferSize];
  size_t n = qzstatus::BuildStatusString(e->state.fields, text);
  qzstatus::SendSlotData(cs::kData, std::string_view(text, n), e->driver.c_str(), e->port.c_str(), 0);
}

bool WatchedByInkwatch(const PortWatchEntry* e) { return (e->useFlags.load() & kUseInkwatch) != 0; }

void CloseEvent(HANDLE* h) {
  if (*h != nullptr) CloseHandle(*h);
  *h = nullptr;
}

// The entry's rebuilt text shared with the listed printers of its port and
// driver.
void ShareWithRoster(PortWatchEntry* e) {
  char text[qzstatus::kStatusTextBufferSize];
  size_t n = qzstatus::BuildStatusString(e->state.fields, text);
  ShareRosterFields(e->port, e->driver, reinterpret_cast<const uint8_t*>(text), n, e->state.haveData,
                    e->state.waitTick);
}
}  // namespace

EntryLock::EntryLock(PortWatchEntry* entry) : entry_(entry->running.load() != 0 ? entry : nullptr) {
  if (entry_ != nullptr) EnterCriticalSection(&entry_->lock);
}

EntryLock::~EntryLock() {
  if (entry_ != nullptr) LeaveCriticalSection(&entry_->lock);
}

PortWatchEntry* FindWatchEntry(const std::string& port) {
  for (PortWatchEntry* e = TheCourier().watches; e != nullptr; e = e->next) {
    if (e->port == port) return e;
  }
  return nullptr;
}

PortWatchEntry* FindOrCreateWatchEntry(const std::string& port) {
  if (PortWatchEntry* e = FindWatchEntry(port)) return e;
  auto* e = NewRecord<PortWatchEntry>();
  if (e == nullptr) {
    QZ_LOG("courier", "no memory for the entry of %s", port.c_str());
    return nullptr;
  }
  e->port = port;
  PortWatchEntry** tail = &TheCourier().watches;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = e;
  return e;
}

void RemoveWatchEntry(const std::string& port) {
  for (PortWatchEntry** link = &TheCourier().watches; *link != nullptr; link = &(*link)->next) {
    PortWatchEntry* e = *link;
    if (e->port != port) continue;
    *link = e->next;
    FreeRecord(e);
    return;
  }
}

bool WatchListEmpty() { return TheCourier().watches == nullptr; }

int RunningWatchCount() {
  int n = 0;
  for (PortWatchEntry* e = TheCourier().watches; e != nullptr; e = e->next) n += e->running.load() != 0 ? 1 : 0;
  return n;
}

void StopAllWatches() {
  while (PortWatchEntry* e = TheCourier().watches) {
    StopPortWatch(e);
    RemoveWatchEntry(std::string(e->port));
  }
}

int StartPortWatch(PortWatchEntry* e) {
  if (e->running.load() != 0) return 0;
  InitializeCriticalSection(&e->lock);
  e->runEvent = CreateEventA(nullptr, true, false, nullptr);
  e->exitEvent = CreateEventA(nullptr, true, false, nullptr);
  e->doneEvent = CreateEventA(nullptr, true, true, nullptr);
  e->wakeEvent = CreateEventA(nullptr, false, false, nullptr);
  if (e->runEvent != nullptr && e->exitEvent != nullptr && e->doneEvent != nullptr && e->wakeEvent != nullptr) {
    e->running.store(1);
    e->thread = CreateThread(nullptr, kRequestedStack, PortWatchThread, e, 0, nullptr);
    if (e->thread != nullptr) {
      // A port the language monitor uses waits for its resume.
      if ((e->useFlags.load() & kUseLanguageMonitor) == 0) SetEvent(e->runEvent);
      QZ_LOG("courier", "%s: polling thread started", e->port.c_str());
      return 1;
    }
    e->running.store(0);
  }
  QZ_LOG("courier", "%s: no polling thread", e->port.c_str());
  CloseEvent(&e->runEvent);
  CloseEvent(&e->exitEvent);
  CloseEvent(&e->doneEvent);
  CloseEvent(&e->wakeEvent);
  DeleteCriticalSection(&e->lock);
  return 0;
}

void PausePortWatch(PortWatchEntry* e) {
  if (e->running.load() == 0 || e->paused != 0) return;
  ResetEvent(e->runEvent);
  e->state.abort.store(1);
  // The current cycle ends (the query stops reading when it sees the abort
  // flag); then the window thread holds the lock until resume or stop.
  WaitForSingleObject(e->doneEvent, INFINITE);
  EnterCriticalSection(&e->lock);
  e->paused = 1;
}

void ResumePortWatch(PortWatchEntry* e) {
  if (e->running.load() == 0) return;
  e->state.abort.store(0);
  SetEvent(e->runEvent);
  SetEvent(e->wakeEvent);
  if (e->paused != 0) {
    e->paused = 0;
    LeaveCriticalSection(&e->lock);
  }
}

void StopPortWatch(PortWatchEntry* e) {
  if (e->running.load() == 0) return;
  e->state.abort.store(1);
  e->running.store(0);
  SetEvent(e->runEvent);
  SetEvent(e->wakeEvent);
  if (e->paused != 0) {
    e->paused = 0;
    LeaveCriticalSection(&e->lock);
  }
  // No limit: every port operation and slot write of the thread is bounded.
  WaitForSingleObject(e->exitEvent, INFINITE);
  CloseEvent(&e->exitEvent);
  // The exit event is the thread's last act on the entry; its end follows.
  WaitForSingleObject(e->thread, INFINITE);
  CloseHandle(e->thread);
  e->thread = nullptr;
  CloseEvent(&e->runEvent);
  CloseEvent(&e->doneEvent);
  CloseEvent(&e->wakeEvent);
  DeleteCriticalSection(&e->lock);
  QZ_LOG("courier", "%s: polling thread stopped", e->port.c_str());
}

uint32_t PortWatchThread(void* parameter) {
  auto* e = static_cast<PortWatchEntry*>(parameter);
  uint8_t reply[kReplyBufferSize];
  while (e->running.load() != 0) {
    // 1. Wait to run; the cycle holds the lock.
    WaitForSingleObject(e->runEvent, INFINITE);
    ResetEvent(e->doneEvent);
    EnterCriticalSection(&e->lock);
    if (e->running.load() == 0) {
      LeaveCriticalSection(&e->lock);
      SetEvent(e->doneEvent);
      break;
    }
    // 2. One query, and what it gives: the last code, and the answer for
    // inkwatch.
    uint32_t length = 0;
    const uint16_t code = QueryPrinterStatus(&e->state, reply, &length, QUERY_POLL, e->port.c_str(),
                                             e->printer.c_str());
    const qzstatus::CourierFacts& facts = qzstatus::CourierStatusOf(code).courier;
    enum class Answer { kNone, kText, kCode } answer = Answer::kNone;
    switch (facts.poll) {
      case qzstatus::PollTakes::kData:
        e->lastCode.store(cs::kStored);
        // The reply after its 2-byte length; shorter replies are empty.
        if (length > 2) qzstatus::ParseStatusFields(&e->state.fields, common::Bytes(reply + 2, length - 2));
        answer = Answer::kText;
        break;
      case qzstatus::PollTakes::kWait:
        if (e->lastCode.load() != cs::kNoReply) e->lastCode.store(code);
        break;
      case qzstatus::PollTakes::kNothing: break;
      case qzstatus::PollTakes::kNoNews:
        // No news: after STA 1 the data held count again.
        if (e->lastCode.load() == cs::kState1) {
          e->lastCode.store(cs::kStored);
          answer = Answer::kText;
        }
        break;
      case qzstatus::PollTakes::kCode:
        e->lastCode.store(code);
        answer = Answer::kCode;
        break;
    }
    // 3. The cycle's record, unless the sibling holds the port; then the
    // answer, while inkwatch watches the port. The store is written first,
    // so that whoever reads it on the answer finds what the answer says.
    if (facts.recorded) RecordCycle(e->port, e->lastCode.load(), e->state.expectedModel, e->driver, &e->state);
    if (answer != Answer::kNone && WatchedByInkwatch(e)) {
      if (answer == Answer::kText) {
        SendRebuiltText(e);
      } else {
        qzstatus::SendSlotCode(code, e->driver.c_str(), e->port.c_str(), 0);
      }
    }
    const uint32_t interval = e->interval;
    // 4.
    LeaveCriticalSection(&e->lock);
    SetEvent(e->doneEvent);
    if (e->running.load() == 0) break;
    // 5. The interval, or a wake; an unusable port waits 2000 ms more.
    if (WaitForSingleObject(e->wakeEvent, interval) == WAIT_TIMEOUT && facts.waitsLonger) {
      for (int i = 0; i < kUnusableSteps && e->running.load() != 0; ++i) Sleep(kUnusableStepMs);
    }
  }
  // The stop command, unless a listed printer shares the port. The window
  // thread waits in StopPortWatch meanwhile, so nothing changes the entry.
  if (PortSharedByRoster(e->port, e->driver) == 0) {
    uint32_t length = 0;
    QueryPrinterStatus(&e->state, reply, &length, QUERY_STOP, e->port.c_str(), e->printer.c_str());
  }
  // The run, done and wake events stay open: the window thread may still be
  // signalling them in StopPortWatch, which closes them once this thread
  // has ended.
  SetEvent(e->exitEvent);  // the last act on the entry
  return 0;
}

void ReleaseOldDriver(PortWatchEntry* e, const std::string& newDriver) {
  // Only when the watch gets another driver.
  if (e->driver.empty() || e->driver == newDriver) return;
  if (PortSharedByRoster(e->port, e->driver) != 0) return;
  StoreAsOne(&e->state, e->port, "old driver's release", [e] {
    return StoreMonitoringState(cs::kPortReleased, e->state.expectedModel, e->driver, &e->state, e->port) &&
           StoreReferenceStatusFlag(e->port, e->state.expectedModel, 0, &e->state);
  });
}

void ReleaseWatchedPort(PortWatchEntry* e) {
  StoreAsOne(&e->state, e->port, "watch's release", [e] {
    bool ok = true;
    if (PortSharedByRoster(e->port, e->driver) == 0) {
      ok = StoreMonitoringState(cs::kPortReleased, e->state.expectedModel, e->driver, &e->state, e->port) &&
           StoreReferenceStatusFlag(e->port, e->state.expectedModel, 0, &e->state);
    }
    if (ok && PortInRoster(e->port) == 0) {
      ok = StorePortState(e->port, cs::kPortReleased, e->state.deviceIdBuffer, &e->state) &&
           StoreReferenceFlag(e->port, 0, &e->state);
    }
    return ok;
  });
}

void HandleStartWatch(HWND, const qzstatus::SlotMessageView& m) {
  auto request = qzstatus::ParseWatchRequest(m.block);
  if (!request) {
    QZ_LOG("courier", "malformed watch request ignored");
    return;
  }
  const std::string port(m.port);
  const std::string driver(m.driver);
  // A port beyond the most that may be watched at once is refused as one
  // that cannot be watched; nothing is recorded for it.
  PortWatchEntry* known = FindWatchEntry(port);
  if ((known == nullptr || known->running.load() == 0) && RunningWatchCount() >= kMaxWatchedPorts) {
    QZ_LOG("courier", "watch of %s refused: %d ports are watched", port.c_str(), kMaxWatchedPorts);
    qzstatus::SendSlotCode(cs::kPortUnusable, driver.c_str(), port.c_str(), 0);
    return;
  }
  // 1. The port's entry.
  PortWatchEntry* e = FindOrCreateWatchEntry(port);
  if (e == nullptr) return;
  // 3. The first watch of a USB port refreshes the port monitor's list.
  if (!WatchedByInkwatch(e) && ClassifyPortName(port.c_str()) == PORT_USB) RefreshMonitorPorts();
  {
    // A running thread sees the changes from its next cycle on.
    EntryLock lock(e);
    // 2. The language monitor names the port's printer now: inkwatch's is
    // put aside until its job ends.
    if ((e->useFlags.load() & kUseLanguageMonitor) != 0) {
      e->savedPrinter = request->printer;
      e->savedDriver = driver;
    }
    e->useFlags.fetch_or(kUseInkwatch);
    // 4.
    ReleaseOldDriver(e, driver);
    e->driver = driver;
    // 5.
    e->interval = request->interval < kMinPollIntervalMs ? kMinPollIntervalMs : request->interval;
    e->printer = request->printer;
    SelectPortOps(port.c_str(), &e->state);
    e->state.portClass = e->state.type;
    // 6. A vendor-monitor port is stored under its alias (one the language
    // monitor gave stays); other ports under their names.
    if (e->state.type == PORT_VENDOR_MONITOR) {
      if (e->state.alias.empty() && (e->useFlags.load() & kUseLanguageMonitor) == 0) {
        qzstatus::GetPortAlias(qzstatus::AliasProgram::kCourier, &e->state.alias, port.c_str(), nullptr);
        e->state.aliasFlag = 1;
      }
    } else {
      e->state.aliasFlag = 0;
    }
    // 7.
    e->state.printerKeyTick = 0;
    e->state.haveData = 0;
    e->lastCode.store(0);
    e->state.flags = request->flags;
    e->state.expectedModel = request->model;
    e->state.commandLength = static_cast<uint16_t>(request->command.size());
    // An empty command is legal: nothing is written to the printer then.
    if (!request->command.empty()) std::memcpy(e->state.command, request->command.data(), request->command.size());
    // 8. A listed printer of the same name on the port hands over what it
    // has.
    if (RosterQueryEntry* r = FindRosterEntryOnPort(e->printer, port)) {
      if (r->state.haveData != 0) {
        char text[qzstatus::kStatusTextBufferSize];
        size_t n = qzstatus::BuildStatusString(r->state.fields, text);
        qzstatus::ParseStatusFields(&e->state.fields, common::Bytes(reinterpret_cast<const uint8_t*>(text), n));
        SendRebuiltText(e);
        e->state.haveData = r->state.haveData;
      } else {
        e->state.waitTick = r->state.waitTick;
        e->lastCode.store(r->lastCode);
      }
    }
    // 9. A model that the store does not take now goes with the next
    // cycle's record.
    e->state.modelPending = !StoreModelForDriver(e->state.expectedModel, e->driver);
  }
  StartPortWatch(e);
  QZ_LOG("courier", "watch of %s for \"%s\"", port.c_str(), e->printer.c_str());
}

namespace {
// WATCH_STOP for one port; 1 when nothing is left.
int StopInkwatchWatch(const std::string& port) {
  // 1.
  PortWatchEntry* e = FindOrCreateWatchEntry(port);
  if (e == nullptr) return 0;
  e->useFlags.fetch_and(static_cast<uint16_t>(~kUseInkwatch));
  // 2. The listed printers of the port keep what the watch had.
  if (TheCourier().rosterUp) {
    EntryLock lock(e);
    ShareWithRoster(e);
  }
  // 3. The language monitor still uses the port.
  if (e->useFlags.load() != 0) return 0;
  // 4.
  StopPortWatch(e);
  ReleaseWatchedPort(e);
  RemoveWatchEntry(port);
  QZ_LOG("courier", "watch of %s stopped", port.c_str());
  return WatchListEmpty() && !TheCourier().rosterUp ? 1 : 0;
}
}  // namespace

int HandleStopWatch(const qzstatus::SlotMessageView& m) { return StopInkwatchWatch(std::string(m.port)); }

bool InkwatchWatches() {
  for (PortWatchEntry* e = TheCourier().watches; e != nullptr; e = e->next) {
    if (WatchedByInkwatch(e)) return true;
  }
  return false;
}

int EndInkwatchWatches() {
  std::vector<std::string> ports;
  for (PortWatchEntry* e = TheCourier().watches; e != nullptr; e = e->next) {
    if (WatchedByInkwatch(e)) ports.push_back(e->port);
  }
  int nothingLeft = 0;
  for (const auto& port : ports) nothingLeft = StopInkwatchWatch(port);
  return ports.empty() ? 0 : nothingLeft;
}

void HandleStatusMonitorMessage(HWND window, common::Bytes bytes) {
  auto m = qzstatus::ParseSlotMessage(bytes);
  if (!m) return;
  switch (m->code) {
    case qzstatus::watch::kRestart:
      // A port the window shows again: the listed printers of its port and
      // driver take what the watch has.
      if (PortWatchEntry* e = FindWatchEntry(std::string(m->port))) {
        if (WatchedByInkwatch(e) && TheCourier().rosterUp) {
          EntryLock lock(e);
          ShareWithRoster(e);
        }
      }
      [[fallthrough]];
    case qzstatus::watch::kStart:
      KillTimer(window, kTimerEndCheck);
      HandleStartWatch(window, *m);
      return;
    case qzstatus::watch::kStop:
      if (HandleStopWatch(*m) != 0) SendMessageA(window, kMsgEndCheck, 0, 0);
      return;
    default: return;  // unknown commands are ignored
  }
}

}  // namespace courier
