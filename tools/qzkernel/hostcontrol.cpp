// The kernel host's control endpoint (control.h): printers plugged into
// and unplugged from the simulated bus, the device and devnode lists, the
// traffic log, faults, Plug and Play and power requests, the stop; the
// virtual-device loader's requests go to platform/vxd. Each request runs on
// the worker pool once the kernel has started.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/cm/cm.h"
#include "platform/kernel/devnode.h"
#include "platform/kernel/pnp.h"
#include "platform/usb/bus.h"
#include "platform/vxd/vxd.h"
#include "tools/qzkernel/control.h"
#include "tools/qzkernel/hostimpl.h"

namespace qzkernel {

using namespace platform::kernel;
using platform::devhost::RequestPtr;

// Text longer than kMaxReplyText (65000 bytes) is cut at that size, even mid-line; the text goes
// out as the reply's data, with an information count of 0.
void KernelHost::Impl::Reply(const RequestPtr& request, NTSTATUS status, std::string text) {
  if (text.size() > kMaxReplyText) text.resize(kMaxReplyText);
  request->Complete(static_cast<uint32_t>(status), 0, TextBytes(text));
}

// Tries "1-1" through "1-8" in order and returns the first path no listed device has: with devices
// at 1-1 and 1-3 it returns "1-2"; with all eight taken it returns "", which Plug turns into its
// no-free-port reply.
std::string KernelHost::Impl::FreeRootPort() {
  std::vector<platform::usb::UsbDeviceInfo> devices = platform::usb::UsbListDevices();
  for (int port = 1; port <= 8; ++port) {
    std::string path = "1-" + std::to_string(port);
    bool taken = false;
    for (const auto& d : devices) taken = taken || d.path == path;
    if (!taken) return path;
  }
  return "";
}

// A device id, or the device id of a bus path.
std::string KernelHost::Impl::DeviceOf(const std::string& given) {
  // Only an exact path match is translated; any other text, including an unknown path, comes back
  // unchanged and is used as a device id.
  for (const auto& d : platform::usb::UsbListDevices()) {
    if (d.path == given) return d.deviceId;
  }
  return given;
}

// The port is chosen in this order: the request's first line, then the profile's usbPort, then the
// first free root port.
void KernelHost::Impl::Plug(const RequestPtr& request) {
  std::string path, profileText;
  SplitFirstLine(Text(request->input()), &path, &profileText);
  if (!options.simulatedBus) return Reply(request, STATUS_NOT_SUPPORTED, "the simulated bus is off (--usb=null)");
  printersim::PrinterProfile profile;
  std::string error;
  if (!printersim::ParseProfile(profileText, &profile, &error)) return Reply(request, STATUS_INVALID_PARAMETER, error);
  if (path.empty()) path = profile.usbPort;
  if (path.empty()) path = FreeRootPort();
  if (path.empty()) return Reply(request, STATUS_UNSUCCESSFUL, "no free port on bus 1");
  // The printer is built before the port check; when the port is taken, the early return destroys
  // it with the unique_ptr.
  auto printer = std::make_unique<printersim::UsbPrinter>(path, profile, log.get());
  platform::usb::UsbPlugOptions plug;
  plug.path = path;
  plug.instance = profile.usbInstance;
  plug.description = "USB Printing Support";
  printer->model().Note("plug");
  // The raw pointer stays valid after the move: the map owns the printer, and Unplug moves it into
  // unplugged rather than destroying it.
  printersim::UsbPrinter* raw = printer.get();
  {
    std::lock_guard<std::mutex> guard(printersLock);
    // The entry goes into the map before UsbPlug, so two plugs racing for one path cannot both
    // reach the bus; a failed UsbPlug erases it again.
    if (printers.count(path) != 0) return Reply(request, STATUS_UNSUCCESSFUL, "port " + path + " is taken");
    printers[path] = std::move(printer);
  }
  std::string plugged;
  if (!platform::usb::UsbPlug(raw->ops(), raw->context(), plug, &plugged, &error)) {
    std::lock_guard<std::mutex> guard(printersLock);
    printers.erase(path);
    return Reply(request, STATUS_UNSUCCESSFUL, error);
  }
  // The reply data is the path the bus reports, with a line end.
  Reply(request, STATUS_SUCCESS, plugged + "\n");
}

printersim::UsbPrinter* KernelHost::Impl::Printer(const std::string& path) {
  std::lock_guard<std::mutex> guard(printersLock);
  auto it = printers.find(path);
  return it == printers.end() ? nullptr : it->second.get();
}

void KernelHost::Impl::Unplug(const RequestPtr& request) {
  const std::string path = Text(request->input());
  // The bus unplug comes first; when it finds nothing, the printers map is left untouched.
  if (!platform::usb::UsbUnplug(path)) return Reply(request, STATUS_NO_SUCH_DEVICE, "nothing at " + path);
  std::lock_guard<std::mutex> guard(printersLock);
  // The bus may still hold the printer (an object of an open handle):
  // it goes when the host ends.
  for (auto it = printers.begin(); it != printers.end();) {
    // Moves the printer at the path and every printer below it: unplugging "1-2" moves "1-2" and
    // "1-2.1", but not "1-20", which lacks the "1-2." prefix.
    if (it->first == path || it->first.rfind(path + ".", 0) == 0) {
      unplugged.push_back(std::move(it->second));
      it = printers.erase(it);
    } else {
      ++it;
    }
  }
  Reply(request, STATUS_SUCCESS, "");
}

void KernelHost::Impl::Devices(const RequestPtr& request) {
  std::string text;
  for (const auto& d : platform::usb::UsbListDevices()) {
    PnpStackInfo stack;
    // The state column reads "hub" for hubs, the Plug and Play state name when a stack exists for
    // the device id, and "-" otherwise.
    std::string state = d.hub ? "hub" : PnpFindStack(d.deviceId, &stack) ? PnpStateName(stack.state) : "-";
    text += d.path + " " + d.deviceId + " " + d.backend + " " + state + "\n";
  }
  Reply(request, STATUS_SUCCESS, text);
}

// Each node: "HANDLE PARENT DEVICE-ID", then indented lines for its
// registry key and for those of its values the printer's nodes carry.
void KernelHost::Impl::Devnodes(const RequestPtr& request) {
  std::string text;
  char line[64];
  for (const auto& n : platform::cm::hooks::CmListNodes()) {
    // The handle and the parent are each printed as eight hex digits.
    std::snprintf(line, sizeof line, "%08x %08x ", n.handle, n.parent);
    text += line + n.deviceId + "\n";
    text += "    key: " + n.registryKey + "\n";
    for (const char* name : {"HardwareID", "Class", "DeviceDesc", "idPrinterPNP", "PortName"}) {
      char value[512];
      platform::cm::ULONG length = sizeof value;
      // Only values read with CR_SUCCESS are printed; a missing or failing value leaves no line.
      if (platform::cm::CM_Read_Registry_Value(n.handle, nullptr, name, platform::cm::CM_REG_SZ, value, &length,
                                               platform::cm::CM_REGISTRY_HARDWARE) == platform::cm::CR_SUCCESS) {
        text += std::string("    ") + name + ": " + value + "\n";
      }
    }
  }
  Reply(request, STATUS_SUCCESS, text);
}

void KernelHost::Impl::Log(const RequestPtr& request) {
  const std::string path = Text(request->input());
  // The newest lines that fit one reply, in their order: a caller looks
  // for what just happened.
  std::vector<const std::string*> picked;
  size_t size = 0;
  std::lock_guard<std::mutex> guard(logLock);
  // Walks from the newest line backwards, so the newest lines are kept; the stored pointers stay
  // valid because logLock is held until the text is built, and Note cannot pop a line meanwhile.
  for (auto it = logLines.rbegin(); it != logLines.rend(); ++it) {
    const std::string& l = *it;
    size_t space = l.find(' ');
    // With a path given, a line is kept only when its second space-separated field equals the
    // path: a line "T 1-2 OUT ..." matches "1-2" but not "1-20".
    if (!path.empty() && l.compare(space + 1, path.size() + 1, path + " ") != 0) continue;
    // Stops at the first line that would push the total past kMaxReplyText, so Reply never has to
    // cut this text.
    if (size + l.size() + 1 > kMaxReplyText) break;
    size += l.size() + 1;
    picked.push_back(&l);
  }
  std::string text;
  text.reserve(size);
  // The picked lines were gathered newest first; walking them backwards restores the log's order.
  for (auto it = picked.rbegin(); it != picked.rend(); ++it) text += **it + "\n";
  Reply(request, STATUS_SUCCESS, text);
}

void KernelHost::Impl::Fault(const RequestPtr& request) {
  std::string path, lines, error;
  SplitFirstLine(Text(request->input()), &path, &lines);
  // Only printers still in the map are found; an unplugged printer gets the no-printer reply.
  printersim::UsbPrinter* printer = Printer(path);
  if (printer == nullptr) return Reply(request, STATUS_NO_SUCH_DEVICE, "no printer at " + path);
  if (!printer->Apply(lines, &error)) return Reply(request, STATUS_INVALID_PARAMETER, error);
  Reply(request, STATUS_SUCCESS, "");
}

void KernelHost::Impl::Release(const RequestPtr& request) {
  printersim::UsbPrinter* printer = Printer(Text(request->input()));
  if (printer == nullptr) return Reply(request, STATUS_NO_SUCH_DEVICE, "no printer there");
  printer->ReleaseHeld();
  Reply(request, STATUS_SUCCESS, "");
}

void KernelHost::Impl::Pnp(const RequestPtr& request) {
  // The input is resolved even for kPnpList, which ignores it.
  const std::string device = DeviceOf(Text(request->input()));
  NTSTATUS status = STATUS_SUCCESS;
  switch (request->code()) {
    case kPnpList: {
      std::string text;
      char code[16];
      for (const auto& s : PnpListStacks()) {
        // The stack's last status is printed as eight hex digits; an empty driver prints as "-".
        std::snprintf(code, sizeof code, "%08x", static_cast<uint32_t>(s.lastStatus));
        text += s.deviceId + " " + PnpStateName(s.state) + " " + code + " " + (s.driver.empty() ? "-" : s.driver) +
                "\n";
      }
      return Reply(request, STATUS_SUCCESS, text);
    }
    case kPnpStop: status = PnpStop(device); break;
    case kPnpStart: status = PnpStart(device); break;
    case kPnpRestart: status = PnpStopAndStart(device); break;
    case kPnpRemove: status = PnpRemove(device); break;
    // Any code outside the PnpVerb values is refused with no call into Plug and Play.
    default: return Reply(request, STATUS_INVALID_PARAMETER, "no such verb");
  }
  Reply(request, status, "");
}

void KernelHost::Impl::Power(const RequestPtr& request) {
  std::string device, state;
  SplitFirstLine(Text(request->input()), &device, &state);
  device = DeviceOf(device);
  POWER_STATE ps;
  POWER_STATE_TYPE type;
  // The state must be exactly two characters, with the letter in either case: "d2" gives
  // PowerDeviceD0 + 2 and "S3" gives PowerSystemWorking + 3.
  if (state.size() == 2 && (state[0] == 'D' || state[0] == 'd') && state[1] >= '0' && state[1] <= '3') {
    type = DevicePowerState;
    ps.DeviceState = static_cast<DEVICE_POWER_STATE>(PowerDeviceD0 + (state[1] - '0'));
  } else if (state.size() == 2 && (state[0] == 'S' || state[0] == 's') && state[1] >= '0' && state[1] <= '5') {
    type = SystemPowerState;
    ps.SystemState = static_cast<SYSTEM_POWER_STATE>(PowerSystemWorking + (state[1] - '0'));
  } else {
    return Reply(request, STATUS_INVALID_PARAMETER, "a power state is D0 to D3 or S0 to S5");
  }
  // The state is checked before the code, so a request with both wrong gets the power-state
  // message.
  if (request->code() != 1 && request->code() != 2) return Reply(request, STATUS_INVALID_PARAMETER, "query or set");
  PowerResult r = request->code() == 1 ? PnpQueryPower(device, type, ps) : PnpSetPower(device, type, ps);
  // The status is the Plug and Play result, and the text is "started-next 1" or "started-next 0"
  // with a line end.
  Reply(request, r.status, std::string("started-next ") + (r.startedNext ? "1" : "0") + "\n");
}

void KernelHost::Impl::HandleControl(const RequestPtr& request) {
  // Refused at once while the host stops; otherwise the wait runs on a worker, not on the
  // endpoint's thread.
  if (stopping) return Reply(request, STATUS_DEVICE_NOT_CONNECTED, "the host stops");
  workers.Post([this, request] {
    {
      std::unique_lock<std::mutex> lock(readyLock);
      // Waits up to 20000 ms of the platform clock for the kernel's start or the stop; on a
      // timeout or a stop, kernelReady is still false and the request is refused.
      platform::WaitOnClock(lock, readyChanged, 20000, [this] { return kernelReady || stopping.load(); });
      if (!kernelReady) return Reply(request, STATUS_DEVICE_NOT_CONNECTED, "the host stops");
    }
    switch (request->kind()) {
      case kPlug: return Plug(request);
      case kUnplug: return Unplug(request);
      case kDevices: return Devices(request);
      case kDevnodes: return Devnodes(request);
      case kLog: return Log(request);
      case kFault: return Fault(request);
      case kRelease: return Release(request);
      case kPnp: return Pnp(request);
      case kPower: return Power(request);
      // The reply goes out before RequestStop, so the client is answered before Wait returns and
      // the stop begins.
      case kStop: Reply(request, STATUS_SUCCESS, ""); return RequestStop();
      default:
        // The virtual-device loader's kinds, else nothing we know.
        if (platform::vxd::ServeVxdControl(request)) return;
        return Reply(request, STATUS_INVALID_PARAMETER, "unknown request");
    }
  });
}

// Only marks the request and wakes Wait; whoever returns from Wait runs Stop.
void KernelHost::Impl::RequestStop() {
  std::lock_guard<std::mutex> guard(stopLock);
  stopRequested = true;
  stopChanged.notify_all();
}

}  // namespace qzkernel
