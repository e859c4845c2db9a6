// The kernel host: one per system root, like a booted machine. It runs the
// kernel layer with its USB buses (devices behind the simulated printer's
// bus face, or the null backend), serves each "\DosDevices\X" link a driver
// makes as the device X of the root (platform/devhost.h) while the link
// exists, and takes the control requests of tools/qzkernel/control.h and
// the virtual-device loader's (platform/vxd/vxd.h).
//
// - Create, read, write and device control of a client become IRPs through
//   the I/O manager, in worker threads (never in the host's I/O thread); a
//   cancel frame is IoCancelIrp; the end of a connection cancels the
//   handle's IRPs, waits for them and sends the close.
// - The control endpoint is bound before the kernel starts (its lock is the
//   one-host-per-root check); a control request that comes meanwhile waits
//   for the start (at most 20 s of the platform clock).
// - A name another live host serves is logged and left unserved; names are
//   looked up in the link table, never used as paths.
// - Stop (a control request or a signal) is a power-off: the names go, then
//   every device gets its surprise removal and removal, the drivers are
//   unloaded, every loaded virtual device is closed without its exit
//   message, and HKEY_DYN_DATA's devnode mirror is cleared.
#pragma once

#include <memory>
#include <string>

namespace qzkernel {

struct HostOptions {
  bool simulatedBus = true;  // --usb=sim (the default) or --usb=null
  std::string logFile;       // also append the traffic log here ("" : memory only)
};

class KernelHost {
 public:
  KernelHost();
  ~KernelHost();

  // Binds the control endpoint and starts the kernel; false with *error when
  // another host runs for the root or the runtime folder is refused.
  bool Start(const HostOptions& options, std::string* error);
  // Waits until a stop request, or Stop from another thread (a signal).
  void Wait();
  void RequestStop();
  void Stop();
  // The "Wdm " pool blocks still live after Stop unloaded every driver (a
  // leak when not 0).
  long PoolLeftAtStop() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace qzkernel
