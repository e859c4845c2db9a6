// The null backend: a device that answers nothing.
#include "platform/usb/backend.h"

namespace platform::usb {

namespace {
UsbResult NullControl(void*, const UsbSetup&, uint8_t*) { return UsbResult{USBD_STATUS_DEV_NOT_RESPONDING, 0, 0}; }
void NullSubmit(void*, UsbTransfer* t) { UsbTransferDone(t, UsbResult{USBD_STATUS_DEV_NOT_RESPONDING, 0, 0}); }
void NullCancel(void*, UsbTransfer*) {}
const UsbBackendOps kNull = {"null", NullControl, NullSubmit, NullCancel, nullptr, nullptr, nullptr};
}  // namespace

const UsbBackendOps* NullBackend() { return &kNull; }

}  // namespace platform::usb
