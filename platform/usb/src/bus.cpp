// Buses, hubs, physical device objects, transfer blocks and the completion
// thread of each bus.
#include "platform/usb/bus.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include "common/bytes.h"
#include "platform/clock.h"
#include "platform/kernel/devnode.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/pnp.h"
#include "platform/log.h"
#include "platform/registry.h"
#include "platform/sync.h"
#include "platform/usb/buspath.h"

namespace platform::usb {

using namespace kernel;

namespace {

constexpr uint8_t kSetupIn = 0x80;
constexpr uint8_t kTypeStandard = 0x00;
constexpr uint8_t kTypeClass = 0x20;
constexpr uint8_t kTypeVendor = 0x40;

struct Bus;
struct Device;

struct Pipe {
  uint8_t endpoint = 0;
  uint8_t interfaceNumber = 0;
  USBD_PIPE_TYPE type = UsbdPipeTypeBulk;
  uint16_t maxPacket = 0;
  uint32_t maxTransfer = USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE;
  bool halted = false;
  uintptr_t handle = 0;
};

struct Transfer {
  UsbTransfer pub;  // first: the backend's view
  Device* device = nullptr;  // while on its device's list
  Device* owner = nullptr;
  Bus* bus = nullptr;
  IRP* irp = nullptr;
  URB* urb = nullptr;
  uintptr_t pipe = 0;
  UsbResult result;
  bool backendDone = false;
  bool armed = false;  // the cancel routine was installed
  bool cancelRoutineEntered = false;
  bool unplugged = false;
  int refs = 2;  // the dispatch and the completion (under the bus lock)
};

struct Device {
  Bus* bus = nullptr;  // null once unplugged
  std::string path;
  std::vector<int> ports;
  bool hub = false;
  const UsbBackendOps* ops = nullptr;
  void* context = nullptr;
  std::string instance;
  std::string deviceId;
  uint16_t vendor = 0, product = 0, release = 0;
  uint32_t devnode = 0;
  DEVICE_OBJECT* pdo = nullptr;
  NTSTATUS startStatus = 0;
  bool gone = false;
  bool unplugDone = false;
  bool pdoFreed = false;
  uint32_t generation = 0;
  std::vector<Pipe> pipes;
  std::vector<Transfer*> transfers;
  std::vector<uint32_t> finishing;  // sequences of transfers taken off, not yet completed
};

struct Item {
  enum Kind { Control, Done, Finish } kind;
  IRP* irp = nullptr;
  Transfer* transfer = nullptr;
};

struct Bus {
  uint32_t number = 0;
  uint32_t devnode = 0;
  std::string deviceId;
  std::mutex queueLock;
  std::condition_variable queueChanged;
  std::deque<Item> queue;
  bool stopping = false;
  HANDLE thread = nullptr;
  std::atomic<uint32_t> sequence{0};
};

struct PdoExtension {
  Device* device;
};

struct UsbState {
  std::mutex lock;
  std::condition_variable changed;
  std::map<uint32_t, Bus*> buses;
  std::map<std::string, Device*> devices;  // plugged, by path
  DRIVER_OBJECT* driver = nullptr;
  uint32_t pdoCount = 0;
  std::atomic<bool> controlOnThread{false};
};
UsbState& U() {
  static auto* s = new UsbState;
  return *s;
}

// ---- the completion thread ----

void Enqueue(Bus* bus, Item item) {
  {
    std::lock_guard<std::mutex> guard(bus->queueLock);
    bus->queue.push_back(item);
  }
  bus->queueChanged.notify_all();
}

void CompleteAtDispatch(IRP* irp) {
  RunAtIrql(DISPATCH_LEVEL, [&] { IoCompleteRequest(irp, IO_NO_INCREMENT); });
}

Pipe* FindPipe(Device* d, uintptr_t handle) {
  for (auto& p : d->pipes) {
    if (p.handle == handle) return &p;
  }
  return nullptr;
}

// Takes a finished transfer off its device (bus lock held): an unplug
// turns its failure into "not responding", a stall halts its pipe.
void Detach(Transfer* t) {
  UsbResult& r = t->result;
  if (t->unplugged && r.usbStatus != USBD_STATUS_SUCCESS) r = UsbResult{USBD_STATUS_DEV_NOT_RESPONDING, 0, 0};
  if (r.usbStatus == USBD_STATUS_ENDPOINT_HALTED) {
    if (Pipe* p = FindPipe(t->device, t->pipe)) p->halted = true;
  }
  std::erase(t->device->transfers, t);
  t->device->finishing.push_back(t->pub.sequence);
  t->device = nullptr;
}

void DropRef(Transfer* t) {
  if (--t->refs == 0) delete t;
}

// Completes a transfer's IRP with its outcome (no lock held).
void Finish(Transfer* t) {
  UsbResult r = t->result;
  IRP* irp = t->irp;
  URB* urb = t->urb;
  const uint32_t length = t->pub.length;
  urb->UrbHeader.Status = r.usbStatus;
  urb->UrbBulkOrInterruptTransfer.TransferBufferLength = r.transferred < length ? r.transferred : length;
  irp->IoStatus.Status = r.irpStatus != 0 ? r.irpStatus : UsbIrpStatus(r.usbStatus);
  irp->IoStatus.Information = 0;
  QZ_LOG("usb", "transfer done: usb %08x irp %08x, %u of %u bytes", r.usbStatus,
         static_cast<uint32_t>(irp->IoStatus.Status), urb->UrbBulkOrInterruptTransfer.TransferBufferLength, length);
  CompleteAtDispatch(irp);
  // Only now do aborts and unplugs that wait for the transfer go on.
  std::lock_guard<std::mutex> guard(U().lock);
  auto& finishing = t->owner->finishing;
  auto it = std::find(finishing.begin(), finishing.end(), t->pub.sequence);
  if (it != finishing.end()) finishing.erase(it);
  U().changed.notify_all();
  DropRef(t);
}

void Process(const Item& item) {
  switch (item.kind) {
    case Item::Control:
      CompleteAtDispatch(item.irp);
      return;
    case Item::Finish:
      Finish(item.transfer);
      return;
    case Item::Done: {
      Transfer* t = item.transfer;
      bool own;
      {
        std::lock_guard<std::mutex> guard(U().lock);
        t->backendDone = true;
        if (!t->armed) {
          own = true;
        } else {
          DRIVER_CANCEL* previous = IoSetCancelRoutine(t->irp, nullptr);
          // Without the routine back, a cancel routine is running or about
          // to: it finishes the transfer once it sees it done.
          own = previous != nullptr || t->cancelRoutineEntered;
        }
        if (own) Detach(t);
      }
      if (own) Finish(t);
      return;
    }
  }
}

uint32_t CompletionThread(void* parameter) {
  auto* bus = static_cast<Bus*>(parameter);
  for (;;) {
    Item item{};
    {
      std::unique_lock<std::mutex> lock(bus->queueLock);
      WaitOnClock(lock, bus->queueChanged, INFINITE, [&] { return bus->stopping || !bus->queue.empty(); });
      if (bus->queue.empty()) return 0;  // stopping, nothing left
      item = bus->queue.front();
      bus->queue.pop_front();
    }
    Process(item);
  }
}

// ---- transfer blocks ----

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
  urb->UrbHeader.Status = r.usbStatus;
  irp->IoStatus.Status = r.irpStatus != 0 ? r.irpStatus : UsbIrpStatus(r.usbStatus);
  irp->IoStatus.Information = 0;
  if (U().controlOnThread.load() && bus != nullptr) {
    IoMarkIrpPending(irp);
    Enqueue(bus, Item{Item::Control, irp, nullptr});
    return STATUS_PENDING;
  }
  NTSTATUS status = irp->IoStatus.Status;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

uint8_t* BufferOf(void* buffer, MDL* mdl) {
  if (buffer != nullptr) return static_cast<uint8_t*>(buffer);
  return static_cast<uint8_t*>(MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority));
}

UsbResult RunControl(Device* d, const UsbSetup& setup, uint8_t* data) {
  UsbResult r = d->ops->control(d->context, setup, data);
  if (r.transferred > setup.wLength) r.transferred = setup.wLength;
  QZ_LOG("usb", "%s setup %02x %02x %04x %04x %04x: usb %08x, %u bytes", d->path.c_str(), setup.bmRequestType,
         setup.bRequest, setup.wValue, setup.wIndex, setup.wLength, r.usbStatus, r.transferred);
  return r;
}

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
  const bool get = f <= URB_FUNCTION_GET_DESCRIPTOR_FROM_ENDPOINT;
  uint8_t* data = BufferOf(q.TransferBuffer, q.TransferBufferMDL);
  if (q.TransferBufferLength > 0xFFFF || (q.TransferBufferLength != 0 && data == nullptr)) {
    return CompleteInline(irp, urb, USBD_STATUS_INVALID_PARAMETER);
  }
  UsbSetup setup{};
  setup.bmRequestType = static_cast<uint8_t>(
      (get ? kSetupIn : 0) | kTypeStandard |
      (get ? Recipient(f, URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE, URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE)
           : Recipient(f, URB_FUNCTION_SET_DESCRIPTOR_TO_DEVICE, URB_FUNCTION_SET_DESCRIPTOR_TO_INTERFACE)));
  setup.bRequest = get ? 6 : 7;
  setup.wValue = static_cast<uint16_t>(q.DescriptorType << 8 | q.Index);
  setup.wIndex = q.LanguageId;
  setup.wLength = static_cast<uint16_t>(q.TransferBufferLength);
  UsbResult r = RunControl(d, setup, data);
  if (get) q.TransferBufferLength = r.transferred;
  return CompleteControl(bus, irp, urb, r);
}

NTSTATUS FeatureRequest(Device* d, Bus* bus, IRP* irp, URB* urb) {
  auto& q = urb->UrbControlFeatureRequest;
  if (urb->UrbHeader.Length < sizeof(URB_CONTROL_FEATURE_REQUEST)) {
    return CompleteInline(irp, urb, USBD_STATUS_INVALID_PARAMETER);
  }
  const USHORT f = urb->UrbHeader.Function;
  const bool set = f <= URB_FUNCTION_SET_FEATURE_TO_ENDPOINT;
  UsbSetup setup{};
  setup.bmRequestType = set ? Recipient(f, URB_FUNCTION_SET_FEATURE_TO_DEVICE, URB_FUNCTION_SET_FEATURE_TO_INTERFACE)
                            : Recipient(f, URB_FUNCTION_CLEAR_FEATURE_TO_DEVICE, URB_FUNCTION_CLEAR_FEATURE_TO_INTERFACE);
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
  const bool vendor = f <= URB_FUNCTION_VENDOR_ENDPOINT;
  const bool in = (q.TransferFlags & USBD_TRANSFER_DIRECTION_IN) != 0;
  UsbSetup setup{};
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

// Cancels every transfer of the device (or of one pipe) at the backend
// (bus lock held); the sequences of the transfers it met, for the wait.
std::vector<uint32_t> CancelTransfers(Device* d, uintptr_t pipe, bool unplugged) {
  std::vector<uint32_t> met;
  for (Transfer* t : d->transfers) {
    if (pipe != 0 && t->pipe != pipe) continue;
    met.push_back(t->pub.sequence);
    if (unplugged) t->unplugged = true;
    if (!t->backendDone) d->ops->cancel(d->context, &t->pub);
  }
  return met;
}

// Waits until the transfers `met` by a cancel have completed. Transfers
// handed down after the cancel (a driver's completion routine starting the
// next request of its queue) are not waited for: they may stay pending at
// the device for as long as it has nothing to say.
void WaitForAllTransfers(Device* d) {
  if (KeGetCurrentIrql() >= DISPATCH_LEVEL) return;
  std::unique_lock<std::mutex> lock(U().lock);
  WaitOnClock(lock, U().changed, INFINITE, [&] { return d->transfers.empty() && d->finishing.empty(); });
}

void WaitForTransfers(Device* d, const std::vector<uint32_t>& met) {
  if (KeGetCurrentIrql() >= DISPATCH_LEVEL || met.empty()) return;
  auto isMet = [&](uint32_t sequence) { return std::find(met.begin(), met.end(), sequence) != met.end(); };
  std::unique_lock<std::mutex> lock(U().lock);
  WaitOnClock(lock, U().changed, INFINITE, [&] {
    for (Transfer* t : d->transfers) {
      if (isMet(t->pub.sequence)) return false;
    }
    for (uint32_t s : d->finishing) {
      if (isMet(s)) return false;
    }
    return true;
  });
}

NTSTATUS SelectConfiguration(Device* d, Bus* bus, IRP* irp, URB* urb) {
  auto& q = urb->UrbSelectConfiguration;
  const size_t head = offsetof(URB_SELECT_CONFIGURATION, Interface);
  if (urb->UrbHeader.Length < head) return CompleteInline(irp, urb, USBD_STATUS_INVALID_PARAMETER);
  std::vector<uint32_t> met;
  {
    std::lock_guard<std::mutex> guard(U().lock);
    met = CancelTransfers(d, 0, false);
  }
  WaitForTransfers(d, met);
  if (q.ConfigurationDescriptor == nullptr) {
    USBD_STATUS s = d->ops->set_configuration != nullptr ? d->ops->set_configuration(d->context, 0)
                                                        : USBD_STATUS_SUCCESS;
    std::lock_guard<std::mutex> guard(U().lock);
    d->pipes.clear();
    ++d->generation;
    q.ConfigurationHandle = nullptr;
    QZ_LOG("usb", "%s unconfigured: %08x", d->path.c_str(), s);
    return CompleteControl(bus, irp, urb, UsbResult{s, 0, 0});
  }
  // The driver's copy of the configuration descriptor, read within its
  // wTotalLength.
  const auto* config = reinterpret_cast<const uint8_t*>(q.ConfigurationDescriptor);
  const uint16_t total = common::LoadLe16(common::First<2>(common::Bytes(config, 4), 2));
  if (total < 9) return CompleteInline(irp, urb, USBD_STATUS_INVALID_PARAMETER);
  common::Bytes bytes(config, total);
  const uint8_t interfaces = bytes[4];
  const uint8_t value = bytes[5];
  std::vector<Pipe> pipes;
  const uint32_t generation = d->generation + 1;
  auto* info = reinterpret_cast<uint8_t*>(&q.Interface);
  const uint8_t* end = reinterpret_cast<const uint8_t*>(urb) + urb->UrbHeader.Length;
  for (uint8_t i = 0; i < interfaces; ++i) {
    auto* record = reinterpret_cast<USBD_INTERFACE_INFORMATION*>(info);
    if (end - info < static_cast<ptrdiff_t>(GET_USBD_INTERFACE_SIZE(0)) || record->Length > end - info) {
      return CompleteInline(irp, urb, USBD_STATUS_INVALID_PARAMETER);
    }
    // Find the interface descriptor and its endpoints.
    size_t at = 0;
    size_t found = SIZE_MAX;
    std::vector<size_t> endpoints;
    while (common::Within(bytes.size(), at, 2) && bytes[at] >= 2 && common::Within(bytes.size(), at, bytes[at])) {
      const uint8_t len = bytes[at];
      const uint8_t type = bytes[at + 1];
      if (type == USB_INTERFACE_DESCRIPTOR_TYPE && len >= 9) {
        if (found != SIZE_MAX) break;
        if (bytes[at + 2] == record->InterfaceNumber && bytes[at + 3] == record->AlternateSetting) found = at;
      } else if (type == USB_ENDPOINT_DESCRIPTOR_TYPE && len >= 7 && found != SIZE_MAX) {
        endpoints.push_back(at);
      }
      at += len;
    }
    if (found == SIZE_MAX || record->Length < GET_USBD_INTERFACE_SIZE(static_cast<ULONG>(endpoints.size()))) {
      return CompleteInline(irp, urb, USBD_STATUS_INVALID_PARAMETER);
    }
    record->Class = bytes[found + 5];
    record->SubClass = bytes[found + 6];
    record->Protocol = bytes[found + 7];
    record->InterfaceHandle = reinterpret_cast<USBD_INTERFACE_HANDLE>(
        static_cast<uintptr_t>(generation) << 16 | 0x8000 | record->InterfaceNumber);
    record->NumberOfPipes = static_cast<ULONG>(endpoints.size());
    for (size_t e = 0; e < endpoints.size(); ++e) {
      size_t ep = endpoints[e];
      USBD_PIPE_INFORMATION& p = record->Pipes[e];
      Pipe pipe;
      pipe.endpoint = bytes[ep + 2];
      pipe.type = static_cast<USBD_PIPE_TYPE>(bytes[ep + 3] & 3);
      pipe.maxPacket = common::LoadLe16(common::First<2>(bytes, ep + 4));
      pipe.maxTransfer = p.MaximumTransferSize != 0 ? p.MaximumTransferSize : USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE;
      pipe.interfaceNumber = record->InterfaceNumber;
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
  if (USBD_SUCCESS(s)) {
    std::lock_guard<std::mutex> guard(U().lock);
    d->pipes = pipes;
    d->generation = generation;
    q.ConfigurationHandle = reinterpret_cast<USBD_CONFIGURATION_HANDLE>(static_cast<uintptr_t>(generation) << 16 | 0x4000);
  }
  QZ_LOG("usb", "%s configuration %u selected, %zu pipes: %08x", d->path.c_str(), value, pipes.size(), s);
  return CompleteControl(bus, irp, urb, UsbResult{s, 0, 0});
}

NTSTATUS PipeRequest(Device* d, Bus* bus, IRP* irp, URB* urb) {
  if (urb->UrbHeader.Length < sizeof(URB_PIPE_REQUEST)) return CompleteInline(irp, urb, USBD_STATUS_INVALID_PARAMETER);
  const uintptr_t handle = reinterpret_cast<uintptr_t>(urb->UrbPipeRequest.PipeHandle);
  uint8_t endpoint = 0;
  std::vector<uint32_t> met;
  {
    std::lock_guard<std::mutex> guard(U().lock);
    Pipe* p = FindPipe(d, handle);
    if (p == nullptr) return CompleteInline(irp, urb, USBD_STATUS_INVALID_PARAMETER);
    endpoint = p->endpoint;
    if (urb->UrbHeader.Function == URB_FUNCTION_ABORT_PIPE) met = CancelTransfers(d, handle, false);
  }
  if (urb->UrbHeader.Function == URB_FUNCTION_ABORT_PIPE) {
    WaitForTransfers(d, met);
    QZ_LOG("usb", "%s pipe %02x aborted", d->path.c_str(), endpoint);
    return CompleteControl(bus, irp, urb, UsbResult{});
  }
  USBD_STATUS s = d->ops->clear_halt != nullptr ? d->ops->clear_halt(d->context, endpoint) : USBD_STATUS_SUCCESS;
  if (USBD_SUCCESS(s)) {
    std::lock_guard<std::mutex> guard(U().lock);
    if (Pipe* p = FindPipe(d, handle)) p->halted = false;
  }
  QZ_LOG("usb", "%s pipe %02x reset: %08x", d->path.c_str(), endpoint, s);
  return CompleteControl(bus, irp, urb, UsbResult{s, 0, 0});
}

void BulkCancel(DEVICE_OBJECT* pdo, IRP* irp) {
  IoReleaseCancelSpinLock(irp->CancelIrql);
  Device* d = static_cast<PdoExtension*>(pdo->DeviceExtension)->device;
  Transfer* finish = nullptr;
  {
    std::lock_guard<std::mutex> guard(U().lock);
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
  if (finish != nullptr) Enqueue(finish->bus, Item{Item::Finish, nullptr, finish});
}

NTSTATUS BulkTransfer(Device* d, Bus* bus, IRP* irp, URB* urb) {
  auto& q = urb->UrbBulkOrInterruptTransfer;
  if (urb->UrbHeader.Length < sizeof(URB_BULK_OR_INTERRUPT_TRANSFER)) {
    return CompleteInline(irp, urb, USBD_STATUS_INVALID_PARAMETER);
  }
  const uintptr_t handle = reinterpret_cast<uintptr_t>(q.PipeHandle);
  uint8_t* data = BufferOf(q.TransferBuffer, q.TransferBufferMDL);
  Pipe pipe;
  {
    std::lock_guard<std::mutex> guard(U().lock);
    Pipe* p = FindPipe(d, handle);
    if (p == nullptr) return CompleteInline(irp, urb, USBD_STATUS_INVALID_PARAMETER);
    pipe = *p;
  }
  const bool in = (pipe.endpoint & 0x80) != 0;
  if ((pipe.type != UsbdPipeTypeBulk && pipe.type != UsbdPipeTypeInterrupt) ||
      in != ((q.TransferFlags & USBD_TRANSFER_DIRECTION_IN) != 0) || (q.TransferBufferLength != 0 && data == nullptr)) {
    return CompleteInline(irp, urb, USBD_STATUS_INVALID_PARAMETER);
  }
  if (q.TransferBufferLength > pipe.maxTransfer) {
    QZ_LOG("usb", "%s: a transfer of %u bytes on a pipe of %u refused", d->path.c_str(), q.TransferBufferLength,
           pipe.maxTransfer);
    return CompleteInline(irp, urb, USBD_STATUS_INVALID_PARAMETER);
  }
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
  t->pub.sequence = bus->sequence.fetch_add(1) + 1;
  IoMarkIrpPending(irp);
  bool halted;
  {
    std::lock_guard<std::mutex> guard(U().lock);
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
    std::lock_guard<std::mutex> guard(U().lock);
    if (!t->backendDone) {
      IoSetCancelRoutine(irp, BulkCancel);
      t->armed = true;
      if (__atomic_load_n(&irp->Cancel, __ATOMIC_ACQUIRE) && IoSetCancelRoutine(irp, nullptr) != nullptr) {
        t->armed = false;  // cancelled before the routine was there: cancel it here
        cancelNow = true;
      }
    }
    if (cancelNow) d->ops->cancel(d->context, &t->pub);
    DropRef(t);
  }
  return STATUS_PENDING;
}

NTSTATUS HandleUrb(Device* d, IRP* irp) {
  IO_STACK_LOCATION* location = IoGetCurrentIrpStackLocation(irp);
  auto* urb = static_cast<URB*>(location->Parameters.Others.Argument1);
  if (location->Parameters.DeviceIoControl.IoControlCode != IOCTL_INTERNAL_USB_SUBMIT_URB || urb == nullptr) {
    return CompleteInline(irp, nullptr, 0, STATUS_INVALID_PARAMETER);
  }
  bool gone;
  Bus* bus;
  {
    std::lock_guard<std::mutex> guard(U().lock);
    gone = d->gone;
    bus = d->bus;
  }
  if (gone || bus == nullptr) return CompleteInline(irp, urb, USBD_STATUS_DEV_NOT_RESPONDING);
  switch (urb->UrbHeader.Function) {
    case URB_FUNCTION_SELECT_CONFIGURATION:
      return SelectConfiguration(d, bus, irp, urb);
    case URB_FUNCTION_ABORT_PIPE:
    case URB_FUNCTION_RESET_PIPE:
      return PipeRequest(d, bus, irp, urb);
    case URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER:
      return BulkTransfer(d, bus, irp, urb);
    case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE:
    case URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE:
    case URB_FUNCTION_GET_DESCRIPTOR_FROM_ENDPOINT:
    case URB_FUNCTION_SET_DESCRIPTOR_TO_DEVICE:
    case URB_FUNCTION_SET_DESCRIPTOR_TO_INTERFACE:
    case URB_FUNCTION_SET_DESCRIPTOR_TO_ENDPOINT:
      return DescriptorRequest(d, bus, irp, urb);
    case URB_FUNCTION_SET_FEATURE_TO_DEVICE:
    case URB_FUNCTION_SET_FEATURE_TO_INTERFACE:
    case URB_FUNCTION_SET_FEATURE_TO_ENDPOINT:
    case URB_FUNCTION_CLEAR_FEATURE_TO_DEVICE:
    case URB_FUNCTION_CLEAR_FEATURE_TO_INTERFACE:
    case URB_FUNCTION_CLEAR_FEATURE_TO_ENDPOINT:
      return FeatureRequest(d, bus, irp, urb);
    case URB_FUNCTION_VENDOR_DEVICE:
    case URB_FUNCTION_VENDOR_INTERFACE:
    case URB_FUNCTION_VENDOR_ENDPOINT:
    case URB_FUNCTION_CLASS_DEVICE:
    case URB_FUNCTION_CLASS_INTERFACE:
    case URB_FUNCTION_CLASS_ENDPOINT:
      return VendorClassRequest(d, bus, irp, urb);
    default:
      return CompleteInline(irp, urb, USBD_STATUS_INVALID_PARAMETER);
  }
}

// ---- the physical device objects ----

void ReleaseDevice(Device* d) {
  QZ_LOG("usb", "%s released", d->path.c_str());
  if (d->ops != nullptr && d->ops->release != nullptr) d->ops->release(d->context);
  delete d;
}

void PdoFreed(void* context) {
  auto* d = static_cast<Device*>(context);
  bool release;
  {
    std::lock_guard<std::mutex> guard(U().lock);
    d->pdoFreed = true;
    release = d->unplugDone;
  }
  if (release) ReleaseDevice(d);
}

NTSTATUS PdoDispatch(DEVICE_OBJECT* pdo, IRP* irp) {
  Device* d = static_cast<PdoExtension*>(pdo->DeviceExtension)->device;
  IO_STACK_LOCATION* location = IoGetCurrentIrpStackLocation(irp);
  switch (location->MajorFunction) {
    case IRP_MJ_INTERNAL_DEVICE_CONTROL:
      return HandleUrb(d, irp);
    case IRP_MJ_PNP: {
      NTSTATUS status = irp->IoStatus.Status;
      switch (location->MinorFunction) {
        case IRP_MN_START_DEVICE:
          status = d->startStatus != 0 ? d->startStatus : STATUS_SUCCESS;
          break;
        case IRP_MN_REMOVE_DEVICE: {
          bool gone;
          {
            std::lock_guard<std::mutex> guard(U().lock);
            gone = d->gone;
          }
          status = STATUS_SUCCESS;
          if (gone) {
            QZ_LOG("usb", "%s: physical object deleted", d->path.c_str());
            IoDeleteDevice(pdo);
          }
          break;
        }
        case IRP_MN_QUERY_REMOVE_DEVICE:
        case IRP_MN_CANCEL_REMOVE_DEVICE:
        case IRP_MN_STOP_DEVICE:
        case IRP_MN_QUERY_STOP_DEVICE:
        case IRP_MN_CANCEL_STOP_DEVICE:
        case IRP_MN_SURPRISE_REMOVAL:
          status = STATUS_SUCCESS;
          break;
        default:
          break;
      }
      irp->IoStatus.Status = status;
      IoCompleteRequest(irp, IO_NO_INCREMENT);
      return status;
    }
    case IRP_MJ_POWER: {
      PoStartNextPowerIrp(irp);
      NTSTATUS status = irp->IoStatus.Status;
      if (location->MinorFunction == IRP_MN_SET_POWER || location->MinorFunction == IRP_MN_QUERY_POWER) {
        status = STATUS_SUCCESS;
      }
      irp->IoStatus.Status = status;
      IoCompleteRequest(irp, IO_NO_INCREMENT);
      return status;
    }
    default:
      irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
      IoCompleteRequest(irp, IO_NO_INCREMENT);
      return STATUS_INVALID_DEVICE_REQUEST;
  }
}

NTSTATUS BusDriverEntry(DRIVER_OBJECT* driver, UNICODE_STRING*) {
  for (auto& entry : driver->MajorFunction) entry = PdoDispatch;
  return STATUS_SUCCESS;
}

// ---- registry ----

void SetString(HKEY key, const char* name, const std::string& value, bool overwrite) {
  uint32_t size = 0;
  if (!overwrite && RegQueryValueExA(key, name, nullptr, nullptr, nullptr, &size) == 0) return;
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const uint8_t*>(value.c_str()),
                 static_cast<uint32_t>(value.size() + 1));
}

void WriteEnumKey(const std::string& deviceId, const std::string& hardwareId, const std::string& description,
                  const std::string& className) {
  HKEY key = nullptr;
  if (RegOpenPath("HKEY_LOCAL_MACHINE\\Enum\\" + deviceId, true, &key) != 0) return;
  SetString(key, "HardwareID", hardwareId, false);
  SetString(key, "DeviceDesc", description, false);
  SetString(key, "Class", className, false);
  RegCloseKey(key);
}

void WriteInterface(const std::string& deviceId) {
  std::string munged = deviceId;
  std::replace(munged.begin(), munged.end(), '\\', '#');
  const std::string symbolic = "\\\\?\\" + munged + "#" + kUsbInterfaceGuid;
  HKEY key = nullptr;
  if (RegOpenPath("HKEY_LOCAL_MACHINE\\Enum\\" + deviceId, true, &key) == 0) {
    SetString(key, "SymbolicName", symbolic, true);
    RegCloseKey(key);
  }
  const std::string classKey = std::string("HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\DeviceClasses\\") +
                               kUsbInterfaceGuid + "\\##?#" + munged + "#" + kUsbInterfaceGuid;
  if (RegOpenPath(classKey, true, &key) == 0) {
    SetString(key, "DeviceInstance", deviceId, true);
    RegCloseKey(key);
  }
}

void StopHook(void*);

// The bus with its root hub, made at first use (bus lock held).
Bus* BusLocked(uint32_t number) {
  UsbState& u = U();
  auto it = u.buses.find(number);
  if (it != u.buses.end()) return it->second;
  if (u.driver == nullptr) {
    if (!NT_SUCCESS(IoCreateDriver("USBHUB", BusDriverEntry, &u.driver))) return nullptr;
    KernelAddStopHook(StopHook, nullptr);
  }
  auto* bus = new Bus;
  bus->number = number;
  bus->deviceId = "USB\\ROOT_HUB\\" + std::to_string(number);
  bus->devnode = DevnodeCreate(DevnodeRoot(), bus->deviceId);
  WriteEnumKey(bus->deviceId, "USB\\ROOT_HUB", "USB Root Hub", "USB");
  bus->thread = CreateThread(nullptr, 0, CompletionThread, bus, 0, nullptr);
  u.buses[number] = bus;
  QZ_LOG("usb", "bus %u made", number);
  return bus;
}

uint32_t ParentDevnode(Bus* bus, const std::vector<int>& ports, size_t depth) {
  if (depth == 0) return bus->devnode;
  auto it = U().devices.find(BusPathOf(bus->number, ports, depth));
  return it == U().devices.end() ? 0 : it->second->devnode;
}

// Hubs on the way to a port, made when missing (bus lock held).
bool MakeHubs(Bus* bus, const std::vector<int>& ports) {
  for (size_t depth = 1; depth < ports.size(); ++depth) {
    std::string path = BusPathOf(bus->number, ports, depth);
    auto it = U().devices.find(path);
    if (it != U().devices.end()) {
      if (!it->second->hub) return false;
      continue;
    }
    auto* hub = new Device;
    hub->bus = bus;
    hub->path = path;
    hub->ports.assign(ports.begin(), ports.begin() + static_cast<ptrdiff_t>(depth));
    hub->hub = true;
    hub->instance = InstanceNameOf(bus->number, hub->ports);
    hub->deviceId = "USB\\HUB\\" + hub->instance;
    hub->devnode = DevnodeCreate(ParentDevnode(bus, ports, depth - 1), hub->deviceId);
    WriteEnumKey(hub->deviceId, "USB\\HUB", "USB Hub", "USB");
    U().devices[path] = hub;
    QZ_LOG("usb", "hub %s made", path.c_str());
  }
  return true;
}

std::vector<std::string> PathsBelow(const std::string& path) {
  std::vector<std::string> below;
  for (const auto& [p, d] : U().devices) {
    if (p.size() > path.size() && p.compare(0, path.size(), path) == 0 && p[path.size()] == '.') below.push_back(p);
  }
  std::sort(below.begin(), below.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  return below;
}

void StopHook(void*) {
  std::vector<std::string> paths;
  {
    std::lock_guard<std::mutex> guard(U().lock);
    for (const auto& [p, d] : U().devices) paths.push_back(p);
  }
  std::sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const auto& p : paths) UsbUnplug(p);
  std::map<uint32_t, Bus*> buses;
  {
    std::lock_guard<std::mutex> guard(U().lock);
    buses.swap(U().buses);
    U().driver = nullptr;
  }
  for (auto& [n, bus] : buses) {
    {
      std::lock_guard<std::mutex> guard(bus->queueLock);
      bus->stopping = true;
    }
    bus->queueChanged.notify_all();
    WaitForSingleObject(bus->thread, INFINITE);
    CloseHandle(bus->thread);
    DevnodeRemove(bus->devnode);
    delete bus;
  }
}

}  // namespace

void UsbTransferDone(UsbTransfer* transfer, UsbResult result) {
  auto* t = reinterpret_cast<Transfer*>(transfer);
  t->result = result;
  Enqueue(t->bus, Item{Item::Done, nullptr, t});
}

NTSTATUS UsbIrpStatus(USBD_STATUS status) {
  switch (status) {
    case USBD_STATUS_SUCCESS: return STATUS_SUCCESS;
    case USBD_STATUS_DEV_NOT_RESPONDING: return STATUS_DEVICE_NOT_CONNECTED;
    case USBD_STATUS_CANCELED: return STATUS_CANCELLED;
    case USBD_STATUS_INVALID_PARAMETER: return STATUS_INVALID_PARAMETER;
    default: return USBD_SUCCESS(status) ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
  }
}

bool UsbPlug(const UsbBackendOps* ops, void* context, const UsbPlugOptions& options, std::string* pathOut,
             std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = why;
    return false;
  };
  if (ops == nullptr || ops->control == nullptr || ops->submit_bulk == nullptr || ops->cancel == nullptr) {
    return fail("incomplete backend");
  }
  if (!KernelRunning()) return fail("no kernel");
  // The device descriptor names the device.
  uint8_t descriptor[18] = {};
  UsbResult r = ops->control(context, UsbSetup{0x80, 6, 0x0100, 0, 18}, descriptor);
  if (!USBD_SUCCESS(r.usbStatus) || r.transferred < 14) return fail("the device descriptor cannot be read");
  common::Bytes bytes(descriptor, r.transferred);
  auto* d = new Device;
  d->ops = ops;
  d->context = context;
  d->vendor = common::LoadLe16(common::First<2>(bytes, 8));
  d->product = common::LoadLe16(common::First<2>(bytes, 10));
  d->release = common::LoadLe16(common::First<2>(bytes, 12));
  d->startStatus = options.startStatus;
  char id[32];
  std::snprintf(id, sizeof id, "USB\\VID_%04X&PID_%04X", d->vendor, d->product);
  const std::string hardwareId = id;
  {
    std::lock_guard<std::mutex> guard(U().lock);
    uint32_t busNumber = 1;
    std::vector<int> ports;
    if (options.path.empty()) {
      int port = 1;
      while (port <= kPortsPerHub && U().devices.count(BusPathOf(1, {port}, 1)) != 0) ++port;
      if (port > kPortsPerHub) {
        delete d;
        return fail("no free port on bus 1");
      }
      ports = {port};
    } else if (!ParseBusPath(options.path, &busNumber, &ports)) {
      delete d;
      return fail("bad bus path " + options.path);
    }
    d->path = BusPathOf(busNumber, ports, ports.size());
    if (U().devices.count(d->path) != 0) {
      std::string taken = d->path;
      delete d;
      return fail("port " + taken + " is taken");
    }
    Bus* bus = BusLocked(busNumber);
    if (bus == nullptr || !MakeHubs(bus, ports)) {
      delete d;
      return fail("no hub at " + options.path);
    }
    d->bus = bus;
    d->ports = ports;
    d->instance = options.instance.empty() ? InstanceNameOf(busNumber, ports) : options.instance;
    d->deviceId = hardwareId + "\\" + d->instance;
    d->devnode = DevnodeCreate(ParentDevnode(bus, ports, ports.size() - 1), d->deviceId);
    if (d->devnode == 0) {
      delete d;
      return fail("the device id exists already");
    }
    char name[48];
    std::snprintf(name, sizeof name, "\\Device\\USBPDO-%u", U().pdoCount++);
    std::u16string wide = Widen(name);
    UNICODE_STRING text{static_cast<USHORT>(wide.size() * 2), static_cast<USHORT>(wide.size() * 2), wide.data()};
    if (!NT_SUCCESS(IoCreateDevice(U().driver, sizeof(PdoExtension), &text, FILE_DEVICE_UNKNOWN, 0, FALSE, &d->pdo))) {
      DevnodeRemove(d->devnode);
      delete d;
      return fail("no physical device object");
    }
    static_cast<PdoExtension*>(d->pdo->DeviceExtension)->device = d;
    IoSetObjectFreeHook(d->pdo, PdoFreed, d);
    U().devices[d->path] = d;
  }
  WriteEnumKey(d->deviceId, hardwareId, options.description.empty() ? "USB Device" : options.description, "USB");
  WriteInterface(d->deviceId);
  QZ_LOG("usb", "%s plugged: %s (%s)", d->path.c_str(), d->deviceId.c_str(), ops->name);
  if (pathOut != nullptr) *pathOut = d->path;
  PnpDeviceIds ids;
  ids.deviceId = d->deviceId;
  ids.hardwareId = hardwareId;
  ids.description = options.description.empty() ? "USB Device" : options.description;
  ids.className = "USB";
  ids.devnode = d->devnode;
  PnpDeviceArrived(d->pdo, ids);
  return true;
}

bool UsbUnplug(const std::string& path) {
  Device* d = nullptr;
  std::vector<std::string> below;
  {
    std::lock_guard<std::mutex> guard(U().lock);
    auto it = U().devices.find(path);
    if (it == U().devices.end()) return false;
    d = it->second;
    below = PathsBelow(path);
  }
  for (const auto& p : below) UsbUnplug(p);
  if (d->hub) {
    std::lock_guard<std::mutex> guard(U().lock);
    U().devices.erase(path);
    DevnodeRemove(d->devnode);
    delete d;
    return true;
  }
  QZ_LOG("usb", "%s unplugged", path.c_str());
  {
    std::lock_guard<std::mutex> guard(U().lock);
    d->gone = true;
    CancelTransfers(d, 0, true);
  }
  PnpDeviceRemoved(d->pdo);
  // A gone device takes no new transfer: every one it still has is waited
  // for, including one that passed the check just before the unplug.
  WaitForAllTransfers(d);
  bool release;
  {
    std::lock_guard<std::mutex> guard(U().lock);
    U().devices.erase(path);
    d->bus = nullptr;
    d->pipes.clear();
    d->unplugDone = true;
    release = d->pdoFreed;
  }
  DevnodeRemove(d->devnode);
  if (release) ReleaseDevice(d);
  return true;
}

std::vector<UsbDeviceInfo> UsbListDevices() {
  std::lock_guard<std::mutex> guard(U().lock);
  std::vector<UsbDeviceInfo> out;
  for (const auto& [p, d] : U().devices) {
    UsbDeviceInfo info;
    info.path = p;
    info.deviceId = d->deviceId;
    info.instance = d->instance;
    info.backend = d->hub ? "hub" : d->ops->name;
    info.vendor = d->vendor;
    info.product = d->product;
    info.release = d->release;
    info.devnode = d->devnode;
    info.hub = d->hub;
    out.push_back(info);
  }
  return out;
}

DEVICE_OBJECT* UsbPhysicalDevice(const std::string& path) {
  std::lock_guard<std::mutex> guard(U().lock);
  auto it = U().devices.find(path);
  if (it == U().devices.end() || it->second->pdo == nullptr) return nullptr;
  ObReferenceObject(it->second->pdo);
  return it->second->pdo;
}

void UsbSetControlCompletionOnThread(bool onThread) { U().controlOnThread = onThread; }

bool UsbSetStartStatus(const std::string& path, NTSTATUS status) {
  std::lock_guard<std::mutex> guard(U().lock);
  auto it = U().devices.find(path);
  if (it == U().devices.end() || it->second->hub) return false;
  it->second->startStatus = status;
  return true;
}

// ---- the null backend ----

namespace {
UsbResult NullControl(void*, const UsbSetup&, uint8_t*) { return UsbResult{USBD_STATUS_DEV_NOT_RESPONDING, 0, 0}; }
void NullSubmit(void*, UsbTransfer* t) { UsbTransferDone(t, UsbResult{USBD_STATUS_DEV_NOT_RESPONDING, 0, 0}); }
void NullCancel(void*, UsbTransfer*) {}
const UsbBackendOps kNull = {"null", NullControl, NullSubmit, NullCancel, nullptr, nullptr, nullptr};
}  // namespace

const UsbBackendOps* NullBackend() { return &kNull; }

}  // namespace platform::usb
