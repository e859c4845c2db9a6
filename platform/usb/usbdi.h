// The USB driver interface: what a function driver sends to the physical
// device object of a USB device, in internal device-control requests with
// IOCTL_INTERNAL_USB_SUBMIT_URB and the transfer block (URB) in
// Parameters.Others.Argument1.
//
// Callers (drivers) rely on:
// - The descriptor structures have the bus's byte layout (packed).
// - The interface and pipe information records are native structures; a
//   driver computes their lengths with GET_USBD_INTERFACE_SIZE.
// - Every transfer block comes back with its own USB status in
//   UrbHeader.Status, apart from the IRP's NTSTATUS (see platform/usb/bus.h
//   for the table); data-stage lengths come back in TransferBufferLength.
// - Select configuration fills each interface record (class, subclass,
//   protocol, handle, pipes in endpoint order with packet sizes, endpoint
//   addresses, types and opaque handles) and keeps the maximum transfer size
//   the driver asked for each pipe (0 asks for 4096). Without a
//   configuration descriptor it unconfigures the device.
// - USBD_ParseConfigurationDescriptorEx and USBD_ParseDescriptors walk a
//   configuration descriptor within its wTotalLength and stop at a
//   descriptor shorter than 2 bytes or one that would end past it.
//   USBD_CreateConfigurationRequestEx allocates the select-configuration
//   block from the pool (ExFreePool frees it) and points each list entry's
//   Interface at its record; null when an interface is missing from the
//   list's descriptors or memory runs out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/kernel/io.h"

namespace platform::usb {

using kernel::LONG;
using kernel::MDL;
using kernel::NTSTATUS;
using kernel::UCHAR;
using kernel::ULONG;
using kernel::USHORT;

using USBD_STATUS = uint32_t;
inline constexpr USBD_STATUS USBD_STATUS_SUCCESS = 0;
inline constexpr USBD_STATUS USBD_STATUS_STALL_PID = 0xC0000004u;
inline constexpr USBD_STATUS USBD_STATUS_DEV_NOT_RESPONDING = 0xC0000005u;
inline constexpr USBD_STATUS USBD_STATUS_ENDPOINT_HALTED = 0xC0000030u;
inline constexpr USBD_STATUS USBD_STATUS_CANCELED = 0xC0010000u;
inline constexpr USBD_STATUS USBD_STATUS_INVALID_PARAMETER = 0x80000300u;
constexpr bool USBD_SUCCESS(USBD_STATUS status) { return static_cast<int32_t>(status) >= 0; }

inline constexpr UCHAR USB_DEVICE_DESCRIPTOR_TYPE = 1;
inline constexpr UCHAR USB_CONFIGURATION_DESCRIPTOR_TYPE = 2;
inline constexpr UCHAR USB_STRING_DESCRIPTOR_TYPE = 3;
inline constexpr UCHAR USB_INTERFACE_DESCRIPTOR_TYPE = 4;
inline constexpr UCHAR USB_ENDPOINT_DESCRIPTOR_TYPE = 5;

#pragma pack(push, 1)
struct USB_COMMON_DESCRIPTOR {
  UCHAR bLength;
  UCHAR bDescriptorType;
};
struct USB_DEVICE_DESCRIPTOR {
  UCHAR bLength;
  UCHAR bDescriptorType;
  USHORT bcdUSB;
  UCHAR bDeviceClass;
  UCHAR bDeviceSubClass;
  UCHAR bDeviceProtocol;
  UCHAR bMaxPacketSize0;
  USHORT idVendor;
  USHORT idProduct;
  USHORT bcdDevice;
  UCHAR iManufacturer;
  UCHAR iProduct;
  UCHAR iSerialNumber;
  UCHAR bNumConfigurations;
};
struct USB_CONFIGURATION_DESCRIPTOR {
  UCHAR bLength;
  UCHAR bDescriptorType;
  USHORT wTotalLength;
  UCHAR bNumInterfaces;
  UCHAR bConfigurationValue;
  UCHAR iConfiguration;
  UCHAR bmAttributes;
  UCHAR MaxPower;
};
struct USB_INTERFACE_DESCRIPTOR {
  UCHAR bLength;
  UCHAR bDescriptorType;
  UCHAR bInterfaceNumber;
  UCHAR bAlternateSetting;
  UCHAR bNumEndpoints;
  UCHAR bInterfaceClass;
  UCHAR bInterfaceSubClass;
  UCHAR bInterfaceProtocol;
  UCHAR iInterface;
};
struct USB_ENDPOINT_DESCRIPTOR {
  UCHAR bLength;
  UCHAR bDescriptorType;
  UCHAR bEndpointAddress;
  UCHAR bmAttributes;
  USHORT wMaxPacketSize;
  UCHAR bInterval;
};
#pragma pack(pop)
static_assert(sizeof(USB_DEVICE_DESCRIPTOR) == 18);
static_assert(sizeof(USB_CONFIGURATION_DESCRIPTOR) == 9);
static_assert(sizeof(USB_INTERFACE_DESCRIPTOR) == 9);
static_assert(sizeof(USB_ENDPOINT_DESCRIPTOR) == 7);

using USBD_PIPE_HANDLE = void*;
using USBD_CONFIGURATION_HANDLE = void*;
using USBD_INTERFACE_HANDLE = void*;

enum USBD_PIPE_TYPE {
  UsbdPipeTypeControl = 0,
  UsbdPipeTypeIsochronous = 1,
  UsbdPipeTypeBulk = 2,
  UsbdPipeTypeInterrupt = 3,
};

inline constexpr ULONG USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE = 4096;

struct USBD_PIPE_INFORMATION {
  USHORT MaximumPacketSize;
  UCHAR EndpointAddress;
  UCHAR Interval;
  USBD_PIPE_TYPE PipeType;
  USBD_PIPE_HANDLE PipeHandle;
  ULONG MaximumTransferSize;  // in: what the driver asks; kept by the bus
  ULONG PipeFlags;
};

struct USBD_INTERFACE_INFORMATION {
  USHORT Length;  // GET_USBD_INTERFACE_SIZE(NumberOfPipes)
  UCHAR InterfaceNumber;
  UCHAR AlternateSetting;
  UCHAR Class;
  UCHAR SubClass;
  UCHAR Protocol;
  UCHAR Reserved;
  USBD_INTERFACE_HANDLE InterfaceHandle;
  ULONG NumberOfPipes;
  USBD_PIPE_INFORMATION Pipes[1];
};

constexpr USHORT GET_USBD_INTERFACE_SIZE(ULONG pipes) {
  return static_cast<USHORT>(sizeof(USBD_INTERFACE_INFORMATION) +
                             (pipes > 1 ? pipes - 1 : 0) * sizeof(USBD_PIPE_INFORMATION));
}

struct USBD_INTERFACE_LIST_ENTRY {
  USB_INTERFACE_DESCRIPTOR* InterfaceDescriptor;
  USBD_INTERFACE_INFORMATION* Interface;
};

// ---- transfer blocks (the layer's own numbering of the kinds) ----

inline constexpr USHORT URB_FUNCTION_SELECT_CONFIGURATION = 1;
inline constexpr USHORT URB_FUNCTION_ABORT_PIPE = 2;
inline constexpr USHORT URB_FUNCTION_RESET_PIPE = 3;
inline constexpr USHORT URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER = 4;
inline constexpr USHORT URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE = 5;
inline constexpr USHORT URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE = 6;
inline constexpr USHORT URB_FUNCTION_GET_DESCRIPTOR_FROM_ENDPOINT = 7;
inline constexpr USHORT URB_FUNCTION_SET_DESCRIPTOR_TO_DEVICE = 8;
inline constexpr USHORT URB_FUNCTION_SET_DESCRIPTOR_TO_INTERFACE = 9;
inline constexpr USHORT URB_FUNCTION_SET_DESCRIPTOR_TO_ENDPOINT = 10;
inline constexpr USHORT URB_FUNCTION_SET_FEATURE_TO_DEVICE = 11;
inline constexpr USHORT URB_FUNCTION_SET_FEATURE_TO_INTERFACE = 12;
inline constexpr USHORT URB_FUNCTION_SET_FEATURE_TO_ENDPOINT = 13;
inline constexpr USHORT URB_FUNCTION_CLEAR_FEATURE_TO_DEVICE = 14;
inline constexpr USHORT URB_FUNCTION_CLEAR_FEATURE_TO_INTERFACE = 15;
inline constexpr USHORT URB_FUNCTION_CLEAR_FEATURE_TO_ENDPOINT = 16;
inline constexpr USHORT URB_FUNCTION_VENDOR_DEVICE = 17;
inline constexpr USHORT URB_FUNCTION_VENDOR_INTERFACE = 18;
inline constexpr USHORT URB_FUNCTION_VENDOR_ENDPOINT = 19;
inline constexpr USHORT URB_FUNCTION_CLASS_DEVICE = 20;
inline constexpr USHORT URB_FUNCTION_CLASS_INTERFACE = 21;
inline constexpr USHORT URB_FUNCTION_CLASS_ENDPOINT = 22;

inline constexpr ULONG USBD_TRANSFER_DIRECTION_OUT = 0;
inline constexpr ULONG USBD_TRANSFER_DIRECTION_IN = 1;
inline constexpr ULONG USBD_SHORT_TRANSFER_OK = 2;

inline constexpr ULONG IOCTL_INTERNAL_USB_SUBMIT_URB = kernel::CTL_CODE(
    kernel::FILE_DEVICE_USB, 0, kernel::METHOD_NEITHER, kernel::FILE_ANY_ACCESS);

union URB;

struct URB_HEADER {
  USHORT Length;  // bytes of the whole block
  USHORT Function;
  USBD_STATUS Status;
  void* UsbdDeviceHandle;
  ULONG UsbdFlags;
};

struct URB_SELECT_CONFIGURATION {
  URB_HEADER Hdr;
  USB_CONFIGURATION_DESCRIPTOR* ConfigurationDescriptor;  // null: unconfigure
  USBD_CONFIGURATION_HANDLE ConfigurationHandle;
  USBD_INTERFACE_INFORMATION Interface;  // first of bNumInterfaces records, each Length bytes
};

struct URB_PIPE_REQUEST {
  URB_HEADER Hdr;
  USBD_PIPE_HANDLE PipeHandle;
};

struct URB_BULK_OR_INTERRUPT_TRANSFER {
  URB_HEADER Hdr;
  USBD_PIPE_HANDLE PipeHandle;
  ULONG TransferFlags;
  ULONG TransferBufferLength;
  void* TransferBuffer;
  MDL* TransferBufferMDL;  // used when TransferBuffer is null
  URB* UrbLink;
};

struct URB_CONTROL_DESCRIPTOR_REQUEST {
  URB_HEADER Hdr;
  ULONG TransferBufferLength;
  void* TransferBuffer;
  MDL* TransferBufferMDL;
  URB* UrbLink;
  UCHAR Index;
  UCHAR DescriptorType;
  USHORT LanguageId;  // wIndex of the request
};

struct URB_CONTROL_FEATURE_REQUEST {
  URB_HEADER Hdr;
  URB* UrbLink;
  USHORT FeatureSelector;
  USHORT Index;
};

struct URB_CONTROL_VENDOR_OR_CLASS_REQUEST {
  URB_HEADER Hdr;
  ULONG TransferFlags;
  ULONG TransferBufferLength;
  void* TransferBuffer;
  MDL* TransferBufferMDL;
  URB* UrbLink;
  UCHAR RequestTypeReservedBits;
  UCHAR Request;
  USHORT Value;
  USHORT Index;
};

union URB {
  URB_HEADER UrbHeader;
  URB_SELECT_CONFIGURATION UrbSelectConfiguration;
  URB_PIPE_REQUEST UrbPipeRequest;
  URB_BULK_OR_INTERRUPT_TRANSFER UrbBulkOrInterruptTransfer;
  URB_CONTROL_DESCRIPTOR_REQUEST UrbControlDescriptorRequest;
  URB_CONTROL_FEATURE_REQUEST UrbControlFeatureRequest;
  URB_CONTROL_VENDOR_OR_CLASS_REQUEST UrbControlVendorClassRequest;
};

// ---- builders ----

inline void UsbBuildDescriptorRequest(URB* urb, USHORT function, UCHAR descriptorType, UCHAR index, USHORT languageId,
                                      void* buffer, MDL* mdl, ULONG length) {
  __builtin_memset(urb, 0, sizeof(URB_CONTROL_DESCRIPTOR_REQUEST));
  urb->UrbHeader.Length = sizeof(URB_CONTROL_DESCRIPTOR_REQUEST);
  urb->UrbHeader.Function = function;
  urb->UrbControlDescriptorRequest.TransferBufferLength = length;
  urb->UrbControlDescriptorRequest.TransferBuffer = buffer;
  urb->UrbControlDescriptorRequest.TransferBufferMDL = mdl;
  urb->UrbControlDescriptorRequest.DescriptorType = descriptorType;
  urb->UrbControlDescriptorRequest.Index = index;
  urb->UrbControlDescriptorRequest.LanguageId = languageId;
}

inline void UsbBuildGetDescriptorRequest(URB* urb, UCHAR descriptorType, UCHAR index, USHORT languageId, void* buffer,
                                         MDL* mdl, ULONG length) {
  UsbBuildDescriptorRequest(urb, URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE, descriptorType, index, languageId, buffer,
                            mdl, length);
}

inline void UsbBuildFeatureRequest(URB* urb, USHORT function, USHORT featureSelector, USHORT index) {
  __builtin_memset(urb, 0, sizeof(URB_CONTROL_FEATURE_REQUEST));
  urb->UrbHeader.Length = sizeof(URB_CONTROL_FEATURE_REQUEST);
  urb->UrbHeader.Function = function;
  urb->UrbControlFeatureRequest.FeatureSelector = featureSelector;
  urb->UrbControlFeatureRequest.Index = index;
}

inline void UsbBuildVendorRequest(URB* urb, USHORT function, ULONG transferFlags, UCHAR reservedBits, UCHAR request,
                                  USHORT value, USHORT index, void* buffer, MDL* mdl, ULONG length) {
  __builtin_memset(urb, 0, sizeof(URB_CONTROL_VENDOR_OR_CLASS_REQUEST));
  urb->UrbHeader.Length = sizeof(URB_CONTROL_VENDOR_OR_CLASS_REQUEST);
  urb->UrbHeader.Function = function;
  urb->UrbControlVendorClassRequest.TransferFlags = transferFlags;
  urb->UrbControlVendorClassRequest.RequestTypeReservedBits = reservedBits;
  urb->UrbControlVendorClassRequest.Request = request;
  urb->UrbControlVendorClassRequest.Value = value;
  urb->UrbControlVendorClassRequest.Index = index;
  urb->UrbControlVendorClassRequest.TransferBuffer = buffer;
  urb->UrbControlVendorClassRequest.TransferBufferMDL = mdl;
  urb->UrbControlVendorClassRequest.TransferBufferLength = length;
}

inline void UsbBuildInterruptOrBulkTransferRequest(URB* urb, USBD_PIPE_HANDLE pipe, void* buffer, MDL* mdl,
                                                   ULONG length, ULONG transferFlags) {
  __builtin_memset(urb, 0, sizeof(URB_BULK_OR_INTERRUPT_TRANSFER));
  urb->UrbHeader.Length = sizeof(URB_BULK_OR_INTERRUPT_TRANSFER);
  urb->UrbHeader.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
  urb->UrbBulkOrInterruptTransfer.PipeHandle = pipe;
  urb->UrbBulkOrInterruptTransfer.TransferBuffer = buffer;
  urb->UrbBulkOrInterruptTransfer.TransferBufferMDL = mdl;
  urb->UrbBulkOrInterruptTransfer.TransferBufferLength = length;
  urb->UrbBulkOrInterruptTransfer.TransferFlags = transferFlags;
}

inline void UsbBuildPipeRequest(URB* urb, USHORT function, USBD_PIPE_HANDLE pipe) {
  __builtin_memset(urb, 0, sizeof(URB_PIPE_REQUEST));
  urb->UrbHeader.Length = sizeof(URB_PIPE_REQUEST);
  urb->UrbHeader.Function = function;
  urb->UrbPipeRequest.PipeHandle = pipe;
}

// The unconfiguring form of select configuration.
inline void UsbBuildSelectConfigurationRequest(URB* urb, USHORT length, USB_CONFIGURATION_DESCRIPTOR* config) {
  __builtin_memset(urb, 0, length);
  urb->UrbHeader.Length = length;
  urb->UrbHeader.Function = URB_FUNCTION_SELECT_CONFIGURATION;
  urb->UrbSelectConfiguration.ConfigurationDescriptor = config;
}

USB_INTERFACE_DESCRIPTOR* USBD_ParseConfigurationDescriptorEx(USB_CONFIGURATION_DESCRIPTOR* config, void* startPosition,
                                                              LONG interfaceNumber, LONG alternateSetting,
                                                              LONG interfaceClass, LONG interfaceSubClass,
                                                              LONG interfaceProtocol);
USB_COMMON_DESCRIPTOR* USBD_ParseDescriptors(void* descriptorBuffer, ULONG totalLength, void* startPosition,
                                             LONG descriptorType);
URB* USBD_CreateConfigurationRequestEx(USB_CONFIGURATION_DESCRIPTOR* config, USBD_INTERFACE_LIST_ENTRY* list);

}  // namespace platform::usb
