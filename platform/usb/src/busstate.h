// The USB stack's state and the seams between its sources (not for
// drivers or backends): buses, hubs and plugged devices with their physical
// device objects (bus.cpp), the completion thread of each bus with the
// ends of transfers (completion.cpp), and the transfer blocks the physical
// device objects take (urb.cpp).
//
// One lock, TheBus().lock (the bus lock), guards the devices, their pipes and
// transfers, and the table of buses; each bus's queue has a lock of its
// own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/handle.h"
#include "platform/kernel/io.h"
#include "platform/usb/backend.h"

namespace platform::usb {

using kernel::DEVICE_OBJECT;
using kernel::DRIVER_OBJECT;
using kernel::IRP;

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
  UsbTransfer pub;           // first: the backend's view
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

// The stack's one state (never freed).
UsbState& TheBus();

// The pipe of a device with that handle, or null (bus lock held).
inline Pipe* FindPipe(Device* d, uintptr_t handle) {
  for (auto& p : d->pipes) {
    if (p.handle == handle) return &p;
  }
  return nullptr;
}

// ---- the completion thread (completion.cpp) ----

void Enqueue(Bus* bus, Item item);
void CompleteAtDispatch(IRP* irp);
// Takes a finished transfer off its device (bus lock held): an unplug
// turns its failure into "not responding", a stall halts its pipe.
void Detach(Transfer* t);
void DropRef(Transfer* t);
// A bus's completion thread (its parameter the bus).
uint32_t CompletionThread(void* parameter);
// Cancels every transfer of the device (or of one pipe) at the backend
// (bus lock held); the sequences of the transfers it met, for the wait.
std::vector<uint32_t> CancelTransfers(Device* d, uintptr_t pipe, bool unplugged);
// Waits until every transfer of the device has completed (returns at once
// at DISPATCH_LEVEL, as WaitForTransfers does).
void WaitForAllTransfers(Device* d);
// Waits until the transfers `met` by a cancel have completed. Transfers
// handed down after the cancel (a driver's completion routine starting the
// next request of its queue) are not waited for: they may stay pending at
// the device for as long as it has nothing to say.
void WaitForTransfers(Device* d, const std::vector<uint32_t>& met);

// ---- transfer blocks (urb.cpp) ----

// An IRP_MJ_INTERNAL_DEVICE_CONTROL of a physical device object: one URB.
NTSTATUS HandleUrb(Device* d, IRP* irp);

}  // namespace platform::usb
