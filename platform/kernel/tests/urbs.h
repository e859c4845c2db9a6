// Transfer blocks sent straight to a physical device object, for the tests
// of the USB layer and of the devices behind it.
#pragma once

#include <memory>
#include <vector>

#include "platform/kernel/io.h"
#include "platform/usb/usbdi.h"

namespace kerneltest {

struct SentUrb {
  platform::kernel::KEVENT event;
  platform::kernel::IO_STATUS_BLOCK block{};
  platform::kernel::NTSTATUS returned = 0;
};

// Sends the block in an internal device-control IRP; the IRP's status is in
// the result's block once its event is set.
std::unique_ptr<SentUrb> SendUrbAsync(platform::kernel::DEVICE_OBJECT* pdo, platform::usb::URB* urb);
// Waits at most `ms` for it.
bool UrbDone(SentUrb& sent, uint32_t ms = 20000);
// Sends and waits; the IRP's status.
platform::kernel::NTSTATUS SendUrb(platform::kernel::DEVICE_OBJECT* pdo, platform::usb::URB* urb);

// Selects a device's first interface from its configuration descriptor;
// the pipe handles of its bulk OUT and bulk IN pipes.
struct Configured {
  platform::usb::USBD_PIPE_HANDLE out = nullptr;
  platform::usb::USBD_PIPE_HANDLE in = nullptr;
  platform::kernel::NTSTATUS status = 0;
};
Configured ConfigureFirstInterface(platform::kernel::DEVICE_OBJECT* pdo, std::vector<uint8_t> config,
                                   platform::kernel::ULONG maxTransfer = 0);

}  // namespace kerneltest
