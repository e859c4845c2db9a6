// Port access: portcourier's port kinds, the five operations of each kind,
// and the selection of a port's operations. The query engine works through
// a port's PortOps only.
//
// - ClassifyPortName (in this order): PORT_LPT, exactly 5 characters,
//   "LPT" in any case, any character, ":"; PORT_IRCOM, the same with "COM"
//   when the port's driver is the infrared one (IsInfraredComPort), else
//   PORT_OTHER; PORT_USB, at least 8 characters, "USBPRN" in any case, then
//   two decimal digits ("USBPRN01:" qualifies); PORT_LPT_USB, more than 7
//   characters beginning "LPT-USB" in any case; else PORT_OTHER.
// - SelectPortOps: PORT_VENDOR_MONITOR when FindVendorMonitorPort says so,
//   else ClassifyPortName; stores the type and, for types 1 to 3, that
//   type's operations; returns the type, or 0 for types 0 and -1.
// - Every operation reports by its result only (1 done, 0 failed). A port
//   handle is the file handle for parallel and infrared ports and the
//   MonitorPort for USB ports; kNoPort is "none".
// - Every wait runs on the platform clock: the parallel write waits up to
//   40 steps of 100 ms between attempts, the USB write 15, each step ending
//   early when the abort flag is 1.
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

// The five operations of a port kind. `firstAttempt` is 0 (up to three
// attempts) or 2 (one); `watchFlags` are the request's WatchFlags.
struct PortOps {
  int (*open)(const char* port, PortHandle* handle, const char* printer);
  int (*write)(PortHandle handle, const uint8_t* bytes, uint32_t length, uint32_t* written, int firstAttempt,
               const AbortFlag* abort);
  int (*read)(PortHandle handle, uint8_t* buffer, uint32_t size, uint32_t* bytesOut, uint32_t watchFlags);
  int (*close)(PortHandle handle);
  int (*readDeviceId)(PortHandle handle, uint8_t* buffer, uint32_t size, uint32_t* bytesOut);
};

// What SelectPortOps keeps in a port's query state.
struct PortAccess {
  int32_t portType = PORT_OTHER;
  PortOps ops{};
};

int32_t ClassifyPortName(const char* port);
int IsInfraredComPort(const char* port);
int32_t SelectPortOps(const char* port, PortAccess* state);

// The operations of each kind.
const PortOps& ParallelPortOps();
const PortOps& InfraredPortOps();
const PortOps& UsbPortOps();

// The reply of a read: blocks that each begin with a 2-byte big-endian
// length counting itself. Fewer than 3 bytes, or a first length below 3 or
// above `count`: 0. Otherwise, from the end of the first block, while at
// least 3 bytes remain: a next length below 3, or a block reaching past the
// end, stops; else that block's two length bytes are removed (the rest
// moves down). Returns the end of the last whole block; the first block's
// length stays in the first two bytes.
uint32_t StripReplyBlocks(uint8_t* buffer, uint32_t count);

// A device ID read with its length word anyway: when the first two bytes,
// read big-endian, equal the bytes read, they are dropped. Returns the new
// count.
uint32_t DropDeviceIdLengthWord(uint8_t* buffer, uint32_t count);

}  // namespace courier
