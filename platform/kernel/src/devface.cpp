// The device face's way into a kernel in this process: names the kernel's
// link table serves open here directly, with no host and no copy of the
// data through a socket; reads and writes use the caller's buffer.
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/clock.h"
#include "platform/device.h"
#include "platform/devprotocol.h"
#include "platform/kernel/iomanager.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/src/internal.h"

namespace platform::kernel {

namespace {

struct Outcome {
  std::mutex lock;
  std::condition_variable cv;
  bool done = false;
  NTSTATUS status = 0;
  uint64_t information = 0;
};

void Finished(void* context, NTSTATUS status, uint64_t information) {
  auto* o = static_cast<Outcome*>(context);
  std::lock_guard<std::mutex> guard(o->lock);
  o->done = true;
  o->status = status;
  o->information = information;
  o->cv.notify_all();
}

// A handle of the face on a file of the I/O manager.
class KernelDevice : public DeviceObject {
 public:
  explicit KernelDevice(IoFile* file) : file_(file) {}
  ~KernelDevice() override { Close(); }

  bool Read(void* buffer, uint32_t toRead, uint32_t* read) override {
    toRead = std::min(toRead, devhost::kMaxTransfer);
    const uint32_t wait = ReadDeadline(toRead);
    bool cancelled = false;
    Outcome o;
    Run(IoKind::Read, 0, nullptr, 0, buffer, toRead, wait, &o, &cancelled);
    const uint32_t status = static_cast<uint32_t>(o.status);
    platform::internal::SetLastDeviceStatus(status);
    // Cancelled at its deadline: success with what came, whatever status
    // the driver gave the cancelled request.
    if (NtSuccess(status) || cancelled) {
      if (read != nullptr) *read = static_cast<uint32_t>(o.information);
      return true;
    }
    SetLastError(ErrorFromStatus(status));
    return false;
  }

  bool Write(const void* buffer, uint32_t toWrite, uint32_t* written) override {
    return WriteInPieces(buffer, toWrite, written, [this](const uint8_t* bytes, uint32_t piece, uint32_t waitMs) {
      WritePiece r;
      Outcome o;
      Run(IoKind::Write, 0, bytes, piece, nullptr, 0, waitMs, &o, &r.cancelled);
      r.status = static_cast<uint32_t>(o.status);
      r.information = o.information;
      return r;
    });
  }

  bool Control(uint32_t code, const void* input, uint32_t inputSize, void* output, uint32_t outputSize,
               uint32_t* returned) override {
    if (!ControlArgumentsValid(input, inputSize, output, outputSize, returned)) return false;
    bool cancelled = false;
    Outcome o;
    Run(IoKind::DeviceControl, code, input, inputSize, output, outputSize, kLongestWaitMs, &o, &cancelled);
    const uint32_t status = static_cast<uint32_t>(o.status);
    if (cancelled && status == platform::STATUS_CANCELLED) {
      platform::internal::SetLastDeviceStatus(platform::STATUS_CANCELLED);
      SetLastError(ERROR_OPERATION_ABORTED);
      return false;
    }
    platform::internal::SetLastDeviceStatus(status);
    // As the face of a host: the size code's count is the ID's size itself.
    if (returned != nullptr) {
      *returned = code == kDeviceIdSizeControl ? static_cast<uint32_t>(o.information)
                                               : static_cast<uint32_t>(std::min<uint64_t>(o.information, outputSize));
    }
    if (NtSuccess(status)) return true;
    SetLastError(ErrorFromStatus(status));
    return false;
  }

  void LastHandleClosed() override { Close(); }

 private:
  // Runs one request; at its deadline it is cancelled in the kernel and
  // waited for, so the caller's buffer is never left with a driver.
  void Run(IoKind kind, uint32_t code, const void* input, uint32_t inputSize, void* output, uint32_t outputSize,
           uint32_t waitMs, Outcome* o, bool* cancelled) {
    IoFile* file;
    {
      std::lock_guard<std::mutex> guard(lock_);
      file = file_;
    }
    if (file == nullptr) {
      o->status = STATUS_DEVICE_NOT_CONNECTED;
      return;
    }
    uint64_t id = IoSubmit(file, kind, code, input, inputSize, output, outputSize, Finished, o);
    std::unique_lock<std::mutex> lock(o->lock);
    if (!WaitOnClock(lock, o->cv, waitMs, [&] { return o->done; })) {
      lock.unlock();
      *cancelled = IoCancel(file, id);
      lock.lock();
      WaitOnClock(lock, o->cv, INFINITE, [&] { return o->done; });
    }
  }

  void Close() {
    IoFile* file;
    {
      std::lock_guard<std::mutex> guard(lock_);
      file = file_;
      file_ = nullptr;
    }
    if (file != nullptr) IoCloseFile(file);
  }

  std::mutex lock_;
  IoFile* file_;
};

std::shared_ptr<DeviceObject> OpenInKernel(const std::string& name, uint32_t, bool* served) {
  *served = false;
  if (!KernelRunning() || IoResolveLink(name).empty()) return nullptr;
  *served = true;
  IoFile* file = nullptr;
  NTSTATUS status = IoOpenFile(name, &file);
  platform::internal::SetLastDeviceStatus(static_cast<uint32_t>(status));
  if (!NT_SUCCESS(status)) {
    SetLastError(ErrorFromStatus(static_cast<uint32_t>(status)));
    return nullptr;
  }
  return std::make_shared<KernelDevice>(file);
}

}  // namespace

namespace internal {
void ServeFaceFromKernel(bool on) { SetLocalDeviceOpener(on ? LocalDeviceOpener(OpenInKernel) : LocalDeviceOpener()); }
}  // namespace internal

}  // namespace platform::kernel
