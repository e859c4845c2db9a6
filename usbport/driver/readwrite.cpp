// Reads and writes: not served yet.
#include "usbport/driver/usbbidi.h"

namespace usbbidi {

NTSTATUS UBD_Read(DEVICE_OBJECT* device, IRP* irp) { return UBD_RejectIrp(device, irp, STATUS_INVALID_DEVICE_REQUEST); }
NTSTATUS UBD_Write(DEVICE_OBJECT* device, IRP* irp) { return UBD_RejectIrp(device, irp, STATUS_INVALID_DEVICE_REQUEST); }

}  // namespace usbbidi
