// The sibling driver family: the coexistence mode found at start, the
// sibling monitor's window and store as the query engine consults them,
// and the one value portcourier writes there.
//
// The sibling's store has this family's layout (status/courier/store.h):
// port keys (the port without ":" or, with the state's alias flag, its
// alias) below its root, model keys below them. Every access here reads,
// except SetSiblingSsrClearFlag; a missing key or value reads as "not set".
#include "status/courier/sibling.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/log.h"
#include "platform/registry.h"
#include "platform/root.h"
#include "platform/version.h"
#include "platform/windowcore.h"
#include "status/courier/courier.h"
#include "status/courier/deviceid.h"
#include "status/courier/regkey.h"
#include "status/courier/store.h"
#include "status/shared/regpaths.h"
#include "status/shared/watchrequest.h"

namespace courier {

using namespace platform;
namespace wf = qzstatus::watchflag;

namespace {

constexpr char kSiblingClass[] = "Tolvar QZ Status Monitor2 WW Class";
constexpr char kSiblingTitle[] = "Tolvar QZ Status COM2 WW";
constexpr char kSiblingDriverFile[] = "Harlix.DRV";
constexpr char kOwnDriverFile[] = "Morwen.DRV";
constexpr uint32_t kRetryWindowMs = 1000;
constexpr uint32_t kShortRetryWindowMs = 200;

using Key = MachineKey;

// A DWORD value; missing (or not 4 bytes) reads as 0.
uint32_t DwordOrZero(HKEY key, const char* name) {
  uint32_t v = 0;
  return ReadDword(key, name, &v) ? v : 0;
}

// The name the sibling's store gives the port: its alias when the state
// has the alias flag, else the port without a final ":".
std::string SiblingPortName(const char* port, const PortState* state) {
  if (state != nullptr && state->aliasFlag != 0) return state->alias;
  std::string key = port != nullptr ? port : "";
  if (!key.empty() && key.back() == ':') key.pop_back();
  return key;
}

std::string SiblingPath(const std::string& portKey) {
  return std::string(qzstatus::regpath::kSiblingStatus) + "\\" + portKey;
}

uint32_t SiblingPortValue(const std::string& portKey, const char* name) {
  Key key;
  if (portKey.empty() || !key.Open(SiblingPath(portKey))) return 0;
  return DwordOrZero(key.get(), name);
}

bool SiblingWindowExists() { return FindWindowA(kSiblingClass, kSiblingTitle) != nullptr; }

// The decimal value of the leading digits of a text (0 when there are
// none); a value too large for 32 bits stays at its cap, which is ≥ 700
// whatever follows.
uint32_t LeadingNumber(std::string_view text) {
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    if (v > 0xFFFFFFFFu) v = 0xFFFFFFFFu;
  }
  return static_cast<uint32_t>(v);
}

// The root value of a driver in a store (its model), or empty.
std::string RootValue(const char* storeRoot, const std::string& driver) {
  Key key;
  std::string model;
  if (!key.Open(storeRoot) || !ReadText(key.get(), driver.c_str(), &model)) return {};
  return model;
}

// The Drivers key's drivers whose "Driver" file is exactly `file`.
std::vector<std::string> DriversWithFile(HKEY drivers, const char* file) {
  std::vector<std::string> out;
  for (uint32_t i = 0;; ++i) {
    char name[260];
    uint32_t size = sizeof name;
    if (RegEnumKeyExA(drivers, i, name, &size, nullptr, nullptr, nullptr, nullptr) != 0) break;
    HKEY d = nullptr;
    if (RegOpenKeyExA(drivers, name, 0, KEY_READ, &d) != 0) continue;
    std::string driverFile;
    if (ReadText(d, "Driver", &driverFile) && driverFile == file) out.emplace_back(name, size);
    RegCloseKey(d);
  }
  return out;
}

}  // namespace

// ---- the sibling's store ----

int ReadSiblingDeviceId(const std::string& portKey, uint8_t* out, uint32_t* length) {
  *length = 0;
  if (out != nullptr) out[0] = 0;
  Key key;
  if (portKey.empty() || !key.Open(SiblingPath(portKey))) return 0;
  const uint32_t connection = DwordOrZero(key.get(), "PortConnection");
  if (connection == 0) return 0;
  if (connection == 2) return 2;
  std::string id;
  if (!ReadText(key.get(), "Device ID", &id) || id.size() > kMaxDeviceId) return 3;
  std::memcpy(out, id.data(), id.size());
  out[id.size()] = 0;
  *length = static_cast<uint32_t>(id.size());
  return 1;
}

int SiblingPortFlagSet(const std::string& portKey, const char* name) {
  return SiblingPortValue(portKey, name) != 0 ? 1 : 0;
}

int SiblingModelMonitored(const std::string& portKey, const std::string& model) {
  Key key;
  if (portKey.empty() || model.empty() || !key.Open(SiblingPath(portKey) + "\\" + model)) return 0;
  const uint32_t m = DwordOrZero(key.get(), "Monitoring");
  return m == 1 || m == 2 || m == 5 ? 1 : 0;
}

int ReadSiblingPrinter(const std::string& portKey, std::string* printer) {
  Key key;
  if (portKey.empty() || !key.Open(SiblingPath(portKey))) return 0;
  const uint32_t monitoring = DwordOrZero(key.get(), "PortMonitoring");
  if (monitoring == 0 || monitoring == 2 || DwordOrZero(key.get(), "PortConnection") == 0) return 0;
  return ReadText(key.get(), "Printer", printer) ? 1 : 0;
}

int SiblingReferenceSet(const std::string& portKey, const std::string& model) {
  Key key;
  if (portKey.empty() || model.empty() || !key.Open(SiblingPath(portKey) + "\\" + model)) return 0;
  return DwordOrZero(key.get(), "Reference Status Flag") == 1 ? 1 : 0;
}

int ReadSiblingStatus(const std::string& portKey, const std::string& model, uint8_t* reply, uint32_t* length) {
  const uint32_t room = *length;
  *length = 0;
  Key key;
  if (portKey.empty() || model.empty() || !key.Open(SiblingPath(portKey) + "\\" + model)) return 0;
  const uint32_t monitoring = DwordOrZero(key.get(), "Monitoring");
  if (monitoring == 2) return 3;
  if (monitoring == 5) return 5;
  // A reply as a printer gives it: the items of the status keys among the
  // key's REG_SZ values, in the key's own value order, after a 2-byte
  // big-endian length that counts itself.
  uint32_t total = 2;
  for (uint32_t i = 0;; ++i) {
    char name[260];
    uint32_t nameSize = sizeof name;
    uint8_t data[1100];
    uint32_t type = 0, dataSize = sizeof data;
    LONG r = RegEnumValueA(key.get(), i, name, &nameSize, nullptr, &type, data, &dataSize);
    if (r == static_cast<LONG>(ERROR_NO_MORE_ITEMS)) break;
    if (r != 0) return 0;  // the enumeration failed otherwise: empty
    if (type != REG_SZ) continue;
    bool kept = false;
    for (const char* k : qzstatus::kStatusKeys) kept = kept || std::strcmp(name, k) == 0;
    if (!kept) continue;
    const size_t valueLength = strnlen(reinterpret_cast<const char*>(data), dataSize);
    const size_t item = std::strlen(name) + 1 + valueLength + 1;
    // The total stays below the length given; a value that would not fit
    // gives an empty reply.
    if (total + item >= room) return 0;
    std::memcpy(reply + total, name, std::strlen(name));
    reply[total + std::strlen(name)] = ':';
    std::memcpy(reply + total + std::strlen(name) + 1, data, valueLength);
    reply[total + item - 1] = ';';
    total += static_cast<uint32_t>(item);
  }
  reply[0] = static_cast<uint8_t>(total >> 8);
  reply[1] = static_cast<uint8_t>(total);
  *length = total;
  return 0;
}

// ---- detection ----

int DriverFileAtLeast700(const char* file) {
  char system[260];
  uint32_t n = GetSystemDirectoryA(system, sizeof system);
  if (n == 0 || n >= sizeof system) return 0;
  const std::string path = std::string(system) + "\\" + file;
  uint32_t handle = 0;
  const uint32_t size = GetFileVersionInfoSizeA(path.c_str(), &handle);
  if (size == 0) return 0;
  std::vector<uint8_t> block(size);
  if (!GetFileVersionInfoA(path.c_str(), handle, size, block.data())) return 0;
  void* value = nullptr;
  uint32_t length = 0;
  if (!VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length) || length != 4) return 0;
  const auto* t = static_cast<const uint8_t*>(value);
  const unsigned language = static_cast<unsigned>(t[0] | (t[1] << 8));
  const unsigned codePage = static_cast<unsigned>(t[2] | (t[3] << 8));
  char query[64];
  std::snprintf(query, sizeof query, "\\StringFileInfo\\%04x%04x\\FileVersion", language, codePage);
  if (!VerQueryValueA(block.data(), query, &value, &length)) return 0;
  const std::string_view text(static_cast<const char*>(value), strnlen(static_cast<const char*>(value), length));
  // major = the digits before the first ".", minor = those after it (up to
  // the next "."), each however many digits it has; major × 100 + minor
  // taken as it is (so "6.100" counts as 700).
  const size_t dot = text.find('.');
  const uint64_t major = LeadingNumber(text.substr(0, dot));
  const uint64_t minor = dot == std::string_view::npos ? 0 : LeadingNumber(text.substr(dot + 1));
  return major * 100 + minor >= 700 ? 1 : 0;
}

int DetectSiblingDriver() {
  Key printers, drivers;
  if (!printers.Open(qzstatus::regpath::kPrinters) || !drivers.Open(qzstatus::regpath::kDrivers)) return kCoexistNone;
  // 1 and 2. A printer whose driver file is either family's at 7.00 or later.
  int mode = kCoexistNone;
  for (uint32_t i = 0; mode == kCoexistNone; ++i) {
    char name[260];
    uint32_t size = sizeof name;
    if (RegEnumKeyExA(printers.get(), i, name, &size, nullptr, nullptr, nullptr, nullptr) != 0) break;
    HKEY p = nullptr;
    if (RegOpenKeyExA(printers.get(), name, 0, KEY_READ, &p) != 0) continue;
    std::string driver, file;
    const bool named = ReadText(p, "Printer Driver", &driver);
    RegCloseKey(p);
    HKEY d = nullptr;
    if (!named || RegOpenKeyExA(drivers.get(), driver.c_str(), 0, KEY_READ, &d) != 0) continue;
    const bool hasFile = ReadText(d, "Driver", &file);
    RegCloseKey(d);
    // The file names compare exactly, as the family's installer writes them.
    if (hasFile && (file == kSiblingDriverFile || file == kOwnDriverFile) && DriverFileAtLeast700(file.c_str()) != 0) {
      mode = kCoexistNewerDriver;
    }
  }
  if (mode == kCoexistNone) return mode;
  // 3. A model recorded for a driver of each family in the two stores.
  const auto siblings = DriversWithFile(drivers.get(), kSiblingDriverFile);
  const auto own = DriversWithFile(drivers.get(), kOwnDriverFile);
  for (const auto& o : own) {
    const std::string model = RootValue(qzstatus::regpath::kPrinterStatus, o);
    if (model.empty()) continue;
    for (const auto& s : siblings) {
      if (RootValue(qzstatus::regpath::kSiblingStatus, s) == model) {
        QZ_LOG("courier", "coexistence mode 2: model \"%s\" of \"%s\" and \"%s\"", model.c_str(), o.c_str(), s.c_str());
        return kCoexistSharedModel;
      }
    }
  }
  QZ_LOG("courier", "coexistence mode 1");
  return kCoexistNewerDriver;
}

// ---- the query engine's paths ----

namespace {
// The model a device ID reports (its MDL item), or empty.
std::string ModelOf(const uint8_t* id, uint32_t length) {
  DeviceIdRecord record;
  if ((ParseDeviceId(reinterpret_cast<const char*>(id), length, &record) & kFoundMdl) == 0) return {};
  return record.mdl;
}

// 0 no, 1 the sibling watches this model here, 2 it holds the port, 3 its
// device ID cannot be read.
int CheckSiblingPort(const std::string& portKey, const std::string& model) {
  if (SiblingPortFlagSet(portKey, "PortMonitoring") == 0) return 0;
  uint8_t id[kMaxDeviceId + 1];
  uint32_t length = 0;
  switch (ReadSiblingDeviceId(portKey, id, &length)) {
    case 1: {
      const std::string mdl = ModelOf(id, length);
      return !mdl.empty() && mdl == model && SiblingModelMonitored(portKey, mdl) != 0 ? 1 : 0;
    }
    case 2: return 2;
    case 3: return 3;
    default: return 0;
  }
}

uint32_t RetryWindow(const PortState* state, QueryKind kind) {
  return kind == QUERY_ROSTER && state->type != PORT_LPT ? kShortRetryWindowMs : kRetryWindowMs;
}
}  // namespace

int RetryOpen(PortState* state, const char* port, const char* printer, PortHandle* handle, uint32_t windowMs) {
  if (state->ops.open == nullptr) return 0;
  const uint32_t start = GetTickCount();
  for (int attempts = 0;;) {
    Sleep(100);
    ++attempts;
    if (state->ops.open(port, handle, printer) != 0) return 1;
    if (attempts >= 2 && static_cast<uint32_t>(GetTickCount() - start) >= windowMs) return 0;
  }
}

int QuerySiblingMonitor(PortHandle* handle, PortState* state, const char* port, uint8_t* reply, uint32_t* length,
                        QueryKind kind, const char* printer) {
  const uint32_t room = *length;
  *length = 0;
  // 1.
  if (!SiblingWindowExists()) return -1;
  // 2. Does the sibling watch this model on the port, or hold the port?
  const std::string portKey = SiblingPortName(port, state);
  switch (CheckSiblingPort(portKey, state->expectedModel)) {
    case 0: return -1;
    case 2: return cs::kSiblingPort;
    case 3: return state->type == PORT_IRCOM ? 4 : -1;
    default: break;
  }
  // 3. The sibling relies on this family for the model: the port is opened
  // here.
  if (SiblingReferenceSet(portKey, state->expectedModel) != 0) {
    return RetryOpen(state, port, printer, handle, RetryWindow(state, kind)) != 0 ? 1 : -2;
  }
  // 4.
  if (kind == QUERY_STOP) return 2;
  // 5. The status from the sibling's store.
  uint32_t idLength = 0;
  ReadSiblingDeviceId(portKey, state->deviceIdBuffer, &idLength);
  *length = room;
  const int result = ReadSiblingStatus(portKey, state->expectedModel, reply, length);
  if (TheCourier().coexistence == kCoexistSharedModel) state->siblingFlag = 1;
  TakeSsrClearFlag(port, state);
  return result;
}

uint16_t OpenPortWithRetry(PortState* state, QueryKind kind, PortHandle* handle, const char* port,
                           const char* printer) {
  // 1. Infrared ports and the stop form are not retried; mode 0 retries
  // parallel ports only.
  if (state->type == PORT_IRCOM || kind == QUERY_STOP) return cs::kOpenFailed;
  if (TheCourier().coexistence == kCoexistNone && state->type != PORT_LPT) return cs::kOpenFailed;
  // 2.
  if (RetryOpen(state, port, printer, handle, RetryWindow(state, kind)) != 0) return 0;
  // 3.
  const std::string portKey = SiblingPortName(port, state);
  if (!SiblingWindowExists() && SiblingPortFlagSet(portKey, "PortMonitoring") == 0) return cs::kOpenFailed;
  // 4.
  if (state->ops.open != nullptr && state->ops.open(port, handle, printer) != 0) return 0;
  // 5. The sibling's store answers for the port.
  StoreReferenceFlag(port, 1, state);
  if (SiblingPortFlagSet(portKey, "Reference Flag") != 0) return cs::kOpenFailed;
  // 6.
  uint32_t length = 0;
  switch (ReadSiblingDeviceId(portKey, state->deviceIdBuffer, &length)) {
    case 1: break;
    case 2: return cs::kSiblingPort;
    default: return cs::kNoAnswer;
  }
  if (length == 0) return cs::kNoAnswer;
  // 7. The sibling's device ID, judged in a record of its own.
  DeviceIdRecord record;
  const int found = ParseDeviceId(reinterpret_cast<const char*>(state->deviceIdBuffer), length, &record);
  if ((found & kFoundMdl) == 0) return cs::kNoAnswer;
  if (record.rasterLevel == 0 || record.bscc == 0) return cs::kNoAnswer;
  if ((state->flags & wf::kNoModelCheck) == 0 && record.mdl != state->expectedModel) return cs::kModelMismatch;
  if (record.sta == 1) return cs::kState1;
  if (record.sta == 32 && (state->flags & wf::kState32Check) != 0) return cs::kState32;
  return cs::kNoReply;
}

uint16_t OpenForDeviceIdWithRetry(PortState* state, uint8_t* out, PortHandle* handle, const char* port,
                                  uint32_t* length, const char* printer) {
  const uint32_t room = *length;
  *length = 0;
  // 1.
  if (TheCourier().coexistence == kCoexistNone && state->type != PORT_LPT) return cs::kOpenFailed;
  // 2.
  const uint32_t window = state->type == PORT_LPT ? kRetryWindowMs : kShortRetryWindowMs;
  if (RetryOpen(state, port, printer, handle, window) != 0) return 0;
  // 3.
  const std::string portKey = SiblingPortName(port, state);
  if (!SiblingWindowExists() || SiblingPortFlagSet(portKey, "PortMonitoring") == 0) return cs::kOpenFailed;
  // 4.
  if (state->ops.open != nullptr && state->ops.open(port, handle, printer) != 0) return 0;
  // 5. The device ID from the sibling's store.
  uint8_t id[kMaxDeviceId + 1];
  uint32_t n = 0;
  if (ReadSiblingDeviceId(portKey, id, &n) != 1 || n == 0) return cs::kNoAnswer;
  if (n > room) n = room;
  std::memcpy(out, id, n);
  *length = n;
  return 1;
}

int SiblingWatchesModel(const char* port, const std::string& model, PortState* state) {
  const std::string portKey = SiblingPortName(port, state);
  std::string printer;
  return ReadSiblingPrinter(portKey, &printer) != 0 && printer == model && SiblingModelMonitored(portKey, printer) != 0
             ? 1
             : 0;
}

void SetSiblingSsrClearFlag(const char* port, PortState* state) {
  const std::string portKey = SiblingPortName(port, state);
  if (portKey.empty()) return;
  Key key;
  if (!key.Open(SiblingPath(portKey), true)) return;
  WriteDword(key.get(), "SSR Clear Flag", 1);
  QZ_LOG("courier", "%s: the sibling's SSR Clear Flag set", portKey.c_str());
}

}  // namespace courier
