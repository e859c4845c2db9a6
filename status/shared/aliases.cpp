/*
 * Keeps port aliases, which are REG_SZ values under a per-program PortEntry key in
 * HKEY_LOCAL_MACHINE, and checks ports against vendor port monitors. LookupPortAlias reads a
 * single value by name. GetPortAlias scans every value, using IsAliasName to filter them, and
 * either returns the alias whose data matches the port or writes a new one and updates "PortNum".
 * FindVendorMonitorPort walks two other registry trees on its own. Each function opens and closes
 * its own keys, so calls share no state.
 */
#include "status/shared/aliases.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "common/text.h"
#include "platform/log.h"
#include "status/shared/regpaths.h"

namespace qzstatus {

using namespace platform;

namespace {

// A REG_SZ value's text, up to its first NUL.
std::string StringOf(const std::vector<uint8_t>& data, uint32_t size) {
  // `size` may count the terminating NUL, which find('\0') cuts off; if there is no NUL, npos
  // keeps the whole text.
  std::string s(reinterpret_cast<const char*>(data.data()), size);
  return s.substr(0, s.find('\0'));
}
}  // namespace

const char* PortEntryKey(AliasProgram program) {
  // kInkwatch and kRoster share the requesters key; only kCourier has its own.
  return program == AliasProgram::kCourier ? regpath::kPortEntryCourier : regpath::kPortEntryRequesters;
}

bool IsAliasName(std::string_view name, uint32_t* number) {
  // "QZP0012" (7 characters) passes with number 12, while "QZP" alone fails. At most 7 digits fit,
  // so n stays below 10,000,000 and cannot overflow.
  if (name.size() > kMaxAliasLength || name.size() < 4 || name.substr(0, 3) != "QZP") return false;
  uint32_t n = 0;
  for (char c : name.substr(3)) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<uint32_t>(c - '0');
  }
  if (number != nullptr) *number = n;
  return true;
}

int LookupPortAlias(AliasProgram program, const char* name, std::string* port) {
  if (name == nullptr || port == nullptr) return 0;
  HKEY key = nullptr;
  int found = 0;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, PortEntryKey(program), 0, KEY_READ, &key) == 0) {
    uint32_t type = 0, size = 0;
    // The first query, with a null buffer, only learns the size. A value that is not a string
    // counts as not found.
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) == 0 && type == REG_SZ) {
      std::vector<uint8_t> data(size);
      if (RegQueryValueExA(key, name, nullptr, &type, data.data(), &size) == 0) {
        *port = StringOf(data, size);
        found = 1;
      }
    }
    RegCloseKey(key);
  }
  // The name also becomes the port when the key cannot be opened, but the result stays 0.
  if (found == 0 && program == AliasProgram::kInkwatch) *port = name;
  return found;
}

int GetPortAlias(AliasProgram program, std::string* alias, const char* port, LONG* error) {
  if (alias != nullptr) alias->clear();
  // *alias is cleared before this check, so a caller with a non-null alias sees it empty on every
  // failure.
  if (port == nullptr || alias == nullptr) return 0;
  // 1. Open or create the PortEntry key.
  HKEY key = nullptr;
  // Creating the key lets the first alias be written even when no key exists yet.
  LONG rc = RegCreateKeyExA(HKEY_LOCAL_MACHINE, PortEntryKey(program), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr);
  if (rc != 0) {
    if (error != nullptr) *error = rc;
    return 0;
  }
  // 2. "PortNum" as the stored count (missing: 0).
  uint32_t portNum = 0, type = 0, size = sizeof portNum;
  uint8_t raw[4] = {};
  if (RegQueryValueExA(key, "PortNum", nullptr, &type, raw, &size) == 0 && type == REG_DWORD && size == 4) {
    // Assembles the count little-endian. Any other type or size leaves portNum at 0.
    portNum = raw[0] | (raw[1] << 8) | (raw[2] << 16) | (static_cast<uint32_t>(raw[3]) << 24);
  }
  // 3. Every value: the aliases present, and the port's own when it has one.
  std::vector<uint32_t> numbers;
  for (uint32_t index = 0;; ++index) {
    char name[256];
    uint32_t nameSize = sizeof name;
    uint32_t dataSize = 0;
    LONG e = RegEnumValueA(key, index, name, &nameSize, nullptr, &type, nullptr, &dataSize);
    if (e == static_cast<LONG>(ERROR_NO_MORE_ITEMS)) break;
    if (e != 0 || type != REG_SZ) continue;  // unreadable or not a string: skipped
    uint32_t number = 0;
    if (!IsAliasName(name, &number)) continue;
    std::vector<uint8_t> data(dataSize);
    nameSize = sizeof name;
    // nameSize is reset because the first call overwrote it with the name's length. This second
    // call fetches the data itself.
    if (RegEnumValueA(key, index, name, &nameSize, nullptr, &type, data.data(), &dataSize) != 0) continue;
    numbers.push_back(number);
    // Returns the first match in enumeration order, comparing without case.
    if (common::EqualNoCaseAscii(StringOf(data, dataSize), port)) {
      *alias = name;
      RegCloseKey(key);
      return 1;
    }
  }
  // 4. The lowest number from 1 up that no alias has.
  uint32_t number = 1;
  // The scan restarts after each hit. For numbers {1,3,2}: 1 is taken, then 2, then 3, and 4 is
  // free.
  for (bool taken = true; taken;) {
    taken = false;
    for (uint32_t n : numbers) {
      if (n == number) {
        taken = true;
        ++number;
        break;
      }
    }
  }
  // With PortNum 2 and five aliases present, count is 5 and PortNum becomes 6.
  const uint32_t count = portNum > numbers.size() ? portNum : static_cast<uint32_t>(numbers.size());
  // 5. Write the alias and the new count.
  char name[16];
  // Pads to four digits, so 7 becomes "QZP0007".
  std::snprintf(name, sizeof name, "QZP%04u", number);
  const size_t portLength = std::strlen(port);
  rc = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const uint8_t*>(port),
                      static_cast<uint32_t>(portLength + 1));
  if (rc == 0) {
    const uint32_t next = count + 1;
    const uint8_t nextRaw[4] = {static_cast<uint8_t>(next), static_cast<uint8_t>(next >> 8),
                                static_cast<uint8_t>(next >> 16), static_cast<uint8_t>(next >> 24)};
    // PortNum is only written after the alias write succeeds. If this write fails, the alias stays
    // written but the function returns 0.
    rc = RegSetValueExA(key, "PortNum", 0, REG_DWORD, nextRaw, 4);
  }
  RegCloseKey(key);
  if (rc != 0) {
    if (error != nullptr) *error = rc;
    return 0;
  }
  QZ_LOG("aliases", "port %s gets alias %s (count %u)", port, name, count + 1);
  *alias = name;
  return 2;
}

int FindVendorMonitorPort(const char* port) {
  if (port == nullptr) return 0;
  HKEY vendors = nullptr, monitors = nullptr;
  // Without the vendor key the result is 0, and the Monitors key is never opened.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, regpath::kVendorMonitors, 0, KEY_READ, &vendors) != 0) return 0;
  int result = 0;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, regpath::kMonitors, 0, KEY_READ, &monitors) == 0) {
    char monitor[256];
    for (uint32_t i = 0; result == 0; ++i) {
      uint32_t size = sizeof monitor;
      // size is reset on every pass because the enumeration overwrites it.
      if (RegEnumKeyExA(vendors, i, monitor, &size, nullptr, nullptr, nullptr, nullptr) != 0) break;
      HKEY ports = nullptr;
      std::string path = std::string(monitor) + "\\Ports";
      // A listed monitor with no Ports sub key is skipped.
      if (RegOpenKeyExA(monitors, path.c_str(), 0, KEY_READ, &ports) != 0) continue;
      char name[256];
      for (uint32_t j = 0;; ++j) {
        uint32_t n = sizeof name;
        if (RegEnumKeyExA(ports, j, name, &n, nullptr, nullptr, nullptr, nullptr) != 0) break;
        if (std::strcmp(name, port) == 0) {
          result = 1;
          break;
        }
      }
      RegCloseKey(ports);
    }
    RegCloseKey(monitors);
  }
  RegCloseKey(vendors);
  return result;
}

}  // namespace qzstatus
