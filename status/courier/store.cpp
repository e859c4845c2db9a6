#include "status/courier/store.h"

#include <cstring>
#include <string_view>

#include "platform/clock.h"
#include "platform/log.h"
#include "platform/registry.h"
#include "status/courier/courier.h"
#include "status/courier/regkey.h"
#include "status/shared/regpaths.h"

namespace courier {

using namespace platform;

namespace {

bool NameFits(const std::string& name) { return !name.empty() && name.size() <= kMaxStoreName; }

// The port's key name, or empty when nothing may be written for it.
std::string PortKeyName(const std::string& port, const PortState* state) {
  if (!NameFits(port)) return {};
  if (state != nullptr && state->aliasFlag != 0) return state->alias;
  std::string key = port;
  if (!key.empty() && key.back() == ':') key.pop_back();
  return key;
}

using Key = MachineKey;

std::string PortPath(const std::string& key) { return std::string(qzstatus::regpath::kPrinterStatus) + "\\" + key; }

uint32_t PortConnectionFor(uint16_t code) {
  switch (code) {
    case cs::kPortUnusable:
    case cs::kOpenFailed:
    case cs::kNoAnswer:
    case cs::kBidiOff:
    case cs::kLptUsb:
    case cs::kNoAnswerUsb:
    case cs::kPortReleased:
      return 0;
    case cs::kPortInUse:
      return 2;
    default:
      return 1;
  }
}

uint32_t PortMonitoringFor(uint16_t code) {
  return (code == cs::kPortUnusable || code == cs::kBidiOff || code == cs::kLptUsb || code == cs::kPortReleased) ? 0
                                                                                                                : 1;
}

// Codes that only open existing keys: a port that cannot be watched, or a
// port or model that is not in use.
bool OpensOnly(uint16_t code) {
  return code == cs::kPortUnusable || code == cs::kBidiOff || code == cs::kLptUsb || code == cs::kPortReleased;
}

// The MDL value of a device ID: from "MDL:" anywhere to the next ";";
// false without that ";".
bool FindMdl(std::string_view id, std::string_view* mdl) {
  size_t at = id.find("MDL:");
  if (at == std::string_view::npos) return false;
  size_t end = id.find(';', at + 4);
  if (end == std::string_view::npos) return false;
  *mdl = id.substr(at + 4, end - at - 4);
  return true;
}

std::string_view IdText(const uint8_t* deviceId) {
  if (deviceId == nullptr) return {};
  const char* text = reinterpret_cast<const char*>(deviceId);
  return std::string_view(text, strnlen(text, kMaxDeviceId));
}

// "Device ID" and "Printer" when the ID differs from the one last written
// and names an MDL.
void WriteDeviceIdValues(HKEY key, const uint8_t* deviceId, PortState* state) {
  std::string_view id = IdText(deviceId);
  std::string_view mdl;
  if (id == state->storedDeviceId || !FindMdl(id, &mdl)) return;
  WriteText(key, "Device ID", id);
  WriteText(key, "Printer", mdl);
  state->storedDeviceId.assign(id);
}

// The status values of a model key go, unless the previous state kept them
// (1 with a text, or 4): "Monitoring", "Reference Status Flag" and
// "UpdateTime" stay.
void DeleteStatusValues(HKEY key, uint16_t previousCode, const std::string& previousText) {
  uint32_t previous = MonitoringStateFor(previousCode);
  if (previousCode == cs::kStored && previousText.empty()) previous = 0;
  if (previous == 1 || previous == 4) return;
  uint32_t index = 0;
  for (;;) {
    char name[260];
    uint32_t size = sizeof name;
    if (RegEnumValueA(key, index, name, &size, nullptr, nullptr, nullptr, nullptr) != 0) return;
    if (std::strcmp(name, "Monitoring") == 0 || std::strcmp(name, "Reference Status Flag") == 0 ||
        std::strcmp(name, "UpdateTime") == 0) {
      ++index;
      continue;
    }
    if (RegDeleteValueA(key, name) != 0) return;
    index = 0;  // enumerate again from the first value after each deletion
  }
}

// One REG_SZ value per item of the text (key, ":", value, ";").
void StoreStatusFields(HKEY key, std::string_view text) {
  while (!text.empty()) {
    size_t colon = text.find(':');
    if (colon == std::string_view::npos) return;
    size_t end = text.find(';', colon + 1);
    if (end == std::string_view::npos) end = text.size();
    std::string name(text.substr(0, colon));
    WriteText(key, name.c_str(), text.substr(colon + 1, end - colon - 1));
    text.remove_prefix(end < text.size() ? end + 1 : end);
  }
}

void StoreUpdateTime(HKEY key) {
  FILETIME ft{};
  GetSystemTimeAsFileTime(&ft);
  uint8_t b[8];
  for (int i = 0; i < 4; ++i) {
    b[i] = static_cast<uint8_t>(ft.dwLowDateTime >> (8 * i));
    b[4 + i] = static_cast<uint8_t>(ft.dwHighDateTime >> (8 * i));
  }
  RegSetValueExA(key, "UpdateTime", 0, REG_BINARY, b, 8);
}

// Value 1 creates the key and writes the flag; other values only
// overwrite an existing flag of an existing key.
void StoreFlag(const std::string& path, const char* name, uint32_t value) {
  Key key;
  if (!key.Open(path, value == 1)) return;
  uint32_t old = 0;
  if (value != 1 && !ReadDword(key.get(), name, &old)) return;
  WriteDword(key.get(), name, value);
}

}  // namespace

uint32_t MonitoringStateFor(uint16_t code) {
  switch (code) {
    case cs::kStored:
      return 1;
    case cs::kPortUnusable:
    case cs::kBidiOff:
    case cs::kLptUsb:
    case cs::kPortReleased:
      return 0;
    case cs::kState32:
      return 3;
    case cs::kState1:
      return 4;
    case cs::kWaiting:
      return 5;
    default:
      return 2;
  }
}

void StoreModelForDriver(const std::string& model, const std::string& driver) {
  if (!NameFits(model) || !NameFits(driver)) return;
  Key root;
  if (!root.Open(qzstatus::regpath::kPrinterStatus, true)) return;
  char current[kMaxStoreName + 2] = {};
  uint32_t type = 0, size = sizeof current;
  if (RegQueryValueExA(root.get(), driver.c_str(), nullptr, &type, reinterpret_cast<uint8_t*>(current), &size) == 0 &&
      type == REG_SZ && std::string_view(current, strnlen(current, size)) == model) {
    return;
  }
  WriteText(root.get(), driver.c_str(), model);
}

void StorePortState(const std::string& port, uint16_t code, const uint8_t* deviceId, PortState* state) {
  if (code == cs::kPortUnusable) return;
  std::string name = PortKeyName(port, state);
  if (name.empty()) return;
  Key key;
  if (!key.Open(PortPath(name), !OpensOnly(code))) return;
  // Two 263s in a row write nothing more.
  if (!(code == cs::kBidiOff && state->storedCode == cs::kBidiOff)) {
    WriteDword(key.get(), "PortConnection", PortConnectionFor(code));
    WriteDword(key.get(), "PortMonitoring", PortMonitoringFor(code));
  }
  if (code != cs::kPortReleased && code != cs::kPortInUse) WriteDeviceIdValues(key.get(), deviceId, state);
}

void StoreMonitoringState(uint16_t code, const std::string& model, const std::string& driver, PortState* state,
                          const std::string& port) {
  std::string name = PortKeyName(port, state);
  if (name.empty() || !NameFits(model) || !NameFits(driver)) return;
  const uint32_t monitoring = MonitoringStateFor(code);
  if (monitoring != 1) {
    state->storedText.clear();
    if (code == cs::kBidiOff && state->storedCode == cs::kBidiOff) return;
  }
  Key key;
  if (!key.Open(PortPath(name) + "\\" + model, !OpensOnly(code))) return;
  if (monitoring == 1) {
    char text[qzstatus::kStatusTextBufferSize];
    size_t n = qzstatus::BuildStatusString(state->fields, text);
    if (std::string_view(text, n) != state->storedText) {
      DeleteStatusValues(key.get(), state->storedCode, state->storedText);
      StoreStatusFields(key.get(), std::string_view(text, n));
      state->storedText.assign(text, n);
      StoreUpdateTime(key.get());
    }
  }
  WriteDword(key.get(), "Monitoring", monitoring);
  state->storedCode = code;
}

void StoreReferenceFlag(const std::string& port, uint32_t value, PortState* state) {
  const int mode = State().coexistence;
  if (mode != kCoexistNewerDriver && mode != kCoexistSharedModel) return;
  std::string name = PortKeyName(port, state);
  if (name.empty()) return;
  StoreFlag(PortPath(name), "Reference Flag", value);
}

void StoreReferenceStatusFlag(const std::string& port, const std::string& model, uint32_t value, PortState* state) {
  if (State().coexistence != kCoexistSharedModel) return;
  std::string name = PortKeyName(port, state);
  if (name.empty() || !NameFits(model)) return;
  StoreFlag(PortPath(name) + "\\" + model, "Reference Status Flag", value);
}

void MarkPortInUse(const std::string& port, PortState* state) {
  std::string name = PortKeyName(port, state);
  if (name.empty()) return;
  // Every poll of an open port comes here: the open and the read in one
  // read transaction, and the two writes, when made, in one commit.
  RegReadTransaction group;
  Key key;
  if (!key.Open(PortPath(name), true)) return;
  uint32_t monitoring = 0;
  if (!ReadDword(key.get(), "PortMonitoring", &monitoring) || monitoring == 0) {
    WriteDword(key.get(), "PortConnection", PortConnectionFor(cs::kPortInUse));
    WriteDword(key.get(), "PortMonitoring", PortMonitoringFor(cs::kPortInUse));
  }
}

int TakeSsrClearFlag(const std::string& port, PortState* state) {
  std::string name = PortKeyName(port, state);
  if (name.empty()) return 0;
  Key key;
  if (!key.Open(PortPath(name), false)) return 0;
  uint32_t flag = 0;
  if (!ReadDword(key.get(), "SSR Clear Flag", &flag) || flag == 0) return 0;
  WriteDword(key.get(), "SSR Clear Flag", 0);
  QZ_LOG("courier", "%s: SSR Clear Flag taken", name.c_str());
  return 1;
}

void StoreLmDeviceId(const std::string& port, const uint8_t* deviceId, PortState* state) {
  std::string name = PortKeyName(port, state);
  if (name.empty()) return;
  Key key;
  if (!key.Open(PortPath(name), true)) return;
  WriteDeviceIdValues(key.get(), deviceId, state);
}

void ResetStatusFlags(int withModels) {
  Key root;
  if (!root.Open(qzstatus::regpath::kPrinterStatus, false)) return;
  auto zeroWhereSet = [](HKEY key, const char* name) {
    uint32_t type = 0, size = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) == 0) WriteDword(key, name, 0);
  };
  char name[kMaxStoreName + 4];
  for (uint32_t i = 0;; ++i) {
    uint32_t size = sizeof name;
    if (RegEnumKeyExA(root.get(), i, name, &size, nullptr, nullptr, nullptr, nullptr) != 0) break;
    HKEY port = nullptr;
    if (RegOpenKeyExA(root.get(), name, 0, KEY_ALL_ACCESS, &port) != 0) continue;
    for (const char* v : {"PortConnection", "PortMonitoring", "Reference Flag", "SSR Clear Flag"}) zeroWhereSet(port, v);
    if (withModels != 0) {
      char model[kMaxStoreName + 4];
      for (uint32_t j = 0;; ++j) {
        uint32_t msize = sizeof model;
        if (RegEnumKeyExA(port, j, model, &msize, nullptr, nullptr, nullptr, nullptr) != 0) break;
        HKEY mk = nullptr;
        if (RegOpenKeyExA(port, model, 0, KEY_ALL_ACCESS, &mk) != 0) continue;
        zeroWhereSet(mk, "Reference Status Flag");
        zeroWhereSet(mk, "Monitoring");
        RegCloseKey(mk);
      }
    }
    RegCloseKey(port);
  }
}

void RecordCycle(const std::string& port, uint16_t code, const std::string& model, const std::string& driver,
                 PortState* state) {
  // One transaction: a reader of the store sees the whole cycle or none.
  RegTransaction cycle;
  if (state->siblingFlag != 0) {
    StoreReferenceStatusFlag(port, model, 1, state);
    StorePortState(port, code, state->deviceIdBuffer, state);
    StoreMonitoringState(code, model, driver, state, port);
  } else {
    StorePortState(port, code, state->deviceIdBuffer, state);
    StoreMonitoringState(code, model, driver, state, port);
    StoreReferenceStatusFlag(port, model, 0, state);
  }
}

}  // namespace courier
