/*
 * Implements the shared settings: the options key is opened, and created when missing, afresh on
 * each call, and every helper accepts a null key and then does nothing. RememberLptStartup and
 * RememberUsbStartup fill the StartupTables in memory; UpdateStartupRegistration later turns them
 * into numbered "ResParams" values and applies the shortcut rule together with SaveStartupOption.
 * EnumPrintersFromRegistry builds spooler-style printer rows from the registry, with their strings
 * stored after the rows in the caller's buffer. ReadPrinterRows wraps it for PurgePrinterKeys,
 * which WriteLargeInkTank runs before each write.
 */
#include "status/shared/settings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "common/text.h"
#include "platform/files.h"
#include "platform/handle.h"
#include "platform/root.h"
#include "status/shared/locate.h"
#include "status/shared/regpaths.h"
#include "status/shared/spoolerseam.h"

namespace qzstatus {

using namespace platform;

namespace {

// Holds the shortcut name; SaveStartupOption creates the shortcut only while this value is absent.
constexpr char kResTitle[] = "ResTitle";

// Creating the key with full access means a first LoadOptions on a fresh machine reads nothing and
// keeps every default; on failure the null result makes each later helper call a no-op.
HKEY OpenOptionsKey() {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, regpath::kOptions, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                      nullptr, &key, nullptr) != 0) {
    return nullptr;
  }
  return key;
}

// *value is written only for an existing REG_DWORD of exactly four bytes, so a value stored as
// REG_SZ "1" leaves the caller's default in place.
bool QueryDword(HKEY key, const char* name, int32_t* value) {
  uint32_t type = 0;
  uint32_t data = 0;
  uint32_t size = sizeof data;
  if (key == nullptr || RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<uint8_t*>(&data), &size) != 0 ||
      type != REG_DWORD || size != sizeof data) {
    return false;
  }
  *value = static_cast<int32_t>(data);
  return true;
}

// Stores the int32 bit pattern, so an OrgX of -1 is written as 0xFFFFFFFF and QueryDword reads it
// back as -1. The write's result is ignored.
void SetDword(HKEY key, const char* name, int32_t value) {
  if (key == nullptr) return;
  uint32_t data = static_cast<uint32_t>(value);
  RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const uint8_t*>(&data), sizeof data);
}

// The copy supplies the terminating NUL through c_str, and the size passed includes it, e.g. "abc"
// is written as 4 bytes.
void SetString(HKEY key, const char* name, std::string_view text) {
  if (key == nullptr) return;
  std::string withNul(text);
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const uint8_t*>(withNul.c_str()),
                 static_cast<uint32_t>(withNul.size() + 1));
}

// Passes no data buffer, so this checks existence of any type without reading the data.
bool ValueExists(HKEY key, const char* name) {
  uint32_t type = 0;
  uint32_t size = 0;
  return key != nullptr && RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) == 0;
}

// For printer "P1" this gives "Software\Tolvar\Morwen\Printers\P1\QZ Status".
std::string PrinterSettingsKey(const char* printer) {
  return std::string(regpath::kPrinterSettings) + "\\" + (printer != nullptr ? printer : "") +
         regpath::kPrinterSettingsTail;
}

// 1 gives "ResParams", 2 gives "ResParams2", 25 gives "ResParams25".
std::string ResParamsName(int n) { return n == 1 ? std::string("ResParams") : "ResParams" + std::to_string(n); }

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && common::EqualNoCaseAscii(text.substr(0, prefix.size()), prefix);
}

}  // namespace

// Value-initialisation zeroes every field first; only the three fields below differ.
MonitorOptions DefaultOptions() {
  MonitorOptions o{};
  o.orgX = -1;
  o.orgY = -1;
  o.largeInkTank = -1;
  return o;
}

// LargeInkTank is not read here: it lives under each printer's key, through ReadLargeInkTank.
void LoadOptions(MonitorOptions* o) {
  HKEY key = OpenOptionsKey();
  QueryDword(key, "Printing", &o->printing);
  QueryDword(key, "AlwaysTop", &o->alwaysTop);
  QueryDword(key, "InkChange", &o->inkChange);
  QueryDword(key, "PhotoInk", &o->photoInk);
  QueryDword(key, "StartUp", &o->startUp);
  QueryDword(key, "StartUpLST", &o->startUpLst);
  QueryDword(key, "StatusMonitor OrgX", &o->orgX);
  QueryDword(key, "StatusMonitor OrgY", &o->orgY);
  if (key != nullptr) RegCloseKey(key);
}

// StartUpLST is written only by SaveStartupOption, which applies the shortcut rule along with it.
void SaveOptions(const MonitorOptions* o) {
  HKEY key = OpenOptionsKey();
  if (key == nullptr) return;
  SetDword(key, "Printing", o->printing);
  SetDword(key, "AlwaysTop", o->alwaysTop);
  SetDword(key, "InkChange", o->inkChange);
  SetDword(key, "PhotoInk", o->photoInk);
  SetDword(key, "StartUp", o->startUp);
  SetDword(key, "StatusMonitor OrgX", o->orgX);
  SetDword(key, "StatusMonitor OrgY", o->orgY);
  RegCloseKey(key);
}

// Examples: "lpt1" becomes "LPT1:", "lpt1:" becomes "LPT1:", "Lpt12" becomes "LPT12" (no colon,
// since a character follows the digit), and "usbprn003" becomes "USBPRN003". The colon is added
// only when size exceeds 5, so that both it and the terminator fit. The result is always 1.
int NormalizePortName(char* port, size_t size) {
  const size_t length = common::BufferText(port, size).size();
  if (length >= 4 && StartsWithNoCase(std::string_view(port, length), "LPT") && port[3] >= '0' && port[3] <= '9') {
    port[0] = 'L';
    port[1] = 'P';
    port[2] = 'T';
    if (length == 4 && size > 5) {
      port[4] = ':';
      port[5] = '\0';
    }
  } else if (StartsWithNoCase(std::string_view(port, length), "USBPRN")) {
    std::memcpy(port, "USBPRN", 6);
  }
  return 1;
}

std::string NormalizedPortName(const std::string& port) {
  char buffer[256] = {0};
  common::CopyBounded(buffer, sizeof buffer, port);
  NormalizePortName(buffer, sizeof buffer);
  return buffer;
}

// Port "LPT1:", driver "D" and printer "P" give "LPT1:;D;P;". RememberUsbStartup later finds a
// stored port as the text before the first ';'.
std::string RequestString(const QzsRequest& r) {
  std::string s;
  s += common::BufferText(r.port, sizeof r.port);
  s += ';';
  s += common::BufferText(r.driver, sizeof r.driver);
  s += ';';
  s += common::BufferText(r.printer, sizeof r.printer);
  s += ';';
  return s;
}

// Clears only the LPT strings; the USB entries and fill are left alone.
void ClearLptStartup(StartupTables* t) {
  for (auto& entry : t->lpt) entry.fill('\0');
}

// Works on a copy, so the caller's request keeps its own spelling. "lpt3" normalises to "LPT3:"
// and lands in index 2. "LPT0:" and "LPT10:" are rejected, and a later request for the same port
// overwrites the earlier one.
void RememberLptStartup(StartupTables* t, const QzsRequest& request) {
  QzsRequest r = request;
  NormalizePortName(r.port, sizeof r.port);
  std::string_view port = common::BufferText(r.port, sizeof r.port);
  if (port.size() != 5 || port.substr(0, 3) != "LPT" || port[3] < '1' || port[3] > '9' || port[4] != ':') return;
  auto& entry = t->lpt[static_cast<size_t>(port[3] - '1')];
  common::CopyBounded(entry.data(), entry.size(), RequestString(r));
}

void RememberUsbStartup(StartupTables* t, const QzsRequest& request) {
  QzsRequest r = request;
  NormalizePortName(r.port, sizeof r.port);
  std::string_view port = common::BufferText(r.port, sizeof r.port);
  if (port.substr(0, 6) != "USBPRN") return;
  const std::string text = RequestString(r);
  // 1. A known port: its string is rewritten.
  for (int i = 0; i < t->fill; ++i) {
    std::string_view stored = common::BufferText(t->usb[i].text.data(), t->usb[i].text.size());
    if (stored.substr(0, stored.find(';')) == port) {
      common::CopyBounded(t->usb[i].text.data(), t->usb[i].text.size(), text);
      return;
    }
  }
  // 2. The new entry, numbered by the decimal digits after "USBPRN".
  StartupTables::UsbEntry carried;
  common::CopyBounded(carried.text.data(), carried.text.size(), text);
  int32_t number = 0;
  // The digits after "USBPRN" up to the first non-digit: "USBPRN003" gives 3, a bare "USBPRN"
  // gives 0. Growth stops once the number reaches 100000000, so it stays at most 999999999 and
  // fits int32.
  for (size_t i = 6; i < port.size() && port[i] >= '0' && port[i] <= '9'; ++i) {
    if (number < 100000000) number = number * 10 + (port[i] - '0');
  }
  carried.number = number;
  // 3. Into its place by number, carrying each displaced entry on.
  for (int i = 0; i < t->fill; ++i) {
    // Example: with numbers 1, 3 and 5 stored, inserting 4 swaps only at 5. Slot 2 then holds 4,
    // and 5 is carried to the end. Because of >=, a new entry goes before an existing one with an
    // equal number.
    if (t->usb[i].number >= carried.number) std::swap(t->usb[i], carried);
  }
  // 4. The carried entry at the end, while there is room.
  if (t->fill < kUsbEntries) t->usb[t->fill++] = carried;
}

// Only values that exist are deleted; the tables argument is not used.
void DeleteResParams(HKEY key, StartupTables*) {
  for (int n = 1; n <= kMaxResParams; ++n) {
    const std::string name = ResParamsName(n);
    if (ValueExists(key, name.c_str())) RegDeleteValueA(key, name.c_str());
  }
}

// The values are numbered consecutively: LPT entries in port order, then USB entries in number
// order. With LPT1, LPT3 and one USB entry they become ResParams, ResParams2 and ResParams3. At
// most 9 + 16 = 25 entries exist, so every name stays within the range DeleteResParams clears.
int UpdateStartupRegistration(int requestMode, MonitorOptions* options, StartupTables* t) {
  if (requestMode == 0) return 0;
  HKEY key = OpenOptionsKey();
  bool any = false;
  for (const auto& e : t->lpt) any = any || e[0] != '\0';
  for (int i = 0; i < t->fill; ++i) any = any || t->usb[i].text[0] != '\0';
  if (options->startUp == 1 && any) {
    DeleteResParams(key, t);
    int n = 1;
    for (const auto& e : t->lpt) {
      if (e[0] != '\0') SetString(key, ResParamsName(n++).c_str(), common::BufferText(e.data(), e.size()));
    }
    for (int i = 0; i < t->fill; ++i) {
      const auto& e = t->usb[i].text;
      if (e[0] != '\0') SetString(key, ResParamsName(n++).c_str(), common::BufferText(e.data(), e.size()));
    }
    // The shortcut's result is ignored; 1 is returned either way.
    SetString(key, kResTitle, kShortcutName);
    if (key != nullptr) RegCloseKey(key);
    CreateStartupShortcut(kShortcutName);
    return 1;
  }
  DeleteResParams(key, t);
  // Reset first, so a missing StartUpLST counts as off and the shortcut and ResTitle are removed.
  options->startUpLst = 0;
  QueryDword(key, "StartUpLST", &options->startUpLst);
  if (options->startUpLst == 0) {
    if (ValueExists(key, kResTitle)) RegDeleteValueA(key, kResTitle);
    DeleteStartupShortcut(kShortcutName);
  }
  if (key != nullptr) RegCloseKey(key);
  return 1;
}

// When turning on with ResTitle already present, nothing more is done, because the shortcut is
// taken to exist already. When turning off, ResTitle and the shortcut stay only while StartUp
// reads as exactly 1; a missing StartUp counts as off.
void SaveStartupOption(const int32_t* value) {
  HKEY key = OpenOptionsKey();
  if (key == nullptr) return;
  SetDword(key, "StartUpLST", *value);
  if (*value != 0) {
    if (!ValueExists(key, kResTitle)) {
      SetString(key, kResTitle, kShortcutName);
      CreateStartupShortcut(kShortcutName);
    }
  } else {
    int32_t startUp = 0;
    if (!QueryDword(key, "StartUp", &startUp) || startUp != 1) {
      RegDeleteValueA(key, kResTitle);
      DeleteStartupShortcut(kShortcutName);
    }
  }
  RegCloseKey(key);
}

// 0 when the key or the value is missing.
void LoadStartupOption(int32_t* value) {
  HKEY key = OpenOptionsKey();
  *value = 0;
  QueryDword(key, "StartUpLST", value);
  if (key != nullptr) RegCloseKey(key);
}

// Capped at 261 bytes whatever the caller's size; a size of 0 gives 0 from ReadRegistryValue.
int GetStartupFolder(char* buffer, uint32_t size) {
  const uint32_t room = size < 261 ? size : 261;
  return ReadRegistryValue(HKEY_CURRENT_USER, regpath::kShellFolders, "Startup", REG_SZ, buffer, room);
}

namespace {

// The shortcut file: the Startup folder, "\" and the name. The folder is a
// registry value, so a relative one is taken from C:\ (never from the
// folder the program happens to run in).
std::string StartupFile(const char* folder, const char* name) {
  return platform::RootDataPath(std::string(folder) + "\\" + name);
}

}  // namespace

// Example arguments: "ExecSM;QZ Printer Status Monitor.lnk;", with the system directory +
// "\STATLAUNCH.EXE" as the target.
HRESULT CreateStartupShortcut(const char* name) {
  char folder[261] = {0};
  if (GetStartupFolder(folder, sizeof folder) == 0) return 0;
  char system[261] = {0};
  if (GetSystemDirectoryA(system, sizeof system) == 0) return 0;
  const std::string target = std::string(system) + "\\" + kLauncherFile;
  const std::string shortcut = StartupFile(folder, name);
  const std::string arguments = std::string(kLauncherKeyword) + ";" + name + ";";
  return CreateShellLink(target.c_str(), shortcut.c_str(), nullptr, arguments.c_str());
}

// DeleteFileA's result is ignored, so a shortcut that is already gone is no error.
void DeleteStartupShortcut(const char* name) {
  char folder[261] = {0};
  if (GetStartupFolder(folder, sizeof folder) == 0) return;
  DeleteFileA(StartupFile(folder, name).c_str());
}

// The key is closed before the result is checked, so every path releases it. A value larger than
// the buffer fails the query and gives 0. Because of the type check, a value of the wrong type
// also gives 0, although its bytes may already be in the buffer.
int ReadRegistryValue(HKEY root, const char* subKey, const char* name, uint32_t type, void* buffer, uint32_t size) {
  HKEY key = nullptr;
  if (size == 0 || RegOpenKeyExA(root, subKey, 0, KEY_READ, &key) != 0) return 0;
  uint32_t actual = 0;
  uint32_t length = size;
  LONG rc = RegQueryValueExA(key, name, nullptr, &actual, static_cast<uint8_t*>(buffer), &length);
  RegCloseKey(key);
  if (rc != 0 || actual != type) return 0;
  if (type == REG_SZ) {
    // Terminated within the buffer, whatever was stored.
    char* text = static_cast<char*>(buffer);
    // A stored "LPT1:" with its NUL returns 6 bytes, so text[6] is zeroed. A value filling all 256
    // bytes without a NUL has its last byte replaced.
    text[length < size ? length : size - 1] = '\0';
  }
  return 1;
}

// Opens but never creates the key; a missing value, or one of the wrong type, leaves -1.
int32_t ReadLargeInkTank(const char* printer) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, PrinterSettingsKey(printer).c_str(), 0, KEY_ALL_ACCESS, &key) != 0) return -1;
  int32_t value = -1;
  QueryDword(key, "LargeInkTank", &value);
  RegCloseKey(key);
  return value;
}

// Each write first removes the stale sub keys of uninstalled printers.
void WriteLargeInkTank(const char* printer, int32_t value) {
  PurgePrinterKeys();
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, PrinterSettingsKey(printer).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_ALL_ACCESS, nullptr, &key, nullptr) != 0) {
    return;
  }
  SetDword(key, "LargeInkTank", value);
  RegCloseKey(key);
}

// The second call uses the size the first one reported; if printers were added in between, it can
// fail again, giving false.
bool ReadPrinterRows(std::vector<uint8_t>* storage, uint32_t* count) {
  storage->assign(4096, 0);
  uint32_t needed = 0;
  *count = 0;
  if (EnumPrintersFromRegistry(PRINTER_ENUM_LOCAL, nullptr, 2, storage->data(), static_cast<uint32_t>(storage->size()),
                               &needed, count)) {
    return true;
  }
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return false;
  storage->assign(needed, 0);
  return EnumPrintersFromRegistry(PRINTER_ENUM_LOCAL, nullptr, 2, storage->data(),
                                  static_cast<uint32_t>(storage->size()), &needed, count) != 0;
}

// When the rows cannot be read, nothing is deleted. Names are compared case-sensitively, so a key
// whose case differs from the installed printer's name is treated as not installed.
void PurgePrinterKeys() {
  std::vector<uint8_t> storage;
  uint32_t count = 0;
  if (!ReadPrinterRows(&storage, &count)) return;
  const PrinterInfo2* rows = PrinterRows(storage);
  HKEY printers = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, regpath::kPrinterSettings, 0, KEY_ALL_ACCESS, &printers) != 0) return;
  char name[256];
  for (uint32_t index = 0;; ++index) {
    uint32_t size = sizeof name;
    if (RegEnumKeyExA(printers, index, name, &size, nullptr, nullptr, nullptr, nullptr) != 0) break;
    bool installed = false;
    for (uint32_t i = 0; i < count && !installed; ++i) {
      installed = rows[i].pPrinterName != nullptr && std::strcmp(rows[i].pPrinterName, name) == 0;
    }
    // Only the sub key goes: the printer's key stays, so the index keeps
    // its meaning.
    if (!installed) RegDeleteKeyA(printers, (std::string(name) + regpath::kPrinterSettingsTail).c_str());
  }
  RegCloseKey(printers);
}

// The buffer layout is all rows first (keys x sizeof(PrinterInfo2)), then one 768-byte string
// block per row. *needed counts every sub key, even those later skipped. Example: 3 keys in a
// 32-bit build need 2556 bytes and fit the first 4096; 5 keys need 4260 and fail. The name
// argument is ignored.
int EnumPrintersFromRegistry(uint32_t flags, const char*, uint32_t level, uint8_t* buffer, uint32_t size,
                             uint32_t* needed, uint32_t* returned) {
  if (flags != PRINTER_ENUM_LOCAL || level != 2 || buffer == nullptr || needed == nullptr || returned == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  HKEY printers = nullptr;
  LONG rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, regpath::kPrinters, 0, KEY_READ, &printers);
  if (rc != 0) {
    SetLastError(static_cast<uint32_t>(rc));
    return 0;
  }
  uint32_t keys = 0;
  RegQueryInfoKeyA(printers, nullptr, nullptr, nullptr, &keys, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr);
  const uint64_t want = static_cast<uint64_t>(keys) * kPrinterRowSize;
  *needed = static_cast<uint32_t>(want);
  if (want > 0xFFFFFFFFu || size < want) {
    RegCloseKey(printers);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memset(buffer, 0, static_cast<size_t>(want));
  auto* rows = reinterpret_cast<PrinterInfo2*>(buffer);
  char* strings = reinterpret_cast<char*>(buffer) + static_cast<size_t>(keys) * sizeof(PrinterInfo2);
  uint32_t filled = 0;
  bool anyDirect = false;
  char keyName[256];
  for (uint32_t index = 0; index < keys; ++index) {
    uint32_t nameSize = sizeof keyName;
    if (RegEnumKeyExA(printers, index, keyName, &nameSize, nullptr, nullptr, nullptr, nullptr) != 0) break;
    // Blocks are indexed by filled rather than index, so rows stay packed next to their strings. A
    // skipped key's partial strings are zeroed and its block is reused by the next key.
    char* block = strings + static_cast<size_t>(filled) * kPrinterStrings;
    char* printerName = block;
    char* driver = block + 256;
    char* port = block + 512;
    uint32_t attributes = 0;
    const std::string sub = std::string(regpath::kPrinters) + "\\" + keyName;
    if (!ReadRegistryValue(HKEY_LOCAL_MACHINE, sub.c_str(), "Printer Driver", REG_SZ, driver, 256) ||
        !ReadRegistryValue(HKEY_LOCAL_MACHINE, sub.c_str(), "Port", REG_SZ, port, 256) ||
        !ReadRegistryValue(HKEY_LOCAL_MACHINE, sub.c_str(), "Name", REG_SZ, printerName, 256) ||
        !ReadRegistryValue(HKEY_LOCAL_MACHINE, sub.c_str(), "Attributes", REG_DWORD, &attributes, sizeof attributes)) {
      std::memset(block, 0, kPrinterStrings);
      continue;
    }
    PrinterInfo2& row = rows[filled++];
    row.pPrinterName = printerName;
    row.pDriverName = driver;
    row.pPortName = port;
    row.Attributes = attributes;
    row.cJobs = 0;
    anyDirect = anyDirect || (attributes & PRINTER_ATTRIBUTE_DIRECT) != 0;
  }
  RegCloseKey(printers);
  *returned = filled;
  // Job counts are fetched only when no row has the direct attribute; otherwise every cJobs stays
  // 0.
  if (!anyDirect) {
    for (uint32_t i = 0; i < filled; ++i)
      rows[i].cJobs = static_cast<uint32_t>(GetPrinterJobCount(rows[i].pPrinterName));
  }
  return 1;
}

// An empty or null name gives 0 without calling the spooler. The buffer grows once, to the
// reported size, like ReadPrinterRows.
int32_t GetPrinterJobCount(const char* name) {
  if (name == nullptr || name[0] == '\0') return 0;
  std::vector<uint8_t> buffer(4096, 0);
  uint32_t needed = 0;
  uint32_t returned = 0;
  if (!SpoolerEnumPrinters(PRINTER_ENUM_LOCAL, 2, buffer.data(), static_cast<uint32_t>(buffer.size()), &needed,
                           &returned)) {
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return 0;
    buffer.assign(needed, 0);
    if (!SpoolerEnumPrinters(PRINTER_ENUM_LOCAL, 2, buffer.data(), static_cast<uint32_t>(buffer.size()), &needed,
                             &returned)) {
      return 0;
    }
  }
  const auto* rows = reinterpret_cast<const PrinterInfo2*>(buffer.data());
  int32_t jobs = 0;
  for (uint32_t i = 0; i < returned; ++i) {
    if (rows[i].pPrinterName != nullptr && std::strcmp(rows[i].pPrinterName, name) == 0) {
      jobs = static_cast<int32_t>(rows[i].cJobs);
    }
  }
  return jobs;
}

// LoadLibraryA is reached only when IsMisplaced is false for the library.
HMODULE LoadResourceLibrary() {
  if (IsMisplaced(kResourceLibrary)) return nullptr;
  return LoadLibraryA(kResourceLibrary);
}

}  // namespace qzstatus
