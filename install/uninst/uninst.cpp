// The removal: the confirmation, the check and delete passes over the
// driver nodes, the port monitor's registration, the kit's keys, the
// program files, the INF files and the restart offer.
#include "install/uninst/uninst.h"

#include <cstring>
#include <string>

#include "common/text.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/root.h"
#include "platform/ui/dialog.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/resource.h"

namespace uninst {

using namespace platform;

namespace {

constexpr const char* kClassKey = "System\\CurrentControlSet\\Services\\Class\\USB";
constexpr const char* kPortsKey = "System\\CurrentControlSet\\Control\\Print\\Ports\\";
constexpr const char* kMonitorsKey = "System\\CurrentControlSet\\Control\\Print\\Monitors\\";
constexpr const char* kDeviceClassesKey = "System\\CurrentControlSet\\Control\\DeviceClasses\\";
constexpr const char* kProblemKeys[] = {
    "System\\CurrentControlSet\\Control\\ASD\\Prob\\{CF2524C0-29AE-11CF-97EA-00AA0034319D}",
    "System\\CurrentControlSet\\Control\\ASD\\Prob\\{9B4E7760-3196-11CF-97EA-00AA0034319D}",
};
constexpr const char* kOemNameKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Setup\\SetupX\\INF\\OEM Name";
constexpr const char* kRunningDevices = "Config Manager\\Enum";
// The monitor's key path must stay within the path buffer.
constexpr size_t kMaxMonitorName = 333;
// GetSystemDirectory's buffer.
constexpr uint32_t kSystemDirectorySize = 364;

constexpr LONG kNoMoreItems = static_cast<LONG>(ERROR_NO_MORE_ITEMS);
constexpr LONG kMoreData = static_cast<LONG>(ERROR_MORE_DATA);
// Windows 9x answers this for some values it cannot hand out; the walk
// passes over it.
constexpr LONG kBufferOverflow = 111;

// A message box of the program's strings, without an owner.
int Ask(const Run& run, uint32_t text, uint32_t caption, UINT buttons) {
  char body[512];
  char title[128];
  LoadStringA(run.instance, text, body, sizeof body);
  LoadStringA(run.instance, caption, title, sizeof title);
  return MessageBoxA(nullptr, body, title, buttons);
}

// True when the path fits its buffer; otherwise the step is traced as
// passed over.
bool Fits(const std::string& path) {
  if (path.size() + 1 <= kPathSize) return true;
  DebugTrace(" Path of %u characters does not fit, step skipped <%s>\n", static_cast<unsigned>(path.size()),
             path.c_str());
  return false;
}

// Reads a string value into a buffer of `capacity` bytes; the text ends at
// its first NUL. A value that does not fit with its NUL is not read (234).
LONG QueryString(HKEY key, const char* name, size_t capacity, std::string* out) {
  out->clear();
  std::string buffer(capacity, '\0');
  uint32_t size = static_cast<uint32_t>(capacity);
  uint32_t type = 0;
  LONG rc = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<uint8_t*>(buffer.data()), &size);
  if (rc == 0) {
    const size_t nul = buffer.find('\0');
    if (nul < size) {
      *out = buffer.substr(0, nul);
    } else if (size < capacity) {
      *out = buffer.substr(0, size);  // stored without its NUL, which still fits
    } else {
      rc = kMoreData;  // no room for its NUL
    }
  }
  DebugTrace(" Queried value <%s>=<%s> result %d\n", name, out->c_str(), rc);
  return rc;
}

// A value the next steps need: missing or empty, they are passed over (an
// empty name would make a path name its parent).
bool Present(const std::string& value, const char* name) {
  if (!value.empty()) return true;
  DebugTrace(" No <%s>, its steps skipped\n", name);
  return false;
}

// The value names match when their first n characters are equal ignoring
// case, a name ending before n counting its NUL.
bool PrefixMatches(const char* name, const char* text, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const char a = common::UpperAscii(name[i]);
    const char b = common::UpperAscii(text[i]);
    if (a != b) return false;
    if (a == '\0') return true;
  }
  return true;
}

// A provider prefix is part of a file name: one that could make the path
// name another folder is not used.
bool SafePrefix(const std::string& prefix) {
  return prefix.find_first_of("\\/:") == std::string::npos && prefix.find("..") == std::string::npos;
}

// One driver node of the class key, in either pass; false when the node was
// deleted (its index now holds the next one).
bool VisitDriverNode(Run& run, HKEY classKey, const char* name, const char* driverFile) {
  HKEY node = nullptr;
  LONG rc = RegOpenKeyExA(classKey, name, 0, KEY_ALL_ACCESS, &node);
  DebugTrace(" Opened Driver Node result %d\n", rc);
  if (rc != 0) return true;
  std::string driver;
  QueryString(node, "NTMPDriver", kValueSize, &driver);
  if (!common::EqualNoCaseAscii(driver, driverFile)) {
    RegCloseKey(node);
    return true;
  }
  if (!run.prefixKnown) {
    // The first matching node that has one gives the prefix.
    run.prefixKnown = QueryString(node, "ProviderName", kShortValueSize, &run.prefix) == 0 && !run.prefix.empty();
  }
  std::string id;
  QueryString(node, "ID", kValueSize, &id);
  if (Present(id, "ID")) {
    const std::string devicePath = "Enum\\USB\\" + id;
    if (Fits(devicePath)) {
      HKEY device = nullptr;
      rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, devicePath.c_str(), 0, KEY_ALL_ACCESS, &device);
      DebugTrace(" Opened device type node <%s> result %d\n", devicePath.c_str(), rc);
      if (rc == 0) {
        RemoveDeviceEntries(run, device, node);
        RegCloseKey(device);
      }
      if (run.pass == 2) DeleteRegistryKey(devicePath.c_str(), true);
    }
  }
  RegCloseKey(node);
  if (run.pass != 2) return true;
  rc = RegDeleteKeyA(classKey, name);
  DebugTrace(" Deleting subkey <%s> result %d\n", name, rc);
  return rc != 0;
}

// One pass over the class key's sub keys, by index until the enumeration
// fails.
void RunPass(Run& run, HKEY classKey, const char* driverFile) {
  for (uint32_t index = 0;;) {
    char name[kValueSize];
    uint32_t size = sizeof name;
    LONG rc = RegEnumKeyExA(classKey, index, name, &size, nullptr, nullptr, nullptr, nullptr);
    DebugTrace(" Enumerated subkey %u <%s> result %d\n", index, rc == 0 ? name : "", rc);
    if (rc != 0) return;
    if (VisitDriverNode(run, classKey, name, driverFile)) ++index;
  }
}

// The INF files of one directory (ending in "\"): the package's own name,
// then every "QVD*.INF" and "QVU*.INF" that is the package's.
void RemoveInfFiles(const Run& run, const std::string& directory, const std::string& prefix) {
  const std::string own = directory + prefix + "QZUSBPRN.INF";
  if (Fits(own)) {
    DeleteMatchingValue(run, own.c_str(), directory.size() + 1, kOemNameKey, nullptr, 0);
    DeleteFileOrBucket(own.c_str());
  }
  for (const char* pattern : {"QVD*.INF", "QVU*.INF"}) {
    const std::string search = directory + prefix + pattern;
    if (!Fits(search)) continue;
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA(search.c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) continue;
    do {
      const std::string path = directory + found.cFileName;
      if (!Fits(path) || !IsVendorUsbInf(path.c_str())) continue;
      DeleteMatchingValue(run, path.c_str(), path.size() + 1, kOemNameKey, nullptr, 0);
      DeleteFileOrBucket(path.c_str());
    } while (FindNextFileA(h, &found));
    FindClose(h);
  }
}

}  // namespace

bool UninstallDriver(Run& run, const char* driverFile, const char* monitorName) {
  // Only Yes goes on; a box that cannot be shown answers 0 and stops.
  if (Ask(run, kAskRemove, kCaptionDeletion, MB_YESNO) != IDYES) return false;

  HKEY classKey = nullptr;
  LONG rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kClassKey, 0, KEY_ALL_ACCESS, &classKey);
  DebugTrace(" Opened key <%s> looking for <%s> result %d\n", kClassKey, driverFile, rc);
  if (rc != 0) return false;

  // The check pass changes nothing; it counts connected and installed
  // printers of the package.
  run.pass = 1;
  RunPass(run, classKey, driverFile);
  if (run.connected != 0) {
    Ask(run, kConnected, kCaptionConfirmation, MB_OK);
    RegCloseKey(classKey);
    return false;
  }
  // An installed printer: only No goes on.
  if (run.configured != 0 && Ask(run, kAskCancelInstalled, kCaptionConfirmation, MB_YESNO) != IDNO) {
    RegCloseKey(classKey);
    return false;
  }

  run.pass = 2;
  RunPass(run, classKey, driverFile);
  const size_t monitorLength = std::strlen(monitorName);
  if (monitorLength >= 1 && monitorLength <= kMaxMonitorName) {
    DebugTrace("Removing reference to monitor <%s>\n", monitorName);
    DeleteRegistryKey((std::string(kMonitorsKey) + monitorName).c_str(), false);
  }
  run.pass = 3;
  RegCloseKey(classKey);

  // The kit's keys: the leaves with what is below them, their parents only
  // when nothing else is left in them.
  DeleteRegistryKey("ENUM\\LPTENUM", true);
  DeleteRegistryKey("Software\\Quolt\\USB\\Tarvel", false);
  DeleteRegistryKey("Software\\Quolt\\USB", true);
  DeleteRegistryKey("Software\\Quolt", true);
  DeleteRegistryKey("Software\\Corvane\\USB\\Tarvel", false);
  DeleteRegistryKey("Software\\Corvane\\USB", true);
  DeleteRegistryKey("Software\\Corvane", true);

  char system[kSystemDirectorySize];
  const uint32_t length = GetSystemDirectoryA(system, sizeof system);
  DebugTrace(" GetSystemDirectory <%s> result %u\n", length < sizeof system ? system : "", length);
  if (length > 0 && length < sizeof system) {
    const std::string directory = std::string(system) + "\\";
    for (const std::string& file :
         {std::string(monitorName) + ".DLL", std::string(driverFile), std::string("JOBHOOK.DLL")}) {
      const std::string path = directory + file;
      if (Fits(path)) DeleteFileOrBucket(path.c_str());
    }
  }

  // The INF files: the Windows directory's "INF\OTHER\" with the provider
  // prefix, then its "INF\" without one. The OEM-name searches run after the
  // passes, so they find and never delete.
  char windows[kSystemDirectorySize];
  const uint32_t windowsLength = GetWindowsDirectoryA(windows, sizeof windows);
  if (windowsLength > 0 && windowsLength < sizeof windows) {
    const std::string other = std::string(windows) + "\\INF\\OTHER\\";
    DebugTrace(" Queried value <%s>=<%s> result %d\n", "OtherDevicePath", other.c_str(), 0);
    if (SafePrefix(run.prefix)) {
      RemoveInfFiles(run, other, run.prefix);
    } else {
      DebugTrace(" Provider prefix <%s> not usable in a file name, step skipped\n", run.prefix.c_str());
    }
    RemoveInfFiles(run, std::string(windows) + "\\INF\\", "");
  }

  if (Ask(run, kAskRestart, kCaptionRestart, MB_YESNO) == IDYES) {
    ExitWindowsEx(EWX_SHUTDOWN | EWX_REBOOT, 0xFFFFFFFFu);
  }
  return true;
}

bool RemoveDeviceEntries(Run& run, HKEY deviceKey, HKEY driverNode) {
  std::string friendly;
  QueryString(driverNode, "FriendlyName", kShortValueSize, &friendly);
  if (run.pass == 2 && Present(friendly, "FriendlyName")) {
    const std::string port = kPortsKey + friendly;
    if (Fits(port)) DeleteRegistryKey(port.c_str(), false);
  }

  std::string instanceName, id;
  QueryString(driverNode, "DeviceKey", kShortValueSize, &instanceName);
  QueryString(driverNode, "ID", kIdValueSize, &id);
  if (!Present(instanceName, "DeviceKey") || !Present(id, "ID")) return true;
  const std::string usbPath = "USB\\" + id + "\\" + instanceName;
  HKEY instance = nullptr;
  LONG rc = RegOpenKeyExA(deviceKey, instanceName.c_str(), 0, KEY_ALL_ACCESS, &instance);
  DebugTrace(" Opened key <%s> result %d\n", instanceName.c_str(), rc);
  if (rc != 0) return true;

  // The printer device node made under the USB device for Windows 98's
  // printer installation.
  std::string pnp;
  QueryString(instance, "idPrinterPNP", kShortValueSize, &pnp);
  const bool havePrinter = Present(pnp, "idPrinterPNP");
  const std::string printerNode = "LPTENUM\\" + pnp + "\\" + pnp + "USB&" + id + instanceName;
  const std::string printerPath = "Enum\\" + printerNode;
  if (run.pass == 2) {
    if (havePrinter && Fits(printerPath)) DeleteRegistryKey(printerPath.c_str(), false);
    for (const char* problems : kProblemKeys) {
      if (havePrinter) DeleteMatchingValue(run, printerNode.c_str(), printerNode.size() + 1, problems, nullptr, 0);
      DeleteMatchingValue(run, usbPath.c_str(), usbPath.size() + 1, problems, nullptr, 0);
    }
  } else if (run.pass == 1) {
    // Connected: the USB path is the "HardWareKey" of a running device (any
    // case: a case difference must not let live keys be deleted).
    HKEY running = nullptr;
    rc = RegOpenKeyExA(HKEY_DYN_DATA, kRunningDevices, 0, KEY_READ, &running);
    DebugTrace(" Opened key <%s> result %d\n", kRunningDevices, rc);
    for (uint32_t index = 0; rc == 0; ++index) {
      char name[kValueSize];
      uint32_t size = sizeof name;
      LONG erc = RegEnumKeyExA(running, index, name, &size, nullptr, nullptr, nullptr, nullptr);
      DebugTrace("Enumerating dynamic data key %u result %d\n", index, erc);
      if (erc != 0) break;
      HKEY node = nullptr;
      if (RegOpenKeyExA(running, name, 0, KEY_READ, &node) != 0) continue;
      char hardware[kValueSize];
      uint32_t hsize = sizeof hardware;
      const bool read = RegQueryValueExA(node, "HardWareKey", nullptr, nullptr, reinterpret_cast<uint8_t*>(hardware),
                                         &hsize) == 0;
      RegCloseKey(node);
      if (!read) continue;
      const std::string value(hardware, strnlen(hardware, hsize));
      if (common::EqualNoCaseAscii(value, usbPath)) {
        ++run.connected;
        DebugTrace("Found #%d device <%s> in dynamic data\n", run.connected, usbPath.c_str());
        break;
      }
    }
    if (running != nullptr) RegCloseKey(running);
    if (havePrinter && Fits(printerPath)) {
      HKEY printer = nullptr;
      rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, printerPath.c_str(), 0, KEY_READ, &printer);
      DebugTrace(" Opened key <%s> result %d\n", printerPath.c_str(), rc);
      if (rc == 0) {
        RegCloseKey(printer);
        ++run.configured;
        DebugTrace("Found #%d printer <%s> configured\n", run.configured, printerNode.c_str());
      }
    }
  }

  // The device-interface class key that "SymbolicName" names from its
  // first brace.
  std::string symbolic;
  QueryString(instance, "SymbolicName", kValueSize, &symbolic);
  const size_t brace = symbolic.find('{');
  if (run.pass == 2 && brace != std::string::npos) {
    const std::string classes = kDeviceClassesKey + symbolic.substr(brace);
    if (Fits(classes)) DeleteRegistryKey(classes.c_str(), false);
  }

  RegCloseKey(instance);
  if (run.pass == 2) {
    rc = RegDeleteKeyA(deviceKey, instanceName.c_str());
    DebugTrace(" Deleting subkey <%s> result %d\n", instanceName.c_str(), rc);
  }
  return true;
}

bool DeleteRegistryKey(const char* path, bool onlyIfEmpty) {
  std::string p = path;
  if (!Fits(p)) return false;
  while (!p.empty() && (p.back() == '\r' || p.back() == '\n')) p.pop_back();
  const size_t cut = p.rfind('\\');
  // Without a parent, or without a name after it, nothing is deleted.
  if (cut == std::string::npos || cut + 1 == p.size()) return false;
  const std::string parentPath = p.substr(0, cut);
  const std::string name = p.substr(cut + 1);
  HKEY parent = nullptr;
  LONG rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, parentPath.c_str(), 0, KEY_ALL_ACCESS, &parent);
  DebugTrace(" Opening key <%s> result %d\n", parentPath.c_str(), rc);
  if (rc != 0) return false;
  if (onlyIfEmpty) {
    HKEY key = nullptr;
    rc = RegOpenKeyExA(parent, name.c_str(), 0, KEY_ALL_ACCESS, &key);
    DebugTrace(" Opening subkey <%s> result %d\n", name.c_str(), rc);
    if (rc != 0) {
      RegCloseKey(parent);
      return false;
    }
    char first[kValueSize];
    uint32_t size = sizeof first;
    rc = RegEnumKeyExA(key, 0, first, &size, nullptr, nullptr, nullptr, nullptr);
    DebugTrace(" Enumerated subkey 0 <%s> result %d\n", rc == 0 ? first : "", rc);
    RegCloseKey(key);
    if (rc != kNoMoreItems) {
      RegCloseKey(parent);
      return false;
    }
  }
  rc = RegDeleteKeyA(parent, name.c_str());
  DebugTrace(" Deleting subkey <%s> result %d\n", name.c_str(), rc);
  RegCloseKey(parent);
  return rc == 0;
}

bool DeleteMatchingValue(const Run& run, const char* text, size_t prefixLength, const char* keyPath, char* output,
                         size_t outputSize) {
  const size_t n = std::min(prefixLength, kValueSize);
  const std::string prefix(text, strnlen(text, n));
  HKEY key = nullptr;
  LONG rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_ALL_ACCESS, &key);
  DebugTrace(" Opening key <%s> result %d\n", keyPath, rc);
  if (rc != 0) return false;
  DebugTrace(" Checking names[%u] against <%s>\n", static_cast<unsigned>(n), prefix.c_str());
  bool found = false;
  int fields = 0;
  for (uint32_t index = 0;; ++index) {
    char name[kValueSize];
    uint8_t data[kValueSize];
    uint32_t nameSize = sizeof name, dataSize = sizeof data;
    rc = RegEnumValueA(key, index, name, &nameSize, nullptr, nullptr, data, &dataSize);
    DebugTrace(" Enumerated field %u <%s> result %d\n", index, rc == 0 ? name : "", rc);
    // A value too long for the buffers is passed over, so that it cannot
    // hide a match after it.
    if (rc == kMoreData || rc == kBufferOverflow) continue;
    if (rc != 0) break;
    ++fields;
    DebugTrace("Comparing <%s> \n", name);
    if (!PrefixMatches(name, prefix.c_str(), n)) continue;
    found = true;
    if (output != nullptr && outputSize > std::strlen(name)) {
      std::memcpy(output, name, std::strlen(name) + 1);
      DebugTrace(" Found field <%s>\n", name);
    } else if (run.pass == 2) {
      rc = RegDeleteValueA(key, name);
      DebugTrace(" Deleting field <%s> result %d\n", name, rc);
    } else {
      DebugTrace(" Found field <%s>\n", name);
    }
    break;
  }
  rc = RegCloseKey(key);
  DebugTrace(" Closing key <%s> %d fields result %d\n", keyPath, fields, rc);
  return found;
}

}  // namespace uninst
