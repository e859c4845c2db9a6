/*
 * Sends USB request blocks straight to a physical device object by packing each into an internal
 * device-control IRP that sets an event on completion. SendUrbAsync starts the request, UrbDone
 * waits on its event, and SendUrb joins the two; ConfigureFirstInterface uses SendUrb to select
 * the first interface and picks the bulk pipes out of the reply.
 */
#include "platform/kernel/tests/urbs.h"

#include <vector>

#include "platform/kernel/pool.h"

namespace kerneltest {

using namespace platform::kernel;
using namespace platform::usb;

std::unique_ptr<SentUrb> SendUrbAsync(DEVICE_OBJECT* pdo, URB* urb) {
  // The event and status block live in the heap object, so they stay valid after this function
  // returns and while the IRP completes.
  auto sent = std::make_unique<SentUrb>();
  KeInitializeEvent(&sent->event, NotificationEvent, FALSE);
  IRP* irp = IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_USB_SUBMIT_URB, pdo, nullptr, 0, nullptr, 0, TRUE,
                                           &sent->event, &sent->block);
  // The block goes in the next stack location, the one the physical object's driver reads.
  IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = urb;
  sent->returned = IoCallDriver(pdo, irp);
  return sent;
}

bool UrbDone(SentUrb& sent, uint32_t ms) {
  LARGE_INTEGER t;
  // Negative means a relative time-out in 100 ns units, so 20000 ms becomes -200,000,000.
  t.QuadPart = -static_cast<int64_t>(ms) * 10000;
  return KeWaitForSingleObject(&sent.event, Executive, KernelMode, FALSE, &t) == STATUS_SUCCESS;
}

NTSTATUS SendUrb(DEVICE_OBJECT* pdo, URB* urb) {
  auto sent = SendUrbAsync(pdo, urb);
  if (!UrbDone(*sent)) return STATUS_TIMEOUT;
  return sent->block.Status;
}

Configured ConfigureFirstInterface(DEVICE_OBJECT* pdo, std::vector<uint8_t> config, ULONG maxTransfer) {
  Configured result;
  auto* c = reinterpret_cast<USB_CONFIGURATION_DESCRIPTOR*>(config.data());
  USBD_INTERFACE_LIST_ENTRY list[2] = {};
  // The -1 arguments match any interface, so this finds the first interface descriptor in the
  // configuration.
  list[0].InterfaceDescriptor = USBD_ParseConfigurationDescriptorEx(c, c, 0, -1, -1, -1, -1);
  if (list[0].InterfaceDescriptor == nullptr) {
    result.status = STATUS_UNSUCCESSFUL;
    return result;
  }
  URB* select = USBD_CreateConfigurationRequestEx(c, list);
  // The transfer sizes have to be set in the request before it is sent.
  for (ULONG i = 0; i < list[0].Interface->NumberOfPipes; ++i)
    list[0].Interface->Pipes[i].MaximumTransferSize = maxTransfer;
  result.status = SendUrb(pdo, select);
  for (ULONG i = 0; i < list[0].Interface->NumberOfPipes; ++i) {
    const USBD_PIPE_INFORMATION& p = list[0].Interface->Pipes[i];
    if (p.PipeType != UsbdPipeTypeBulk) continue;
    ((p.EndpointAddress & 0x80) != 0 ? result.in : result.out) = p.PipeHandle;
  }
  ExFreePool(select);
  return result;
}

}  // namespace kerneltest
