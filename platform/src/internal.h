// Seams between the services of this layer (not for callers outside it).
#pragma once

#include <cstdint>

#include "platform/handle.h"

namespace platform::internal {

// CreateFileA of a name beginning "\\.\mailslot\".
HANDLE OpenMailslotForWrite(const char* name, uint32_t access, uint32_t share, uint32_t disposition);

// CreateFileA of any other name: a file (platform/files.h).
HANDLE OpenDiskFile(const char* name, uint32_t access, uint32_t share, uint32_t disposition);

}  // namespace platform::internal
