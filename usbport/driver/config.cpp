// The start of a printer (its descriptors, the vendor check, the
// configuration and its pipes), its stop, and the pipe records.
#include <cstring>

#include "common/bytes.h"
#include "platform/log.h"
#include "usbport/driver/pnp.h"
#include "usbport/driver/usbbidi.h"

namespace usbbidi {

using namespace platform::usb;

namespace {

// Size of the first configuration descriptor read; a descriptor whose wTotalLength is larger is
// read a second time at its full length.
constexpr ULONG kFirstConfigRead = 265;

// A whole URB from the driver's pool, not initialised; null when the pool has none.
URB* NewUrb() { return static_cast<URB*>(Allocate(sizeof(URB))); }

// Reads a descriptor of the device into `buffer`; the bytes received.
NTSTATUS ReadDescriptor(DEVICE_OBJECT* device, UCHAR type, void* buffer, ULONG length, ULONG* received) {
  URB* urb = NewUrb();
  if (urb == nullptr) return STATUS_NO_MEMORY;
  // Descriptor index 0 and language 0, read into the caller's buffer with no MDL.
  UsbBuildGetDescriptorRequest(urb, type, 0, 0, buffer, nullptr, length);
  // The byte count is taken from the URB even when the call failed, and it is clamped so a caller
  // never reads past its buffer.
  NTSTATUS status = UBD_CallUSBD(device, urb);
  *received = urb->UrbControlDescriptorRequest.TransferBufferLength;
  if (*received > length) *received = length;
  Free(urb);
  return status;
}

// Interface copies fill the array from slot 0 with no gaps, because SelectInterfaces stops at its
// first failed copy, so the first null ends the frees; the second loop clears every slot.
void FreeInterfaces(PortDeviceExtension* x) {
  for (auto*& info : x->interfaceInformation) {
    if (info == nullptr) break;
    Free(info);
    info = nullptr;
  }
  for (auto*& info : x->interfaceInformation) info = nullptr;
}

}  // namespace

// Run when a handle is opened: each pipe record gets an empty queue, no current request or URB,
// and a pointer back to its extension, while pipe indexes stay as selected.
void InitLists(PortDeviceExtension* x) {
  for (PipeRecord& p : x->pipes) {
    p.queueHead = p.queueTail = nullptr;
    p.currentRequest = nullptr;
    p.currentUrb = nullptr;
    p.device = x;
  }
}

// Maps a pipe slot to a USBD handle through interface 0's copied pipe list; null for a slot out of
// range, no configuration, or an index of -1 or past that interface's pipe count.
USBD_PIPE_HANDLE PipeHandle(PortDeviceExtension* x, UCHAR slot) {
  if (slot >= kMaxPipes) return nullptr;
  USBD_INTERFACE_INFORMATION* first = x->interfaceInformation[0];
  const LONG index = x->pipes[slot].pipeIndex;
  if (first == nullptr || index < 0 || static_cast<ULONG>(index) >= first->NumberOfPipes) return nullptr;
  return first->Pipes[index].PipeHandle;
}

// Marks the device stopped and drops everything a start stored. Free skips null, so this also
// works on an extension that holds nothing, as at every start. Slots and pipe indexes are left for
// the caller to reset.
void UBD_RemoveDeviceConfig(DEVICE_OBJECT* device) {
  PortDeviceExtension* x = Extension(device);
  SetFlags(x, kFlagStopped);
  Free(x->deviceDescriptor);
  x->deviceDescriptor = nullptr;
  Free(x->configurationDescriptor);
  x->configurationDescriptor = nullptr;
  FreeInterfaces(x);
}

NTSTATUS UBD_StopDevice(DEVICE_OBJECT* device) {
  PortDeviceExtension* x = Extension(device);
  // A device that is already stopped returns at once, so a second stop sends nothing down.
  if ((Flags(x) & kFlagStopped) != 0) return STATUS_SUCCESS;
  SetFlags(x, kFlagStopped);
  NTSTATUS status = STATUS_SUCCESS;
  // When the last USB status recorded by UBD_CallUSBD was a buffer overflow, no unconfigure
  // request is sent. The stored configuration is dropped either way, and the request's status is
  // returned. Only a select-configuration URB's size is allocated.
  if (x->lastUsbStatus != STATUS_BUFFER_OVERFLOW) {
    // A select-configuration request without a configuration unconfigures the printer.
    auto* urb = static_cast<URB*>(Allocate(sizeof(URB_SELECT_CONFIGURATION)));
    if (urb == nullptr) {
      status = STATUS_NO_MEMORY;
    } else {
      UsbBuildSelectConfigurationRequest(urb, sizeof(URB_SELECT_CONFIGURATION), nullptr);
      status = UBD_CallUSBD(device, urb);
      Free(urb);
    }
  }
  UBD_RemoveDeviceConfig(device);
  return status;
}

NTSTATUS UBD_SelectInterfaces(DEVICE_OBJECT* device, USB_CONFIGURATION_DESCRIPTOR* config) {
  PortDeviceExtension* x = Extension(device);
  // Old slots, indexes and copies are cleared first, so a failure below leaves no pipe from an
  // earlier configuration.
  x->outSlot = x->inSlot = kNoSlot;
  for (PipeRecord& p : x->pipes) p.pipeIndex = -1;
  FreeInterfaces(x);
  const UCHAR count = config->bNumInterfaces;
  // At most 6 interfaces are taken.
  if (count >= 7) return STATUS_NO_MEMORY;
  // Interfaces 0 to count-1 in order, any alternate setting, each search
  // starting behind the one found before.
  USBD_INTERFACE_LIST_ENTRY list[kMaxInterfaces] = {};
  void* from = config;
  ULONG pipes = 0;
  for (UCHAR n = 0; n < count; ++n) {
    // Finds interface number n with any alternate setting, class, subclass or protocol, since -1
    // matches any.
    USB_INTERFACE_DESCRIPTOR* d = USBD_ParseConfigurationDescriptorEx(config, from, n, -1, -1, -1, -1);
    if (d == nullptr) {
      QZ_LOG("usbbidi", "start: interface %u missing from the configuration", n);
      return STATUS_UNSUCCESSFUL;
    }
    list[n].InterfaceDescriptor = d;
    pipes += d->bNumEndpoints;
    // The next search begins just past this interface descriptor.
    from = reinterpret_cast<uint8_t*>(d) + d->bLength;
  }
  // All interfaces together must have fewer endpoints than kMaxPipes; for example, interfaces with
  // 2 and 3 endpoints make 5.
  if (pipes >= kMaxPipes) return STATUS_INSUFFICIENT_RESOURCES;
  // USBD builds the select-configuration URB and points each list[n].Interface into it. The URB is
  // freed at the end with ExFreePool, not Free, because Allocate did not make it.
  URB* urb = USBD_CreateConfigurationRequestEx(config, list);
  if (urb == nullptr) return STATUS_NO_MEMORY;
  // Every pipe may carry 4096 bytes per transfer; the records' lengths,
  // numbers and settings come from the descriptors.
  for (UCHAR n = 0; n < count; ++n) {
    USBD_INTERFACE_INFORMATION* info = list[n].Interface;
    // Each entry's length matches its endpoint count, so exactly that many pipe records are
    // filled.
    info->Length = GET_USBD_INTERFACE_SIZE(list[n].InterfaceDescriptor->bNumEndpoints);
    info->InterfaceNumber = list[n].InterfaceDescriptor->bInterfaceNumber;
    info->AlternateSetting = list[n].InterfaceDescriptor->bAlternateSetting;
    for (ULONG p = 0; p < list[n].InterfaceDescriptor->bNumEndpoints; ++p) {
      info->Pipes[p].MaximumTransferSize = USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE;
    }
  }
  // On success the URB's interface records carry the pipe handles; they are copied out because the
  // URB is freed below.
  NTSTATUS status = UBD_CallUSBD(device, urb);
  if (NT_SUCCESS(status)) {
    for (UCHAR n = 0; n < count && NT_SUCCESS(status); ++n) {
      USBD_INTERFACE_INFORMATION* info = list[n].Interface;
      auto* copy = static_cast<USBD_INTERFACE_INFORMATION*>(Allocate(info->Length));
      if (copy == nullptr) {
        status = STATUS_NO_MEMORY;
        break;
      }
      std::memcpy(copy, info, info->Length);
      x->interfaceInformation[n] = copy;
    }
  }
  if (NT_SUCCESS(status)) {
    // Records are numbered across interfaces in order: with 2 pipes on interface 0 and 1 on
    // interface 1, records 0 and 1 hold interface 0's pipes, and record 2 holds interface 1's pipe
    // 0.
    int record = 0;
    for (UCHAR n = 0; n < count; ++n) {
      USBD_INTERFACE_INFORMATION* info = x->interfaceInformation[n];
      for (ULONG p = 0; p < info->NumberOfPipes && record < kMaxPipes; ++p, ++record) {
        x->pipes[record].pipeIndex = static_cast<LONG>(p);
        const USBD_PIPE_INFORMATION& pipe = info->Pipes[p];
        // Only interface 0's bulk pipes are served: handles are looked up
        // in its list.
        if (n != 0 || pipe.PipeType != UsbdPipeTypeBulk) continue;
        // A clear bit 7 in the endpoint address marks an OUT endpoint. The out slot is the first
        // bulk OUT pipe, but the packet size is that of the last one seen; the in slot is the
        // first bulk IN pipe.
        if ((pipe.EndpointAddress & 0x80) == 0) {
          x->bulkOutPacketSize = pipe.MaximumPacketSize;
          if (x->outSlot == kNoSlot) x->outSlot = static_cast<UCHAR>(record);
        } else if (x->inSlot == kNoSlot) {
          x->inSlot = static_cast<UCHAR>(record);
        }
      }
    }
  } else {
    // Copies made before a failed allocation are freed, leaving no interface information.
    FreeInterfaces(x);
  }
  ExFreePool(urb);
  return status;
}

NTSTATUS UBD_ConfigureDevice(DEVICE_OBJECT* device) {
  PortDeviceExtension* x = Extension(device);
  auto* buffer = static_cast<uint8_t*>(Allocate(kFirstConfigRead));
  if (buffer == nullptr) return STATUS_NO_MEMORY;
  ULONG received = 0;
  NTSTATUS status = ReadDescriptor(device, USB_CONFIGURATION_DESCRIPTOR_TYPE, buffer, kFirstConfigRead, &received);
  if (!NT_SUCCESS(status)) {
    Free(buffer);
    return status;
  }
  // The descriptor's own length must be there and be whole: the copy is
  // read within its wTotalLength.
  ULONG total = received >= 4 ? common::LoadLe16(common::First<2>(common::Bytes(buffer, received), 2)) : 0;
  // wTotalLength sits little-endian in bytes 2 and 3; with fewer than 4 bytes received it counts
  // as 0, and this check rejects it.
  if (received < sizeof(USB_CONFIGURATION_DESCRIPTOR) || total < sizeof(USB_CONFIGURATION_DESCRIPTOR)) {
    Free(buffer);
    return STATUS_UNSUCCESSFUL;
  }
  // A 600-byte descriptor is read again into a 600-byte buffer; a 32-byte one is taken from the
  // first read.
  if (total > kFirstConfigRead) {
    Free(buffer);
    buffer = static_cast<uint8_t*>(Allocate(total));
    if (buffer == nullptr) return STATUS_NO_MEMORY;
    status = ReadDescriptor(device, USB_CONFIGURATION_DESCRIPTOR_TYPE, buffer, total, &received);
    if (!NT_SUCCESS(status)) {
      Free(buffer);
      return status;
    }
  }
  // A short read is refused: a total of 600 with 580 received fails the start.
  if (received < total) {
    QZ_LOG("usbbidi", "start: configuration descriptor of %u bytes, %u received", total, received);
    Free(buffer);
    return STATUS_UNSUCCESSFUL;
  }
  // The copy is as long as the descriptor says.
  auto* copy = static_cast<USB_CONFIGURATION_DESCRIPTOR*>(Allocate(total));
  if (copy == nullptr) {
    Free(buffer);
    return STATUS_NO_MEMORY;
  }
  std::memcpy(copy, buffer, total);
  Free(buffer);
  // A second read may announce less than the first: walk what it announces.
  if (copy->wTotalLength > total || copy->wTotalLength < sizeof(USB_CONFIGURATION_DESCRIPTOR)) {
    Free(copy);
    return STATUS_UNSUCCESSFUL;
  }
  // A descriptor from an earlier start is replaced; if selection fails, the new one is dropped as
  // well.
  Free(x->configurationDescriptor);
  x->configurationDescriptor = copy;
  status = UBD_SelectInterfaces(device, copy);
  if (!NT_SUCCESS(status)) {
    Free(x->configurationDescriptor);
    x->configurationDescriptor = nullptr;
  }
  return status;
}

NTSTATUS UBD_StartDevice(DEVICE_OBJECT* device) {
  PortDeviceExtension* x = Extension(device);
  // lastUsbStatus is reset so that UBD_StopDevice's test never sees a status from before this
  // start.
  x->portMode = 0xFF;
  x->lastUsbStatus = STATUS_SUCCESS;
  // A start again without a stop between (after a failed one) begins afresh.
  UBD_RemoveDeviceConfig(device);
  x->outSlot = x->inSlot = kNoSlot;
  for (PipeRecord& p : x->pipes) p.pipeIndex = -1;

  // The device descriptor: 18 bytes whose bLength says 18.
  auto* descriptor = static_cast<USB_DEVICE_DESCRIPTOR*>(Allocate(sizeof(USB_DEVICE_DESCRIPTOR)));
  if (descriptor == nullptr) return STATUS_NO_MEMORY;
  ULONG received = 0;
  NTSTATUS status = ReadDescriptor(device, USB_DEVICE_DESCRIPTOR_TYPE, descriptor, sizeof *descriptor, &received);
  // Lack of memory passes through unchanged; any other failure or a short or wrong-length
  // descriptor becomes STATUS_UNSUCCESSFUL, logged with the status and byte count.
  if (status == STATUS_NO_MEMORY) {
    Free(descriptor);
    return status;
  }
  if (!NT_SUCCESS(status) || received != sizeof *descriptor || descriptor->bLength != sizeof *descriptor) {
    QZ_LOG("usbbidi", "start: device descriptor unreadable (%08x, %u bytes)", static_cast<uint32_t>(status), received);
    Free(descriptor);
    return STATUS_UNSUCCESSFUL;
  }
  // Held from here on; each later failure frees it through UBD_RemoveDeviceConfig.
  x->deviceDescriptor = descriptor;

  status = UBD_ConfigureDevice(device);
  if (!NT_SUCCESS(status)) {
    UBD_RemoveDeviceConfig(device);
    return status;
  }
  // The vendor is checked only after a configuration is selected; on a mismatch, the stored
  // configuration is dropped and the slots that selection set are cleared.
  if (x->deviceDescriptor->idVendor != kVendorId) {
    QZ_LOG("usbbidi", "start: vendor %04x is not ours", x->deviceDescriptor->idVendor);
    UBD_RemoveDeviceConfig(device);
    x->outSlot = x->inSlot = kNoSlot;
    return STATUS_UNSUCCESSFUL;
  }
  // Only a full start clears the stopped flag, so each failure above leaves the device stopped.
  ClearFlags(x, kFlagStopped);
  UBD_AddPrinterDevice(device);
  return STATUS_SUCCESS;
}

}  // namespace usbbidi
