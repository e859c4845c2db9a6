// The I/O manager's side towards callers of devices: the kernel host, the
// device face in a process that holds a kernel, and tests. Each open file
// is one handle of a client; its requests become IRPs.
//
// Callers rely on:
// - IoOpenFile takes "\DosDevices\X", "\Device\Y" or a bare X (meaning
//   "\DosDevices\X"); names go through the link table to a device object,
//   never to a path. A create IRP goes to the top of that object's stack;
//   its completed status is the result. The open file holds a reference on
//   the device object until IoCloseFile.
// - IoSubmit starts a read, write or device control and returns its id
//   (never 0). `done` runs exactly once, with the completed IRP's status and
//   Information, in whatever thread completes it (possibly before IoSubmit
//   returns). The buffers stay the caller's and must stay valid until then.
//   - read and write use direct I/O: an MDL of the caller's buffer, no copy
//     (a device with DO_BUFFERED_IO gets a system buffer instead); a request
//     of 0 bytes has no MDL. A driver that reports more bytes than the
//     request holds is a fault;
//   - device control is buffered whatever the code's method bits: one
//     zero-filled system buffer of max(input, output) bytes with the input
//     copied in; at completion the whole output length is copied back, on
//     success and on failure alike; Information is passed on as the driver
//     set it, and the copy never passes either buffer.
// - IoCancel cancels an outstanding request of the file (IoCancelIrp);
//   false when the id is not outstanding.
// - IoCloseFile cancels the file's outstanding requests, waits until all
//   have completed, sends the close IRP and releases the file.
// - A request to a device object that its driver deleted completes with
//   STATUS_DELETE_PENDING without reaching it.
// - While the kernel runs, the device face of this process (platform/
//   device.h) opens the names of the link table here, before the root's
//   hosts: reads and writes use the caller's buffer, a request that runs
//   into its deadline is cancelled in the kernel and waited for (never left
//   with a driver), device control gets the whole output back and a count
//   of at most the output's size, as from any host.
#pragma once

#include <cstdint>
#include <string>

#include "platform/kernel/ntdef.h"

namespace platform::kernel {

struct IoFile;

enum class IoKind : uint8_t { Read = 1, Write = 2, DeviceControl = 3 };

using IoDone = void (*)(void* context, NTSTATUS status, uint64_t information);

NTSTATUS IoOpenFile(const std::string& name, IoFile** file);
uint64_t IoSubmit(IoFile* file, IoKind kind, uint32_t code, const void* input, uint32_t inputLength, void* output,
                  uint32_t outputLength, IoDone done, void* context);
bool IoCancel(IoFile* file, uint64_t id);
void IoCloseFile(IoFile* file);

// Synchronous forms: wait up to `milliseconds` of the platform clock (INFINITE:
// no limit); at the time-out the request is cancelled and waited for, and its
// own completion is the result.
NTSTATUS IoRead(IoFile* file, void* buffer, uint32_t length, uint32_t* read, uint32_t milliseconds);
NTSTATUS IoWrite(IoFile* file, const void* buffer, uint32_t length, uint32_t* written, uint32_t milliseconds);
NTSTATUS IoDeviceControl(IoFile* file, uint32_t code, const void* input, uint32_t inputLength, void* output,
                         uint32_t outputLength, uint32_t* information, uint32_t milliseconds);

// The device name a DOS name's link leads to ("" when there is none).
std::string IoResolveLink(const std::string& dosName);

// Watches the link table: called after a "\DosDevices\X" link is created
// (created true) or deleted, with X. One observer at a time (the kernel
// host); null removes it. Called without any lock of the layer held.
using LinkObserver = void (*)(void* context, const std::string& name, bool created);
void IoSetLinkObserver(LinkObserver observer, void* context);

namespace hooks {
long OpenFiles();
long OutstandingRequests();
}  // namespace hooks

}  // namespace platform::kernel
