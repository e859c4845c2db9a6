// The I/O manager towards callers: open files, requests as IRPs, cancel and
// close.
#include "platform/kernel/iomanager.h"

#include <strings.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "platform/clock.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/src/internal.h"
#include "platform/log.h"

namespace platform::kernel {

using namespace internal;

// Declared ahead because IoFile's table points to requests.
struct IoRequest;

// One open file: its FILE_OBJECT is embedded, device holds the reference from LookupDeviceByName
// until the file closes, outstanding maps request ids to live requests, and closing makes IoSubmit
// refuse new requests.
struct IoFile {
  FILE_OBJECT object{};
  DEVICE_OBJECT* device = nullptr;  // the named object, referenced
  std::mutex lock;
  std::condition_variable changed;
  std::map<uint64_t, IoRequest*> outstanding;
  bool closing = false;
};

// One request from submission to the caller's done call; the fields below returned are shared
// between the submitter, the completion and any canceller.
struct IoRequest {
  IoFile* file = nullptr;
  uint64_t id = 0;
  IRP* irp = nullptr;
  IoKind kind = IoKind::Read;
  DEVICE_OBJECT* target = nullptr;  // the top of the stack, referenced until completion
  IoDone done = nullptr;
  void* context = nullptr;
  void* output = nullptr;
  uint32_t length = 0;  // read/write length, or the output length of a device control
  bool bufferedRead = false;
  // Under the file's lock:
  bool returned = false;
  NTSTATUS returnedStatus = 0;
  bool completed = false;
  bool pendingAtTop = false;
  // How many IoCancel calls are inside IoCancelIrp for this IRP; while it is above zero, the
  // completion leaves the IRP for the last canceller to free.
  int cancelling = 0;
  bool freeDeferred = false;
  bool doneCalled = false;
  // IoCancel takes a third reference for as long as it works on the request; whoever drops the
  // last one deletes it.
  std::atomic<int> refs{2};  // the submitter and the completion
};

namespace {

// Shared by all files and starting at 1, so an id names one request across the process.
std::atomic<uint64_t> g_nextId{1};

struct Files {
  std::mutex lock;
  std::set<IoFile*> open;
};
// Allocated once and never destroyed, so it stays usable until the process ends.
Files& AllFiles() {
  static auto* f = new Files;
  return *f;
}

// A request leaves its file's table once its caller has heard of it and
// its submitter is out of IoCallDriver, so a close never frees the file
// under either of them. Called with the file's lock held.
void FinishIfDone(IoRequest* r) {
  if (r->returned && r->doneCalled) {
    r->file->outstanding.erase(r->id);
    // Wakes IoCloseFile, which waits for the table to be empty.
    r->file->changed.notify_all();
  }
}

void Release(IoRequest* request) {
  if (request->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete request;
}

// A top driver's dispatch result and the IRP's pending mark must agree:
// STATUS_PENDING exactly when it marked the IRP pending.
void CheckPending(const IoRequest* r) {
  if (r->returnedStatus == STATUS_PENDING && !r->pendingAtTop) {
    KernelFault("a dispatch routine returned STATUS_PENDING without marking the IRP pending");
  }
  if (r->returnedStatus != STATUS_PENDING && r->pendingAtTop) {
    KernelFault("a dispatch routine marked the IRP pending but returned %08x",
                static_cast<uint32_t>(r->returnedStatus));
  }
}

// Completion of a file's IRP at the top: the data goes back, the IRP is
// freed, the caller hears of it.
void RequestCompleted(IRP* irp, void* context) {
  auto* r = static_cast<IoRequest*>(context);
  const NTSTATUS status = irp->IoStatus.Status;
  const uint64_t information = irp->IoStatus.Information;
  if (r->kind == IoKind::DeviceControl) {
    // A device control copies the full output length from the system buffer, which IoSubmit sized
    // to at least that length.
    if (r->length != 0) std::memcpy(r->output, irp->AssociatedIrp.SystemBuffer, r->length);
  } else {
    if (information > r->length) {
      KernelFault("a driver reported %llu bytes for a request of %u", static_cast<unsigned long long>(information),
                  r->length);
    }
    // Only a buffered read copies back, and only the bytes the driver reported on success.
    if (r->bufferedRead && NT_SUCCESS(status) && information != 0) {
      std::memcpy(r->output, irp->AssociatedIrp.SystemBuffer, information);
    }
  }
  IoFile* file = r->file;
  {
    std::lock_guard<std::mutex> guard(file->lock);
    r->completed = true;
    r->pendingAtTop = irp->PendingReturned != 0;
    if (r->returned) CheckPending(r);
    if (r->cancelling > 0) {
      r->freeDeferred = true;  // a canceller still works on the IRP: it frees it
    } else {
      r->irp = nullptr;
      ReleaseLayerIrp(irp);
    }
  }
  // The target reference and the done call come outside the file's lock; doneCalled is set only
  // after done returns, so the request stays in the table, and a close keeps waiting, until then.
  ObDereferenceObject(r->target);
  r->done(r->context, status, information);
  {
    std::lock_guard<std::mutex> guard(file->lock);
    r->doneCalled = true;
    FinishIfDone(r);
  }
  Release(r);
}

// Registers the request with its file and sends its IRP to the top of the
// stack; a dispatch routine that returns without completing the IRP and
// without STATUS_PENDING is a fault.
void CallAndCheck(IoFile* file, IoRequest* r, DEVICE_OBJECT* top, IRP* irp) {
  {
    std::lock_guard<std::mutex> guard(file->lock);
    // Registered before the call so that IoCancel can find the request while the driver holds it.
    file->outstanding[r->id] = r;
  }
  NTSTATUS returned = IoCallDriver(top, irp);
  std::lock_guard<std::mutex> guard(file->lock);
  r->returned = true;
  r->returnedStatus = returned;
  // The completion may already have run inside IoCallDriver. If it has not, the driver must have
  // returned STATUS_PENDING.
  if (r->completed) {
    CheckPending(r);
  } else if (returned != STATUS_PENDING) {
    KernelFault("a dispatch routine returned %08x without completing the IRP", static_cast<uint32_t>(returned));
  }
  FinishIfDone(r);
}

// The caller hears of a refused request before the submitting call returns.
NTSTATUS Refuse(IoDone done, void* context, NTSTATUS status) {
  done(context, status, 0);
  return status;
}

struct SyncResult {
  std::mutex lock;
  std::condition_variable cv;
  bool done = false;
  NTSTATUS status = STATUS_SUCCESS;
  uint64_t information = 0;
};

void SyncDone(void* context, NTSTATUS status, uint64_t information) {
  auto* s = static_cast<SyncResult*>(context);
  // Notified under the lock: the waiter may end (and the result go) as soon
  // as it can take the lock.
  std::lock_guard<std::mutex> guard(s->lock);
  s->done = true;
  s->status = status;
  s->information = information;
  s->cv.notify_all();
}

// On a timeout the request is cancelled and the wait goes on without a limit, so the result is
// whatever the completion reports, never a status made up here.
NTSTATUS Wait(IoFile* file, uint64_t id, SyncResult* s, uint32_t milliseconds, uint64_t* information) {
  std::unique_lock<std::mutex> lock(s->lock);
  if (!WaitOnClock(lock, s->cv, milliseconds, [&] { return s->done; })) {
    lock.unlock();
    IoCancel(file, id);
    lock.lock();
    WaitOnClock(lock, s->cv, INFINITE, [&] { return s->done; });
  }
  if (information != nullptr) *information = s->information;
  return s->status;
}

// Sends the create or close IRP of a file and waits for it.
NTSTATUS SendFileIrp(IoFile* file, UCHAR major) {
  DEVICE_OBJECT* top = IoGetAttachedDeviceReference(file->device);
  SyncResult result;
  auto* r = new IoRequest;
  r->file = file;
  r->id = g_nextId.fetch_add(1);
  // Write with length 0: RequestCompleted copies nothing, and a driver that reports nonzero
  // Information for a create or close is a fault.
  r->kind = IoKind::Write;
  r->target = top;
  r->done = SyncDone;
  r->context = &result;
  IRP* irp = AllocateLayerIrp(top->StackSize, IrpOwner{RequestCompleted, r});
  if (irp == nullptr) {
    ObDereferenceObject(top);
    delete r;
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  r->irp = irp;
  IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
  next->MajorFunction = major;
  next->FileObject = &file->object;
  irp->Tail.Overlay.OriginalFileObject = &file->object;
  CallAndCheck(file, r, top, irp);
  // The id is read before Release, which may delete the request.
  uint64_t id = r->id;
  Release(r);
  return Wait(file, id, &result, INFINITE, nullptr);
}

std::u16string FullName(const std::string& name) {
  if (strncasecmp(name.c_str(), "\\DosDevices\\", 12) == 0 || strncasecmp(name.c_str(), "\\Device\\", 8) == 0) {
    return Widen(name);
  }
  return Widen("\\DosDevices\\" + name);
}

}  // namespace

NTSTATUS IoOpenFile(const std::string& name, IoFile** result) {
  *result = nullptr;
  if (!KernelRunning()) return STATUS_NO_SUCH_DEVICE;
  if (name.empty()) return STATUS_OBJECT_NAME_INVALID;
  bool full = name[0] == '\\';
  // A short name may hold no slash or backslash.
  if (!full && name.find_first_of("\\/") != std::string::npos) return STATUS_OBJECT_NAME_INVALID;
  DEVICE_OBJECT* device = LookupDeviceByName(FullName(name));
  if (device == nullptr) return STATUS_OBJECT_NAME_NOT_FOUND;
  auto* file = new IoFile;
  file->device = device;
  file->object.Type = 5;
  file->object.Size = sizeof(FILE_OBJECT);
  file->object.DeviceObject = device;
  NTSTATUS status = SendFileIrp(file, IRP_MJ_CREATE);
  if (!NT_SUCCESS(status)) {
    QZ_LOG("kernel", "open %s: create failed with %08x", name.c_str(), static_cast<uint32_t>(status));
    // Dropping the reference may free the last object of a driver marked for unload, so pending
    // unloads run afterwards.
    ObDereferenceObject(device);
    delete file;
    RunPendingUnloads();
    return status;
  }
  {
    // Only a file whose create succeeded is listed, and only listed files are closed by
    // KernelStop.
    std::lock_guard<std::mutex> guard(AllFiles().lock);
    AllFiles().open.insert(file);
  }
  *result = file;
  return STATUS_SUCCESS;
}

uint64_t IoSubmit(IoFile* file, IoKind kind, uint32_t code, const void* input, uint32_t inputLength, void* output,
                  uint32_t outputLength, IoDone done, void* context) {
  // Taken first, so a refused request still has an id to return; its done call has already run by
  // then.
  const uint64_t id = g_nextId.fetch_add(1);
  {
    std::lock_guard<std::mutex> guard(file->lock);
    if (file->closing) {
      Refuse(done, context, STATUS_DELETE_PENDING);
      return id;
    }
  }
  if (kind != IoKind::Read && kind != IoKind::Write && kind != IoKind::DeviceControl) {
    Refuse(done, context, STATUS_INVALID_PARAMETER);
    return id;
  }
  // Referenced here and dropped on the failure paths below, or by RequestCompleted.
  DEVICE_OBJECT* top = IoGetAttachedDeviceReference(file->device);
  auto* r = new IoRequest;
  r->file = file;
  r->id = id;
  r->kind = kind;
  r->target = top;
  r->done = done;
  r->context = context;
  IRP* irp = AllocateLayerIrp(top->StackSize, IrpOwner{RequestCompleted, r});
  if (irp == nullptr) {
    ObDereferenceObject(top);
    delete r;
    Refuse(done, context, STATUS_INSUFFICIENT_RESOURCES);
    return id;
  }
  r->irp = irp;
  IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
  next->FileObject = &file->object;
  irp->Tail.Overlay.OriginalFileObject = &file->object;
  bool ok = true;
  if (kind == IoKind::DeviceControl) {
    // Buffered whatever the method bits: one zero-filled buffer for both ways.
    next->MajorFunction = IRP_MJ_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = code;
    next->Parameters.DeviceIoControl.InputBufferLength = inputLength;
    next->Parameters.DeviceIoControl.OutputBufferLength = outputLength;
    r->output = output;
    r->length = outputLength;
    // A single zero-filled buffer of the larger length carries both ways: input 8 and output 32
    // give 32 bytes whose first 8 are the input.
    uint32_t bytes = inputLength > outputLength ? inputLength : outputLength;
    if (bytes != 0) {
      void* buffer = AllocateSystemBuffer(bytes);
      ok = buffer != nullptr;
      if (ok) {
        if (inputLength != 0) std::memcpy(buffer, input, inputLength);
        AttachSystemBuffer(irp, buffer);
      }
    }
  } else {
    const bool read = kind == IoKind::Read;
    uint32_t length = read ? outputLength : inputLength;
    void* buffer = read ? output : const_cast<void*>(input);
    next->MajorFunction = read ? IRP_MJ_READ : IRP_MJ_WRITE;
    next->Parameters.Read.Length = length;
    r->output = output;
    r->length = length;
    if (length != 0) {
      // The top object's flags choose the transfer: buffered copies through a system buffer (a
      // read's data comes back at completion), direct passes an MDL of the caller's buffer, and
      // otherwise the driver gets the caller's pointer itself.
      if ((top->Flags & DO_BUFFERED_IO) != 0) {
        void* system = AllocateSystemBuffer(length);
        ok = system != nullptr;
        if (ok) {
          if (!read) std::memcpy(system, buffer, length);
          AttachSystemBuffer(irp, system);
          r->bufferedRead = read;
        }
      } else if ((top->Flags & DO_DIRECT_IO) != 0) {
        ok = AttachMdl(irp, buffer, length);
      } else {
        irp->UserBuffer = buffer;
      }
    }
  }
  if (!ok) {
    ReleaseLayerIrp(irp);
    ObDereferenceObject(top);
    delete r;
    Refuse(done, context, STATUS_INSUFFICIENT_RESOURCES);
    return id;
  }
  CallAndCheck(file, r, top, irp);
  // Drops the submitter's reference; the request lives on until its completion and any canceller
  // let it go.
  Release(r);
  return id;
}

bool IoCancel(IoFile* file, uint64_t id) {
  IoRequest* r = nullptr;
  IRP* irp = nullptr;
  {
    std::lock_guard<std::mutex> guard(file->lock);
    auto it = file->outstanding.find(id);
    // An unknown or completed request is not cancelled and gives false.
    if (it == file->outstanding.end() || it->second->completed) return false;
    r = it->second;
    irp = r->irp;
    ++r->cancelling;
    // The extra reference and cancelling keep the request and its IRP alive through IoCancelIrp,
    // even if the completion runs meanwhile.
    r->refs.fetch_add(1);
  }
  QZ_LOG("kernel", "cancelling request %llu", static_cast<unsigned long long>(id));
  IoCancelIrp(irp);
  bool freeNow = false;
  {
    std::lock_guard<std::mutex> guard(file->lock);
    // If the completion came while this canceller worked and no other canceller remains, this one
    // frees the IRP.
    if (--r->cancelling == 0 && r->freeDeferred) {
      freeNow = true;
      r->freeDeferred = false;
      r->irp = nullptr;
    }
  }
  if (freeNow) ReleaseLayerIrp(irp);
  Release(r);
  return true;
}

void IoCloseFile(IoFile* file) {
  if (file == nullptr) return;
  std::vector<uint64_t> ids;
  {
    std::lock_guard<std::mutex> guard(file->lock);
    file->closing = true;
    for (const auto& entry : file->outstanding) ids.push_back(entry.first);
  }
  // Each outstanding request is cancelled once; the wait below then lasts until every one has
  // finished.
  for (uint64_t id : ids) IoCancel(file, id);
  {
    std::unique_lock<std::mutex> lock(file->lock);
    // Waits in five-second slices, logging each time, and never gives up.
    while (!WaitOnClock(lock, file->changed, 5000, [&] { return file->outstanding.empty(); })) {
      QZ_LOG("kernel", "close waits for %zu requests", file->outstanding.size());
    }
  }
  file->closing = false;
  NTSTATUS status = SendFileIrp(file, IRP_MJ_CLOSE);
  if (!NT_SUCCESS(status)) QZ_LOG("kernel", "close IRP failed with %08x", static_cast<uint32_t>(status));
  {
    std::lock_guard<std::mutex> guard(AllFiles().lock);
    AllFiles().open.erase(file);
  }
  // The device reference goes only after the close IRP; dropping it may free a driver's last
  // object, hence the pending unloads after.
  ObDereferenceObject(file->device);
  delete file;
  RunPendingUnloads();
}

NTSTATUS IoRead(IoFile* file, void* buffer, uint32_t length, uint32_t* read, uint32_t milliseconds) {
  SyncResult s;
  uint64_t id = IoSubmit(file, IoKind::Read, 0, nullptr, 0, buffer, length, SyncDone, &s);
  uint64_t information = 0;
  NTSTATUS status = Wait(file, id, &s, milliseconds, &information);
  // Information is cut to 32 bits; the same goes for the write and device-control forms below.
  if (read != nullptr) *read = static_cast<uint32_t>(information);
  return status;
}

NTSTATUS IoWrite(IoFile* file, const void* buffer, uint32_t length, uint32_t* written, uint32_t milliseconds) {
  SyncResult s;
  uint64_t id = IoSubmit(file, IoKind::Write, 0, buffer, length, nullptr, 0, SyncDone, &s);
  uint64_t information = 0;
  NTSTATUS status = Wait(file, id, &s, milliseconds, &information);
  if (written != nullptr) *written = static_cast<uint32_t>(information);
  return status;
}

NTSTATUS IoDeviceControl(IoFile* file, uint32_t code, const void* input, uint32_t inputLength, void* output,
                         uint32_t outputLength, uint32_t* information, uint32_t milliseconds) {
  SyncResult s;
  uint64_t id = IoSubmit(file, IoKind::DeviceControl, code, input, inputLength, output, outputLength, SyncDone, &s);
  uint64_t count = 0;
  NTSTATUS status = Wait(file, id, &s, milliseconds, &count);
  if (information != nullptr) *information = static_cast<uint32_t>(count);
  return status;
}

namespace internal {
void CloseAllFiles() {
  for (;;) {
    IoFile* file = nullptr;
    {
      std::lock_guard<std::mutex> guard(AllFiles().lock);
      if (AllFiles().open.empty()) return;
      // The set's lock is released before IoCloseFile, which takes it again to remove the file, so
      // each pass takes whichever file comes first.
      file = *AllFiles().open.begin();
    }
    QZ_LOG("kernel", "stop: closing an open file");
    IoCloseFile(file);
  }
}
}  // namespace internal

namespace hooks {
long OpenFiles() {
  std::lock_guard<std::mutex> guard(AllFiles().lock);
  return static_cast<long>(AllFiles().open.size());
}
// Takes the set's lock, then each file's lock in turn.
long OutstandingRequests() {
  std::lock_guard<std::mutex> guard(AllFiles().lock);
  long n = 0;
  for (IoFile* f : AllFiles().open) {
    std::lock_guard<std::mutex> inner(f->lock);
    n += static_cast<long>(f->outstanding.size());
  }
  return n;
}
}  // namespace hooks

}  // namespace platform::kernel
