#include "status/courier/store.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/registry.h"
#include "status/courier/courier.h"
#include "status/courier/regkey.h"
#include "status/shared/courierstatus.h"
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

uint32_t PortConnectionFor(uint16_t code) { return qzstatus::CourierStatusOf(code).store.portConnection; }

uint32_t PortMonitoringFor(uint16_t code) { return qzstatus::CourierStatusOf(code).store.portMonitoring; }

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

// An Open that failed: no failure of the store when the key is missing and
// the code only opens keys (nothing is to be written there then).
bool MissingIsFine(const Key& key, bool opensOnly) {
  return opensOnly && key.error() == static_cast<LONG>(ERROR_FILE_NOT_FOUND);
}

// "Device ID" and "Printer" when the ID differs from the one last written
// and names an MDL; the ID is remembered once both are written.
bool WriteDeviceIdValues(HKEY key, const uint8_t* deviceId, PortState* state) {
  std::string_view id = IdText(deviceId);
  std::string_view mdl;
  if ((id == state->storedDeviceId && !state->storeStale) || !FindMdl(id, &mdl)) return true;
  if (!WriteText(key, "Device ID", id) || !WriteText(key, "Printer", mdl)) return false;
  state->storedDeviceId.assign(id);
  return true;
}

// The values a model key keeps through every deletion (names fold ASCII
// case, as the registry compares them).
bool KeptName(const char* name) {
  return common::EqualNoCaseAscii(name, "Monitoring") || common::EqualNoCaseAscii(name, "Reference Status Flag") ||
         common::EqualNoCaseAscii(name, "UpdateTime");
}

// The status values of a model key go, unless the previous state kept them
// (1 with a text, or 4): "Monitoring", "Reference Status Flag" and
// "UpdateTime" stay. Every other value goes, also one that another program
// put there, whatever the length of its name. False when the registry
// failed before all were gone.
bool DeleteStatusValues(HKEY key, uint16_t previousCode, const std::string& previousText) {
  uint32_t previous = MonitoringStateFor(previousCode);
  if (previousCode == cs::kStored && previousText.empty()) previous = 0;
  if (previous == 1 || previous == 4) return true;
  std::vector<char> name(260);
  uint32_t index = 0;
  for (;;) {
    uint32_t size = static_cast<uint32_t>(name.size());
    const LONG r = NoteRegistryResult(
        RegEnumValueA(key, index, name.data(), &size, nullptr, nullptr, nullptr, nullptr));
    if (r == static_cast<LONG>(ERROR_NO_MORE_ITEMS)) return true;
    if (r == static_cast<LONG>(ERROR_MORE_DATA) && size + 1 > name.size()) {
      name.resize(size + 1);  // a longer name: read it again with room for it
      continue;
    }
    if (r != 0) return false;
    if (KeptName(name.data())) {
      ++index;
      continue;
    }
    const LONG d = NoteRegistryResult(RegDeleteValueA(key, name.data()));
    if (d == static_cast<LONG>(ERROR_FILE_NOT_FOUND)) {
      ++index;  // a name this call cannot spell (a NUL inside): left, and passed
      continue;
    }
    if (d != 0) return false;
    index = 0;  // enumerate again from the first value after each deletion
  }
}

// One REG_SZ value per item of the text (key, ":", value, ";").
bool StoreStatusFields(HKEY key, std::string_view text) {
  while (!text.empty()) {
    size_t colon = text.find(':');
    if (colon == std::string_view::npos) return true;
    size_t end = text.find(';', colon + 1);
    if (end == std::string_view::npos) end = text.size();
    std::string name(text.substr(0, colon));
    if (!WriteText(key, name.c_str(), text.substr(colon + 1, end - colon - 1))) return false;
    text.remove_prefix(end < text.size() ? end + 1 : end);
  }
  return true;
}

bool StoreUpdateTime(HKEY key) {
  FILETIME ft{};
  GetSystemTimeAsFileTime(&ft);
  uint8_t b[8];
  for (int i = 0; i < 4; ++i) {
    b[i] = static_cast<uint8_t>(ft.dwLowDateTime >> (8 * i));
    b[4 + i] = static_cast<uint8_t>(ft.dwHighDateTime >> (8 * i));
  }
  return NoteRegistryResult(RegSetValueExA(key, "UpdateTime", 0, REG_BINARY, b, 8)) == 0;
}

// Value 1 creates the key and writes the flag; other values only
// overwrite an existing flag of an existing key.
bool StoreFlag(const std::string& path, const char* name, uint32_t value) {
  Key key;
  if (!key.Open(path, value == 1)) return MissingIsFine(key, value != 1);
  uint32_t old = 0;
  if (value != 1 && !ReadDword(key.get(), name, &old)) return true;
  return WriteDword(key.get(), name, value);
}

// Groups of store writes (StoreAsOne) open on this thread: an inner group
// runs within the outer one, which alone commits and tries again.
thread_local int t_groups = 0;

}  // namespace

uint32_t MonitoringStateFor(uint16_t code) { return qzstatus::CourierStatusOf(code).store.monitoring; }

bool StoreModelForDriver(const std::string& model, const std::string& driver) {
  if (!NameFits(model) || !NameFits(driver)) return true;
  Key root;
  if (!root.Open(qzstatus::regpath::kPrinterStatus, true)) {
    QZ_LOG("courier", "the store's root cannot be made for the model of the driver \"%s\"", driver.c_str());
    return false;
  }
  char current[kMaxStoreName + 2] = {};
  uint32_t type = 0, size = sizeof current;
  if (RegQueryValueExA(root.get(), driver.c_str(), nullptr, &type, reinterpret_cast<uint8_t*>(current), &size) == 0 &&
      type == REG_SZ && std::string_view(current, strnlen(current, size)) == model) {
    return true;
  }
  if (WriteText(root.get(), driver.c_str(), model)) return true;
  // One value, written again at the driver's next request: the failure is
  // logged, not lost without a word.
  QZ_LOG("courier", "the store did not take the model \"%s\" of the driver \"%s\"", model.c_str(), driver.c_str());
  return false;
}

bool StorePortState(const std::string& port, uint16_t code, const uint8_t* deviceId, PortState* state) {
  const qzstatus::StoreFacts& facts = qzstatus::CourierStatusOf(code).store;
  if (facts.portKey == qzstatus::StoreKey::kNone) return true;
  std::string name = PortKeyName(port, state);
  if (name.empty()) return true;
  const bool opensOnly = facts.portKey == qzstatus::StoreKey::kOpen;
  Key key;
  if (!key.Open(PortPath(name), !opensOnly)) return MissingIsFine(key, opensOnly);
  // Two 263s in a row write nothing more.
  if (!(facts.repeatSkipped && state->storedCode == code && !state->storeStale)) {
    if (!WriteDword(key.get(), "PortConnection", PortConnectionFor(code)) ||
        !WriteDword(key.get(), "PortMonitoring", PortMonitoringFor(code))) {
      return false;
    }
  }
  if (facts.deviceId) return WriteDeviceIdValues(key.get(), deviceId, state);
  return true;
}

bool StoreMonitoringState(uint16_t code, const std::string& model, const std::string& driver, PortState* state,
                          const std::string& port) {
  std::string name = PortKeyName(port, state);
  if (name.empty() || !NameFits(model) || !NameFits(driver)) return true;
  const qzstatus::StoreFacts& facts = qzstatus::CourierStatusOf(code).store;
  const uint32_t monitoring = facts.monitoring;
  if (monitoring != 1) {
    state->storedText.clear();
    if (facts.repeatSkipped && state->storedCode == code && !state->storeStale) return true;
  }
  const bool opensOnly = facts.modelKey == qzstatus::StoreKey::kOpen;
  Key key;
  if (!key.Open(PortPath(name) + "\\" + model, !opensOnly)) return MissingIsFine(key, opensOnly);
  if (monitoring == 1) {
    char text[qzstatus::kStatusTextBufferSize];
    size_t n = qzstatus::BuildStatusString(state->fields, text);
    if (std::string_view(text, n) != state->storedText || state->storeStale) {
      // The text is remembered (and so not written again) only once all of
      // it is in the store.
      if (!DeleteStatusValues(key.get(), state->storedCode, state->storedText) ||
          !StoreStatusFields(key.get(), std::string_view(text, n)) || !StoreUpdateTime(key.get())) {
        return false;
      }
      state->storedText.assign(text, n);
    }
  }
  if (!WriteDword(key.get(), "Monitoring", monitoring)) return false;
  state->storedCode = code;
  return true;
}

bool StoreReferenceFlag(const std::string& port, uint32_t value, PortState* state) {
  const int mode = TheCourier().coexistence;
  if (mode != kCoexistNewerDriver && mode != kCoexistSharedModel) return true;
  std::string name = PortKeyName(port, state);
  if (name.empty()) return true;
  return StoreFlag(PortPath(name), "Reference Flag", value);
}

bool StoreReferenceStatusFlag(const std::string& port, const std::string& model, uint32_t value, PortState* state) {
  if (TheCourier().coexistence != kCoexistSharedModel) return true;
  std::string name = PortKeyName(port, state);
  if (name.empty() || !NameFits(model)) return true;
  return StoreFlag(PortPath(name) + "\\" + model, "Reference Status Flag", value);
}

bool MarkPortInUse(const std::string& port, PortState* state) {
  std::string name = PortKeyName(port, state);
  if (name.empty()) return true;
  // Every poll of an open port comes here: the open and the read in one
  // read transaction, and the two writes, when made, in one commit.
  RegReadTransaction group;
  Key key;
  if (!key.Open(PortPath(name), true)) return false;
  uint32_t monitoring = 0;
  if (!ReadDword(key.get(), "PortMonitoring", &monitoring) || monitoring == 0) {
    return WriteDword(key.get(), "PortConnection", PortConnectionFor(cs::kPortInUse)) &&
           WriteDword(key.get(), "PortMonitoring", PortMonitoringFor(cs::kPortInUse));
  }
  return true;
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

bool StoreLmDeviceId(const std::string& port, const uint8_t* deviceId, PortState* state) {
  std::string name = PortKeyName(port, state);
  if (name.empty()) return true;
  Key key;
  if (!key.Open(PortPath(name), true)) return false;
  return WriteDeviceIdValues(key.get(), deviceId, state);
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
    for (const char* v : {"PortConnection", "PortMonitoring", "Reference Flag", "SSR Clear Flag"})
      zeroWhereSet(port, v);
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

bool StoreAsOne(PortState* state, const std::string& port, const char* what, const std::function<bool()>& writes) {
  if (t_groups > 0) return writes();  // the outer group commits and tries again
  ++t_groups;
  bool ok = false;
  for (int attempt = 1;; ++attempt) {
    // What the store holds as far as the state knows: put back when the
    // writes did not all reach it, so that the writes they suppress (the
    // same text, the same device ID) are made again.
    const std::string text = state->storedText;
    const uint16_t code = state->storedCode;
    const std::string id = state->storedDeviceId;
    const bool modelPending = state->modelPending;
    t_registryFailure = 0;
    // No transaction: another writer held the database past the busy
    // time-out. Nothing is written then (one by one, each call would wait
    // as long again).
    const LONG begun = NoteRegistryResult(RegBeginTransaction());
    const bool began = begun == 0;
    if (began) {
      ok = writes();
      ok = NoteRegistryResult(RegEndTransaction()) == 0 && ok;
    }
    if (ok) break;
    state->storedText = text;
    state->storedCode = code;
    state->storedDeviceId = id;
    state->modelPending = modelPending;
    // A failed group may have left part of its writes in the store (each
    // call that succeeded inside it is committed): from now on nothing is
    // skipped until a group is taken whole.
    state->storeStale = true;
    if (!began || attempt == 2) {
      QZ_LOG("courier", "%s: the store did not take the %s%s; the next write of the port makes it again", port.c_str(),
             what, began ? "" : " (no transaction)");
      // Said once on standard error while the port's writes keep failing.
      if (!state->storeFailureSaid) {
        state->storeFailureSaid = true;
        const bool bad = t_registryFailure == static_cast<LONG>(ERROR_BADDB);
        char line[512];
        const int n = std::snprintf(line, sizeof line,
                                    "portcourier: the status store did not take the %s of %s (registry error %d%s%s); "
                                    "the port's next write makes it again\n",
                                    what, port.c_str(), static_cast<int>(t_registryFailure), bad ? ": " : "",
                                    bad ? RegistryTroubleWords(LastRegistryTrouble()) : "");
        if (n > 0) {
          const ssize_t written = ::write(2, line, std::min(static_cast<size_t>(n), sizeof line - 1));
          (void)written;
        }
      }
      break;
    }
    QZ_LOG("courier", "%s: the store did not take the %s: once more", port.c_str(), what);
  }
  if (ok) {
    if (state->storeFailureSaid) QZ_LOG("courier", "%s: the store takes the port's writes again", port.c_str());
    state->storeStale = false;
    state->storeFailureSaid = false;
  }
  --t_groups;
  return ok;
}

bool RecordCycle(const std::string& port, uint16_t code, const std::string& model, const std::string& driver,
                 PortState* state) {
  // One transaction: a reader of the store sees the whole cycle or none.
  return StoreAsOne(state, port, "cycle's record", [&] {
    // A model for the driver that the watch's start could not write.
    if (state->modelPending) {
      if (!StoreModelForDriver(model, driver)) return false;
      state->modelPending = false;
    }
    if (state->siblingFlag != 0) {
      return StoreReferenceStatusFlag(port, model, 1, state) &&
             StorePortState(port, code, state->deviceIdBuffer, state) &&
             StoreMonitoringState(code, model, driver, state, port);
    }
    return StorePortState(port, code, state->deviceIdBuffer, state) &&
           StoreMonitoringState(code, model, driver, state, port) && StoreReferenceStatusFlag(port, model, 0, state);
  });
}

}  // namespace courier
