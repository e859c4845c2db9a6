// The transfer blocks (URBs) the physical device objects take: descriptor,
// feature and vendor or class requests, configuration, pipe abort and
// reset, and bulk transfers, with the IRP status of each USB status.
#include <algorithm>
#include <cstddef>

#include "common/bytes.h"
#include "platform/log.h"
#include "platform/usb/bus.h"
#include "platform/usb/src/busstate.h"

namespace platform::usb {

using namespace kernel;

namespace {

// bmRequestType bits: bit 7 for a device-to-host data stage, bits 5 and 6 for the request type.
constexpr uint8_t kSetupIn = 0x80;
constexpr uint8_t kTypeStandard = 0x00;
constexpr uint8_t kTypeClass = 0x20;
constexpr uint8_t kTypeVendor = 0x40;

// Used for requests refused before they reach the device; a zero status means the IRP status is
// derived from the USB status. The status is read before IoCompleteRequest because the IRP can be
// freed once it is completed.
NTSTATUS CompleteInline(IRP* irp, URB* urb, USBD_STATUS usb, NTSTATUS status = 0) {
  if (urb != nullptr) urb->UrbHeader.Status = usb;
  irp->IoStatus.Status = status != 0 ? status : UsbIrpStatus(usb);
  irp->IoStatus.Information = 0;
  NTSTATUS result = irp->IoStatus.Status;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return result;
}

// A control request's end: in the caller's thread, or on the completion thread.
NTSTATUS CompleteControl(Bus* bus, IRP* irp, URB* urb, const UsbResult& r) {
  // Both outcome fields are written before the choice below, so the completion thread's Control
  // item only has to call IoCompleteRequest.
  urb->UrbHeader.Status = r.usbStatus;
  irp->IoStatus.Status = r.irpStatus != 0 ? r.irpStatus : UsbIrpStatus(r.usbStatus);
  irp->IoStatus.Information = 0;
  // IoMarkIrpPending must come before Enqueue: the completion thread can complete the IRP before
  // this returns, and a marked IRP must be answered with STATUS_PENDING.
  if (TheBus().controlOnThread.load() && bus != nullptr) {
    IoMarkIrpPending(irp);
    Enqueue(bus, Item{Item::Control, irp, nullptr});
    return STATUS_PENDING;
  }
  NTSTATUS status = irp->IoStatus.Status;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

// A direct buffer wins over the MDL; a failed MDL mapping gives null, which callers refuse
// whenever the length is non-zero.
uint8_t* BufferOf(void* buffer, MDL* mdl) {
  if (buffer != nullptr) return static_cast<uint8_t*>(buffer);
  return static_cast<uint8_t*>(MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority));
}

// The count is clamped to wLength so a backend that reports more cannot make the URB claim more
// than its buffer; e.g. wLength 18 and 20 reported gives 18.
UsbResult RunControl(Device* d, const UsbSetup& setup, uint8_t* data) {
  UsbResult r = d->ops->control(d->context, setup, data);
  if (r.transferred > setup.wLength) r.transferred = setup.wLength;
  QZ_LOG("usb", "%s setup %02x %02x %04x %04x %04x: usb %08x, %u bytes", d->path.c_str(), setup.bmRequestType,
         setup.bRequest, setup.wValue, setup.wIndex, setup.wLength, r.usbStatus, r.transferred);
  return r;
}

// Gives the recipient bits: 0 device, 1 interface, 2 for anything else, so callers pass the device
// and interface function codes of the request's own group.
uint8_t Recipient(USHORT function, USHORT device, USHORT interface) {
  if (function == device) return 0;
  if (function == interface) return 1;
  return 2;
}

NTSTATUS DescriptorRequest(Device* d, Bus* bus, IRP* irp, URB* urb) {
  auto& q = urb->UrbControlDescriptorRequest;
  if (urb->UrbHeader.Length < sizeof(URB_CONTROL_DESCRIPTOR_REQUEST)) {
    return CompleteInline(irp, urb, USBD_STATUS_INVALID_PARAMETER);
  }
  const USHORT f = urb->UrbHeader.Function;
  // Every function code up to GET_DESCRIPTOR_FROM_ENDPOINT is treated as a get, the rest as a set.
  const bool get = f <= URB_FUNCTION_GET_DESCRIPTOR_FROM_ENDPOINT;
  uint8_t* data = BufferOf(q.TransferBuffer, q.TransferBufferMDL);
  // wLength has 16 bits, so a longer buffer is refused instead of cut short.
  if (q.TransferBufferLength > 0xFFFF || (q.TransferBufferLength != 0 && data == nullptr)) {
    return CompleteInline(irp, urb, USBD_STATUS_INVALID_PARAMETER);
  }
  UsbSetup setup{};
  setup.bmRequestType = static_cast<uint8_t>(
      (get ? kSetupIn : 0) | kTypeStandard |
      (get ? Recipient(f, URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE, URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE)
           : Recipient(f, URB_FUNCTION_SET_DESCRIPTOR_TO_DEVICE, URB_FUNCTION_SET_DESCRIPTOR_TO_INTERFACE)));
  // The standard GET_DESCRIPTOR and SET_DESCRIPTOR request codes.
  setup.bRequest = get ? 6 : 7;
  // Descriptor type in the high byte, index in the low: type 1, index 0 gives 0x0100.
  setup.wValue = static_cast<uint16_t>(q.DescriptorType << 8 | q.Index);
  setup.wIndex = q.LanguageId;
  setup.wLength = static_cast<uint16_t>(q.TransferBufferLength);
  UsbResult r = RunControl(d, setup, data);
  // Only a get reports the bytes read; a set leaves the caller's length.
  if (get) q.TransferBufferLength = r.transferred;
  return CompleteControl(bus, irp, urb, r);
}

NTSTATUS FeatureRequest(Device* d, Bus* bus, IRP* irp, URB* urb) {
  auto& q = urb->UrbControlFeatureRequest;
  if (urb->UrbHeader.Length < sizeof(URB_CONTROL_FEATURE_REQUEST)) {
    return CompleteInline(irp, urb, USBD_STATUS_INVALID_PARAMETER);
  }
  const USHORT f = urb->UrbHeader.Function;
  // Function codes up to SET_FEATURE_TO_ENDPOINT are sets, the rest clears.
  const bool set = f <= URB_FUNCTION_SET_FEATURE_TO_ENDPOINT;
  UsbSetup setup{};
  // A feature request is standard and host-to-device with no data stage, so bmRequestType is the
  // recipient alone; set feature to endpoint gives 0x02.
  setup.bmRequestType = set ? Recipient(f, URB_FUNCTION_SET_FEATURE_TO_DEVICE, URB_FUNCTION_SET_FEATURE_TO_INTERFACE)
                            : Recipient(f, URB_FUNCTION_CLEAR_FEATURE_TO_DEVICE,
                                        URB_FUNCTION_CLEAR_FEATURE_TO_INTERFACE);
  // The standard SET_FEATURE and CLEAR_FEATURE request codes.
  setup.bRequest = set ? 3 : 1;
  setup.wValue = q.FeatureSelector;
  setup.wIndex = q.Index;
  UsbResult r = RunControl(d, setup, nullptr);
  return CompleteControl(bus, irp, urb, r);
}

NTSTATUS VendorClassRequest(Device* d, Bus* bus, IRP* irp, URB* urb) {
  auto& q = urb->UrbControlVendorClassRequest;
  if (urb->UrbHeader.Length < sizeof(URB_CONTROL_VENDOR_OR_CLASS_REQUEST)) {
    return CompleteInline(irp, urb, USBD_STATUS_INVALID_PARAMETER);
  }
  const USHORT f = urb->UrbHeader.Function;
  uint8_t* data = BufferOf(q.TransferBuffer, q.TransferBufferMDL);
  if (q.TransferBufferLength > 0xFFFF || (q.TransferBufferLength != 0 && data == nullptr)) {
    return CompleteInline(irp, urb, USBD_STATUS_INVALID_PARAMETER);
  }
  // Function codes up to VENDOR_ENDPOINT are vendor requests, the rest class requests.
  const bool vendor = f <= URB_FUNCTION_VENDOR_ENDPOINT;
  const bool in = (q.TransferFlags & USBD_TRANSFER_DIRECTION_IN) != 0;
  UsbSetup setup{};
  // Class interface in gives 0x80 | 0x20 | 1 = 0xA1; the caller's reserved bits are ORed in
  // unchanged.
  setup.bmRequestType = static_cast<uint8_t>(
      (in ? kSetupIn : 0) | (vendor ? kTypeVendor : kTypeClass) | q.RequestTypeReservedBits |
      (vendor ? Recipient(f, URB_FUNCTION_VENDOR_DEVICE, URB_FUNCTION_VENDOR_INTERFACE)
              : Recipient(f, URB_FUNCTION_CLASS_DEVICE, URB_FUNCTION_CLASS_INTERFACE)));
  setup.bRequest = q.Request;
  setup.wValue = q.Value;
  setup.wIndex = q.Index;
  setup.wLength = static_cast<uint16_t>(q.TransferBufferLength);
  UsbResult r = RunControl(d, setup, data);
  if (in) q.TransferBufferLength = r.transferred;
  return CompleteControl(bus, irp, urb, r);
}

// Every transfer of the device is cancelled and waited for before the pipes change, so none is
// still running on a pipe that is about to be replaced.
NTSTATUS SelectConfiguration(Device* d, Bus* bus, IRP* irp, URB* urb) {
  auto& q = urb->UrbSelectConfiguration;
  const size_t head = offsetof(URB_SELECT_CONFIGURATION, Interface);
  if (urb->UrbHeader.Length < head) return CompleteInline(irp, urb, USBD_STATUS_INVALID_PARAMETER);
  std::vector<uint32_t> met;
  {
    std::lock_guard<std::mutex> guard(TheBus().lock);
    met = CancelTransfers(d, 0, false);
  }
  // The wait takes the bus lock itself, so it runs after the lock above is released.
  WaitForTransfers(d, met);
  // A null descriptor unconfigures: the pipes are dropped so old handles are no longer found, and
  // the generation moves on so the next configuration's handles differ from the old ones.
  if (q.ConfigurationDescriptor == nullptr) {
    USBD_STATUS s = d->ops->set_configuration != nullptr ? d->ops->set_configuration(d->context, 0)
                                                         : USBD_STATUS_SUCCESS;
    {
      std::lock_guard<std::mutex> guard(TheBus().lock);
      d->pipes.clear();
      ++d->generation;
      q.ConfigurationHandle = nullptr;
    }
    QZ_LOG("usb", "%s unconfigured: %08x", d->path.c_str(), s);
    return CompleteControl(bus, irp, urb, UsbResult{s, 0, 0});
  }
  // The driver's copy of the configuration descriptor, read within its
  // wTotalLength.
  const auto* config = reinterpret_cast<const uint8_t*>(q.ConfigurationDescriptor);
  // wTotalLength sits in bytes 2 and 3, little-endian; only the first 4 bytes are read before it
  // is known.
  const uint16_t total = common::LoadLe16(common::First<2>(common::Bytes(config, 4), 2));
  // Fewer than 9 bytes cannot hold the configuration header whose bytes 4 and 5 are read next.
  if (total < 9) return CompleteInline(irp, urb, USBD_STATUS_INVALID_PARAMETER);
  common::Bytes bytes(config, total);
  const uint8_t interfaces = bytes[4];
  const uint8_t value = bytes[5];
  std::vector<Pipe> pipes;
  // The next generation is only committed below once the backend accepts the configuration.
  const uint32_t generation = d->generation + 1;
  auto* info = reinterpret_cast<uint8_t*>(&q.Interface);
  // The interface records are bounded by the URB's own header length.
  const uint8_t* end = reinterpret_cast<const uint8_t*>(urb) + urb->UrbHeader.Length;
  // One record per interface is expected, in order, each stepped over by its own Length.
  for (uint8_t i = 0; i < interfaces; ++i) {
    auto* record = reinterpret_cast<USBD_INTERFACE_INFORMATION*>(info);
    // A record needs at least the size of a pipeless record before its Length is read, and may not
    // claim to run past the URB.
    if (end - info < static_cast<ptrdiff_t>(GET_USBD_INTERFACE_SIZE(0)) || record->Length > end - info) {
      return CompleteInline(irp, urb, USBD_STATUS_INVALID_PARAMETER);
    }
    // Find the interface descriptor and its endpoints.
    size_t at = 0;
    size_t found = SIZE_MAX;
    std::vector<size_t> endpoints;
    // Each record searches the descriptor again from its start; the walk stops at the first
    // malformed descriptor.
    while (common::Within(bytes.size(), at, 2) && bytes[at] >= 2 && common::Within(bytes.size(), at, bytes[at])) {
      const uint8_t len = bytes[at];
      const uint8_t type = bytes[at + 1];
      if (type == USB_INTERFACE_DESCRIPTOR_TYPE && len >= 9) {
        // The next interface descriptor after the match, another alternate setting included, ends
        // the matched interface's endpoints.
        if (found != SIZE_MAX) break;
        if (bytes[at + 2] == record->InterfaceNumber && bytes[at + 3] == record->AlternateSetting) found = at;
      } else if (type == USB_ENDPOINT_DESCRIPTOR_TYPE && len >= 7 && found != SIZE_MAX) {
        endpoints.push_back(at);
      }
      at += len;
    }
    // The record must have room for every endpoint the descriptor lists.
    if (found == SIZE_MAX || record->Length < GET_USBD_INTERFACE_SIZE(static_cast<ULONG>(endpoints.size()))) {
      return CompleteInline(irp, urb, USBD_STATUS_INVALID_PARAMETER);
    }
    record->Class = bytes[found + 5];
    record->SubClass = bytes[found + 6];
    record->Protocol = bytes[found + 7];
    // Generation in the high bits, 0x8000 and the interface number below: generation 1, interface
    // 0 gives 0x18000.
    record->InterfaceHandle = reinterpret_cast<USBD_INTERFACE_HANDLE>(static_cast<uintptr_t>(generation) << 16 |
                                                                      0x8000 | record->InterfaceNumber);
    record->NumberOfPipes = static_cast<ULONG>(endpoints.size());
    for (size_t e = 0; e < endpoints.size(); ++e) {
      size_t ep = endpoints[e];
      USBD_PIPE_INFORMATION& p = record->Pipes[e];
      Pipe pipe;
      pipe.endpoint = bytes[ep + 2];
      // The low two bits of bmAttributes give the transfer type.
      pipe.type = static_cast<USBD_PIPE_TYPE>(bytes[ep + 3] & 3);
      pipe.maxPacket = common::LoadLe16(common::First<2>(bytes, ep + 4));
      // The caller's requested size, or the default for 0.
      pipe.maxTransfer = p.MaximumTransferSize != 0 ? p.MaximumTransferSize : USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE;
      pipe.interfaceNumber = record->InterfaceNumber;
      // Generation in bits 16 and up, then a 1-based index over all interfaces' pipes, so no
      // handle is 0, the value CancelTransfers takes for every pipe; generation 1's second pipe is
      // 0x10002.
      pipe.handle = static_cast<uintptr_t>(generation) << 16 | (pipes.size() + 1);
      p.MaximumPacketSize = pipe.maxPacket;
      p.EndpointAddress = pipe.endpoint;
      p.Interval = bytes[ep + 6];
      p.PipeType = pipe.type;
      p.PipeHandle = reinterpret_cast<USBD_PIPE_HANDLE>(pipe.handle);
      p.MaximumTransferSize = pipe.maxTransfer;
      p.PipeFlags = 0;
      pipes.push_back(pipe);
    }
    info += record->Length;
  }
  USBD_STATUS s = d->ops->set_configuration != nullptr ? d->ops->set_configuration(d->context, value)
                                                       : USBD_STATUS_SUCCESS;
  // On failure the device keeps its old pipes and generation, although the records have already
  // been filled.
  if (USBD_SUCCESS(s)) {
    std::lock_guard<std::mutex> guard(TheBus().lock);
    d->pipes = pipes;
    d->generation = generation;
    // Generation in the high bits with 0x4000 below.
    q.ConfigurationHandle = reinterpret_cast<USBD_CONFIGURATION_HANDLE>(static_cast<uintptr_t>(generation) << 16 |
                                                                        0x4000);
  }
  QZ_LOG("usb", "%s configuration %u selected, %zu pipes: %08x", d->path.c_str(), value, pipes.size(), s);
  return CompleteControl(bus, irp, urb, UsbResult{s, 0, 0});
}

// The pipe lookup and the cancel of an abort happen under one lock, so the transfers met are those
// present at that moment.
NTSTATUS PipeRequest(Device* d, Bus* bus, IRP* irp, URB* urb) {
  if (urb->UrbHeader.Length < sizeof(URB_PIPE_REQUEST)) return CompleteInline(irp, urb, USBD_STATUS_INVALID_PARAMETER);
  const uintptr_t handle = reinterpret_cast<uintptr_t>(urb->UrbPipeRequest.PipeHandle);
  uint8_t endpoint = 0;
  std::vector<uint32_t> met;
  bool known;
  {
    std::lock_guard<std::mutex> guard(TheBus().lock);
    Pipe* p = FindPipe(d, handle);
    known = p != nullptr;
    if (known) {
      endpoint = p->endpoint;
      if (urb->UrbHeader.Function == URB_FUNCTION_ABORT_PIPE) met = CancelTransfers(d, handle, false);
    }
  }
  if (!known) return CompleteInline(irp, urb, USBD_STATUS_INVALID_PARAMETER);
  if (urb->UrbHeader.Function == URB_FUNCTION_ABORT_PIPE) {
    // Only the transfers met by the cancel are waited for.
    WaitForTransfers(d, met);
    QZ_LOG("usb", "%s pipe %02x aborted", d->path.c_str(), endpoint);
    // An abort leaves the halted flag as it is; only a reset clears it.
    return CompleteControl(bus, irp, urb, UsbResult{});
  }
  // The pipe is looked up again after the backend call because the lock was released meanwhile.
  USBD_STATUS s = d->ops->clear_halt != nullptr ? d->ops->clear_halt(d->context, endpoint) : USBD_STATUS_SUCCESS;
  if (USBD_SUCCESS(s)) {
    std::lock_guard<std::mutex> guard(TheBus().lock);
    if (Pipe* p = FindPipe(d, handle)) p->halted = false;
  }
  QZ_LOG("usb", "%s pipe %02x reset: %08x", d->path.c_str(), endpoint, s);
  return CompleteControl(bus, irp, urb, UsbResult{s, 0, 0});
}

// Runs with the cancel spin lock held, so it releases it first. A transfer no longer listed has
// already been detached by the completion path, which finishes it. If the backend is already done,
// Process found the routine taken and left the transfer here, so it is detached and finished;
// otherwise the backend's cancel leads to UsbTransferDone, whose Done item then owns it because
// cancelRoutineEntered is set.
void BulkCancel(DEVICE_OBJECT* pdo, IRP* irp) {
  IoReleaseCancelSpinLock(irp->CancelIrql);
  Device* d = static_cast<PdoExtension*>(pdo->DeviceExtension)->device;
  Transfer* finish = nullptr;
  {
    std::lock_guard<std::mutex> guard(TheBus().lock);
    auto it = std::find_if(d->transfers.begin(), d->transfers.end(), [&](Transfer* t) { return t->irp == irp; });
    if (it == d->transfers.end()) return;
    Transfer* t = *it;
    t->cancelRoutineEntered = true;
    if (t->backendDone) {
      Detach(t);
      finish = t;
    } else {
      QZ_LOG("usb", "%s: cancelling transfer %u", d->path.c_str(), t->pub.sequence);
      d->ops->cancel(d->context, &t->pub);
    }
  }
  // Finish goes through the completion thread so the IRP is completed at DISPATCH_LEVEL and
  // without the bus lock.
  if (finish != nullptr) Enqueue(finish->bus, Item{Item::Finish, nullptr, finish});
}

NTSTATUS BulkTransfer(Device* d, Bus* bus, IRP* irp, URB* urb) {
  auto& q = urb->UrbBulkOrInterruptTransfer;
  if (urb->UrbHeader.Length < sizeof(URB_BULK_OR_INTERRUPT_TRANSFER)) {
    return CompleteInline(irp, urb, USBD_STATUS_INVALID_PARAMETER);
  }
  const uintptr_t handle = reinterpret_cast<uintptr_t>(q.PipeHandle);
  uint8_t* data = BufferOf(q.TransferBuffer, q.TransferBufferMDL);
  // A copy, so its fields can be read after the lock is released.
  Pipe pipe;
  bool known;
  {
    std::lock_guard<std::mutex> guard(TheBus().lock);
    Pipe* p = FindPipe(d, handle);
    known = p != nullptr;
    if (known) pipe = *p;
  }
  if (!known) return CompleteInline(irp, urb, USBD_STATUS_INVALID_PARAMETER);
  // Bit 7 of the endpoint address gives the pipe's direction.
  const bool in = (pipe.endpoint & 0x80) != 0;
  if ((pipe.type != UsbdPipeTypeBulk && pipe.type != UsbdPipeTypeInterrupt) ||
      in != ((q.TransferFlags & USBD_TRANSFER_DIRECTION_IN) != 0) || (q.TransferBufferLength != 0 && data == nullptr)) {
    return CompleteInline(irp, urb, USBD_STATUS_INVALID_PARAMETER);
  }
  // E.g. 4097 bytes on a pipe of 4096 are refused before the backend sees them.
  if (q.TransferBufferLength > pipe.maxTransfer) {
    QZ_LOG("usb", "%s: a transfer of %u bytes on a pipe of %u refused", d->path.c_str(), q.TransferBufferLength,
           pipe.maxTransfer);
    return CompleteInline(irp, urb, USBD_STATUS_INVALID_PARAMETER);
  }
  // This method releases one reference with DropRef at its end, and Finish releases another.
  auto* t = new Transfer;
  t->device = d;
  t->owner = d;
  t->bus = bus;
  t->irp = irp;
  t->urb = urb;
  t->pipe = handle;
  t->pub.endpoint = pipe.endpoint;
  t->pub.buffer = data;
  t->pub.length = q.TransferBufferLength;
  t->pub.shortOk = (q.TransferFlags & USBD_SHORT_TRANSFER_OK) != 0;
  // Sequences start at 1; they identify the transfer in the lists of met and finishing transfers.
  t->pub.sequence = bus->sequence.fetch_add(1) + 1;
  // Marked before submitting, since a backend may report the result at once (the null backend
  // does) and the completion thread may complete the IRP before this returns.
  IoMarkIrpPending(irp);
  bool halted;
  {
    std::lock_guard<std::mutex> guard(TheBus().lock);
    // Listed before submitting so a concurrent abort or unplug meets it.
    d->transfers.push_back(t);
    Pipe* p = FindPipe(d, handle);
    halted = p != nullptr && p->halted;
  }
  QZ_LOG("usb", "%s: transfer %u on %02x, %u bytes", d->path.c_str(), t->pub.sequence, pipe.endpoint, t->pub.length);
  if (halted) {
    // A halted endpoint answers every transfer with a stall until reset.
    UsbTransferDone(&t->pub, UsbResult{USBD_STATUS_ENDPOINT_HALTED, 0, 0});
  } else {
    d->ops->submit_bulk(d->context, &t->pub);
  }
  bool cancelNow = false;
  {
    std::lock_guard<std::mutex> guard(TheBus().lock);
    // When the backend is already done, Process saw armed unset and owns the transfer, so no
    // cancel routine is set.
    if (!t->backendDone) {
      IoSetCancelRoutine(irp, BulkCancel);
      t->armed = true;
      // A cancel that came before the routine was set found none; taking the routine back decides
      // it here, while a null return means the I/O manager has taken it and BulkCancel will run.
      if (__atomic_load_n(&irp->Cancel, __ATOMIC_ACQUIRE) && IoSetCancelRoutine(irp, nullptr) != nullptr) {
        t->armed = false;  // cancelled before the routine was there: cancel it here
        cancelNow = true;
      }
    }
    // armed is unset, so the Done item that follows the backend's cancel owns and finishes the
    // transfer.
    if (cancelNow) d->ops->cancel(d->context, &t->pub);
    DropRef(t);
  }
  // The IRP is always completed later, from the completion thread.
  return STATUS_PENDING;
}

}  // namespace

NTSTATUS HandleUrb(Device* d, IRP* irp) {
  IO_STACK_LOCATION* location = IoGetCurrentIrpStackLocation(irp);
  auto* urb = static_cast<URB*>(location->Parameters.Others.Argument1);
  if (location->Parameters.DeviceIoControl.IoControlCode != IOCTL_INTERNAL_USB_SUBMIT_URB || urb == nullptr) {
    // With no URB to carry a USB status, the IRP status is given directly.
    return CompleteInline(irp, nullptr, 0, STATUS_INVALID_PARAMETER);
  }
  bool gone;
  Bus* bus;
  {
    std::lock_guard<std::mutex> guard(TheBus().lock);
    gone = d->gone;
    bus = d->bus;
  }
  // A gone device answers every request with "not responding", which maps to
  // STATUS_DEVICE_NOT_CONNECTED.
  if (gone || bus == nullptr) return CompleteInline(irp, urb, USBD_STATUS_DEV_NOT_RESPONDING);
  switch (urb->UrbHeader.Function) {
    case URB_FUNCTION_SELECT_CONFIGURATION: return SelectConfiguration(d, bus, irp, urb);
    case URB_FUNCTION_ABORT_PIPE:
    case URB_FUNCTION_RESET_PIPE: return PipeRequest(d, bus, irp, urb);
    case URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER: return BulkTransfer(d, bus, irp, urb);
    case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE:
    case URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE:
    case URB_FUNCTION_GET_DESCRIPTOR_FROM_ENDPOINT:
    case URB_FUNCTION_SET_DESCRIPTOR_TO_DEVICE:
    case URB_FUNCTION_SET_DESCRIPTOR_TO_INTERFACE:
    case URB_FUNCTION_SET_DESCRIPTOR_TO_ENDPOINT: return DescriptorRequest(d, bus, irp, urb);
    case URB_FUNCTION_SET_FEATURE_TO_DEVICE:
    case URB_FUNCTION_SET_FEATURE_TO_INTERFACE:
    case URB_FUNCTION_SET_FEATURE_TO_ENDPOINT:
    case URB_FUNCTION_CLEAR_FEATURE_TO_DEVICE:
    case URB_FUNCTION_CLEAR_FEATURE_TO_INTERFACE:
    case URB_FUNCTION_CLEAR_FEATURE_TO_ENDPOINT: return FeatureRequest(d, bus, irp, urb);
    case URB_FUNCTION_VENDOR_DEVICE:
    case URB_FUNCTION_VENDOR_INTERFACE:
    case URB_FUNCTION_VENDOR_ENDPOINT:
    case URB_FUNCTION_CLASS_DEVICE:
    case URB_FUNCTION_CLASS_INTERFACE:
    case URB_FUNCTION_CLASS_ENDPOINT: return VendorClassRequest(d, bus, irp, urb);
    default: return CompleteInline(irp, urb, USBD_STATUS_INVALID_PARAMETER);
  }
}

// Other codes go by their success class, so a stall or a halted endpoint becomes
// STATUS_UNSUCCESSFUL.
NTSTATUS UsbIrpStatus(USBD_STATUS status) {
  switch (status) {
    case USBD_STATUS_SUCCESS: return STATUS_SUCCESS;
    case USBD_STATUS_DEV_NOT_RESPONDING: return STATUS_DEVICE_NOT_CONNECTED;
    case USBD_STATUS_CANCELED: return STATUS_CANCELLED;
    case USBD_STATUS_INVALID_PARAMETER: return STATUS_INVALID_PARAMETER;
    default: return USBD_SUCCESS(status) ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
  }
}

}  // namespace platform::usb
