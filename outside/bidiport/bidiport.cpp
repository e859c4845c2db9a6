/*
 * Implements a port monitor for USB printer ports. InitializeMonitorEx fills a table of thirteen
 * port entries. Each open port is a heap Port record whose address serves as its handle; the
 * record sits in a set guarded by one mutex, and every later entry checks the handle against that
 * set before using it. EnumPorts merges the registry's assigned ports with the served USBPRN
 * devices, and the I/O entries work on the device opened as "\\.\" plus the port name. Per-entry
 * call counters and the last open name, document level and timeouts are kept for the extra test
 * exports, and BidiportResetCounters clears them.
 */
#include "outside/bidiport/bidiport.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/device.h"
#include "platform/dllentry.h"
#include "platform/handle.h"
#include "platform/log.h"
#include "platform/registry.h"

namespace {

using namespace platform;

// Read and write total constants in milliseconds that a port gets when opened, until
// SetPortTimeOuts changes them.
constexpr uint32_t kDefaultReadMs = 500;
constexpr uint32_t kDefaultWriteMs = 1000;
// The largest byte count passed to one WriteFile, so each piece is bounded by the write constant
// on its own.
constexpr uint32_t kWritePiece = 4096;
// The only control id GetPrinterDataFromPort accepts; it is also the code sent to the device.
constexpr uint32_t kDeviceIdControl = 17;
constexpr char kMonitorName[] = "BIDIPORT";
constexpr char kDescription[] = "USB printer port";
// Key under HKEY_LOCAL_MACHINE whose subkey names are the assigned ports.
constexpr char kAssignmentTree[] = "SOFTWARE\\Corvane\\USB\\Tarvel";
// Prefix of each port's printer-port key, with the port name appended.
constexpr char kPortKeys[] = "System\\CurrentControlSet\\Control\\Print\\Ports\\";

// One open port: the device handle from CreateFileA and the name it was opened by. docStarted is
// set by StartDocPort and cleared by EndDocPort.
struct Port {
  HANDLE device = INVALID_HANDLE_VALUE;
  std::string name;
  bool docStarted = false;
};

// Guards g_ports and the last-call records below; the call counters are atomics and take no lock.
std::mutex g_lock;
std::set<Port*> g_ports;
// One counter per table entry, indexes 0 to 12 in the table's order, plus index 13 for
// InitializeMonitorEx.
std::atomic<uint32_t> g_calls[kBidiportInitializeEntry + 1];
COMMTIMEOUTS g_lastTimeouts{};
bool g_haveTimeouts = false;
std::string g_lastOpenName;
uint32_t g_lastDocLevel = 0;

void Count(uint32_t entry) { g_calls[entry].fetch_add(1); }

// Opens and closes the file for each line, so no file stays open between calls; with the variable
// unset or empty nothing is written.
void CallLog(const char* what) {
  const char* path = std::getenv("QZ_BIDIPORT_LOG");
  if (path == nullptr || *path == '\0') return;
  int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string line = std::to_string(getpid()) + " " + what + "\n";
  ssize_t n = write(fd, line.data(), line.size());
  (void)n;
  close(fd);
}

// The port record behind a handle, or null (last error set).
Port* FindPort(HANDLE handle) {
  std::lock_guard<std::mutex> g(g_lock);
  // The handle is the record's address, and it is treated as a Port only once the set shows it
  // came from OpenPort and has not been closed.
  auto* port = reinterpret_cast<Port*>(handle);
  if (g_ports.count(port) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return port;
}

bool IsUsbPrinterName(const std::string& name) {
  // At least two digits must follow the six letters: "USBPRN1" is refused and "usbprn10" is
  // accepted.
  if (name.size() < 8) return false;
  for (size_t i = 0; i < 6; ++i) {
    char c = name[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != "USBPRN"[i]) return false;
  }
  return std::all_of(name.begin() + 6, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Port names compare without regard to ASCII case.
std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// The USBPRNnn devices served in the root.
std::vector<std::string> ServedPorts() {
  // Starts at 4096 bytes and doubles while the query reports the buffer too small, giving up once
  // the buffer reaches 4 MiB.
  std::vector<char> buf(4096);
  uint32_t n = 0;
  while ((n = QueryDosDeviceA(nullptr, buf.data(), static_cast<uint32_t>(buf.size()))) == 0 &&
         GetLastError() == ERROR_INSUFFICIENT_BUFFER && buf.size() < (1u << 22)) {
    buf.resize(buf.size() * 2);
  }
  std::vector<std::string> names;
  // The answer is a run of NUL-terminated names ended by an empty one. The walk stops at that
  // empty name or at the returned count; a failed query gives a count of 0 and no names.
  for (size_t at = 0; at < n && buf[at] != '\0'; at += std::strlen(buf.data() + at) + 1) {
    std::string name = buf.data() + at;
    if (IsUsbPrinterName(name)) names.push_back(name);
  }
  return names;
}

// The ports of the USB port driver's device-assignment keys, one key per
// assigned port (none while the driver has not written them).
std::vector<std::string> AssignedPorts() {
  std::vector<std::string> names;
  HKEY tree = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kAssignmentTree, 0, KEY_READ, &tree) != ERROR_SUCCESS) return names;
  for (uint32_t i = 0;; ++i) {
    char name[256];
    uint32_t size = sizeof name;
    LONG rc = RegEnumKeyExA(tree, i, name, &size, nullptr, nullptr, nullptr, nullptr);
    // A key name too long for the 256-byte buffer is skipped and the walk goes on with the next
    // index.
    if (rc == ERROR_MORE_DATA) continue;  // no port name is that long
    // Any other result, the end of the keys included, ends the walk.
    if (rc != ERROR_SUCCESS) break;
    names.emplace_back(name);
  }
  RegCloseKey(tree);
  return names;
}

// The printer-port key of an assigned port, made when missing.
void MakePortKey(const std::string& port) {
  const std::string path = std::string(kPortKeys) + port;
  HKEY key = nullptr;
  // An existing key is left as it is, values included.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
    RegCloseKey(key);
    return;
  }
  uint32_t disposition = 0;
  // A failure here is only logged; the port is still listed.
  LONG rc = RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                            nullptr, &key, &disposition);
  if (rc != ERROR_SUCCESS) {
    QZ_LOG("bidiport", "the port key of %s cannot be made: %d", port.c_str(), rc);
    return;
  }
  QZ_LOG("bidiport", "port key of %s made", port.c_str());
  RegCloseKey(key);
}

// The ports EnumPorts lists: the assigned ports (each given its port key)
// and the served devices without an assignment, sorted, each name once.
std::vector<std::string> UsbPorts() {
  // Assigned ports keep the case of their key names. A served device whose upper-cased name is
  // already seen is dropped, so "usbprn01" assigned and "USBPRN01" served are listed once, as
  // "usbprn01".
  std::vector<std::string> names = AssignedPorts();
  for (const auto& port : names) MakePortKey(port);
  std::set<std::string> seen;
  for (const auto& port : names) seen.insert(Upper(port));
  for (auto& port : ServedPorts()) {
    if (seen.insert(Upper(port)).second) names.push_back(std::move(port));
  }
  // Sorting by the upper-cased names puts "usbprn10" after "USBPRN02".
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return Upper(a) < Upper(b); });
  return names;
}

void SetDeviceTimeouts(HANDLE device, uint32_t readMs, uint32_t writeMs) {
  // Only the read and write total constants are set; the interval and both per-byte multipliers
  // are 0.
  COMMTIMEOUTS t{0, 0, readMs, 0, writeMs};
  SetCommTimeouts(device, &t);
}

BOOL QZ_API EnumPorts(char*, uint32_t level, uint8_t* ports, uint32_t size, uint32_t* needed, uint32_t* returned) {
  Count(0);
  // Without both out-counters there is nowhere to report the size or the count, so the call fails
  // before any other check.
  if (needed == nullptr || returned == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  *returned = 0;
  if (level != 1 && level != 2) {
    SetLastError(ERROR_INVALID_LEVEL);
    return 0;
  }
  auto names = UsbPorts();
  const size_t record = level == 1 ? sizeof(PORT_INFO_1) : sizeof(PORT_INFO_2);
  // The records come first and every string follows them. The size is the records plus each name
  // with its NUL and, at level 2, the two fixed texts with theirs; sizeof counts the NUL. Three
  // eight-letter names at level 2 need 3 records plus 3 × (9 + 9 + 17) bytes.
  size_t total = names.size() * record;
  for (const auto& n : names) {
    total += n.size() + 1;
    if (level == 2) total += sizeof kMonitorName + sizeof kDescription;
  }
  *needed = static_cast<uint32_t>(total);
  // A null buffer counts as too small unless nothing is to be written. needed is already set here,
  // which answers the size probe.
  if (total > size || (ports == nullptr && total != 0)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // Strings are packed just past the last record. put copies a text with its NUL and returns where
  // it landed, so the record pointers point into the caller's buffer.
  char* strings = reinterpret_cast<char*>(ports) + names.size() * record;
  auto put = [&](const char* text, size_t length) {
    char* at = strings;
    std::memcpy(at, text, length + 1);
    strings += length + 1;
    return at;
  };
  for (size_t i = 0; i < names.size(); ++i) {
    if (level == 1) {
      PORT_INFO_1 info{put(names[i].c_str(), names[i].size())};
      // Records are copied in with memcpy, so the caller's buffer need not be aligned for the
      // record type.
      std::memcpy(ports + i * record, &info, sizeof info);
    } else {
      PORT_INFO_2 info{};
      info.pPortName = put(names[i].c_str(), names[i].size());
      info.pMonitorName = put(kMonitorName, sizeof kMonitorName - 1);
      info.pDescription = put(kDescription, sizeof kDescription - 1);
      info.fPortType = PORT_TYPE_WRITE | PORT_TYPE_READ;
      std::memcpy(ports + i * record, &info, sizeof info);
    }
  }
  *returned = static_cast<uint32_t>(names.size());
  return 1;
}

BOOL QZ_API OpenPort(char* name, HANDLE* handle) {
  Count(1);
  if (name == nullptr || handle == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  {
    std::lock_guard<std::mutex> g(g_lock);
    // Recorded before the open is tried, so BidiportLastOpenName also shows a name whose open
    // failed.
    g_lastOpenName = name;
  }
  std::string path = std::string("\\\\.\\") + name;
  // Share mode 0 opens the device exclusively, so a second open of the same port fails while the
  // first is held; CreateFileA's last error is left for the caller.
  HANDLE device = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (device == INVALID_HANDLE_VALUE) {
    QZ_LOG("bidiport", "open %s failed: %u", name, GetLastError());
    return 0;
  }
  SetDeviceTimeouts(device, kDefaultReadMs, kDefaultWriteMs);
  auto* port = new Port;
  port->device = device;
  port->name = name;
  // The record is registered only after the device is open and its timeouts are set; the handle
  // handed out is the record's address.
  std::lock_guard<std::mutex> g(g_lock);
  g_ports.insert(port);
  *handle = reinterpret_cast<HANDLE>(port);
  return 1;
}

BOOL QZ_API OpenPortEx(char*, char*, HANDLE*, MONITOR*) {
  Count(2);
  SetLastError(ERROR_NOT_SUPPORTED);
  return 0;
}

BOOL QZ_API StartDocPort(HANDLE handle, char*, uint32_t, uint32_t level, uint8_t*) {
  Count(3);
  {
    std::lock_guard<std::mutex> g(g_lock);
    // Recorded before the handle and level are checked, so a refused call still shows in
    // BidiportLastDocLevel.
    g_lastDocLevel = level;
  }
  Port* port = FindPort(handle);
  if (port == nullptr) return 0;
  if (level != 1 && level != 2) {
    SetLastError(ERROR_INVALID_LEVEL);
    return 0;
  }
  port->docStarted = true;
  return 1;
}

BOOL QZ_API WritePort(HANDLE handle, uint8_t* buffer, uint32_t size, uint32_t* written) {
  Count(4);
  // written reads 0 on any failure that comes before the first piece.
  if (written != nullptr) *written = 0;
  Port* port = FindPort(handle);
  if (port == nullptr) return 0;
  if (buffer == nullptr && size != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  uint32_t total = 0;
  while (total < size) {
    // 10000 bytes go out as pieces of 4096, 4096 and 1808.
    uint32_t piece = std::min(size - total, kWritePiece);
    uint32_t n = 0;
    if (!WriteFile(port->device, buffer + total, piece, &n, nullptr)) {
      // What the failed piece sent before it failed counts too.
      if (written != nullptr) *written = total + std::min(n, piece);
      return 0;
    }
    // The min keeps a reported count above the piece from being added.
    total += std::min(n, piece);
    // A piece the device did not take whole ends the loop with success, reporting what was taken;
    // the rest of the buffer is not tried.
    if (n < piece) break;
  }
  if (written != nullptr) *written = total;
  return 1;
}

BOOL QZ_API ReadPort(HANDLE handle, uint8_t* buffer, uint32_t size, uint32_t* read) {
  Count(5);
  if (read != nullptr) *read = 0;
  Port* port = FindPort(handle);
  if (port == nullptr) return 0;
  uint32_t n = 0;
  // On failure ReadFile's last error is left and read stays 0.
  if (!ReadFile(port->device, buffer, size, &n, nullptr)) return 0;
  if (read != nullptr) *read = n;
  return 1;
}

BOOL QZ_API EndDocPort(HANDLE handle) {
  Count(6);
  Port* port = FindPort(handle);
  if (port == nullptr) return 0;
  port->docStarted = false;
  return 1;
}

BOOL QZ_API ClosePort(HANDLE handle) {
  Count(7);
  Port* port = FindPort(handle);
  if (port == nullptr) return 0;
  {
    std::lock_guard<std::mutex> g(g_lock);
    // The record leaves the set under the lock before the device is closed and the record deleted,
    // so a later call with this handle fails with ERROR_INVALID_HANDLE.
    g_ports.erase(port);
  }
  CloseHandle(port->device);
  delete port;
  return 1;
}

BOOL QZ_API AddPort(char*, void*, char*) {
  Count(8);
  SetLastError(ERROR_NOT_SUPPORTED);
  return 0;
}

BOOL QZ_API ConfigurePort(char*, void*, char*) {
  Count(9);
  SetLastError(ERROR_NOT_SUPPORTED);
  return 0;
}

BOOL QZ_API DeletePort(char*, void*, char*) {
  Count(10);
  SetLastError(ERROR_NOT_SUPPORTED);
  return 0;
}

BOOL QZ_API GetPrinterDataFromPort(HANDLE handle, uint32_t controlId, char16_t*, void*, uint32_t, void* out,
                                   uint32_t outSize, uint32_t* returned) {
  Count(11);
  if (returned != nullptr) *returned = 0;
  Port* port = FindPort(handle);
  if (port == nullptr) return 0;
  // Only control 17 is answered, and a null output buffer is allowed only with a size of 0.
  if (controlId != kDeviceIdControl || (out == nullptr && outSize != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The device answers its length word, then the text: ask for room for both.
  std::vector<uint8_t> id(std::min<uint32_t>(outSize, 65534) + 2);
  uint32_t n = 0;
  if (!DeviceIoControl(port->device, kDeviceIdControl, nullptr, 0, id.data(), static_cast<uint32_t>(id.size()), &n,
                       nullptr)) {
    return 0;
  }
  // The count never passes the buffer asked for.
  n = std::min<uint32_t>(n, static_cast<uint32_t>(id.size()));
  // An answer shorter than the length word has no text and counts as a device failure.
  if (n < 2) {
    SetLastError(ERROR_GEN_FAILURE);
    return 0;
  }
  // A 5-byte answer copies 3 text bytes, or fewer when outSize is smaller. The 65534 cap above
  // keeps the request within 65536 bytes.
  uint32_t text = std::min(n - 2, outSize);
  if (text != 0) std::memcpy(out, id.data() + 2, text);
  if (returned != nullptr) *returned = text;
  return 1;
}

BOOL QZ_API SetPortTimeOuts(HANDLE handle, COMMTIMEOUTS* timeouts, uint32_t) {
  Count(12);
  Port* port = FindPort(handle);
  if (port == nullptr) return 0;
  if (timeouts == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  {
    std::lock_guard<std::mutex> g(g_lock);
    // The whole structure is kept for BidiportLastTimeouts, multipliers included, though only the
    // two constants reach the device.
    g_lastTimeouts = *timeouts;
    g_haveTimeouts = true;
  }
  SetDeviceTimeouts(port->device, timeouts->ReadTotalTimeoutConstant, timeouts->WriteTotalTimeoutConstant);
  return 1;
}

int BidiportDllMain(HINSTANCE, uint32_t reason, void*) {
  // Only process detach is logged, and every reason returns success.
  if (reason == kDllProcessDetach) CallLog("unloaded");
  return 1;
}

}  // namespace

QZ_DLL_ENTRY("bidiport", nullptr, 0, BidiportDllMain)

BOOL QZ_API InitializeMonitorEx(char*, MONITOR* monitor) {
  // Counted before the argument check, so a refused call counts too.
  Count(kBidiportInitializeEntry);
  if (monitor == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  *monitor = MONITOR{EnumPorts,      OpenPort,  OpenPortEx, StartDocPort,  WritePort,  ReadPort,
                     EndDocPort,     ClosePort, AddPort,    ConfigurePort, DeletePort, GetPrinterDataFromPort,
                     SetPortTimeOuts};
  // The "loaded" line is written only after the table has been filled.
  CallLog("loaded");
  return 1;
}

uint32_t QZ_API BidiportCallCount(uint32_t entry) {
  // An index past 13 reads 0 rather than reading outside the array.
  return entry <= kBidiportInitializeEntry ? g_calls[entry].load() : 0;
}

BOOL QZ_API BidiportLastTimeouts(COMMTIMEOUTS* timeouts) {
  std::lock_guard<std::mutex> g(g_lock);
  // False until a SetPortTimeOuts succeeds after the last reset, or when there is nowhere to copy
  // to.
  if (!g_haveTimeouts || timeouts == nullptr) return 0;
  *timeouts = g_lastTimeouts;
  return 1;
}

void QZ_API BidiportLastOpenName(char* name, uint32_t size) {
  if (name == nullptr || size == 0) return;
  std::lock_guard<std::mutex> g(g_lock);
  // Copies at most size - 1 bytes and always adds a NUL, so a 4-byte buffer gets "USB" for
  // USBPRN01.
  size_t n = std::min<size_t>(g_lastOpenName.size(), size - 1);
  std::memcpy(name, g_lastOpenName.data(), n);
  name[n] = '\0';
}

uint32_t QZ_API BidiportLastDocLevel() {
  std::lock_guard<std::mutex> g(g_lock);
  return g_lastDocLevel;
}

void QZ_API BidiportResetCounters() {
  // The counters are cleared outside the lock, since they are atomics.
  for (auto& c : g_calls) c.store(0);
  std::lock_guard<std::mutex> g(g_lock);
  g_haveTimeouts = false;
  g_lastTimeouts = {};
  g_lastOpenName.clear();
  g_lastDocLevel = 0;
}
