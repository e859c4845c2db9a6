// Port classification by name until the port operations exist: no port
// has operations yet, so every open fails.
#include <cctype>
#include <cstring>

#include "status/courier/portops.h"
#include "status/shared/aliases.h"

namespace courier {

namespace {
// Only s is uppercased, so the prefix must be given in capitals. A shorter s fails at its NUL,
// since no capital matches it.
bool PrefixNoCase(const char* s, const char* prefix) {
  for (; *prefix != '\0'; ++s, ++prefix) {
    if (std::toupper(static_cast<unsigned char>(*s)) != *prefix) return false;
  }
  return true;
}
}  // namespace

// For example, "lpt1:" gives PORT_LPT, "COM3:" gives PORT_OTHER, and "USBPRN07" or longer gives
// PORT_USB. A name longer than 7 characters that starts with "LPT-USB" gives PORT_LPT_USB.
int32_t ClassifyPortName(const char* port) {
  const size_t n = std::strlen(port);
  if (n == 5 && PrefixNoCase(port, "LPT") && port[4] == ':') return PORT_LPT;
  if (n == 5 && PrefixNoCase(port, "COM") && port[4] == ':') return PORT_OTHER;
  if (n >= 8 && PrefixNoCase(port, "USBPRN") && std::isdigit(static_cast<unsigned char>(port[6])) &&
      std::isdigit(static_cast<unsigned char>(port[7]))) {
    return PORT_USB;
  }
  if (n > 7 && PrefixNoCase(port, "LPT-USB")) return PORT_LPT_USB;
  return PORT_OTHER;
}

// Vendor-monitor ports are found first. No operations are set here; the result is 0 for the
// unusable types, and the type otherwise.
int32_t SelectPortOps(const char* port, PortAccess* state) {
  int32_t type = qzstatus::FindVendorMonitorPort(port) != 0 ? PORT_VENDOR_MONITOR : ClassifyPortName(port);
  state->portType = type;
  return (type == PORT_OTHER || type == PORT_LPT_USB) ? 0 : type;
}

// There is no monitor here, so a refresh always reports failure.
int RefreshMonitorPorts() { return 0; }

}  // namespace courier
