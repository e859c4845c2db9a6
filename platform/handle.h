// Handles and the last error.
//
// Callers rely on:
// - HANDLE is opaque. One kind of handle serves slots, devices, events,
//   mutexes, threads and processes; CloseHandle closes any of them and
//   returns false with ERROR_INVALID_HANDLE for a value that is not an open
//   handle of this process (null and INVALID_HANDLE_VALUE included). Handle
//   values are never reused within a process, so a stale handle never
//   reaches another object.
// - An object lives while a handle to it is open or while the layer still
//   uses it (a running thread keeps its own object alive).
// - GetLastError/SetLastError keep one 32-bit code per thread, with
//   Windows' numbers (the constants below). Calls of this layer set it when
//   they fail; they leave it alone on success unless their comment says so.
// - CreateFileA, ReadFile and WriteFile dispatch by name and by handle:
//   a name beginning "\\.\mailslot\" (ASCII case ignored) opens a slot for
//   writing (platform/mailslot.h); "LPTn:", "COMn:" and "\\.\NAME" open
//   devices (platform/device.h); any other name is a file
//   (platform/files.h).
//
// For the services of this layer (not for programs): KernelObject is the
// base of every object behind a handle, and the wait lock with its
// condition variable is the one place where waitable objects change state
// (platform/sync.h waits on it).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace platform {

struct HandleTag;
using HANDLE = HandleTag*;
inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~static_cast<uintptr_t>(0));

// Windows error numbers used by the layer and its callers.
inline constexpr uint32_t ERROR_SUCCESS = 0;
inline constexpr uint32_t ERROR_INVALID_FUNCTION = 1;
inline constexpr uint32_t ERROR_FILE_NOT_FOUND = 2;
inline constexpr uint32_t ERROR_PATH_NOT_FOUND = 3;
inline constexpr uint32_t ERROR_ACCESS_DENIED = 5;
inline constexpr uint32_t ERROR_INVALID_HANDLE = 6;
inline constexpr uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr uint32_t ERROR_INVALID_DATA = 13;
inline constexpr uint32_t ERROR_OUTOFMEMORY = 14;
inline constexpr uint32_t ERROR_NO_MORE_FILES = 18;
inline constexpr uint32_t ERROR_CRC = 23;
inline constexpr uint32_t ERROR_GEN_FAILURE = 31;
inline constexpr uint32_t ERROR_HANDLE_DISK_FULL = 39;
inline constexpr uint32_t ERROR_NOT_SUPPORTED = 50;
inline constexpr uint32_t ERROR_FILE_EXISTS = 80;
inline constexpr uint32_t ERROR_INVALID_PARAMETER = 87;
inline constexpr uint32_t ERROR_CALL_NOT_IMPLEMENTED = 120;
inline constexpr uint32_t ERROR_SEM_TIMEOUT = 121;
inline constexpr uint32_t ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr uint32_t ERROR_INVALID_LEVEL = 124;
inline constexpr uint32_t ERROR_BUSY = 170;
inline constexpr uint32_t ERROR_ALREADY_EXISTS = 183;
inline constexpr uint32_t ERROR_PIPE_BUSY = 231;
inline constexpr uint32_t ERROR_MORE_DATA = 234;
inline constexpr uint32_t ERROR_NO_MORE_ITEMS = 259;
inline constexpr uint32_t ERROR_NOT_OWNER = 288;
inline constexpr uint32_t ERROR_OPERATION_ABORTED = 995;
inline constexpr uint32_t ERROR_BADDB = 1009;
inline constexpr uint32_t ERROR_KEY_DELETED = 1018;
inline constexpr uint32_t ERROR_DEVICE_NOT_CONNECTED = 1167;
inline constexpr uint32_t ERROR_INVALID_WINDOW_HANDLE = 1400;
inline constexpr uint32_t ERROR_CANNOT_FIND_WND_CLASS = 1407;
inline constexpr uint32_t ERROR_CLASS_ALREADY_EXISTS = 1410;
inline constexpr uint32_t ERROR_TIMEOUT = 1460;

uint32_t GetLastError();
void SetLastError(uint32_t code);

bool CloseHandle(HANDLE handle);

// CreateFileA access, share and disposition values.
inline constexpr uint32_t GENERIC_READ = 0x80000000u;
inline constexpr uint32_t GENERIC_WRITE = 0x40000000u;
inline constexpr uint32_t FILE_SHARE_READ = 0x1;
inline constexpr uint32_t FILE_SHARE_WRITE = 0x2;
inline constexpr uint32_t CREATE_NEW = 1;
inline constexpr uint32_t CREATE_ALWAYS = 2;
inline constexpr uint32_t OPEN_EXISTING = 3;
inline constexpr uint32_t OPEN_ALWAYS = 4;
inline constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;

// Returns INVALID_HANDLE_VALUE on failure. Security attributes, flags and
// template are accepted and ignored.
HANDLE CreateFileA(const char* name, uint32_t access, uint32_t share, void* security, uint32_t disposition,
                   uint32_t flags, HANDLE templateFile);
// The overlapped argument must be null (no part uses overlapped I/O).
bool ReadFile(HANDLE handle, void* buffer, uint32_t toRead, uint32_t* read, void* overlapped);
bool WriteFile(HANDLE handle, const void* buffer, uint32_t toWrite, uint32_t* written, void* overlapped);

// ---- for the services of this layer ----

class KernelObject {
 public:
  virtual ~KernelObject();
  // ReadFile / WriteFile on the object; the defaults fail with
  // ERROR_INVALID_FUNCTION.
  virtual bool Read(void* buffer, uint32_t toRead, uint32_t* read);
  virtual bool Write(const void* buffer, uint32_t toWrite, uint32_t* written);
  // Waitable objects answer these with the wait lock held. TryAcquire
  // returns true when the object is signalled, and takes it (an auto-reset
  // event resets, a mutex becomes owned by `threadId`).
  virtual bool Waitable() const { return false; }
  virtual bool TryAcquire(uint32_t threadId);
  // True when the object's state can change without a notification in
  // this process (another process holds it): a waiter then looks again at
  // short intervals.
  virtual bool NeedsPolling() const { return false; }
  // Called once when the last handle to the object is closed.
  virtual void LastHandleClosed() {}
};

HANDLE RegisterHandle(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);
template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(LookupHandle(handle));
}
// A second handle to the same object (DuplicateHandle within the process).
HANDLE DuplicateObjectHandle(HANDLE handle);

std::mutex& WaitLock();
// Wakes every waiter; call after a waitable object changed state, with or
// without the wait lock held.
void NotifyWaiters();
std::condition_variable& WaitCondition();

}  // namespace platform
