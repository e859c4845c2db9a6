// The language monitor's requests: its jobs pause and resume a port's
// polling, its results go into the port's fields and the status store.
#include <cstring>

#include "platform/log.h"
#include "status/courier/courier.h"
#include "status/courier/rosterlist.h"
#include "status/courier/sibling.h"
#include "status/courier/store.h"
#include "status/courier/watches.h"
#include "status/shared/aliases.h"
#include "status/shared/codes.h"
#include "status/shared/slotnames.h"
#include "status/shared/slots.h"

namespace courier {

using namespace platform;
namespace lm = qzstatus::lmcourier;

namespace {

constexpr size_t kMaxPrinterName = 256;

// A result of the language monitor: the last code, then the port, the
// model it names and (mode 2) the reference status flag.
void RecordLmResult(PortWatchEntry* e, uint16_t code) {
  e->lastCode.store(code);
  StoreAsOne(&e->state, e->port, "language monitor's result", [e, code] {
    return StorePortState(e->port, code, e->state.deviceIdBuffer, &e->state) &&
           StoreMonitoringState(code, e->lmModel, e->driver, &e->state, e->port) &&
           (TheCourier().coexistence != kCoexistSharedModel ||
            StoreReferenceStatusFlag(e->port, e->lmModel, 0, &e->state));
  });
}

// A job starts: the port's polling pauses (its current cycle ends and the
// port is closed), then the language monitor hears that the port is free.
void JobStart(PortWatchEntry* e, const std::string& replyName) {
  e->useFlags.fetch_or(kUseLanguageMonitor);
  if (e->running.load() != 0) PausePortWatch(e);
  qzstatus::SendLmCommand(qzstatus::lmnotice::kPortReleased, replyName, qzstatus::kComToLmTail);
  QZ_LOG("courier", "%s released for a job", e->port.c_str());
}

void JobEnd(HWND window, PortWatchEntry* e) {
  bool watched;
  {
    EntryLock lock(e);
    // 1.
    e->useFlags.fetch_and(static_cast<uint16_t>(~kUseLanguageMonitor));
    e->portChanged = 0;
    // 2. The sibling's monitor writes its status command again.
    if (TheCourier().coexistence == kCoexistSharedModel &&
        SiblingWatchesModel(e->port.c_str(), e->lmModel, &e->state) != 0) {
      SetSiblingSsrClearFlag(e->port.c_str(), &e->state);
    }
    // 3. ReleaseLmPort.
    StoreAsOne(&e->state, e->port, "job's release", [e] {
      return StoreMonitoringState(cs::kPortReleased, e->lmModel, e->driver, &e->state, e->port) &&
             StorePortState(e->port, cs::kPortReleased, e->state.deviceIdBuffer, &e->state);
    });
    // 4. The listed printers of the port forget what they had.
    ForgetRosterData(e->port);
    // 5. inkwatch's printer and driver come back.
    if (!e->savedPrinter.empty() && !e->savedDriver.empty()) {
      e->printer = e->savedPrinter;
      e->driver = e->savedDriver;
      e->savedPrinter.clear();
      e->savedDriver.clear();
    }
    watched = e->useFlags.load() != 0;
    // 7. (its first half) The next poll writes the status command again.
    if (watched) {
      e->state.haveData = 0;
      e->state.waitTick = 0;
    }
  }
  if (!watched) {
    // 6. Nobody uses the port any more.
    const std::string port = e->port;
    StopPortWatch(e);
    RemoveWatchEntry(port);
    if (WatchListEmpty() && !TheCourier().rosterUp) SendMessageA(window, kMsgEndCheck, 0, 0);
    return;
  }
  // 7. The next poll starts at once.
  ResumePortWatch(e);
}

}  // namespace

void HandleLanguageMonitorMessage(HWND window, common::Bytes bytes) {
  auto m = qzstatus::ParseSlotMessage(bytes);
  if (!m) return;
  const std::string port(m->port);
  PortWatchEntry* e = FindOrCreateWatchEntry(port);
  if (e == nullptr) return;  // no entry: the message is dropped
  const std::string_view block(reinterpret_cast<const char*>(m->block.data()), m->block.size());
  switch (m->code) {
    case lm::kStatusData: {
      EntryLock lock(e);
      qzstatus::ParseStatusFields(&e->state.fields, m->block);
      RecordLmResult(e, cs::kStored);
      return;
    }
    case lm::kDeviceId: {
      // At most 1024 bytes, always ended by a NUL.
      EntryLock lock(e);
      const size_t n = m->block.size() < kMaxDeviceId ? m->block.size() : kMaxDeviceId;
      std::memcpy(e->state.deviceIdBuffer, m->block.data(), n);
      e->state.deviceIdBuffer[n] = 0;
      StoreAsOne(&e->state, e->port, "language monitor's device ID",
                 [e] { return StoreLmDeviceId(e->port, e->state.deviceIdBuffer, &e->state); });
      return;
    }
    case lm::kNoAnswer:
    case lm::kNoAnswerUsb: {
      EntryLock lock(e);
      qzstatus::ClearStatusFields(&e->state.fields);
      RecordLmResult(e, m->code == lm::kNoAnswer ? cs::kNoAnswer : cs::kNoAnswerUsb);
      return;
    }
    case lm::kNoReply: {
      EntryLock lock(e);
      RecordLmResult(e, cs::kNoReply);
      return;
    }
    case lm::kState1: {
      EntryLock lock(e);
      RecordLmResult(e, cs::kState1);
      return;
    }
    case lm::kJobStart: JobStart(e, port); return;
    case lm::kJobStartAlias: {
      // The port is named by its alias towards the language monitor; an
      // alias that does not fit its field would name another port.
      std::string alias(block.substr(0, block.find('\0')));
      if (alias.empty() || alias.size() > qzstatus::kMaxAliasLength) return;
      {
        EntryLock lock(e);
        e->state.alias = alias;
        e->state.aliasFlag = 1;
      }
      JobStart(e, alias);
      return;
    }
    case lm::kJobEnd: JobEnd(window, e); return;
    case lm::kPortChanged: {
      // The port now serves this printer; a name that does not fit would
      // name another printer, so the whole message is ignored then.
      std::string printer(block.substr(0, block.find('\0')));
      if (printer.size() > kMaxPrinterName) return;
      EntryLock lock(e);
      e->state.portClass = qzstatus::FindVendorMonitorPort(port.c_str()) != 0 ? PORT_VENDOR_MONITOR
                                                                              : ClassifyPortName(port.c_str());
      e->useFlags.fetch_or(kUseLanguageMonitor);
      if ((e->useFlags.load() & kUseInkwatch) != 0) {
        e->savedDriver = e->driver;
        e->savedPrinter = e->printer;
      }
      e->driver = std::string(m->driver);
      e->printer = printer;
      e->portChanged = 1;
      StoreModelForDriver(e->lmModel, e->driver);
      return;
    }
    case lm::kSetModel: {
      std::string model(block.substr(0, block.find('\0')));
      if (model.size() > kMaxModelText) return;
      EntryLock lock(e);
      StoreAsOne(&e->state, e->port, "port's taking into use",
                 [e] { return StorePortState(e->port, cs::kPortInUse, e->state.deviceIdBuffer, &e->state); });
      e->lmModel = model;
      return;
    }
    default: return;  // unknown commands are ignored
  }
}

}  // namespace courier
