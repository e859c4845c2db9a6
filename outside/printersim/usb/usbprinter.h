// The simulated printer's face on the USB bus: a device backend of the USB
// layer (platform/usb/backend.h) that wraps the printer's model in
// descriptors, pipes, and printer-class and vendor requests.
//
// Callers (the kernel host, tests) rely on:
// - The device: the profile's descriptors, or generated ones: a device of
//   the profile's vendor (the build's vendor identifier by default),
//   product and release, one configuration (value 1) with one
//   printer-class interface 7/1/2 holding bulk OUT 0x01 and bulk IN 0x82 of
//   64 bytes.
// - Control requests, after the profile's "control" answers:
//   standard GET_DESCRIPTOR (device, configuration, interface, endpoint by
//   index; others stall), GET_STATUS, SET/CLEAR_FEATURE (clearing the halt
//   feature of an endpoint clears its stall), SET_CONFIGURATION; printer
//   class GET_DEVICE_ID (the model's USB form: a big-endian length word
//   counting itself, then the text), GET_PORT_STATUS (the status byte),
//   SOFT_RESET; vendor requests to the interface: 0 inquire port modes, 1 get
//   port mode (1 byte each), 2 set port mode (wValue). Anything else stalls
//   (0xC0000004).
// - Bulk OUT transfers are writes to the model (its write chunk); bulk IN
//   transfers are its reads: an empty read completes with 0 bytes, or with
//   "empty-read = hold" stays pending until the model has something (looked
//   at again after each write and as the reply delay runs out).
//   "write-hold" and "usb-hold-out" keep OUT transfers (the latter until
//   ReleaseHeld); "usb-no-answer" keeps every transfer; a cancel ends a
//   kept transfer with 0xC0010000.
// - Faults: the profile's usb-fail-* counts, short data, stalls (halted
//   until the bus clears them) and "unplugged" (the model's: every request
//   then finds the device not responding, 0xC0000005).
// - The traffic log (the model's) gains, under the device's name (its bus
//   path): "setup HEX USB N" for each control request (the 8-byte setup
//   packet, the USB status, the data bytes), "transfer EP LENGTH USB N SEQ"
//   for each bulk transfer as it ends (endpoint, length asked, USB status,
//   bytes moved, order of hand-down), "cancel SEQ", "clear-halt EP",
//   "configuration N", "plug" and "unplug".
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "outside/printersim/model.h"
#include "platform/sync.h"
#include "platform/usb/backend.h"

namespace printersim {

std::vector<uint8_t> GeneratedDeviceDescriptor(const PrinterProfile& profile);
std::vector<uint8_t> GeneratedConfigDescriptor(const PrinterProfile& profile);

class UsbPrinter {
 public:
  // `name` names the printer in the log (its bus path).
  UsbPrinter(std::string name, const PrinterProfile& profile, TrafficLog* log);
  ~UsbPrinter();
  UsbPrinter(const UsbPrinter&) = delete;
  UsbPrinter& operator=(const UsbPrinter&) = delete;

  const platform::usb::UsbBackendOps* ops() const;
  void* context() { return this; }
  const std::string& name() const { return name_; }
  PrinterModel& model() { return model_; }

  // Profile lines applied on top (faults, answers); false with *error.
  bool Apply(std::string_view lines, std::string* error);
  // Ends the bulk OUT transfers "usb-hold-out" keeps, as written.
  void ReleaseHeld();
  // The bus let go of the device (its release call).
  bool released();
  // Transfers the printer keeps (tests).
  size_t kept();

 private:
  static platform::usb::UsbResult Control(void* self, const platform::usb::UsbSetup& setup, uint8_t* data);
  static void Submit(void* self, platform::usb::UsbTransfer* transfer);
  static void Cancel(void* self, platform::usb::UsbTransfer* transfer);
  static platform::usb::USBD_STATUS ClearHalt(void* self, uint8_t endpoint);
  static platform::usb::USBD_STATUS SetConfiguration(void* self, uint8_t value);
  static void Release(void* self);
  static uint32_t Waiter(void* self);

  platform::usb::UsbResult Answer(const platform::usb::UsbSetup& setup, uint8_t* data);
  void Serve(platform::usb::UsbTransfer* t);
  void Done(platform::usb::UsbTransfer* t, uint32_t status, uint32_t bytes, uint32_t irpStatus = 0);
  void RetryReads();
  void Take(const PrinterProfile& profile);

  std::string name_;
  PrinterModel model_;
  std::mutex lock_;
  std::condition_variable changed_;
  PrinterProfile profile_;  // the bus face's view, with its fault counts
  bool haltIn_ = false;
  bool haltOut_ = false;
  std::vector<platform::usb::UsbTransfer*> pendingIn_;
  std::vector<platform::usb::UsbTransfer*> keptOut_;  // write-hold, hold-out, no-answer
  uint32_t retryAt_ = 0;
  bool retryArmed_ = false;
  bool stopping_ = false;
  bool released_ = false;
  platform::HANDLE waiter_ = nullptr;
};

}  // namespace printersim
