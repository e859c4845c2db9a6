// The device interface: every device-control code, the printer-class and
// vendor requests they make, the port mode, the pass-through, pipe reset
// and abort, claim and release. Device control runs in the caller's thread
// without the device lock.
#include "usbport/driver/ioctl.h"

#include <algorithm>
#include <cstring>

#include "common/bytes.h"
#include "platform/log.h"
#include "usbport/driver/usbbidi.h"

namespace usbbidi {

using namespace platform::usb;

namespace {

// Printer-class requests (to interface 0).
constexpr UCHAR kGetDeviceId = 0;
// Answered by one status byte; UBD_GetStatus asks for exactly one.
constexpr UCHAR kGetPortStatus = 1;
// Sent with no data stage. On success UBD_SendReset clears the cached port mode.
constexpr UCHAR kSoftReset = 2;
// Vendor requests (to interface 0).
constexpr UCHAR kInquirePortModes = 0;
// Vendor requests share interface 0 with the class requests. The URB function code, not the
// request number, tells them apart.
constexpr UCHAR kGetPortMode = 1;
// The wValue of this request carries the wanted mode, and 0 selects mode 0.
constexpr UCHAR kSetPortMode = 2;

// IN transfers accept a short answer, so a device may return fewer bytes than asked. The actual
// count comes back in the URB.
constexpr ULONG kIn = USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK;
// OUT requests send no short-transfer flag, unlike pass-through OUT requests, which do.
constexpr ULONG kOut = USBD_TRANSFER_DIRECTION_OUT;

// Stores status and count and completes the IRP, then returns the status so each dispatch branch
// can end with `return Complete(...)`. After this call the IRP must not be touched.
NTSTATUS Complete(IRP* irp, NTSTATUS status, ULONG_PTR information) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

// One class or vendor request; the data-stage bytes moved in *moved.
NTSTATUS ControlRequest(DEVICE_OBJECT* device, USHORT function, ULONG flags, UCHAR request, USHORT value, USHORT index,
                        void* data, ULONG length, ULONG* moved = nullptr) {
  // The URB lives only for this one request. It is freed right after UBD_CallUSBD returns, so that
  // call must be finished with it by then.
  auto* urb = static_cast<URB*>(Allocate(sizeof(URB)));
  if (urb == nullptr) return STATUS_NO_MEMORY;
  // The same builder serves class and vendor requests; `function` picks which. Reserved bits are
  // 0, and the data goes by plain pointer with no MDL.
  UsbBuildVendorRequest(urb, function, flags, 0, request, value, index, data, nullptr, length);
  NTSTATUS status = UBD_CallUSBD(device, urb);
  // After the call TransferBufferLength holds the bytes actually moved. The clamp keeps the
  // reported count within the caller's buffer. It is set even on failure; callers decide whether
  // to use it.
  if (moved != nullptr) *moved = std::min(urb->UrbControlVendorClassRequest.TransferBufferLength, length);
  Free(urb);
  return status;
}

// wValue and wIndex are both 0, so every class request goes to interface 0 with no parameter.
NTSTATUS ClassRequest(DEVICE_OBJECT* device, ULONG flags, UCHAR request, void* data, ULONG length,
                      ULONG* moved = nullptr) {
  return ControlRequest(device, URB_FUNCTION_CLASS_INTERFACE, flags, request, 0, 0, data, length, moved);
}

// wIndex is 0 (interface 0), and `value` carries the request's argument, such as the port mode.
NTSTATUS VendorRequest(DEVICE_OBJECT* device, ULONG flags, UCHAR request, USHORT value, void* data, ULONG length) {
  return ControlRequest(device, URB_FUNCTION_VENDOR_INTERFACE, flags, request, value, 0, data, length);
}

// The slot is turned into a pipe handle through the device's pipe table.
NTSTATUS PipeRequest(DEVICE_OBJECT* device, USHORT function, UCHAR slot) {
  USBD_PIPE_HANDLE pipe = PipeHandle(Extension(device), slot);
  // A configuration without that pipe has nothing to reset or abort.
  if (pipe == nullptr) return STATUS_UNSUCCESSFUL;
  // Like ControlRequest, this holds a URB only for the duration of one synchronous call.
  auto* urb = static_cast<URB*>(Allocate(sizeof(URB)));
  if (urb == nullptr) return STATUS_NO_MEMORY;
  // Reset and abort both need only the pipe handle, with no data stage.
  UsbBuildPipeRequest(urb, function, pipe);
  NTSTATUS status = UBD_CallUSBD(device, urb);
  Free(urb);
  return status;
}

// A slot beyond the table counts as idle. PipeRequest then decides through PipeHandle whether such
// a pipe exists.
bool PipeBusy(PortDeviceExtension* x, UCHAR slot) {
  if (slot >= kMaxPipes) return false;
  KIRQL irql;
  // The pipe lock is taken so currentRequest is not read while the transfer path is setting or
  // clearing it.
  KeAcquireSpinLock(&x->pipeLock, &irql);
  const bool busy = x->pipes[slot].currentRequest != nullptr;
  KeReleaseSpinLock(&x->pipeLock, irql);
  return busy;
}

// Reset of a bulk pipe: refused while a request is being transferred on it.
// A failure's status is also written into the first 32 bits of the buffer
// (when the output holds them), with count 4.
NTSTATUS ResetPipe(DEVICE_OBJECT* device, IRP* irp, UCHAR slot, UCHAR* buffer, ULONG outLength) {
  PortDeviceExtension* x = Extension(device);
  // A busy pipe is answered with STATUS_PIPE_BUSY and no URB is sent.
  NTSTATUS status = PipeBusy(x, slot) ? STATUS_PIPE_BUSY : PipeRequest(device, URB_FUNCTION_RESET_PIPE, slot);
  if (NT_SUCCESS(status)) return Complete(irp, status, 0);
  // A failure with an output too small for the status word still completes with that status but
  // writes nothing.
  if (outLength < 4) return Complete(irp, status, 0);
  // The status is copied in native byte order, so the caller reads it back as the same 32-bit
  // value.
  const uint32_t value = static_cast<uint32_t>(status);
  std::memcpy(buffer, &value, 4);
  return Complete(irp, status, 4);
}

// The device ID's length prefix is big-endian: bytes 0x01 0x2C give 300.
uint16_t BigEndianLength(const UCHAR* buffer) { return static_cast<uint16_t>(buffer[0] << 8 | buffer[1]); }

}  // namespace

// ---- the routines ----

NTSTATUS UBD_SendReset(DEVICE_OBJECT* device) {
  // A soft reset has no data stage.
  NTSTATUS status = ClassRequest(device, kOut, kSoftReset, nullptr, 0);
  // The cache drops to 0 only on success, so a later UBD_SetPortMode to a nonzero mode sends a
  // single request.
  if (NT_SUCCESS(status)) Extension(device)->portMode = 0;
  return status;
}

NTSTATUS UBD_GetCapabilities(DEVICE_OBJECT* device, UCHAR* buffer, ULONG outputLength, ULONG* transferred) {
  // wLength is 16 bits, so an output of 70000 bytes asks for 65535.
  const ULONG length = std::min<ULONG>(outputLength, 0xFFFF);
  // The whole output is zeroed first, so bytes the device does not send read as 0. If nothing
  // arrives, the dispatch's length word reads 0.
  if (outputLength != 0) std::memset(buffer, 0, outputLength);
  ULONG moved = 0;
  NTSTATUS status = ClassRequest(device, kIn, kGetDeviceId, buffer, length, &moved);
  // On failure the caller sees 0 bytes, whatever the URB reported.
  if (transferred != nullptr) *transferred = NT_SUCCESS(status) ? moved : 0;
  return status;
}

// Only the two-byte length prefix is fetched. The buffer must hold at least 2 bytes; the dispatch
// checks this with need(2).
NTSTATUS UBD_GetDeviceIdSize(DEVICE_OBJECT* device, UCHAR* buffer, ULONG outputLength) {
  std::memset(buffer, 0, outputLength);
  return ClassRequest(device, kIn, kGetDeviceId, buffer, 2);
}

// Four bytes are cleared but only one status byte is requested. The dispatch requires an output of
// 4 and reports count 4.
NTSTATUS UBD_GetStatus(DEVICE_OBJECT* device, UCHAR* buffer) {
  std::memset(buffer, 0, 4);
  return ClassRequest(device, kIn, kGetPortStatus, buffer, 1);
}

NTSTATUS UBD_GetPortMode(DEVICE_OBJECT* device, UCHAR* buffer) {
  PortDeviceExtension* x = Extension(device);
  // The port mode comes back as a single byte.
  NTSTATUS status = VendorRequest(device, kIn, kGetPortMode, 0, buffer, 1);
  // The cache follows the printer only when it answered.
  if (NT_SUCCESS(status)) x->portMode = buffer[0];
  // On failure the caller gets the cached mode in the buffer, but the failing status makes the
  // dispatch report count 0.
  buffer[0] = x->portMode;
  return status;
}

NTSTATUS UBD_InquirePortModes(DEVICE_OBJECT* device, UCHAR* buffer) {
  // The printer's answer byte is passed through without being read.
  return VendorRequest(device, kIn, kInquirePortModes, 0, buffer, 1);
}

NTSTATUS UBD_SetPortMode(DEVICE_OBJECT* device, const UCHAR* buffer) {
  PortDeviceExtension* x = Extension(device);
  const UCHAR mode = buffer[0];
  // Asking for the mode already cached sends nothing. For example, with 2 cached, a request for 2
  // succeeds at once.
  if (mode == x->portMode) return STATUS_SUCCESS;
  if (x->portMode != 0) {
    // Back to mode 0 first; a failure keeps the cache, so a retry sends it again.
    NTSTATUS status = VendorRequest(device, kOut, kSetPortMode, 0, nullptr, 0);
    if (!NT_SUCCESS(status)) return status;
    x->portMode = 0;
    // A request for mode 0 is complete after the single request back to 0.
    if (mode == 0) return status;
  }
  // Worked example: with 1 cached and 3 asked, value 0 is sent, then 3, and the cache ends at 3.
  // If the second request fails, the cache stays 0.
  NTSTATUS status = VendorRequest(device, kOut, kSetPortMode, mode, nullptr, 0);
  if (NT_SUCCESS(status)) x->portMode = mode;
  return status;
}

NTSTATUS UBD_EnquireMaxPacketSize(DEVICE_OBJECT* device, UCHAR* buffer) {
  // The packet size is written as a 32-bit native-order value, so the buffer must hold 4 bytes.
  const uint32_t value = Extension(device)->bulkOutPacketSize;
  std::memcpy(buffer, &value, 4);
  return STATUS_SUCCESS;
}

NTSTATUS UBD_AbortOutput(DEVICE_OBJECT* device) {
  // Aborts whichever pipe the out slot names. A configuration without that pipe yields
  // STATUS_UNSUCCESSFUL.
  return PipeRequest(device, URB_FUNCTION_ABORT_PIPE, Extension(device)->outSlot);
}
NTSTATUS UBD_AbortInput(DEVICE_OBJECT* device) {
  // Aborts whichever pipe the in slot names, with the same result when the pipe is absent.
  return PipeRequest(device, URB_FUNCTION_ABORT_PIPE, Extension(device)->inSlot);
}
// Does nothing and always succeeds.
NTSTATUS UBD_CancelPipe(DEVICE_OBJECT*) { return STATUS_SUCCESS; }

// The input holds a setup packet and the data stage behind it at byte 8;
// the count of the answer comes back through *count.
NTSTATUS UBD_PassThrough(DEVICE_OBJECT* device, UCHAR* buffer, ULONG inLength, ULONG outLength, ULONG* count) {
  *count = 0;
  // Anything shorter than the 8-byte setup packet is refused before any field is read.
  if (inLength < 8) return STATUS_INVALID_PARAMETER;
  common::Bytes setup(buffer, 8);
  const UCHAR requestType = setup[0];
  const UCHAR request = setup[1];
  // wValue, wIndex and wLength are little-endian at offsets 2, 4 and 6.
  const USHORT value = common::LoadLe16(common::First<2>(setup, 2));
  const USHORT index = common::LoadLe16(common::First<2>(setup, 4));
  const USHORT length = common::LoadLe16(common::First<2>(setup, 6));
  // Bits 6..5 give the type (0 standard, 1 class, 2 vendor, 3 reserved), bits 4..0 the recipient,
  // and bit 7 the direction. For example, 0xC1 is an IN vendor request to an interface.
  const UCHAR type = (requestType >> 5) & 3;
  const UCHAR recipient = requestType & 0x1F;
  const bool in = (requestType & 0x80) != 0;
  // Only device (0), interface (1) and endpoint (2) are accepted, because every table below has
  // three entries indexed by recipient.
  if (recipient > 2) return STATUS_INVALID_PARAMETER;

  if (type == 3) return STATUS_SUCCESS;  // reserved: nothing is sent
  if (type == 1 || type == 2) {
    // The data stage lies at byte 8, on the output side when it comes from
    // the device, on the input side when it goes to it.
    if ((in ? outLength : inLength) < 8u + length) return STATUS_INVALID_PARAMETER;
    static constexpr USHORT kClass[3] = {URB_FUNCTION_CLASS_DEVICE, URB_FUNCTION_CLASS_INTERFACE,
                                         URB_FUNCTION_CLASS_ENDPOINT};
    static constexpr USHORT kVendor[3] = {URB_FUNCTION_VENDOR_DEVICE, URB_FUNCTION_VENDOR_INTERFACE,
                                          URB_FUNCTION_VENDOR_ENDPOINT};
    ULONG moved = 0;
    // The table chosen by type, indexed by recipient, gives the URB function. A zero wLength
    // passes a null data pointer.
    NTSTATUS status = ControlRequest(device, (type == 1 ? kClass : kVendor)[recipient],
                                     in ? kIn : USBD_TRANSFER_DIRECTION_OUT | USBD_SHORT_TRANSFER_OK, request, value,
                                     index, length != 0 ? buffer + 8 : nullptr, length, &moved);
    // The count is the clamped number of data-stage bytes moved, and it is set only on success.
    if (NT_SUCCESS(status)) *count = moved;
    return status;
  }

  // Standard requests.
  switch (request) {
    // Standard requests 1 (CLEAR_FEATURE) and 3 (SET_FEATURE) share one path and differ only in
    // the function table.
    case 1:
    case 3: {
      static constexpr USHORT kClear[3] = {URB_FUNCTION_CLEAR_FEATURE_TO_DEVICE,
                                           URB_FUNCTION_CLEAR_FEATURE_TO_INTERFACE,
                                           URB_FUNCTION_CLEAR_FEATURE_TO_ENDPOINT};
      static constexpr USHORT kSet[3] = {URB_FUNCTION_SET_FEATURE_TO_DEVICE, URB_FUNCTION_SET_FEATURE_TO_INTERFACE,
                                         URB_FUNCTION_SET_FEATURE_TO_ENDPOINT};
      auto* urb = static_cast<URB*>(Allocate(sizeof(URB)));
      if (urb == nullptr) return STATUS_NO_MEMORY;
      // wValue is the feature selector and wIndex the target's index. There is no data stage.
      UsbBuildFeatureRequest(urb, (request == 1 ? kClear : kSet)[recipient], value, index);
      NTSTATUS status = UBD_CallUSBD(device, urb);
      Free(urb);
      return status;
    }
    // Standard request 6 is GET_DESCRIPTOR.
    case 6: {
      static constexpr USHORT kGet[3] = {URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE,
                                         URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE,
                                         URB_FUNCTION_GET_DESCRIPTOR_FROM_ENDPOINT};
      static constexpr UCHAR kType[3] = {USB_DEVICE_DESCRIPTOR_TYPE, USB_INTERFACE_DESCRIPTOR_TYPE,
                                         USB_ENDPOINT_DESCRIPTOR_TYPE};
      // These are the standard lengths of device, interface and endpoint descriptors, chosen by
      // recipient.
      static constexpr ULONG kSize[3] = {18, 9, 7};
      const ULONG size = kSize[recipient];
      // The output must hold the full descriptor size before anything is sent.
      if (outLength < size) return STATUS_NO_MEMORY;
      auto* urb = static_cast<URB*>(Allocate(sizeof(URB)));
      auto* data = static_cast<UCHAR*>(Allocate(size));
      if (urb == nullptr || data == nullptr) {
        Free(urb);
        Free(data);
        return STATUS_NO_MEMORY;
      }
      // The descriptor index is the low byte of wValue. The descriptor type comes from the
      // recipient, not from wValue's high byte, and the language ID is 0.
      UsbBuildDescriptorRequest(urb, kGet[recipient], kType[recipient], static_cast<UCHAR>(value & 0xFF), 0, data,
                                nullptr, size);
      NTSTATUS status = UBD_CallUSBD(device, urb);
      if (NT_SUCCESS(status)) {
        // No further than the descriptor, the bytes received and the output allow.
        const ULONG received = std::min(urb->UrbControlDescriptorRequest.TransferBufferLength, size);
        // The copy is bounded by bLength (data[0]) as well. For example, 18 bytes received with
        // bLength 18 copy 18 bytes.
        const ULONG copied = std::min<ULONG>({data[0], received, outLength});
        std::memcpy(buffer, data, copied);
        *count = copied;
      } else {
        status = STATUS_NO_MEMORY;
      }
      Free(urb);
      Free(data);
      return status;
    }
    // Standard request 7 is SET_DESCRIPTOR.
    case 7: {
      static constexpr USHORT kSetDescriptor[3] = {URB_FUNCTION_SET_DESCRIPTOR_TO_DEVICE,
                                                   URB_FUNCTION_SET_DESCRIPTOR_TO_INTERFACE,
                                                   URB_FUNCTION_SET_DESCRIPTOR_TO_ENDPOINT};
      if (length > outLength) return STATUS_NO_MEMORY;
      if (inLength < 8u + length) return STATUS_INVALID_PARAMETER;
      auto* urb = static_cast<URB*>(Allocate(sizeof(URB)));
      // At least one byte is allocated, so a zero wLength still gets a block.
      auto* data = static_cast<UCHAR*>(Allocate(length != 0 ? length : 1));
      if (urb == nullptr || data == nullptr) {
        Free(urb);
        Free(data);
        return STATUS_NO_MEMORY;
      }
      // The data stage is copied out of the input into a block of its own before the request is
      // built.
      std::memcpy(data, buffer + 8, length);
      // The descriptor type is always the device type, whatever the recipient.
      UsbBuildDescriptorRequest(urb, kSetDescriptor[recipient], USB_DEVICE_DESCRIPTOR_TYPE,
                                static_cast<UCHAR>(value & 0xFF), 0, data, nullptr, length);
      NTSTATUS status = UBD_CallUSBD(device, urb);
      Free(urb);
      Free(data);
      return status;
    }
    // Every other standard request is refused.
    default: return STATUS_INVALID_PARAMETER;
  }
}

// ---- the dispatch ----

NTSTATUS UBD_ProcessIoctl(DEVICE_OBJECT* device, IRP* irp) {
  PortDeviceExtension* x = Extension(device);
  IO_STACK_LOCATION* location = IoGetCurrentIrpStackLocation(irp);
  const ULONG code = location->Parameters.DeviceIoControl.IoControlCode;
  const ULONG inLength = location->Parameters.DeviceIoControl.InputBufferLength;
  const ULONG outLength = location->Parameters.DeviceIoControl.OutputBufferLength;
  auto* buffer = static_cast<UCHAR*>(irp->AssociatedIrp.SystemBuffer);
  // A stopped or removed device is refused before the buffer is read or any request is sent.
  if (StoppedOrRemoved(x)) return Complete(irp, STATUS_DEVICE_DATA_ERROR, 0);

  // Each code's output (and input) needs are checked before anything is
  // written or sent.
  auto need = [&](ULONG out, ULONG in = 0) { return outLength >= out && inLength >= in; };
  // A failed size check completes with STATUS_INVALID_PARAMETER and count 0.
  auto refuse = [&]() { return Complete(irp, STATUS_INVALID_PARAMETER, 0); };
  // The count reaches the caller only on success; any failure reports 0 bytes.
  auto finish = [&](NTSTATUS status, ULONG_PTR count) { return Complete(irp, status, NT_SUCCESS(status) ? count : 0); };

  switch (code) {
    case IOCTL_LEGACY_RESET:
    // The legacy code and the UBD code both do the same soft reset.
    case IOCTL_UBD_SEND_RESET: return finish(UBD_SendReset(device), 0);
    case IOCTL_LEGACY_DEVICE_ID:
    case IOCTL_PAR_QUERY_DEVICE_ID:
    case IOCTL_UBD_GET_DEVICE_ID: {
      // This code has no size check. An output of 0 sends a zero-length request and reports count
      // 0.
      NTSTATUS status = UBD_GetCapabilities(device, buffer, outLength, nullptr);
      // The length word first; the count never passes the output.
      const ULONG field = outLength >= 2 ? BigEndianLength(buffer) : 0;
      return finish(status, std::min(field, outLength));
    }
    case IOCTL_PAR_QUERY_DEVICE_ID_SIZE: {
      if (!need(2)) return refuse();
      NTSTATUS status = UBD_GetDeviceIdSize(device, buffer, outLength);
      // The count is the length word itself, not the 2 bytes fetched.
      return finish(status, BigEndianLength(buffer));
    }
    case IOCTL_PAR_QUERY_INFORMATION:
    case IOCTL_UBD_GET_STATUS:
      if (!need(4)) return refuse();
      return finish(UBD_GetStatus(device, buffer), 4);
    case IOCTL_UBD_GET_DEVICE_COUNT: {
      if (!need(4)) return refuse();
      // The logical-device count is a global, so it is read atomically.
      const uint32_t count = static_cast<uint32_t>(__atomic_load_n(&ulNumLogDev, __ATOMIC_SEQ_CST));
      std::memcpy(buffer, &count, 4);
      return finish(STATUS_SUCCESS, 4);
    }
    case IOCTL_UBD_NOP: return finish(STATUS_SUCCESS, 0);
    case IOCTL_UBD_ABORT_OUTPUT: return finish(UBD_AbortOutput(device), 0);
    case IOCTL_UBD_ABORT_INPUT: return finish(UBD_AbortInput(device), 0);
    // ResetPipe completes the IRP itself, because its count depends on whether the reset failed.
    case IOCTL_UBD_RESET_OUTPUT: return ResetPipe(device, irp, x->outSlot, buffer, outLength);
    case IOCTL_UBD_RESET_INPUT: return ResetPipe(device, irp, x->inSlot, buffer, outLength);
    case IOCTL_UBD_CANCEL_PIPE: return finish(UBD_CancelPipe(device), 0);
    case IOCTL_UBD_GET_PORT_MODE:
      if (!need(1)) return refuse();
      return finish(UBD_GetPortMode(device, buffer), 1);
    case IOCTL_UBD_SET_PORT_MODE:
      if (!need(1, 1)) return refuse();
      // The mode is read from the input's first byte, so both sides must hold one byte.
      return finish(UBD_SetPortMode(device, buffer), 1);
    case IOCTL_UBD_INQUIRE_PORT_MODES:
      if (!need(1)) return refuse();
      return finish(UBD_InquirePortModes(device, buffer), 1);
    case IOCTL_UBD_ENQUIRE_MAX_PACKET_SIZE:
      if (!need(4)) return refuse();
      // Four bytes are written; the count says 1.
      return finish(UBD_EnquireMaxPacketSize(device, buffer), 1);
    case IOCTL_UBD_PASS_THROUGH: {
      ULONG count = 0;
      // UBD_PassThrough makes its own length checks, so none are made here.
      NTSTATUS status = UBD_PassThrough(device, buffer, inLength, outLength, &count);
      return finish(status, count);
    }
    case IOCTL_UBD_CLAIM: {
      // This takes a snapshot of the flags. If another thread changes them before the exchange,
      // the compare-exchange reloads `flags`, and the loop checks the open bit again.
      USHORT flags = Flags(x);
      for (;;) {
        // While the port is claimed, every further claim gets STATUS_DEVICE_BUSY until a release.
        if ((flags & kFlagOpen) != 0) return Complete(irp, STATUS_DEVICE_BUSY, 0);
        if (__atomic_compare_exchange_n(&x->stateFlags, &flags, static_cast<USHORT>(flags | kFlagOpen), false,
                                        __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) {
          return finish(STATUS_SUCCESS, 0);
        }
      }
    }
    // A release clears the open bit whether or not this caller claimed the port, and it always
    // succeeds.
    case IOCTL_UBD_RELEASE: ClearFlags(x, kFlagOpen); return finish(STATUS_SUCCESS, 0);
    // Unknown codes are refused without touching the buffer.
    default: return Complete(irp, STATUS_INVALID_PARAMETER, 0);
  }
}

}  // namespace usbbidi
