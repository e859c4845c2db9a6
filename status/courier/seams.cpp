// The status store's reset and the sibling family's detection at start
// (the USB port monitor's load is in ports/).
#include <cstdlib>
#include <string>

#include "platform/log.h"
#include "platform/registry.h"
#include "status/courier/courier.h"
#include "status/shared/regpaths.h"

namespace courier {

using namespace platform;

namespace {
// Sets a DWORD value to 0 where it exists.
void ZeroWhereSet(HKEY key, const char* name) {
  uint32_t type = 0, size = 0;
  if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != 0) return;
  const uint8_t zero[4] = {0, 0, 0, 0};
  RegSetValueExA(key, name, 0, REG_DWORD, zero, 4);
}
}  // namespace

void ResetStatusFlags(int withModels) {
  HKEY root = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, qzstatus::regpath::kPrinterStatus, 0, KEY_ALL_ACCESS, &root) != 0) return;
  char name[260];
  for (uint32_t i = 0;; ++i) {
    uint32_t size = sizeof name;
    if (RegEnumKeyExA(root, i, name, &size, nullptr, nullptr, nullptr, nullptr) != 0) break;
    HKEY port = nullptr;
    if (RegOpenKeyExA(root, name, 0, KEY_ALL_ACCESS, &port) != 0) continue;
    for (const char* v : {"PortConnection", "PortMonitoring", "Reference Flag", "SSR Clear Flag"}) ZeroWhereSet(port, v);
    if (withModels != 0) {
      char model[260];
      for (uint32_t j = 0;; ++j) {
        uint32_t msize = sizeof model;
        if (RegEnumKeyExA(port, j, model, &msize, nullptr, nullptr, nullptr, nullptr) != 0) break;
        HKEY mk = nullptr;
        if (RegOpenKeyExA(port, model, 0, KEY_ALL_ACCESS, &mk) != 0) continue;
        ZeroWhereSet(mk, "Reference Status Flag");
        ZeroWhereSet(mk, "Monitoring");
        RegCloseKey(mk);
      }
    }
    RegCloseKey(port);
  }
  RegCloseKey(root);
}

int DetectSiblingDriver() {
  // The sibling family is looked for with the store's cooperation; until
  // then the courier shares no port (mode 0).
  return kCoexistNone;
}

}  // namespace courier
