// The binding to the USB port monitor "BIDIPORT.DLL": its module and the
// 13-entry Windows 95 port-monitor function table that InitializeMonitorEx
// fills, in table order. The entries get their types with the port
// operations that call them.
#pragma once

#include <cstdint>

#include "platform/module.h"

namespace courier {

struct MonitorTable {
  void* EnumPorts;
  void* OpenPort;
  void* OpenPortEx;
  void* StartDocPort;
  void* WritePort;
  void* ReadPort;
  void* EndDocPort;
  void* ClosePort;
  void* AddPort;
  void* ConfigurePort;
  void* DeletePort;
  void* GetPrinterDataFromPort;
  void* SetPortTimeOuts;
};

inline constexpr uint32_t kBindingMagic = 0x424C5542;  // "BULB" in memory order
inline constexpr uint32_t kBindingSize = 64;

struct MonitorBinding {
  uint32_t magic;
  uint32_t size;
  platform::HMODULE module;
  MonitorTable table;
};
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(MonitorBinding) == kBindingSize);
#endif

// InitializeMonitorEx (registry root, the table to fill).
using InitializeMonitorExFunction = int (*)(const char* registryRoot, MonitorTable* table);

}  // namespace courier
