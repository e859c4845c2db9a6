// The seam between the USB layer and the devices behind it: one table of
// operations per kind of device, in the manner of an OS backend table. A
// device is plugged with its table and an opaque pointer (UsbPlug in
// platform/usb/bus.h) and unplugged by its bus path (UsbUnplug).
//
// Backends rely on:
// - control is called in the thread of the request (at PASSIVE_LEVEL or
//   DISPATCH_LEVEL), never with a lock of the bus held; it must not block
//   for long. `data` holds setup.wLength bytes (to send, or to fill).
// - submit_bulk hands over one bulk (or interrupt) transfer; the backend
//   ends it exactly once, from any thread and possibly before submit_bulk
//   returns, by UsbTransferDone. The buffer stays valid until then.
// - cancel asks the backend to end a transfer it holds (with
//   USBD_STATUS_CANCELED); it may come after the transfer ended (then it
//   does nothing). It is called with the bus's lock held: the backend must
//   not call into the bus from it except UsbTransferDone.
// - clear_halt (reset pipe) and set_configuration (0 unconfigures) are
//   optional; without them they succeed.
// - release, optional, is the last call for a device: after its unplug,
//   once nothing of the bus refers to it.
// - A backend never calls UsbPlug or UsbUnplug while it holds a lock that
//   its operations take.
//
// The null backend answers nothing: every control request and transfer
// ends with USBD_STATUS_DEV_NOT_RESPONDING.
#pragma once

#include <cstdint>

#include "platform/usb/usbdi.h"

namespace platform::usb {

struct UsbSetup {
  uint8_t bmRequestType;
  uint8_t bRequest;
  uint16_t wValue;
  uint16_t wIndex;
  uint16_t wLength;
};

struct UsbResult {
  USBD_STATUS usbStatus = USBD_STATUS_SUCCESS;
  NTSTATUS irpStatus = 0;    // 0: the IRP status that belongs to the USB status
  uint32_t transferred = 0;  // bytes of the data stage or transfer
};

struct UsbTransfer {
  uint8_t endpoint = 0;  // with the direction bit 0x80 for IN
  uint8_t* buffer = nullptr;
  uint32_t length = 0;
  bool shortOk = true;
  uint32_t sequence = 0;    // order of hand-down on its bus, from 1
  void* backend = nullptr;  // the backend's own use
};

struct UsbBackendOps {
  const char* name;
  UsbResult (*control)(void* device, const UsbSetup& setup, uint8_t* data);
  void (*submit_bulk)(void* device, UsbTransfer* transfer);
  void (*cancel)(void* device, UsbTransfer* transfer);
  USBD_STATUS (*clear_halt)(void* device, uint8_t endpoint);      // optional
  USBD_STATUS (*set_configuration)(void* device, uint8_t value);  // optional
  void (*release)(void* device);                                  // optional
};

void UsbTransferDone(UsbTransfer* transfer, UsbResult result);

const UsbBackendOps* NullBackend();

}  // namespace platform::usb
