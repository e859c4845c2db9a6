// The simulated printers' device-host face: serves each printer's port name
// (LPTn, COMn, USBPRNnn) through platform/devhost.h and takes the control
// requests of `qzprinter ctl`. The program qzprinter is this code and a
// command line; tests run it in their own process.
//
// Per device:
// - create: one open at a time (a held port: STATUS_ACCESS_DENIED; an
//   unplugged printer: STATUS_DEVICE_NOT_CONNECTED; an injected refusal:
//   STATUS_ACCESS_DENIED); COM ports open as serial lines.
// - read and write go to the model; with "empty-read = hold" or
//   "write-hold = 1" they stay pending until cancelled.
// - device control 17: the device ID (STATUS_INVALID_PARAMETER on COM
//   ports); on COM ports the line control codes are recorded in the log and
//   the line state is kept (GetCommState answers it); any other code is
//   logged and fails with STATUS_INVALID_PARAMETER.
//
// Control requests (the host's control endpoint, docs/printersim.md):
// kListPorts (data: one port a line), kSetKeys (input "PORT\n" and profile
// lines applied on top), kReplaceProfile (input "PORT\n" and a whole
// profile), kShowProfile (input "PORT"; data: the profile text), kStop.
// A bad port or profile fails with STATUS_INVALID_PARAMETER and the error
// text as data.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "outside/printersim/model.h"
#include "platform/devhost.h"

namespace printersim {

inline constexpr char kDefaultHostName[] = "qzprinter";
inline constexpr uint32_t kDeviceIdControl = 17;

enum ControlKind : uint16_t {
  kListPorts = 16,
  kSetKeys = 17,
  kReplaceProfile = 18,
  kShowProfile = 19,
  kStop = 20,
};

class PrinterHost {
 public:
  PrinterHost(std::string hostName, TrafficLog* log);
  ~PrinterHost();

  // Serves `port` (a name PortKindOfName takes) with `profile`; false with
  // *error when the name is not a printer port or cannot be served.
  bool AddPrinter(const std::string& port, const PrinterProfile& profile, std::string* error);
  // The model of a served port (null when none).
  PrinterModel* Printer(const std::string& port);
  // Binds the control endpoint; false when another host of the name lives.
  bool ServeControl(std::string* error);
  // Waits until a control request asked the host to stop.
  void WaitForStopRequest();
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace printersim
