// Seams between the services of this layer (not for callers outside it).
#pragma once

#include <cstdint>

#include "platform/handle.h"

#if defined(__SANITIZE_ADDRESS__)
#define QZ_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QZ_LEAK_CHECKER 1
#endif
#endif
#ifdef QZ_LEAK_CHECKER
#include <sanitizer/lsan_interface.h>
#endif

namespace platform::internal {

// The layer's process-wide state is allocated once and never freed, so that
// it outlives the static destructors of threads still running at exit. A
// library carrying its own copy of the layer may be unloaded with that
// state still allocated: the leak checker is told it is kept on purpose.
template <class T>
T* KeptForProcessLife(T* object) {
#ifdef QZ_LEAK_CHECKER
  __lsan_ignore_object(object);
#endif
  return object;
}

// CreateFileA of a name beginning "\\.\mailslot\".
HANDLE OpenMailslotForWrite(const char* name, uint32_t access, uint32_t share, uint32_t disposition);

// CreateFileA of any other name: a file (platform/files.h).
HANDLE OpenDiskFile(const char* name, uint32_t access, uint32_t share, uint32_t disposition);

}  // namespace platform::internal
