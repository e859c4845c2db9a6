// The platform calls of the file ports (parallel and infrared), through one
// table that tests may replace entry by entry, so that a device's answers
// and failures can be scripted on the step clock.
#pragma once

#include <cstdint>

#include "platform/device.h"
#include "platform/handle.h"

namespace courier {

struct PortCalls {
  platform::HANDLE (*createFile)(const char* name, uint32_t access, uint32_t share, void* security,
                                 uint32_t disposition, uint32_t flags, platform::HANDLE templateFile);
  bool (*closeHandle)(platform::HANDLE handle);
  bool (*readFile)(platform::HANDLE handle, void* buffer, uint32_t toRead, uint32_t* read, void* overlapped);
  bool (*writeFile)(platform::HANDLE handle, const void* buffer, uint32_t toWrite, uint32_t* written, void* overlapped);
  bool (*deviceIoControl)(platform::HANDLE handle, uint32_t code, const void* input, uint32_t inputSize, void* output,
                          uint32_t outputSize, uint32_t* returned, void* overlapped);
  bool (*getCommTimeouts)(platform::HANDLE handle, platform::COMMTIMEOUTS* timeouts);
  bool (*setCommTimeouts)(platform::HANDLE handle, const platform::COMMTIMEOUTS* timeouts);
  bool (*setupComm)(platform::HANDLE handle, uint32_t inQueue, uint32_t outQueue);
  bool (*purgeComm)(platform::HANDLE handle, uint32_t flags);
  bool (*getCommState)(platform::HANDLE handle, platform::DCB* dcb);
  bool (*setCommState)(platform::HANDLE handle, const platform::DCB* dcb);
  bool (*escapeCommFunction)(platform::HANDLE handle, uint32_t function);
  void (*sleep)(uint32_t milliseconds);
};

// The table in use (the platform's calls unless a test replaced some).
PortCalls& CurrentPortCalls();
// The platform's calls.
PortCalls PlatformPortCalls();

}  // namespace courier
