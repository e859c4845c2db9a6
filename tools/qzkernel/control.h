// The kernel host's control endpoint (host name "qzkernel"): the request
// kinds that qzroot's kernel, usb and dev commands send. Frames are the
// device-host protocol's (platform/devhost.h); inputs and outputs are text.
// A failed request carries its NTSTATUS and the reason as text.
#pragma once

#include <cstdint>

namespace qzkernel {

inline constexpr char kHostName[] = "qzkernel";

enum ControlKind : uint16_t {
  kPlug = 16,      // input: bus path (may be empty), a line end, the profile text; data: the path
  kUnplug = 17,    // input: bus path
  kDevices = 18,   // data: "PATH DEVICE-ID BACKEND STATE" lines
  kDevnodes = 19,  // data: "HANDLE PARENT DEVICE-ID" lines, the tree in order, each followed by
                   // "    key: KEY" and "    NAME: VALUE" lines
  kLog = 20,       // input: bus path, or empty for every device; data: the traffic log lines
  kFault = 21,     // input: bus path, a line end, profile lines applied on top
  kRelease = 22,   // input: bus path; the bulk OUT transfers held by usb-hold-out go on
  kPnp = 23,       // code: a PnpVerb; input: a device id or a bus path; data: for kList the stacks
  kPower = 24,     // code: 1 query, 2 set; input: device id or path, a line end, D0..D3 or S0..S5
  kStop = 25,      // the host stops (a power-off)
};

enum PnpVerb : uint32_t {
  kPnpList = 0,     // "DEVICE-ID STATE STATUS DRIVER" lines
  kPnpStop = 1,     // query-stop and stop
  kPnpStart = 2,    // start (binds a stack without a driver)
  kPnpRestart = 3,  // stop, then start (rebalance)
  kPnpRemove = 4,   // query-remove and remove
};

}  // namespace qzkernel
