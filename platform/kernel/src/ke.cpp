/*
 * Emulates kernel IRQL, spin locks, events, mutexes and waits for user-mode threads. IRQL is a
 * per-thread number used only for consistency checks. Spin locks are words that hold the owner's
 * mark and are spun on with compare-exchange. Events and mutexes change state under one
 * process-wide mutex. Each signal wakes every waiter through one condition variable, and each
 * waiter rechecks its own object in KeWaitForSingleObject.
 */
#include "platform/kernel/ke.h"

#include <sched.h>

#include <condition_variable>
#include <mutex>

#include "platform/clock.h"

namespace platform::kernel {

namespace {

thread_local KIRQL t_irql = PASSIVE_LEVEL;

// Dispatcher object kinds in DISPATCHER_HEADER.Type.
constexpr uint8_t kNotificationEvent = 1;
constexpr uint8_t kSynchronizationEvent = 2;
constexpr uint8_t kMutex = 3;

// The plus one keeps a thread whose id is 0 distinct from an unlocked lock.
uintptr_t SelfMark() { return static_cast<uintptr_t>(GetCurrentThreadId()) + 1; }

// Milliseconds of a kernel time-out: null waits forever, negative is
// relative in 100 ns units, positive an absolute system time.
uint32_t TimeoutMs(const LARGE_INTEGER* timeout) {
  if (timeout == nullptr) return INFINITE;
  int64_t q = timeout->QuadPart;
  int64_t units = 0;
  if (q < 0) {
    units = -q;
  } else if (q > 0) {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    int64_t n = static_cast<int64_t>((static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
    units = q - n;
    if (units < 0) units = 0;
  }
  // The result rounds up to whole milliseconds: -15000 (1.5 ms) gives (15000 + 9999) / 10000 = 2.
  // Zero, or an absolute time already past, gives 0, a poll. A finite time-out is capped below
  // INFINITE, so it never means forever.
  int64_t ms = (units + 9999) / 10000;
  if (ms >= static_cast<int64_t>(INFINITE)) ms = INFINITE - 1;
  return static_cast<uint32_t>(ms);
}

// The dispatcher lock and condition of the kernel's waits.
std::mutex& DispatcherLock() {
  // Heap objects that are never freed, so they outlive static destruction.
  static auto* lock = new std::mutex;
  return *lock;
}
std::condition_variable& DispatcherCondition() {
  static auto* cv = new std::condition_variable;
  return *cv;
}

}  // namespace

KIRQL KeGetCurrentIrql() { return t_irql; }

void KeRaiseIrql(KIRQL newIrql, KIRQL* oldIrql) {
  if (newIrql < t_irql) KernelFault("KeRaiseIrql to %u below the current level %u", newIrql, t_irql);
  if (oldIrql != nullptr) *oldIrql = t_irql;
  t_irql = newIrql;
}

void KeLowerIrql(KIRQL newIrql) {
  if (newIrql > t_irql) KernelFault("KeLowerIrql to %u above the current level %u", newIrql, t_irql);
  t_irql = newIrql;
}

void KeInitializeSpinLock(KSPIN_LOCK* lock) { __atomic_store_n(lock, 0, __ATOMIC_RELEASE); }

void KeAcquireSpinLockAtDpcLevel(KSPIN_LOCK* lock) {
  if (t_irql < DISPATCH_LEVEL) KernelFault("a spin lock taken at DPC level from IRQL %u", t_irql);
  const uintptr_t me = SelfMark();
  // A second acquire by the holder would spin forever, so it faults instead.
  if (__atomic_load_n(lock, __ATOMIC_RELAXED) == me) {
    KernelFault("a spin lock taken twice by one thread");
  }
  for (;;) {
    uintptr_t expected = 0;
    if (__atomic_compare_exchange_n(lock, &expected, me, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) return;
    sched_yield();
  }
}

void KeReleaseSpinLockFromDpcLevel(KSPIN_LOCK* lock) {
  if (__atomic_load_n(lock, __ATOMIC_RELAXED) != SelfMark()) {
    KernelFault("a spin lock released by a thread that does not hold it");
  }
  __atomic_store_n(lock, 0, __ATOMIC_RELEASE);
}

void KeAcquireSpinLock(KSPIN_LOCK* lock, KIRQL* oldIrql) {
  KIRQL old = t_irql;
  // The level is raised before spinning, and the old level is handed back for KeReleaseSpinLock.
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  KeAcquireSpinLockAtDpcLevel(lock);
  if (oldIrql != nullptr) *oldIrql = old;
}

void KeReleaseSpinLock(KSPIN_LOCK* lock, KIRQL newIrql) {
  KeReleaseSpinLockFromDpcLevel(lock);
  KeLowerIrql(newIrql);
}

void KeInitializeEvent(KEVENT* event, EVENT_TYPE type, BOOLEAN state) {
  std::lock_guard<std::mutex> guard(DispatcherLock());
  // Any type other than NotificationEvent is stored as a synchronization event.
  event->Header.Type = type == NotificationEvent ? kNotificationEvent : kSynchronizationEvent;
  event->Header.SignalState = state ? 1 : 0;
}

LONG KeSetEvent(KEVENT* event, LONG, BOOLEAN) {
  LONG previous;
  {
    std::lock_guard<std::mutex> guard(DispatcherLock());
    if (event->Header.Type != kNotificationEvent && event->Header.Type != kSynchronizationEvent) {
      KernelFault("KeSetEvent on an object that is not an initialised event");
    }
    previous = event->Header.SignalState;
    event->Header.SignalState = 1;
  }
  // The notify comes after the lock is dropped. All waiters wake; for a synchronization event, the
  // first whose predicate runs resets it, and the rest wait again.
  DispatcherCondition().notify_all();
  return previous;
}

LONG KeResetEvent(KEVENT* event) {
  std::lock_guard<std::mutex> guard(DispatcherLock());
  LONG previous = event->Header.SignalState;
  event->Header.SignalState = 0;
  return previous;
}

void KeClearEvent(KEVENT* event) { KeResetEvent(event); }

LONG KeReadStateEvent(KEVENT* event) {
  std::lock_guard<std::mutex> guard(DispatcherLock());
  return event->Header.SignalState;
}

void KeInitializeMutex(KMUTEX* mutex, ULONG) {
  std::lock_guard<std::mutex> guard(DispatcherLock());
  mutex->Header.Type = kMutex;
  // A SignalState of 1 means the mutex is free.
  mutex->Header.SignalState = 1;
  mutex->OwnerThread = 0;
  mutex->Depth = 0;
}

LONG KeReleaseMutex(KMUTEX* mutex, BOOLEAN) {
  LONG previous;
  {
    std::lock_guard<std::mutex> guard(DispatcherLock());
    if (mutex->Header.Type != kMutex) KernelFault("KeReleaseMutex on an object that is not a mutex");
    if (mutex->OwnerThread != GetCurrentThreadId() || mutex->Depth == 0) {
      KernelFault("a mutex released by thread %u, which does not own it (owner %u)", GetCurrentThreadId(),
                  mutex->OwnerThread);
    }
    previous = mutex->Header.SignalState;
    // Recursive acquisitions raise Depth; only the last release frees the mutex and signals it.
    if (--mutex->Depth == 0) {
      mutex->OwnerThread = 0;
      mutex->Header.SignalState = 1;
    }
  }
  DispatcherCondition().notify_all();
  return previous;
}

LONG KeReadStateMutex(KMUTEX* mutex) {
  std::lock_guard<std::mutex> guard(DispatcherLock());
  return mutex->Header.SignalState;
}

NTSTATUS KeWaitForSingleObject(void* object, KWAIT_REASON, KPROCESSOR_MODE, BOOLEAN, LARGE_INTEGER* timeout) {
  if (object == nullptr) KernelFault("KeWaitForSingleObject on a null object");
  auto* header = static_cast<DISPATCHER_HEADER*>(object);
  const uint32_t ms = TimeoutMs(timeout);
  std::unique_lock<std::mutex> lock(DispatcherLock());
  const uint8_t type = header->Type;
  if (type != kNotificationEvent && type != kSynchronizationEvent && type != kMutex) {
    KernelFault("KeWaitForSingleObject on an object that was never initialised");
  }
  // At DISPATCH_LEVEL and above, only a zero time-out wait on an event is allowed.
  if (t_irql >= DISPATCH_LEVEL) {
    if (type == kMutex) KernelFault("a mutex taken at IRQL %u", t_irql);
    if (ms != 0) KernelFault("a wait with a time-out at IRQL %u", t_irql);
  }
  const uint32_t me = GetCurrentThreadId();
  // Runs under the dispatcher lock and consumes the object: it takes the mutex or deepens it,
  // resets a synchronization event, and leaves a notification event signalled.
  auto ready = [&]() {
    if (type == kMutex) {
      auto* mutex = static_cast<KMUTEX*>(object);
      if (mutex->OwnerThread == me) {
        ++mutex->Depth;
        return true;
      }
      if (mutex->Header.SignalState == 1) {
        mutex->OwnerThread = me;
        mutex->Depth = 1;
        mutex->Header.SignalState = 0;
        return true;
      }
      return false;
    }
    if (header->SignalState == 0) return false;
    if (type == kSynchronizationEvent) header->SignalState = 0;
    return true;
  };
  bool got = WaitOnClock(lock, DispatcherCondition(), ms, ready);
  return got ? STATUS_SUCCESS : STATUS_TIMEOUT;
}

NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE, BOOLEAN, LARGE_INTEGER* interval) {
  if (t_irql >= DISPATCH_LEVEL) KernelFault("KeDelayExecutionThread at IRQL %u", t_irql);
  uint32_t ms = TimeoutMs(interval);
  // A null interval maps to INFINITE and faults.
  if (ms == INFINITE) KernelFault("KeDelayExecutionThread without an interval");
  Sleep(ms);
  return STATUS_SUCCESS;
}

}  // namespace platform::kernel
