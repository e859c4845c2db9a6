// The USB port monitor's load and release.
#include <cstdlib>

#include "platform/log.h"
#include "platform/sync.h"
#include "status/courier/courier.h"
#include "status/courier/monitor.h"

namespace courier {

using namespace platform;

namespace {
// 1 from the start of a load until that load fails or its binding is released through
// UnloadPortMonitor, so at most one binding exists at a time.
volatile int32_t g_monitorLoaded = 0;

}  // namespace

// Null while another binding is loaded, as well as when the module or its InitializeMonitorEx
// entry cannot be had.
MonitorBinding* LoadPortMonitor() {
  // Once per process: the interlocked flag guards the load.
  if (InterlockedExchange(&g_monitorLoaded, 1) != 0) return nullptr;
  // calloc zero-fills the binding, so its module and table start empty.
  auto* binding = static_cast<MonitorBinding*>(std::calloc(1, sizeof(MonitorBinding)));
  if (binding != nullptr) {
    binding->magic = kBindingMagic;
    binding->size = kBindingSize;
    binding->module = LoadLibraryA("BIDIPORT.DLL");
    void* entry = binding->module != nullptr ? GetProcAddress(binding->module, "InitializeMonitorEx") : nullptr;
    if (entry != nullptr) {
      reinterpret_cast<InitializeMonitorExFunction>(entry)(nullptr, &binding->table);
      QZ_LOG("courier", "port monitor loaded");
      return binding;
    }
    if (binding->module != nullptr) FreeLibrary(binding->module);
    std::free(binding);
  }
  QZ_LOG("courier", "no port monitor");
  // A failed load clears the flag, so a later call may try again.
  InterlockedExchange(&g_monitorLoaded, 0);
  return nullptr;
}

int UnloadPortMonitor(MonitorBinding* binding) {
  // A null pointer or a block without the binding's magic is refused with 0, and the flag stays as
  // it was.
  if (binding == nullptr || binding->magic != kBindingMagic) return 0;
  if (binding->module != nullptr) FreeLibrary(binding->module);
  binding->magic = 0;
  std::free(binding);
  InterlockedExchange(&g_monitorLoaded, 0);
  return 1;
}

}  // namespace courier
