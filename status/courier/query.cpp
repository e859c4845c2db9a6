// The status query engine.
#include "status/courier/query.h"

#include <cstring>
#include <string_view>

#include "platform/clock.h"
#include "platform/log.h"
#include "platform/registry.h"
#include "status/courier/courier.h"
#include "status/courier/deviceid.h"
#include "status/courier/rosterlist.h"
#include "status/courier/sibling.h"
#include "status/courier/store.h"
#include "status/shared/aliases.h"
#include "status/shared/courierstatus.h"
#include "status/shared/regpaths.h"
#include "status/shared/watchrequest.h"

namespace courier {

using namespace platform;
namespace wf = qzstatus::watchflag;

namespace {
constexpr uint32_t kPrinterKeyGraceMs = 6000;
constexpr uint32_t kDeviceIdGraceMs = 5000;
constexpr uint32_t kParallelWaitMs = 4000;
constexpr uint32_t kSiblingWaitMs = 7000;
constexpr uint32_t kReadTryGapMs = 700;
constexpr uint32_t kDeviceIdRetryMs = 100;

bool Aborted(const PortState* state) { return state->abort.load() != 0; }

// Closes the port at the end of its scope when it was opened.
class OpenPort {
 public:
  explicit OpenPort(PortState* state) : state_(state) {}
  ~OpenPort() { Close(); }
  OpenPort(const OpenPort&) = delete;
  OpenPort& operator=(const OpenPort&) = delete;
  PortHandle* out() { return &handle_; }
  void Opened() { open_ = true; }
  bool open() const { return open_; }
  PortHandle handle() const { return handle_; }
  void Close() {
    if (open_ && state_->ops.close != nullptr) state_->ops.close(handle_);
    open_ = false;
  }

 private:
  PortState* state_;
  PortHandle handle_ = kNoPort;
  bool open_ = false;
};

bool Contains(const uint8_t* bytes, size_t length, std::string_view needle) {
  return std::string_view(reinterpret_cast<const char*>(bytes), length).find(needle) != std::string_view::npos;
}

}  // namespace

int32_t SelectPortOps(const char* port, PortState* state) {
  PortAccess access;
  int32_t r = SelectPortOps(port, &access);
  state->type = access.portType;
  state->ops = access.ops;
  return r;
}

uint32_t TickNow() {
  uint32_t now = GetTickCount();
  return now == 0 ? 1 : now;
}

bool TickPast(uint32_t tick, uint32_t ms) { return static_cast<uint32_t>(GetTickCount() - tick) > ms; }

int IsBidiEnabled(const char* printer) {
  std::string path = std::string(qzstatus::regpath::kPrinters) + "\\" + (printer != nullptr ? printer : "");
  HKEY key = nullptr;
  // One read transaction for the open and the query: every poll makes
  // them, and each transaction of its own takes the process's database
  // lock, for which all polling threads due at once queue up.
  RegReadTransaction group;
  if (printer == nullptr || *printer == '\0' ||
      RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != 0) {
    return -1;
  }
  uint8_t b[4] = {};
  uint32_t type = 0, size = sizeof b;
  LONG r = RegQueryValueExA(key, "Attributes", nullptr, &type, b, &size);
  RegCloseKey(key);
  if (r != 0 || size != 4) return 0;
  return (b[1] & 0x08) != 0 ? 1 : 0;  // bit 0x800
}

uint16_t CheckPortAvailability(uint32_t flags, const char* port, const char* printer, uint32_t* printerKeyTick,
                               int32_t storedType) {
  // 1. The port's type: named ports are classified again, a vendor-monitor
  // port stays one, anything else is looked up.
  int32_t type;
  if (storedType == PORT_LPT || storedType == PORT_IRCOM || storedType == PORT_USB || storedType == PORT_LPT_USB) {
    type = ClassifyPortName(port);
  } else if (storedType == PORT_VENDOR_MONITOR) {
    type = PORT_VENDOR_MONITOR;
  } else {
    type = qzstatus::FindVendorMonitorPort(port) != 0 ? PORT_VENDOR_MONITOR : ClassifyPortName(port);
  }
  if (type == PORT_OTHER || type == PORT_LPT_USB) {
    return (type == PORT_LPT_USB && (flags & wf::kLptUsb) != 0) ? cs::kLptUsb : cs::kPortUnusable;
  }
  // 2. Port classes the model does not allow, and vendor-monitor ports.
  if ((type == PORT_IRCOM && (flags & wf::kAllowIrcom) == 0) || (type == PORT_USB && (flags & wf::kAllowUsb) == 0) ||
      type == PORT_VENDOR_MONITOR) {
    return cs::kPortUnusable;
  }
  // 3. The printer's bidirectional attribute; a missing printer key is
  // given 6000 ms of grace, except for roster queries (no tick).
  switch (IsBidiEnabled(printer)) {
    case 1:
      if (printerKeyTick != nullptr) *printerKeyTick = 0;
      return 0;
    case 0:
      if (printerKeyTick != nullptr) *printerKeyTick = 0;
      return cs::kBidiOff;
    default:
      if (printerKeyTick == nullptr) return cs::kNoAnswer;
      if (*printerKeyTick == 0) {
        *printerKeyTick = TickNow();
        return cs::kWaitingPrinter;
      }
      return TickPast(*printerKeyTick, kPrinterKeyGraceMs) ? cs::kNoAnswer : cs::kWaitingPrinter;
  }
}

int ReadDeviceId(PortHandle port, DeviceIdRecord* record, PortState* state) {
  if (state->ops.readDeviceId == nullptr) return 0;
  for (int pass = 0; pass < 2; ++pass) {
    // 1. Read the ID; a failed or empty read is tried once more 100 ms later.
    std::memset(state->deviceIdBuffer, 0, sizeof state->deviceIdBuffer);
    uint32_t bytes = 0;
    if (state->ops.readDeviceId(port, state->deviceIdBuffer, kMaxDeviceId, &bytes) == 0 || bytes == 0) {
      Sleep(kDeviceIdRetryMs);
      bytes = 0;
      if (state->ops.readDeviceId(port, state->deviceIdBuffer, kMaxDeviceId, &bytes) == 0 || bytes == 0) return 0;
    }
    if (bytes > kMaxDeviceId) bytes = kMaxDeviceId;
    // 2. NUL-terminate and parse.
    state->deviceIdBuffer[bytes] = 0;
    int found = ParseDeviceId(reinterpret_cast<const char*>(state->deviceIdBuffer), bytes, record);
    // 3. No MDL: read again once. 4. No STA while STA 32 is checked: the
    // same; the second pass takes what it gets.
    if ((found & kFoundMdl) == 0) {
      if (pass == 0) continue;
      return 0;
    }
    if ((found & kFoundSta) == 0 && (state->flags & wf::kState32Check) != 0 && pass == 0) continue;
    return 1;
  }
  return 0;
}

uint16_t QueryPrinterStatus(PortState* state, uint8_t* reply, uint32_t* replyLength, QueryKind kind, const char* port,
                            const char* printer) {
  const int mode = TheCourier().coexistence;
  const uint32_t flags = state->flags;
  const std::string portName(port);
  uint16_t code = 0;
  uint32_t length = 0;
  uint8_t preRead[kMaxReply];
  uint32_t preReadLength = 0;  // 0: no pre-read held
  uint32_t writeTime = 0;
  OpenPort open(state);

  // The steps up to the close; a code ends them early (the close follows).
  auto run = [&]() -> int {
    // 1. May the port and printer be queried at all? (Nothing is opened.)
    code = CheckPortAvailability(flags, port, printer, &state->printerKeyTick, state->type);
    if (code != 0) return 13;
    // 2.
    state->siblingFlag = 0;
    // 3. The sibling family's monitor first, where the mode says so.
    bool opened = false;
    if (mode == kCoexistSharedModel || (mode == kCoexistNewerDriver && state->type == PORT_IRCOM)) {
      uint32_t siblingLength = kMaxReply;
      int answer = QuerySiblingMonitor(open.out(), state, port, reply, &siblingLength, kind, printer);
      switch (answer) {
        case -1: break;
        case 1:
          opened = true;
          open.Opened();
          break;
        case 0:
          code = cs::kData;
          length = siblingLength;
          return 13;
        case 2: code = 0; return 0;  // stop kind: return 0 at once
        case 3: code = cs::kNoReply; return 13;
        case 4: code = cs::kNoAnswer; return 13;
        case 5:
          // The sibling prepares: a wait window of 7000 ms.
          if (state->waitTick == 0) {
            state->waitTick = TickNow();
            code = cs::kWaiting;
          } else if (TickPast(state->waitTick, kSiblingWaitMs)) {
            state->waitTick = 0;
            code = cs::kNoReply;
          } else {
            code = cs::kWaiting;
          }
          return 13;
        case cs::kSiblingPort: code = cs::kSiblingPort; return 13;
        default: code = cs::kOpenFailed; return 12;
      }
    }
    // 4. Open the port; a failed open is retried (and may be answered from
    // the sibling's store).
    if (!opened) {
      if (state->ops.open != nullptr && state->ops.open(port, open.out(), printer) != 0) {
        open.Opened();
      } else {
        code = OpenPortWithRetry(state, kind, open.out(), port, printer);
        if (code != 0) return 12;
        open.Opened();
      }
    }
    // 5. The port is in use.
    if (kind != QUERY_STOP) {
      MarkPortInUse(portName, state);
      StoreReferenceFlag(portName, 0, state);
    }
    // 6. The device ID (infrared ports have none).
    if (state->type != PORT_IRCOM) {
      DeviceIdRecord* record = &state->deviceIdRecord;
      if (ReadDeviceId(open.handle(), record, state) == 0) {
        code = cs::kNoAnswer;
        if (state->type == PORT_LPT && (flags & wf::kGrace) != 0 && state->deviceIdTick != 0) {
          if (static_cast<uint32_t>(GetTickCount() - state->deviceIdTick) < kDeviceIdGraceMs) {
            code = cs::kWaitingPrinter;
          } else {
            state->deviceIdTick = 0;
          }
        }
        return 12;
      }
      state->deviceIdTick = TickNow();
      if (record->rasterLevel == 0 || record->bscc == 0) {
        code = cs::kNoAnswer;
      } else if ((flags & wf::kNoModelCheck) == 0 && record->mdl != state->expectedModel) {
        code = cs::kModelMismatch;
      } else if (record->sta == 1) {
        code = cs::kState1;
      } else if (record->sta == 32 && (flags & wf::kState32Check) != 0) {
        code = cs::kState32;
      }
      if (code != 0) return 12;
    }
    // 7. The stop form: the stop command in one attempt, unless the sibling
    // watches the model here.
    if (kind == QUERY_STOP) {
      if (mode == kCoexistSharedModel && SiblingWatchesModel(port, state->expectedModel, state) != 0) {
        code = 0;
        return 0;
      }
      auto stop = qzstatus::StatusStopCommand(flags);
      uint32_t written = 0;
      if (state->ops.write != nullptr &&
          state->ops.write(open.handle(), stop.data(), static_cast<uint32_t>(stop.size()), &written, 2,
                           &state->abort) != 0) {
        code = 0;
        return 0;
      }
      code = cs::kOpenFailed;
      return 12;
    }
    // 8. The sibling's monitor asked for the status command again.
    if (mode == kCoexistSharedModel && TakeSsrClearFlag(portName, state) != 0) {
      if (kind == QUERY_ROSTER) {
        ForgetRosterData(portName);
      } else {
        state->haveData = 0;
        state->waitTick = 0;
      }
    }
    // 9. The status command, unless data are held or a parallel port's
    // wait window runs; under WF_SSR_DF one read first takes any waiting
    // reply.
    if (state->haveData == 0 && (state->type != PORT_LPT || state->waitTick == 0)) {
      if ((flags & wf::kSsrDf) != 0 && state->ops.read != nullptr) {
        uint32_t bytes = 0;
        std::memset(preRead, 0, sizeof preRead);
        if (state->ops.read(open.handle(), preRead, kMaxReply, &bytes, flags) != 0 && bytes > 0) {
          preReadLength = bytes > kMaxReply ? kMaxReply : bytes;
        }
      }
      uint32_t written = 0;
      const int first = kind == QUERY_ROSTER ? 2 : 0;
      // An empty command writes nothing; the reads go on as after a write.
      if (state->commandLength != 0 &&
          (state->ops.write == nullptr || state->ops.write(open.handle(), state->command, state->commandLength,
                                                           &written, first, &state->abort) == 0)) {
        code = cs::kNoReply;
        return 12;
      }
      writeTime = TickNow();
    }
    // 10. The reply: three tries on a USB or vendor port with no data held.
    code = cs::kNoData;
    const int tries = (state->haveData == 0 && (state->type == PORT_USB || state->type == PORT_VENDOR_MONITOR)) ? 3 : 1;
    // 11. Each try reads up to 1024 bytes; a failed read or the abort flag
    // stops them, bytes end them.
    for (int t = 0; t < tries; ++t) {
      if (Aborted(state)) break;
      std::memset(reply, 0, kMaxReply);
      uint32_t bytes = 0;
      if (state->ops.read == nullptr || state->ops.read(open.handle(), reply, kMaxReply, &bytes, flags) == 0) break;
      if (bytes > 0) {
        code = cs::kData;
        length = bytes > kMaxReply ? kMaxReply : bytes;
        break;
      }
      if (t + 1 < tries && !Aborted(state)) Sleep(kReadTryGapMs);
    }
    return 12;
  };

  int next = run();
  if (next == 0) {
    // The stop form's end: the port is closed and 0 returned.
    open.Close();
    *replyLength = 0;
    return 0;
  }
  // 12. Close the port when it was opened.
  open.Close();

  // 13. The results.
  bool toFinal = false;
  // 13.1. No reply to a failed write, but a pre-read reply: take it.
  if (code == cs::kNoReply && preReadLength > 0) {
    std::memcpy(reply, preRead, preReadLength);
    length = preReadLength;
    reply[length] = 0;
    code = cs::kData;
    toFinal = true;
  }
  if (!toFinal) {
    if (code == cs::kData) {
      // 13.2. Data held from now on, except for a first USB reply under
      // WF_SSR_DF that has no "CHD:".
      const bool chd = length > 2 && Contains(reply + 2, length - 2, "CHD:");
      if (!(state->haveData == 0 && (flags & wf::kSsrDf) != 0 && state->type == PORT_USB && !chd)) {
        state->haveData = 1;
      }
      reply[length] = 0;
    } else if (code == cs::kNoData) {
      // 13.3. Nothing new: a pre-read, the data held, or a parallel port's
      // wait window of 4000 ms from the write.
      if (preReadLength > 0) {
        std::memcpy(reply, preRead, preReadLength);
        length = preReadLength;
        reply[length] = 0;
        code = cs::kData;
      } else if (state->haveData != 0) {
        code = cs::kNoData;
      } else if (state->type == PORT_LPT) {
        if (state->waitTick == 0) {
          state->waitTick = writeTime != 0 ? writeTime : TickNow();
          code = cs::kWaiting;
        } else if (TickPast(state->waitTick, kParallelWaitMs)) {
          state->waitTick = 0;
          code = cs::kNoReply;
        } else {
          code = cs::kWaiting;
        }
      } else {
        code = cs::kNoReply;
      }
    }
    // 13.4. Every final code but data, no news, STA 1 and the internal
    // waits clears the data held and the fields.
    if (!qzstatus::CourierStatusOf(code).courier.keepsFields) {
      state->haveData = 0;
      qzstatus::ClearStatusFields(&state->fields);
    }
  }
  // 13.5.
  if (code == cs::kNoAnswer && state->type == PORT_USB && (flags & wf::kGrace) != 0) code = cs::kNoAnswerUsb;
  if (code != cs::kWaiting) state->waitTick = 0;
  *replyLength = code == cs::kData ? length : 0;
  QZ_LOG("courier", "%s: query kind %d gives %u", port, static_cast<int>(kind), code);
  return code;
}

uint16_t QueryDeviceId(PortState* state, uint8_t* out, uint32_t* length, const char* port, const char* printer) {
  const uint32_t room = *length;
  *length = 0;
  // 1. Parallel and USB ports only.
  if (state->type != PORT_LPT && state->type != PORT_USB) return cs::kNoAnswer;
  // 2. Open, with the retries (and the sibling's store) after a failure.
  OpenPort open(state);
  if (state->ops.open != nullptr && state->ops.open(port, open.out(), printer) != 0) {
    open.Opened();
  } else {
    uint32_t siblingLength = room;
    uint16_t r = OpenForDeviceIdWithRetry(state, out, open.out(), port, &siblingLength, printer);
    if (r == 1) {
      *length = siblingLength;
      return 0;
    }
    if (r != 0) return r;
    open.Opened();
  }
  // 3. Up to two reads, 100 ms after each failed or empty one.
  for (int i = 0; i < 2; ++i) {
    uint32_t bytes = 0;
    if (state->ops.readDeviceId != nullptr && state->ops.readDeviceId(open.handle(), out, room, &bytes) != 0 &&
        bytes > 0) {
      *length = bytes > room ? room : bytes;
      return 0;  // 4. the close follows
    }
    Sleep(kDeviceIdRetryMs);
  }
  return cs::kNoAnswer;
}

}  // namespace courier
