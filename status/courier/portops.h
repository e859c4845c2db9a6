// The port operations the query engine works through: the port's type and
// five operations chosen for it by its name.
#pragma once

#include <atomic>
#include <cstdint>


namespace courier {

enum PortType : int32_t {
  PORT_OTHER = 0,
  PORT_LPT = 1,
  PORT_IRCOM = 2,
  PORT_USB = 3,
  PORT_VENDOR_MONITOR = 4,
  PORT_LPT_USB = -1,
};

using PortHandle = void*;
inline constexpr PortHandle kNoPort = nullptr;
using AbortFlag = std::atomic<int32_t>;

// One table per port type. Every operation is bounded in time.
struct PortOps {
  // 1 opened (*handle set), 0 failed (*handle "none").
  int (*open)(const char* port, PortHandle* handle, const char* printer);
  // 1 when everything was written; *written = bytes written in all. The
  // first attempt number (0 or 2) decides how many attempts are made; the
  // abort flag ends the waits between them.
  int (*write)(PortHandle handle, const uint8_t* bytes, uint32_t length, uint32_t* written,
               int firstAttempt, const AbortFlag* abort);
  // 1 read (*bytes may be 0), 0 failed; the reply blocks are stripped.
  int (*read)(PortHandle handle, uint8_t* buffer, uint32_t size, uint32_t* bytes, uint32_t flags);
  // 1; nothing for "none".
  int (*close)(PortHandle handle);
  // 1 read (the ID text), else 0; null where the port has none.
  int (*readDeviceId)(PortHandle handle, uint8_t* buffer, uint32_t size, uint32_t* bytes);
};

struct PortAccess {
  int32_t portType = PORT_OTHER;
  PortOps ops{};
};

// The port's type by its name: PORT_LPT, PORT_IRCOM, PORT_USB,
// PORT_LPT_USB or PORT_OTHER.
int32_t ClassifyPortName(const char* port);
// Classifies the port (a vendor-monitor port first), stores the type and,
// for types 1 to 3, its operations in the state; the type, or 0 for types
// 0 and -1.
int32_t SelectPortOps(const char* port, PortAccess* state);
// The USB port monitor's port list, fetched again; 1 or 0.
int RefreshMonitorPorts();

}  // namespace courier
