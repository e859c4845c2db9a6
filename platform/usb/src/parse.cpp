// The driver-side helpers over configuration descriptors.
#include <cstring>

#include "platform/kernel/pool.h"
#include "platform/usb/usbdi.h"

namespace platform::usb {

namespace {
// Pool tag for the select-configuration request built below; the caller frees that request with
// ExFreePool once it has read the records.
constexpr ULONG kUsbdTag = kernel::PoolTag("USBD");

// The next descriptor at or after `at` that lies wholly inside
// [begin, begin + total), or null.
const uint8_t* Next(const uint8_t* begin, ULONG total, const uint8_t* at) {
  const uint8_t* end = begin + total;
  if (at < begin || at >= end) return nullptr;
  // Two bytes are needed before bLength and bDescriptorType can be read.
  if (end - at < 2) return nullptr;
  // A bLength under 2 would let the callers' walk stall on the same byte (a length of 0 never
  // advances), and one past the end would make them read beyond the buffer; e.g. with 9 bytes
  // total and at at offset 7, a bLength of 4 gives null.
  if (at[0] < 2 || at[0] > end - at) return nullptr;
  return at;
}
}  // namespace

// Walks from startPosition by each descriptor's bLength and returns the first whose type matches
// (-1 matches any); the walk ends at the first malformed descriptor instead of skipping over it,
// and a start outside the buffer yields null.
USB_COMMON_DESCRIPTOR* USBD_ParseDescriptors(void* buffer, ULONG totalLength, void* startPosition,
                                             LONG descriptorType) {
  const auto* begin = static_cast<const uint8_t*>(buffer);
  const uint8_t* at = static_cast<const uint8_t*>(startPosition);
  while ((at = Next(begin, totalLength, at)) != nullptr) {
    if (descriptorType == -1 || at[1] == descriptorType) {
      return reinterpret_cast<USB_COMMON_DESCRIPTOR*>(const_cast<uint8_t*>(at));
    }
    at += at[0];
  }
  return nullptr;
}

USB_INTERFACE_DESCRIPTOR* USBD_ParseConfigurationDescriptorEx(USB_CONFIGURATION_DESCRIPTOR* config, void* startPosition,
                                                              LONG interfaceNumber, LONG alternateSetting,
                                                              LONG interfaceClass, LONG interfaceSubClass,
                                                              LONG interfaceProtocol) {
  // The walk is bounded by the descriptor's own wTotalLength; a null start begins at the
  // configuration descriptor itself, whose type is not the interface type and so is passed over.
  if (config == nullptr) return nullptr;
  const ULONG total = config->wTotalLength;
  auto* at = static_cast<uint8_t*>(startPosition != nullptr ? startPosition : config);
  for (;;) {
    auto* d = USBD_ParseDescriptors(config, total, at, USB_INTERFACE_DESCRIPTOR_TYPE);
    if (d == nullptr) return nullptr;
    auto* bytes = reinterpret_cast<uint8_t*>(d);
    // A descriptor too short to hold the interface fields is skipped rather than read.
    if (d->bLength >= sizeof(USB_INTERFACE_DESCRIPTOR)) {
      auto* i = reinterpret_cast<USB_INTERFACE_DESCRIPTOR*>(d);
      if ((interfaceNumber == -1 || i->bInterfaceNumber == interfaceNumber) &&
          (alternateSetting == -1 || i->bAlternateSetting == alternateSetting) &&
          (interfaceClass == -1 || i->bInterfaceClass == interfaceClass) &&
          (interfaceSubClass == -1 || i->bInterfaceSubClass == interfaceSubClass) &&
          (interfaceProtocol == -1 || i->bInterfaceProtocol == interfaceProtocol)) {
        return i;
      }
    }
    // Stepping past the descriptor just seen keeps the next search from returning it again; Next
    // has already ensured bLength is at least 2.
    at = bytes + d->bLength;
  }
}

// The list ends at the first entry with a null InterfaceDescriptor; the URB gets one interface
// record per entry, each sized by its endpoint count.
URB* USBD_CreateConfigurationRequestEx(USB_CONFIGURATION_DESCRIPTOR* config, USBD_INTERFACE_LIST_ENTRY* list) {
  if (config == nullptr || list == nullptr) return nullptr;
  size_t size = offsetof(URB_SELECT_CONFIGURATION, Interface);
  size_t count = 0;
  for (USBD_INTERFACE_LIST_ENTRY* e = list; e->InterfaceDescriptor != nullptr; ++e, ++count) {
    size += GET_USBD_INTERFACE_SIZE(e->InterfaceDescriptor->bNumEndpoints);
  }
  // With no interfaces the sum is smaller than the structure, which already holds one interface
  // record.
  if (size < sizeof(URB_SELECT_CONFIGURATION)) size = sizeof(URB_SELECT_CONFIGURATION);
  // The whole size must fit the 16-bit UrbHeader.Length.
  if (size > 0xFFFF) return nullptr;
  auto* urb = static_cast<URB*>(kernel::ExAllocatePoolWithTag(kernel::NonPagedPool, size, kUsbdTag));
  if (urb == nullptr) return nullptr;
  urb->UrbHeader.Length = static_cast<USHORT>(size);
  urb->UrbHeader.Function = URB_FUNCTION_SELECT_CONFIGURATION;
  urb->UrbSelectConfiguration.ConfigurationDescriptor = config;
  auto* at = reinterpret_cast<uint8_t*>(&urb->UrbSelectConfiguration.Interface);
  for (size_t i = 0; i < count; ++i) {
    USB_INTERFACE_DESCRIPTOR* d = list[i].InterfaceDescriptor;
    auto* info = reinterpret_cast<USBD_INTERFACE_INFORMATION*>(at);
    info->Length = GET_USBD_INTERFACE_SIZE(d->bNumEndpoints);
    info->InterfaceNumber = d->bInterfaceNumber;
    info->AlternateSetting = d->bAlternateSetting;
    info->NumberOfPipes = d->bNumEndpoints;
    for (ULONG p = 0; p < d->bNumEndpoints; ++p) {
      // SelectConfiguration reads this back as the caller's request, and a 0 there also means the
      // default.
      info->Pipes[p].MaximumTransferSize = USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE;
    }
    // The entry points into the URB, so after the request completes the caller reads its filled
    // record through it.
    list[i].Interface = info;
    at += info->Length;
  }
  return urb;
}

}  // namespace platform::usb
