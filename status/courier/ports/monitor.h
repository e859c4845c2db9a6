// The USB port monitor "BIDIPORT.DLL": the process's one binding to it, and
// the record of one open USB port.
//
// - MonitorBinding: magic "BULB", its size, the monitor's module and the
//   13-entry table InitializeMonitorEx fills. MonitorPort: magic "BUSB", its
//   size, the monitor's port handle, the binding and the port name (at most
//   255 characters). The size fields hold the native records' sizes (64 and
//   272 on 32-bit builds). Both come from the process heap; every call
//   checks the magic first and does nothing (0 or "none") on a wrong one.
// - LoadPortMonitor (once, at window creation): an atomic exchange sets the
//   loaded flag, and a second load gives "none". Missing library or entry:
//   "none", the flag cleared. The binding is then published (release) for
//   the polling threads, which read it with acquire ordering; the USB open
//   with no binding gives "none" before reading any magic.
// - OpenMonitorPort: OpenPort under the name less a final ":",
//   StartDocPort at level 2 with a zero-filled record, SetPortTimeOuts
//   {500, 1988, 500, 500, 1000} (its result unused).
// - RefreshMonitorPorts: loads the monitor when none is loaded, then asks
//   EnumPorts at level 2 for the size, then for the ports.
#pragma once

#include <cstdint>

#include "platform/module.h"
#include "platform/portmonitor.h"

namespace courier {

struct MonitorBinding {
  char magic[4];  // "BULB"
  uint32_t size;
  platform::HMODULE module;
  platform::MONITOR table;
};

inline constexpr size_t kMonitorPortName = 256;

struct MonitorPort {
  char magic[4];  // "BUSB"
  uint32_t size;
  platform::HANDLE portHandle;
  MonitorBinding* binding;
  char portName[kMonitorPortName];
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(MonitorBinding) == 64);
static_assert(sizeof(MonitorPort) == 272);
#endif

MonitorBinding* LoadPortMonitor();
int UnloadPortMonitor(MonitorBinding* binding);
// The loaded binding, or null.
MonitorBinding* CurrentMonitorBinding();

MonitorPort* OpenMonitorPort(MonitorBinding* binding, const char* port);
void CloseMonitorPort(MonitorPort* port);

int RefreshMonitorPorts();

// The SetPortTimeOuts values of every open.
inline constexpr platform::COMMTIMEOUTS kMonitorPortTimeouts{500, 1988, 500, 500, 1000};

}  // namespace courier
