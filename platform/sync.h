// Threads, events, critical sections, interlocked exchange, and waits.
//
// Callers rely on:
// - CreateThread runs `start(parameter)` on a new thread whose stack is at
//   least 256 KiB (smaller requests are raised: the 64-bit build and SQLite
//   need more than the programs ask for). The handle is signalled when the
//   thread ends; GetExitCodeThread gives STILL_ACTIVE (259) until then.
//   Flags other than 0 are refused (no part starts a thread suspended).
// - Events are process-local (a name is refused with ERROR_INVALID_PARAMETER:
//   no part names one). A manual-reset event stays set until ResetEvent; an
//   auto-reset event releases one waiter and resets.
// - WaitForSingleObject works on events, threads, processes and mutexes and
//   returns WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED (last error
//   ERROR_INVALID_HANDLE). Every timed wait runs on platform/clock.h.
//   WaitForMultipleObjects waits for any one (waitAll must be false).
// - Critical sections are recursive; a thread leaves as often as it
//   entered. Leaving one that the calling thread does not hold does
//   nothing. The structure may live in zero-filled memory until
//   InitializeCriticalSection; DeleteCriticalSection ends it.
// - The Interlocked calls are atomic on 32-bit values and full barriers.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "platform/handle.h"

namespace platform {

inline constexpr uint32_t WAIT_OBJECT_0 = 0;
inline constexpr uint32_t WAIT_ABANDONED = 0x80;
inline constexpr uint32_t WAIT_TIMEOUT = 258;
inline constexpr uint32_t WAIT_FAILED = 0xFFFFFFFFu;
inline constexpr uint32_t STILL_ACTIVE = 259;

using ThreadStart = uint32_t (*)(void* parameter);

HANDLE CreateThread(void* security, uint32_t stackSize, ThreadStart start, void* parameter, uint32_t flags,
                    uint32_t* threadId);
bool GetExitCodeThread(HANDLE thread, uint32_t* code);
uint32_t GetCurrentThreadId();
uint32_t GetCurrentProcessId();

HANDLE CreateEventA(void* security, bool manualReset, bool initialState, const char* name);
bool SetEvent(HANDLE event);
bool ResetEvent(HANDLE event);

uint32_t WaitForSingleObject(HANDLE handle, uint32_t milliseconds);
uint32_t WaitForMultipleObjects(uint32_t count, const HANDLE* handles, bool waitAll, uint32_t milliseconds);

struct CRITICAL_SECTION {
  pthread_mutex_t mutex;
  uint32_t owner;
  int32_t depth;
  int32_t initialised;
};
void InitializeCriticalSection(CRITICAL_SECTION* section);
void EnterCriticalSection(CRITICAL_SECTION* section);
void LeaveCriticalSection(CRITICAL_SECTION* section);
void DeleteCriticalSection(CRITICAL_SECTION* section);

int32_t InterlockedExchange(volatile int32_t* target, int32_t value);
int32_t InterlockedCompareExchange(volatile int32_t* target, int32_t exchange, int32_t comparand);
int32_t InterlockedIncrement(volatile int32_t* target);
int32_t InterlockedDecrement(volatile int32_t* target);

}  // namespace platform
