// Mutexes, named across the processes of the system root.
//
// Callers rely on:
// - Names compare exactly, as Windows kernel object names do. A named mutex
//   exists while any process holds a handle to it: CreateMutexA of an
//   existing name opens it and sets ERROR_ALREADY_EXISTS (the handle is
//   valid), a new one clears the last error; OpenMutexA of a name that does
//   not exist fails with ERROR_FILE_NOT_FOUND. The mutex is gone when its
//   last holder closes it or dies (lock files in run/named/, checked and
//   created under one guard lock). A null name makes a mutex of this
//   process alone. A new mutex whose name cannot be written to its lock
//   file (a full disk) is not made: ERROR_HANDLE_DISK_FULL.
// - Ownership goes by WaitForSingleObject (platform/sync.h) and
//   ReleaseMutex, recursively per thread; a holder that dies frees it.
//   ReleaseMutex by a thread that does not own it fails with
//   ERROR_NOT_OWNER. initialOwner makes the creating thread own it.
#pragma once

#include <cstdint>

#include "platform/handle.h"

namespace platform {

inline constexpr uint32_t MUTEX_ALL_ACCESS = 0x1F0001;
inline constexpr uint32_t SYNCHRONIZE = 0x100000;

HANDLE CreateMutexA(void* security, bool initialOwner, const char* name);
HANDLE OpenMutexA(uint32_t access, bool inherit, const char* name);
bool ReleaseMutex(HANDLE mutex);

}  // namespace platform
