// The printer list's requests: the queries of its listed printers (from a
// watch of the same port where one serves, else from a query of their
// own), their device-ID queries, and their store rules.
#include "status/courier/roster.h"

#include <cstring>

#include "platform/clock.h"
#include "status/courier/courier.h"
#include "status/courier/ports/monitor.h"
#include "status/courier/query.h"
#include "status/courier/rosterlist.h"
#include "status/courier/store.h"
#include "status/courier/watches.h"
#include "status/shared/aliases.h"
#include "status/shared/codes.h"
#include "status/shared/courierstatus.h"
#include "status/shared/slots.h"
#include "status/shared/watchrequest.h"

namespace courier {

using namespace platform;

namespace {

constexpr uint32_t kSiblingWaitMs = 7000;
constexpr uint32_t kInfraredPauseMs = 2000;
constexpr int kToRoster = 1;

std::string RebuiltText(const qzstatus::StatusFields& fields) {
  char text[qzstatus::kStatusTextBufferSize];
  size_t n = qzstatus::BuildStatusString(fields, text);
  return std::string(text, n);
}

// The answer an entry has itself: its last code, or its fields as data.
void AnswerFromEntry(RosterQueryEntry* e, const std::string& driver, const std::string& port) {
  if (e->lastCode != 0) {
    qzstatus::SendSlotCode(e->lastCode, driver.c_str(), port.c_str(), kToRoster);
  } else {
    qzstatus::SendSlotData(cs::kData, RebuiltText(e->state.fields), driver.c_str(), port.c_str(), kToRoster);
  }
}

bool LastCodeInactive(uint16_t code) { return !qzstatus::CourierStatusOf(code).courier.watchActive; }

// The store names a vendor-monitor port by its alias.
void AliasFor(const std::string& port, PortState* state) {
  if (state->type == PORT_VENDOR_MONITOR) {
    qzstatus::GetPortAlias(qzstatus::AliasProgram::kCourier, &state->alias, port.c_str(), nullptr);
    state->aliasFlag = 1;
  } else {
    state->aliasFlag = 0;
  }
}

// A listed printer leaves its old port: released there unless an active
// watch or another listed printer holds it.
void LeaveOldPort(RosterQueryEntry* e, const std::string& newPort);

}  // namespace

int PortWatchActive(const std::string& port) {
  PortWatchEntry* w = FindWatchEntry(port);
  return w != nullptr && !LastCodeInactive(w->lastCode.load()) ? 1 : 0;
}

int PortWatchedForDriver(const std::string& port, const std::string& driver) {
  PortWatchEntry* w = FindWatchEntry(port);
  return w != nullptr && !LastCodeInactive(w->lastCode.load()) && w->driver == driver ? 1 : 0;
}

namespace {
void LeaveOldPort(RosterQueryEntry* e, const std::string& newPort) {
  const std::string old = e->port;
  if (old != newPort && PortWatchActive(old) == 0 && PortInOtherRosterEntry(e->printer, old) == 0) {
    StoreAsOne(&e->state, old, "old port's release",
               [&] { return StorePortState(old, cs::kPortReleased, e->state.deviceIdBuffer, &e->state); });
  }
}
}  // namespace

void ReleaseRosterEntry(RosterQueryEntry* e) {
  if (PortWatchedForDriver(e->port, e->driver) != 0 ||
      PortSharedByOtherRosterEntry(e->printer, e->port, e->driver) != 0) {
    return;
  }
  StoreAsOne(&e->state, e->port, "listed printer's release", [e] {
    return StoreMonitoringState(cs::kPortReleased, e->state.expectedModel, e->driver, &e->state, e->port) &&
           StoreReferenceStatusFlag(e->port, e->state.expectedModel, 0, &e->state);
  });
}

void StoreRosterCode(const std::string& printer, const std::string& driver, const std::string& port,
                     const std::string& model, uint16_t code) {
  // 1.
  if (PortWatchedForDriver(port, driver) != 0) return;
  // 2.
  RosterQueryEntry* e = FindRosterEntry(printer);
  if (e == nullptr) return;
  if (port != e->port || driver != e->driver) {
    ReleaseRosterEntry(e);
    LeaveOldPort(e, port);
  }
  // 3.
  e->lastCode = code;
  if (port != e->port) {
    SelectPortOps(port.c_str(), &e->state);
    AliasFor(port, &e->state);
    e->port = port;
  }
  // 4.
  StoreAsOne(&e->state, port, "listed printer's code", [&] {
    bool ok = true;
    if (PortInOtherRosterEntry(printer, port) == 0 && PortWatchActive(port) == 0) {
      ok = StorePortState(port, code, e->state.deviceIdBuffer, &e->state);
    }
    if (ok && PortSharedByOtherRosterEntry(printer, port, driver) == 0) {
      ok = StoreMonitoringState(code, model, driver, &e->state, port);
    }
    return ok;
  });
}

void ReleaseRosterPorts() {
  for (RosterQueryEntry* e = TheCourier().roster; e != nullptr; e = e->next) {
    PortWatchEntry* w = FindWatchEntry(e->port);
    const std::string& model = e->state.expectedModel;
    if (w == nullptr || LastCodeInactive(w->lastCode.load())) {
      StoreAsOne(&e->state, e->port, "listed port's release", [&] {
        return StorePortState(e->port, cs::kPortReleased, e->state.deviceIdBuffer, &e->state) &&
               StoreMonitoringState(cs::kPortReleased, model, e->driver, &e->state, e->port) &&
               StoreReferenceFlag(e->port, 0, &e->state) && StoreReferenceStatusFlag(e->port, model, 0, &e->state);
      });
    } else if (w->driver != e->driver) {
      StoreAsOne(&e->state, e->port, "listed printer's release", [&] {
        return StoreMonitoringState(cs::kPortReleased, model, e->driver, &e->state, e->port) &&
               StoreReferenceStatusFlag(e->port, model, 0, &e->state);
      });
    }
  }
}

int HandleRosterStatusQuery(HWND, const qzstatus::SlotMessageView& m) {
  auto request = qzstatus::ParseWatchRequest(m.block);
  if (!request) return 1;
  const std::string driver(m.driver), port(m.port);
  const std::string& printer = request->printer;
  const std::string& model = request->model;
  // 1. The pre-check, with no grace for a missing printer key.
  uint16_t code = CheckPortAvailability(request->flags, port.c_str(), printer.c_str(), nullptr, PORT_OTHER);
  if (code != 0) {
    qzstatus::SendSlotCode(code, driver.c_str(), port.c_str(), kToRoster);
    if (FindRosterEntry(printer) != nullptr) {
      StoreRosterCode(printer, driver, port, model, code);
      RemoveRosterEntry(printer);
    }
    return 1;
  }
  // 2.
  PortWatchEntry* w = FindWatchEntry(port);
  RosterQueryEntry* e = FindRosterEntry(printer);
  // 3. to 5. The entry, on this port and driver, classified.
  bool classify = false;
  bool created = false;
  if (e != nullptr && (e->port != port || e->driver != driver)) {
    ReleaseRosterEntry(e);
    LeaveOldPort(e, port);
    e->port = port;
    e->driver = driver;
    e->state.haveData = 0;
    e->state.storedDeviceId.clear();
    e->state.storedText.clear();
    classify = true;
  } else if (e == nullptr) {
    e = CreateRosterEntry(printer);
    if (e == nullptr) return 1;  // no memory: the query stays unanswered
    e->port = port;
    e->driver = driver;
    classify = true;
    created = true;
  }
  if (classify) {
    SelectPortOps(port.c_str(), &e->state);
    AliasFor(port, &e->state);
    CopySharedRosterState(e);
    if (ClassifyPortName(port.c_str()) == PORT_USB && PortInOtherRosterEntry(printer, port) == 0 &&
        (w == nullptr || (w->useFlags.load() & kUseInkwatch) == 0)) {
      RefreshMonitorPorts();
    }
  }
  if (created) {
    DropStaleRosterEntries();
    e = FindRosterEntry(printer);
    if (e == nullptr) return 1;  // its printer went meanwhile
  }
  // 6. The request.
  e->state.portClass = e->state.type == PORT_VENDOR_MONITOR ? PORT_VENDOR_MONITOR : ClassifyPortName(port.c_str());
  e->state.flags = request->flags;
  e->state.expectedModel = model;
  e->state.commandLength = static_cast<uint16_t>(request->command.size());
  // An empty command is legal: nothing is written to the printer then.
  if (!request->command.empty()) std::memcpy(e->state.command, request->command.data(), request->command.size());
  StoreModelForDriver(model, e->driver);

  int result = 1;
  // 7. A watch of the port for this printer (or one whose bidi is on) and
  // driver (or on an infrared port) answers from its last result. Its lock
  // waits for a running poll; a pause of the language monitor already
  // holds it here, and the lock is recursive.
  if (w != nullptr && (printer == w->printer || w->lastCode.load() != cs::kBidiOff) &&
      (driver == w->driver || e->state.portClass == PORT_IRCOM)) {
    EntryLock lock(w);
    const uint16_t last = w->lastCode.load();
    if (last == cs::kWaiting) {
      ShareRosterFields(port, driver, nullptr, 0, w->state.haveData, w->state.waitTick);
      e->lastCode = cs::kWaiting;
      if (TickPast(e->state.waitTick, kSiblingWaitMs)) {
        e->state.waitTick = 0;
        qzstatus::SendSlotCode(cs::kNoReply, driver.c_str(), port.c_str(), kToRoster);
      } else {
        result = 0;
      }
    } else if (last != 0) {
      e->lastCode = last;
      e->state.haveData = 0;
      e->state.storedText.clear();
      qzstatus::SendSlotCode(last, driver.c_str(), port.c_str(), kToRoster);
    } else {
      const std::string text = RebuiltText(w->state.fields);
      if (!text.empty()) {
        qzstatus::SendSlotData(cs::kData, text, driver.c_str(), port.c_str(), kToRoster);
        ShareRosterFields(port, driver, reinterpret_cast<const uint8_t*>(text.data()), text.size(), w->state.haveData,
                          w->state.waitTick);
        e->state.storedText = w->state.storedText;
        e->lastCode = last;
      } else {
        AnswerFromEntry(e, driver, port);
      }
    }
    if (driver != w->driver) StoreMonitoringState(e->lastCode, model, e->driver, &e->state, port);
    if (result == 1) e->state.waitTick = 0;
    return result;
  }
  // 8. A watch that does not answer for this printer.
  if (w != nullptr) {
    const uint16_t last = w->lastCode.load();
    if (w->driver.empty()) {
      AnswerFromEntry(e, driver, port);
      e->state.waitTick = 0;
      return 1;
    }
    if (qzstatus::CourierStatusOf(last).courier.portBusy) {
      // The port is busy with another printer that answers.
      e->lastCode = cs::kModelMismatch;
      qzstatus::SendSlotCode(cs::kModelMismatch, driver.c_str(), port.c_str(), kToRoster);
      StoreMonitoringState(cs::kModelMismatch, model, e->driver, &e->state, port);
      e->state.waitTick = 0;
      return 1;
    }
  }
  // 9. A query of its own. A port inkwatch alone watches pauses for it.
  // While only the language monitor uses the port (a job), it is not
  // paused: the job holds the port, so the open fails and the answer is
  // 258, and the job is never disturbed.
  bool paused = false;
  if (w != nullptr && (w->useFlags.load() & kUseInkwatch) != 0 && (w->useFlags.load() & kUseLanguageMonitor) == 0) {
    PausePortWatch(w);
    paused = true;
  }
  uint8_t reply[kReplyBufferSize];
  uint32_t length = 0;
  code = QueryPrinterStatus(&e->state, reply, &length, QUERY_ROSTER, port.c_str(), printer.c_str());
  // The answer goes after the record (below), so that the store holds what
  // it says when it arrives.
  const qzstatus::CourierFacts& facts = qzstatus::CourierStatusOf(code).courier;
  enum class Answer { kNone, kText, kCode } answer = Answer::kNone;
  switch (facts.ownQuery) {
    case qzstatus::OwnQueryTakes::kData:
      e->lastCode = 0;
      e->state.waitTick = 0;
      if (code == cs::kData) {
        // The reply after its length; shorter replies are empty.
        ShareRosterFields(port, e->driver, reply + 2, length > 2 ? length - 2 : 0, e->state.haveData, 0);
      }
      answer = Answer::kText;
      break;
    case qzstatus::OwnQueryTakes::kFromEntry: AnswerFromEntry(e, driver, port); break;
    case qzstatus::OwnQueryTakes::kWait:
      if (e->lastCode != cs::kNoReply) {
        e->lastCode = code;
        ShareRosterFields(port, e->driver, nullptr, 0, e->state.haveData, e->state.waitTick);
      }
      result = 0;
      break;
    case qzstatus::OwnQueryTakes::kCode:
      if (facts.ownQueryAs != 0) code = facts.ownQueryAs;
      e->lastCode = code;
      answer = Answer::kCode;
      break;
  }
  if (e->state.type == PORT_IRCOM) Sleep(kInfraredPauseMs);
  if (facts.recorded) RecordCycle(port, e->lastCode, model, e->driver, &e->state);
  if (answer == Answer::kText) {
    qzstatus::SendSlotData(cs::kData, RebuiltText(e->state.fields), driver.c_str(), port.c_str(), kToRoster);
  } else if (answer == Answer::kCode) {
    qzstatus::SendSlotCode(code, driver.c_str(), port.c_str(), kToRoster);
  }
  if (paused) {
    w->state.haveData = 0;
    ResumePortWatch(w);
  }
  // 10.
  if (result == 1) e->state.waitTick = 0;
  return result;
}

void HandleRosterDeviceIdQuery(const qzstatus::SlotMessageView& m) {
  const std::string driver(m.driver), port(m.port);
  // 1. A watch that read the ID answers with it.
  if (PortWatchEntry* w = FindWatchEntry(port)) {
    EntryLock lock(w);
    const char* id = reinterpret_cast<const char*>(w->state.deviceIdBuffer);
    if (id[0] != '\0') {
      qzstatus::SendSlotData(cs::kDeviceId, std::string_view(id, strnlen(id, kMaxDeviceId)), w->driver.c_str(),
                             w->port.c_str(), kToRoster);
      return;
    }
  }
  // 2. A query of its own, in a fresh state.
  PortState state;
  const int32_t type = SelectPortOps(port.c_str(), &state);
  if (type == PORT_OTHER) {
    qzstatus::SendSlotCode(cs::kNoAnswer, driver.c_str(), port.c_str(), kToRoster);
    return;
  }
  PortWatchEntry* w = FindWatchEntry(port);
  bool paused = false;
  if (w != nullptr && (w->useFlags.load() & kUseInkwatch) != 0 && (w->useFlags.load() & kUseLanguageMonitor) == 0) {
    PausePortWatch(w);
    paused = true;
  }
  uint8_t id[kMaxDeviceId];
  uint32_t length = sizeof id;
  const uint16_t code = QueryDeviceId(&state, id, &length, port.c_str(), "");
  if (paused) {
    w->state.haveData = 0;
    ResumePortWatch(w);
  }
  if (code == 0) {
    qzstatus::SendSlotData(cs::kDeviceId, std::string_view(reinterpret_cast<const char*>(id), length), driver.c_str(),
                           port.c_str(), kToRoster);
  } else {
    qzstatus::SendSlotCode(code, driver.c_str(), port.c_str(), kToRoster);
  }
}

int HandleRosterMessage(HWND window, common::Bytes bytes) {
  auto m = qzstatus::ParseSlotMessage(bytes);
  if (!m) return 1;
  switch (m->code) {
    case qzstatus::roster::kUp:
      KillTimer(window, kTimerEndCheck);
      TheCourier().rosterUp = true;
      return 1;
    case qzstatus::roster::kQueryStatus: return HandleRosterStatusQuery(window, *m);
    case qzstatus::roster::kDown: {
      // The stop command to every listed printer's port that no watch holds.
      for (RosterQueryEntry* e = TheCourier().roster; e != nullptr; e = e->next) {
        if (FindWatchEntry(e->port) != nullptr) continue;
        uint8_t reply[kReplyBufferSize];
        uint32_t length = 0;
        QueryPrinterStatus(&e->state, reply, &length, QUERY_STOP, e->port.c_str(), e->printer.c_str());
      }
      ReleaseRosterPorts();
      ClearRoster();
      TheCourier().rosterUp = false;
      if (WatchListEmpty()) SendMessageA(window, kMsgEndCheck, 0, 0);
      return 1;
    }
    case qzstatus::roster::kQueryDeviceId: HandleRosterDeviceIdQuery(*m); return 1;
    default: return 1;  // unknown commands are ignored
  }
}

}  // namespace courier
