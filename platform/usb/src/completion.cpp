// Each bus's completion thread and the ends of transfers: their outcome
// given to their IRPs at DISPATCH_LEVEL, cancels at the backend and the
// waits for them.
#include <algorithm>

#include "platform/clock.h"
#include "platform/kernel/ke.h"
#include "platform/log.h"
#include "platform/usb/bus.h"
#include "platform/usb/src/busstate.h"

namespace platform::usb {

using namespace kernel;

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

namespace {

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
  std::lock_guard<std::mutex> guard(TheBus().lock);
  auto& finishing = t->owner->finishing;
  auto it = std::find(finishing.begin(), finishing.end(), t->pub.sequence);
  if (it != finishing.end()) finishing.erase(it);
  TheBus().changed.notify_all();
  DropRef(t);
}

void Process(const Item& item) {
  switch (item.kind) {
    case Item::Control: CompleteAtDispatch(item.irp); return;
    case Item::Finish: Finish(item.transfer); return;
    case Item::Done: {
      Transfer* t = item.transfer;
      bool own;
      {
        std::lock_guard<std::mutex> guard(TheBus().lock);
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

}  // namespace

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
  std::unique_lock<std::mutex> lock(TheBus().lock);
  WaitOnClock(lock, TheBus().changed, INFINITE, [&] { return d->transfers.empty() && d->finishing.empty(); });
}

void WaitForTransfers(Device* d, const std::vector<uint32_t>& met) {
  if (KeGetCurrentIrql() >= DISPATCH_LEVEL || met.empty()) return;
  auto isMet = [&](uint32_t sequence) { return std::find(met.begin(), met.end(), sequence) != met.end(); };
  std::unique_lock<std::mutex> lock(TheBus().lock);
  WaitOnClock(lock, TheBus().changed, INFINITE, [&] {
    for (Transfer* t : d->transfers) {
      if (isMet(t->pub.sequence)) return false;
    }
    for (uint32_t s : d->finishing) {
      if (isMet(s)) return false;
    }
    return true;
  });
}

void UsbTransferDone(UsbTransfer* transfer, UsbResult result) {
  auto* t = reinterpret_cast<Transfer*>(transfer);
  t->result = result;
  Enqueue(t->bus, Item{Item::Done, nullptr, t});
}

void UsbSetControlCompletionOnThread(bool onThread) { TheBus().controlOnThread = onThread; }

}  // namespace platform::usb
