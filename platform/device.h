// Devices and ports: the face programs use. A device is a name served by a
// device host process (platform/devhost.h), reached through the protocol
// of platform/devprotocol.h; qzprinter is one host, the kernel host
// another.
//
// Callers rely on:
// - CreateFileA of "LPTn:" or "COMn:" (n: one to three decimal digits; the
//   ":" may be left off) opens the device named by the port less its ":";
//   "\\.\NAME" opens NAME. Names compare ignoring ASCII case and are never
//   used as paths. A name nobody serves fails with ERROR_FILE_NOT_FOUND; a
//   host may refuse an open (qzprinter allows one open per device at a
//   time: ERROR_ACCESS_DENIED). The open waits at most 30 s for the host.
// - Requests on one handle may overlap (several threads at once); each
//   call waits for its own answer.
// - ReadFile and WriteFile carry at most 65,536 bytes per request (longer
//   writes are split, longer reads shortened) and end by a deadline from
//   the handle's COMMTIMEOUTS: total = multiplier x bytes + constant, and
//   never more than 30 s (also when none is set). At the deadline the
//   request is cancelled at the host and the call returns, with success,
//   what was transferred: a read may give 0 bytes, a write may be partial
//   (whatever status the driver ended the cancelled request with).
// - DeviceIoControl is buffered for every code: the caller's output buffer
//   receives the host's whole output, on success and on failure alike, and
//   never a byte past its size; *returned is the host's count, at most the
//   buffer's size, except for the device-ID size code (0x160010), whose
//   count is the device ID's size as the driver gives it, also when that
//   is more than the buffer holds (the buffer still receives no more than
//   its size). Input and output are each at most 65,536 bytes. A
//   control still pending after 30 s is cancelled and fails with
//   ERROR_OPERATION_ABORTED (995).
// - CloseHandle of a device cancels the handle's outstanding requests at
//   the host (their callers get ERROR_OPERATION_ABORTED), waits for the
//   host to finish the close (at most 30 s), then returns; a new open of
//   the name after it is not refused for the old one.
// - Errors come from the host's NTSTATUS, by one table: STATUS_ACCESS_DENIED
//   5, STATUS_DEVICE_BUSY 170, STATUS_DEVICE_DATA_ERROR 23,
//   STATUS_INVALID_PARAMETER 87, STATUS_NO_MEMORY 8, STATUS_PIPE_BUSY 231,
//   STATUS_CANCELLED 995, STATUS_DEVICE_NOT_CONNECTED 1167,
//   STATUS_OBJECT_NAME_NOT_FOUND 2, anything else 31. hooks::LastDeviceStatus
//   gives the thread's last NTSTATUS for tests. When the host dies, or
//   answers out of protocol, the handle fails every call with
//   ERROR_DEVICE_NOT_CONNECTED (1167) and the host's names vanish.
// - GetCommTimeouts and SetCommTimeouts work on every device handle (the
//   face keeps them; a serial line's host also records them). SetupComm,
//   PurgeComm, GetCommState, SetCommState and EscapeCommFunction work on
//   serial lines (COM devices) and travel to the host as device control
//   with codes of ours (devprotocol.h); on other devices they fail with
//   ERROR_INVALID_FUNCTION.
// - QueryDosDeviceA lists the names served in the root, or gives the
//   target of one name.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/devprotocol.h"
#include "platform/handle.h"
#include "platform/serialline.h"

namespace platform {

// The parallel-port code that asks for the size of the device ID: its
// count is that size, which a 2-byte output does not bound.
inline constexpr uint32_t kDeviceIdSizeControl = 0x160010;

// The face's one table from NTSTATUS to Windows error numbers.
uint32_t ErrorFromStatus(uint32_t status);

// The overlapped argument must be null (no part uses overlapped I/O).
bool DeviceIoControl(HANDLE device, uint32_t code, const void* input, uint32_t inputSize, void* output,
                     uint32_t outputSize, uint32_t* returned, void* overlapped);

bool GetCommTimeouts(HANDLE device, COMMTIMEOUTS* timeouts);
bool SetCommTimeouts(HANDLE device, const COMMTIMEOUTS* timeouts);
bool SetupComm(HANDLE device, uint32_t inQueue, uint32_t outQueue);
bool PurgeComm(HANDLE device, uint32_t flags);
bool GetCommState(HANDLE device, DCB* dcb);
bool SetCommState(HANDLE device, const DCB* dcb);
// SETDTR, CLRDTR, SETRTS and CLRRTS.
bool EscapeCommFunction(HANDLE device, uint32_t function);

// With a null name: every name served in the root, each with its NUL, and
// one more NUL at the end. With a name: its target text, with two NULs.
// Returns the characters stored, or 0 with ERROR_INSUFFICIENT_BUFFER (the
// buffer too small) or ERROR_FILE_NOT_FOUND (not served).
uint32_t QueryDosDeviceA(const char* name, char* targetPath, uint32_t max);

// The device name a CreateFileA path names ("LPT1:" gives "LPT1", "\\.\X"
// gives "X"); false for a path that names no device.
bool DeviceNameFromPath(const char* path, std::string* name);

namespace hooks {
// The NTSTATUS of this thread's last device call.
uint32_t LastDeviceStatus();
}  // namespace hooks

// ---- for the services of this layer ----

// The object behind a device handle. The face keeps the time-outs; a
// subclass carries the requests (to a host over its socket, or to a kernel
// in this process).
class DeviceObject : public KernelObject {
 public:
  // No wait of the face exceeds this (also a handle with no time-outs set).
  static constexpr uint32_t kLongestWaitMs = 30000;

  virtual bool Control(uint32_t code, const void* input, uint32_t inputSize, void* output, uint32_t outputSize,
                       uint32_t* returned) = 0;
  // True for a serial line: the line control calls travel to it.
  virtual bool SerialLine() const { return false; }
  COMMTIMEOUTS Timeouts() const;
  void SetTimeouts(const COMMTIMEOUTS& timeouts);

 protected:
  // The deadline of a read or a write of `bytes` from the handle's
  // time-outs: multiplier x bytes + constant, capped at kLongestWaitMs.
  uint32_t ReadDeadline(uint32_t bytes) const;
  uint32_t WriteDeadline(uint32_t bytes) const;

  // One piece of a write as the subclass carried it: `broken` (the device
  // is gone; the subclass has set the last error), `givenUp` (no answer,
  // even to the cancel), or the answer's status and count, `cancelled` when
  // the face cancelled it at the deadline.
  struct WritePiece {
    bool broken = false;
    bool givenUp = false;
    bool cancelled = false;
    uint32_t status = 0;
    uint64_t information = 0;
  };
  // A write in pieces of at most devhost::kMaxTransfer bytes, each sent by
  // `send(bytes, length, waitMs)` within what is left of the deadline. It
  // ends at the deadline (success, with what went), at a short piece or a
  // cancelled one, and fails at a failed or broken piece. Sets the last
  // device status.
  bool WriteInPieces(const void* buffer, uint32_t toWrite, uint32_t* written,
                     const std::function<WritePiece(const uint8_t*, uint32_t, uint32_t)>& send);
  // Device control's argument check (sizes within kMaxTransfer, a buffer
  // for every non-zero size); false with ERROR_INVALID_PARAMETER. Clears
  // *returned.
  static bool ControlArgumentsValid(const void* input, uint32_t inputSize, const void* output, uint32_t outputSize,
                                    uint32_t* returned);

 private:
  mutable std::mutex timeoutLock_;
  COMMTIMEOUTS timeouts_{};
};

// A provider of devices inside this process (a kernel run by a test): asked
// before the root's hosts. It returns null and leaves *served false for a
// name it does not serve; a refused open returns null with *served true
// and the last error set.
using LocalDeviceOpener =
    std::function<std::shared_ptr<DeviceObject>(const std::string& name, uint32_t access, bool* served)>;
void SetLocalDeviceOpener(LocalDeviceOpener opener);

namespace internal {
// CreateFileA of a device path (DeviceNameFromPath holds).
HANDLE OpenDevice(const std::string& name, uint32_t access, uint32_t share);
void SetLastDeviceStatus(uint32_t status);
}  // namespace internal

}  // namespace platform
