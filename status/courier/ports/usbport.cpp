// USB printer ports through the USB port monitor: the process's binding to
// BIDIPORT.DLL, the MonitorPort of one open port, and the USB operations.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/handle.h"
#include "platform/log.h"
#include "status/courier/ports/attempts.h"
#include "status/courier/ports/monitor.h"
#include "status/courier/ports/ports.h"
#include "status/shared/watchrequest.h"

namespace courier {

namespace {

using namespace platform;

// Each tag is written when its block is made, checked before every use and zeroed just before the
// block is freed.
constexpr char kBindingMagic[4] = {'B', 'U', 'L', 'B'};
constexpr char kPortMagic[4] = {'B', 'U', 'S', 'B'};
// Loaded by name with LoadLibraryA; the tests copy it into the system directory.
constexpr char kMonitorLibrary[] = "BIDIPORT.DLL";
// Passed as the last argument of AttemptWrites.
constexpr int kUsbWaitSteps = 15;
// The control code given to GetPrinterDataFromPort to ask for the device ID.
constexpr uint32_t kDeviceIdControl = 17;
// The refresh logs at most this many characters of the first port name; its buffer has one byte
// more for the NUL.
constexpr size_t kRefreshNameLength = 100;

// Set to 1 by the exchange in LoadPortMonitor and back to 0 by a failed load or by an unload.
// While it is set, every further load returns null.
std::atomic<int32_t> g_loaded{0};
// Published with release after the monitor's table is filled, and read with acquire by
// CurrentMonitorBinding.
std::atomic<MonitorBinding*> g_binding{nullptr};

bool BindingSound(const MonitorBinding* b) { return b != nullptr && std::memcmp(b->magic, kBindingMagic, 4) == 0; }

// Gives null unless the handle carries the port tag and its binding still carries the binding tag,
// so ports of an unloaded binding are refused.
MonitorPort* PortOf(PortHandle handle) {
  auto* p = static_cast<MonitorPort*>(handle);
  if (p == nullptr || std::memcmp(p->magic, kPortMagic, 4) != 0 || !BindingSound(p->binding)) return nullptr;
  return p;
}

bool HandleValid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }

// Opens through the current binding; *handle gets the port or null, and the result is 1 only for a
// port.
int UsbOpen(const char* port, PortHandle* handle, const char*) {
  MonitorPort* p = OpenMonitorPort(CurrentMonitorBinding(), port);
  *handle = p;
  return p != nullptr ? 1 : 0;
}

// The lambda adapts the monitor's WritePort (a non-const buffer and a BOOL result) to what
// AttemptWrites calls. AttemptWrites drives the attempts, the abort flag and *written, which is
// zeroed first so that early failures report nothing written.
int UsbWrite(PortHandle handle, const uint8_t* bytes, uint32_t length, uint32_t* written, int firstAttempt,
             const AbortFlag* abort) {
  if (written != nullptr) *written = 0;
  MonitorPort* p = PortOf(handle);
  if (p == nullptr || p->binding->table.pfnWritePort == nullptr) return 0;
  auto writePort = p->binding->table.pfnWritePort;
  HANDLE h = p->portHandle;
  return AttemptWrites(
      [&](const uint8_t* b, uint32_t n, uint32_t* w) { return writePort(h, const_cast<uint8_t*>(b), n, w) != 0; },
      bytes, length, written, firstAttempt, abort, kUsbWaitSteps);
}

// Returns 1 for any usable port, even when nothing was read. Under kSecondRead, a failed or empty
// first read is tried once more. The count is clamped to size before StripReplyBlocks: for
// example, 18 bytes in two blocks give 16.
int UsbRead(PortHandle handle, uint8_t* buffer, uint32_t size, uint32_t* bytesOut, uint32_t watchFlags) {
  if (bytesOut != nullptr) *bytesOut = 0;
  MonitorPort* p = PortOf(handle);
  if (p == nullptr || p->binding->table.pfnReadPort == nullptr) return 0;
  auto readPort = p->binding->table.pfnReadPort;
  uint32_t n = 0;
  bool ok = readPort(p->portHandle, buffer, size, &n) != 0;
  if ((watchFlags & qzstatus::watchflag::kSecondRead) != 0 && (!ok || n == 0)) {
    n = 0;
    ok = readPort(p->portHandle, buffer, size, &n) != 0;
  }
  // A failed read counts as a read of nothing.
  if (!ok) n = 0;
  uint32_t got = StripReplyBlocks(buffer, std::min(n, size));
  if (bytesOut != nullptr) *bytesOut = got;
  return 1;
}

// Always returns 1; CloseMonitorPort itself ignores a block without the port tag.
int UsbClose(PortHandle handle) {
  if (handle != kNoPort) CloseMonitorPort(static_cast<MonitorPort*>(handle));
  return 1;
}

// DropDeviceIdLengthWord removes the leading length word, so the caller gets the ID text alone.
// The reported count is clamped to size first.
int UsbDeviceId(PortHandle handle, uint8_t* buffer, uint32_t size, uint32_t* bytesOut) {
  if (bytesOut != nullptr) *bytesOut = 0;
  MonitorPort* p = PortOf(handle);
  if (p == nullptr || p->binding->table.pfnGetPrinterDataFromPort == nullptr) return 0;
  uint32_t n = 0;
  if (!p->binding->table.pfnGetPrinterDataFromPort(p->portHandle, kDeviceIdControl, nullptr, nullptr, 0, buffer, size,
                                                   &n)) {
    return 0;
  }
  n = DropDeviceIdLengthWord(buffer, std::min(n, size));
  if (bytesOut != nullptr) *bytesOut = n;
  return 1;
}

}  // namespace

// calloc leaves every table entry null, so an entry that the monitor does not fill stays null, and
// the operations check each one before calling it.
MonitorBinding* LoadPortMonitor() {
  if (g_loaded.exchange(1) != 0) return nullptr;
  auto* binding = static_cast<MonitorBinding*>(std::calloc(1, sizeof(MonitorBinding)));
  if (binding != nullptr) {
    std::memcpy(binding->magic, kBindingMagic, 4);
    binding->size = sizeof(MonitorBinding);
    binding->module = LoadLibraryA(kMonitorLibrary);
    void* entry = binding->module != nullptr ? GetProcAddress(binding->module, "InitializeMonitorEx") : nullptr;
    if (entry != nullptr) {
      // The binding is published whether or not the initialisation succeeds; the null checks on
      // each entry are what guard later calls.
      reinterpret_cast<InitializeMonitorExFn>(entry)(nullptr, &binding->table);  // its result is not used
      g_binding.store(binding, std::memory_order_release);
      QZ_LOG("courier", "port monitor loaded");
      return binding;
    }
    // On any failure, the library and the block are freed and the load flag is cleared, so a later
    // call may try again.
    if (binding->module != nullptr) FreeLibrary(binding->module);
    std::free(binding);
  }
  QZ_LOG("courier", "no port monitor");
  g_loaded.store(0);
  return nullptr;
}

// g_binding is cleared only when it still points at this binding. The tag is zeroed before the
// free, so the ports of this binding fail PortOf afterwards.
int UnloadPortMonitor(MonitorBinding* binding) {
  if (!BindingSound(binding)) return 0;
  MonitorBinding* expected = binding;
  g_binding.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
  if (binding->module != nullptr) FreeLibrary(binding->module);
  std::memset(binding->magic, 0, 4);
  std::free(binding);
  g_loaded.store(0);
  QZ_LOG("courier", "port monitor freed");
  return 1;
}

MonitorBinding* CurrentMonitorBinding() { return g_binding.load(std::memory_order_acquire); }

// OpenPort, StartDocPort and ClosePort are required; SetPortTimeOuts is used only when present.
// The name is truncated to kMonitorPortName - 1 bytes and stays NUL-terminated by the calloc. One
// trailing colon is dropped: "USBPRN01:" becomes "USBPRN01".
MonitorPort* OpenMonitorPort(MonitorBinding* binding, const char* port) {
  if (binding == nullptr || !BindingSound(binding) || port == nullptr) return nullptr;
  const MONITOR& t = binding->table;
  if (t.pfnOpenPort == nullptr || t.pfnStartDocPort == nullptr || t.pfnClosePort == nullptr) return nullptr;
  auto* p = static_cast<MonitorPort*>(std::calloc(1, sizeof(MonitorPort)));
  if (p == nullptr) return nullptr;
  std::memcpy(p->magic, kPortMagic, 4);
  p->size = sizeof(MonitorPort);
  p->binding = binding;
  size_t n = std::min(std::strlen(port), kMonitorPortName - 1);
  std::memcpy(p->portName, port, n);
  if (n > 0 && p->portName[n - 1] == ':') p->portName[n - 1] = '\0';
  if (!t.pfnOpenPort(p->portName, &p->portHandle)) {
    QZ_LOG("courier", "monitor open of %s failed: %u", p->portName, GetLastError());
    std::free(p);
    return nullptr;
  }
  DOC_INFO_2 doc{};
  // Level 2 with an all-zero DOC_INFO_2. If the start fails, the port opened just before is closed
  // so that no monitor port is left open.
  if (!t.pfnStartDocPort(p->portHandle, nullptr, 0, 2, reinterpret_cast<uint8_t*>(&doc))) {
    t.pfnClosePort(p->portHandle);
    std::free(p);
    return nullptr;
  }
  if (t.pfnSetPortTimeOuts != nullptr) {
    COMMTIMEOUTS timeouts = kMonitorPortTimeouts;
    t.pfnSetPortTimeOuts(p->portHandle, &timeouts, 0);  // its result is not used
  }
  return p;
}

// EndDocPort, then ClosePort. The monitor calls are skipped when the port handle is unset or the
// binding is gone, but the block is freed in every tagged case.
void CloseMonitorPort(MonitorPort* p) {
  if (p == nullptr || std::memcmp(p->magic, kPortMagic, 4) != 0) return;
  if (HandleValid(p->portHandle) && BindingSound(p->binding)) {
    const MONITOR& t = p->binding->table;
    if (t.pfnEndDocPort != nullptr) t.pfnEndDocPort(p->portHandle);
    if (t.pfnClosePort != nullptr) t.pfnClosePort(p->portHandle);
  }
  std::memset(p->magic, 0, 4);
  std::free(p);
}

// Loads the monitor itself when no binding exists. A probe with no buffer that succeeds means
// there are no ports and is the answer (1). Any error other than ERROR_INSUFFICIENT_BUFFER gives
// 0.
int RefreshMonitorPorts() {
  MonitorBinding* binding = CurrentMonitorBinding();
  if (binding == nullptr) binding = LoadPortMonitor();
  if (!BindingSound(binding) || binding->table.pfnEnumPorts == nullptr) return 0;
  auto enumPorts = binding->table.pfnEnumPorts;
  uint32_t needed = 0, returned = 0;
  // Cleared first, so that an error left over from an earlier call cannot be taken for the
  // probe's.
  SetLastError(ERROR_SUCCESS);
  BOOL probe = enumPorts(nullptr, 2, nullptr, 0, &needed, &returned);
  if (probe || GetLastError() != ERROR_INSUFFICIENT_BUFFER) return probe ? 1 : 0;
  // At least one byte is allocated, even when the probe asks for 0.
  auto* buffer = static_cast<uint8_t*>(std::calloc(1, needed == 0 ? 1 : needed));
  if (buffer == nullptr) return 0;
  char first[kRefreshNameLength + 1] = {};
  // Keeps the probed size, since the fetch may overwrite needed.
  const uint32_t size = needed;
  // The first entry is copied out with memcpy rather than read in place from the byte buffer. The
  // result is 1 even when this fetch fails.
  if (enumPorts(nullptr, 2, buffer, size, &needed, &returned) && returned >= 1 && size >= sizeof(PORT_INFO_2)) {
    PORT_INFO_2 info;
    std::memcpy(&info, buffer, sizeof info);
    if (info.pPortName != nullptr) {
      size_t n = strnlen(info.pPortName, kRefreshNameLength);
      std::memcpy(first, info.pPortName, n);
    }
    QZ_LOG("courier", "monitor ports: %u, the first %s", returned, first);
  }
  std::free(buffer);
  return 1;
}

// One table per process, in the order open, write, read, close, device ID.
const PortOps& UsbPortOps() {
  static const PortOps ops{UsbOpen, UsbWrite, UsbRead, UsbClose, UsbDeviceId};
  return ops;
}

}  // namespace courier
