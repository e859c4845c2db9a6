// Kernel synchronisation: the per-thread interrupt level, spin locks,
// events, mutexes, waits and delays, on the platform's threads and clock.
//
// Callers rely on:
// - Every thread has its own IRQL, PASSIVE_LEVEL at start. A spin lock
//   raises it to DISPATCH_LEVEL while held; completion routines of the USB
//   bus run at DISPATCH_LEVEL. Lowering above the current level, raising
//   below it, taking a spin lock the thread already holds, or releasing one
//   it does not hold is a fault (KernelFault).
// - Events are notification events (stay set until reset) or
//   synchronization events (one waiter is released and the event resets).
//   KeSetEvent and KeResetEvent return the previous state.
// - Mutexes are recursive for their owner; KeReleaseMutex by a thread that
//   does not own the mutex is a fault. A mutex is taken with
//   KeWaitForSingleObject (or KeWaitForMutexObject).
// - KeWaitForSingleObject waits for an event or a mutex: timeout null waits
//   without limit, a negative value is relative in 100 ns units, 0 tests
//   without waiting, a positive value is an absolute system time. It
//   returns STATUS_SUCCESS or STATUS_TIMEOUT. At DISPATCH_LEVEL a wait with
//   a non-zero time-out, or any wait for a mutex, is a fault.
//   KeDelayExecutionThread sleeps (a fault at DISPATCH_LEVEL). All of them
//   run on platform/clock.h, so the step and scaled clocks apply.
// - The structures may live in zero-filled memory (a device extension) and
//   need no destruction; initialise them before use.
#pragma once

#include <cstdint>

#include "platform/kernel/ntdef.h"
#include "platform/sync.h"

namespace platform::kernel {

inline constexpr KIRQL PASSIVE_LEVEL = 0;
inline constexpr KIRQL APC_LEVEL = 1;
inline constexpr KIRQL DISPATCH_LEVEL = 2;

KIRQL KeGetCurrentIrql();
void KeRaiseIrql(KIRQL newIrql, KIRQL* oldIrql);
void KeLowerIrql(KIRQL newIrql);

// Holds the owning thread's id plus one while taken, 0 while free.
using KSPIN_LOCK = uintptr_t;
void KeInitializeSpinLock(KSPIN_LOCK* lock);
void KeAcquireSpinLock(KSPIN_LOCK* lock, KIRQL* oldIrql);
void KeReleaseSpinLock(KSPIN_LOCK* lock, KIRQL newIrql);
// For code already at DISPATCH_LEVEL (a fault below it).
void KeAcquireSpinLockAtDpcLevel(KSPIN_LOCK* lock);
void KeReleaseSpinLockFromDpcLevel(KSPIN_LOCK* lock);

struct DISPATCHER_HEADER {
  uint8_t Type;  // an object kind of the layer; 0 in memory never initialised
  uint8_t Reserved[3];
  int32_t SignalState;
};

enum EVENT_TYPE { NotificationEvent = 0, SynchronizationEvent = 1 };

struct KEVENT {
  DISPATCHER_HEADER Header;
};

struct KMUTEX {
  DISPATCHER_HEADER Header;  // SignalState 1 while free
  uint32_t OwnerThread;      // thread id of the owner, 0 while free
  uint32_t Depth;            // recursion depth of the owner
};

enum KWAIT_REASON { Executive = 0, UserRequest = 6 };
enum KPROCESSOR_MODE { KernelMode = 0, UserMode = 1 };

void KeInitializeEvent(KEVENT* event, EVENT_TYPE type, BOOLEAN state);
LONG KeSetEvent(KEVENT* event, LONG increment, BOOLEAN wait);
LONG KeResetEvent(KEVENT* event);
void KeClearEvent(KEVENT* event);
LONG KeReadStateEvent(KEVENT* event);

void KeInitializeMutex(KMUTEX* mutex, ULONG level);
LONG KeReleaseMutex(KMUTEX* mutex, BOOLEAN wait);
LONG KeReadStateMutex(KMUTEX* mutex);

NTSTATUS KeWaitForSingleObject(void* object, KWAIT_REASON reason, KPROCESSOR_MODE mode, BOOLEAN alertable,
                               LARGE_INTEGER* timeout);
inline NTSTATUS KeWaitForMutexObject(KMUTEX* mutex, KWAIT_REASON reason, KPROCESSOR_MODE mode, BOOLEAN alertable,
                                     LARGE_INTEGER* timeout) {
  return KeWaitForSingleObject(mutex, reason, mode, alertable, timeout);
}
NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE mode, BOOLEAN alertable, LARGE_INTEGER* interval);

// The interlocked calls of the platform serve the kernel too.
using platform::InterlockedCompareExchange;
using platform::InterlockedDecrement;
using platform::InterlockedExchange;
using platform::InterlockedIncrement;

// ---- for the layer ----

// Runs `body` at `irql` on the calling thread and restores the level.
template <class F>
void RunAtIrql(KIRQL irql, F&& body) {
  KIRQL old = KeGetCurrentIrql();
  if (irql > old) {
    KeRaiseIrql(irql, &old);
    body();
    KeLowerIrql(old);
  } else {
    body();
  }
}

}  // namespace platform::kernel
