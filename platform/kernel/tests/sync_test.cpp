// Kernel synchronisation: IRQL, spin locks, events, mutexes, waits.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/clock.h"
#include "platform/kernel/ke.h"
#include "platform/kernel/tests/fixture.h"
#include "platform/sync.h"

namespace {

using namespace platform::kernel;

class KernelSync : public kerneltest::KernelTest {};

// Kernel waits read a negative LARGE_INTEGER as a relative time in 100 ns units, so 1 ms is 10,000
// units and Relative(250) gives -2,500,000.
LARGE_INTEGER Relative(int64_t ms) {
  LARGE_INTEGER t;
  t.QuadPart = -ms * 10000;
  return t;
}

// Acquiring raises the IRQL from PASSIVE_LEVEL to DISPATCH_LEVEL and stores the prior level in
// old; releasing with that value lowers it back.
TEST_F(KernelSync, SpinLockRaisesToDispatchAndRestores) {
  KSPIN_LOCK lock;
  KeInitializeSpinLock(&lock);
  EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
  // 0xFF is not the expected level, so the check below proves that KeAcquireSpinLock wrote old.
  KIRQL old = 0xFF;
  KeAcquireSpinLock(&lock, &old);
  EXPECT_EQ(old, PASSIVE_LEVEL);
  EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
  KeReleaseSpinLock(&lock, old);
  EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
}

// The read and the write of counter are split so that, without exclusion, the two threads would
// lose increments; 2 threads times 2000 passes must give exactly 4000.
TEST_F(KernelSync, SpinLockExcludesOtherThreads) {
  struct Shared {
    KSPIN_LOCK lock = 0;
    int counter = 0;
  } shared;
  auto worker = [](void* p) -> uint32_t {
    auto* s = static_cast<Shared*>(p);
    for (int i = 0; i < 2000; ++i) {
      KIRQL old;
      KeAcquireSpinLock(&s->lock, &old);
      int v = s->counter;
      s->counter = v + 1;
      KeReleaseSpinLock(&s->lock, old);
    }
    return 0;
  };
  platform::HANDLE a = platform::CreateThread(nullptr, 0, worker, &shared, 0, nullptr);
  platform::HANDLE b = platform::CreateThread(nullptr, 0, worker, &shared, 0, nullptr);
  // The 20,000 ms bound keeps a hung worker from stalling the run indefinitely.
  ASSERT_EQ(platform::WaitForSingleObject(a, 20000), platform::WAIT_OBJECT_0);
  ASSERT_EQ(platform::WaitForSingleObject(b, 20000), platform::WAIT_OBJECT_0);
  platform::CloseHandle(a);
  platform::CloseHandle(b);
  EXPECT_EQ(shared.counter, 4000);
}

// A zero time-out polls without blocking. KeSetEvent returns the prior state, 0 and then 1. A
// notification event stays signalled through any number of waits until it is reset, while a
// synchronization event is cleared by the one wait it satisfies.
TEST_F(KernelSync, NotificationAndSynchronizationEvents) {
  KEVENT n;
  KEVENT s;
  KeInitializeEvent(&n, NotificationEvent, FALSE);
  KeInitializeEvent(&s, SynchronizationEvent, FALSE);
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  EXPECT_EQ(KeWaitForSingleObject(&n, Executive, KernelMode, FALSE, &zero), STATUS_TIMEOUT);
  EXPECT_EQ(KeSetEvent(&n, 0, FALSE), 0);
  EXPECT_EQ(KeSetEvent(&n, 0, FALSE), 1) << "the previous state";
  EXPECT_EQ(KeWaitForSingleObject(&n, Executive, KernelMode, FALSE, &zero), STATUS_SUCCESS);
  EXPECT_EQ(KeWaitForSingleObject(&n, Executive, KernelMode, FALSE, &zero), STATUS_SUCCESS) << "stays set";
  EXPECT_EQ(KeResetEvent(&n), 1);
  EXPECT_EQ(KeReadStateEvent(&n), 0);
  KeSetEvent(&s, 0, FALSE);
  EXPECT_EQ(KeWaitForSingleObject(&s, Executive, KernelMode, FALSE, &zero), STATUS_SUCCESS);
  EXPECT_EQ(KeWaitForSingleObject(&s, Executive, KernelMode, FALSE, &zero), STATUS_TIMEOUT) << "released one waiter";
}

// The nullptr time-out waits without limit; because a notification event stays set, the wait
// succeeds whether the setter thread runs before or after the wait begins.
TEST_F(KernelSync, EventReleasesWaiterOnAnotherThread) {
  KEVENT e;
  KeInitializeEvent(&e, NotificationEvent, FALSE);
  auto setter = [](void* p) -> uint32_t {
    KeSetEvent(static_cast<KEVENT*>(p), 0, FALSE);
    return 0;
  };
  platform::HANDLE t = platform::CreateThread(nullptr, 0, setter, &e, 0, nullptr);
  EXPECT_EQ(KeWaitForSingleObject(&e, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
  platform::WaitForSingleObject(t, 20000);
  platform::CloseHandle(t);
}

// On the step clock a timed wait advances GetTickCount by its time-out. The asserted ticks start
// from 1000: 250 ms brings it to 1250, a time-out just over 1 ms adds 2 ms to reach 1252, and a 40
// ms delay reaches 1292.
TEST_F(KernelSync, TimedWaitRunsOnTheStepClock) {
  platform::hooks::UseStepClock(1000);
  KEVENT e;
  KeInitializeEvent(&e, NotificationEvent, FALSE);
  LARGE_INTEGER t = Relative(250);
  EXPECT_EQ(KeWaitForSingleObject(&e, Executive, KernelMode, FALSE, &t), STATUS_TIMEOUT);
  EXPECT_EQ(platform::GetTickCount(), 1250u);
  // 1 ms is 10,000 units: a part of a millisecond counts as a whole one.
  t.QuadPart = -10001;
  EXPECT_EQ(KeWaitForSingleObject(&e, Executive, KernelMode, FALSE, &t), STATUS_TIMEOUT);
  EXPECT_EQ(platform::GetTickCount(), 1252u);
  LARGE_INTEGER delay = Relative(40);
  EXPECT_EQ(KeDelayExecutionThread(KernelMode, FALSE, &delay), STATUS_SUCCESS);
  EXPECT_EQ(platform::GetTickCount(), 1292u);
  // Restores the normal clock so later tests do not run on the step clock.
  platform::hooks::UseEnvironmentClock();
}

// KeReadStateMutex gives 1 while the mutex is free and 0 while it is owned. This thread takes it
// twice, so another thread's zero wait times out, and two releases are needed before it reads 1
// again.
TEST_F(KernelSync, MutexIsRecursiveForItsOwnerAndExcludesOthers) {
  KMUTEX m;
  KeInitializeMutex(&m, 0);
  EXPECT_EQ(KeReadStateMutex(&m), 1);
  ASSERT_EQ(KeWaitForSingleObject(&m, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
  ASSERT_EQ(KeWaitForSingleObject(&m, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
  struct Probe {
    KMUTEX* m;
    NTSTATUS status;
  } probe{&m, 0};
  auto other = [](void* p) -> uint32_t {
    auto* pr = static_cast<Probe*>(p);
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    pr->status = KeWaitForSingleObject(pr->m, Executive, KernelMode, FALSE, &zero);
    // The probe thread releases what it took, so the mutex is not left owned by a thread that has
    // ended.
    if (pr->status == STATUS_SUCCESS) KeReleaseMutex(pr->m, FALSE);
    return 0;
  };
  platform::HANDLE t = platform::CreateThread(nullptr, 0, other, &probe, 0, nullptr);
  platform::WaitForSingleObject(t, 20000);
  platform::CloseHandle(t);
  EXPECT_EQ(probe.status, STATUS_TIMEOUT) << "owned by this thread";
  KeReleaseMutex(&m, FALSE);
  EXPECT_EQ(KeReadStateMutex(&m), 0) << "still owned once";
  KeReleaseMutex(&m, FALSE);
  EXPECT_EQ(KeReadStateMutex(&m), 1);
  // The same probe is reused; the second thread's wait overwrites its status.
  t = platform::CreateThread(nullptr, 0, other, &probe, 0, nullptr);
  platform::WaitForSingleObject(t, 20000);
  platform::CloseHandle(t);
  EXPECT_EQ(probe.status, STATUS_SUCCESS);
}

using KernelSyncDeathTest = KernelSync;

TEST_F(KernelSyncDeathTest, ReleasingAMutexOneDoesNotOwnAborts) {
  // The threadsafe style runs each death statement in a newly executed copy of the test binary
  // instead of a plain fork, which suits tests that create threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  KMUTEX m;
  KeInitializeMutex(&m, 0);
  EXPECT_DEATH(KeReleaseMutex(&m, FALSE), "kernel: a mutex released by thread");
}

// At DISPATCH_LEVEL, three calls each abort: a wait with a non-zero time-out, a mutex wait even
// with a zero time-out, and a delay. Contrast ZeroWaitAtDispatchLevelIsAllowed, where a zero wait
// on an event is accepted.
TEST_F(KernelSyncDeathTest, WaitsAtDispatchLevelAbort) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto timedWait = [] {
    KSPIN_LOCK lock = 0;
    KIRQL old;
    KeAcquireSpinLock(&lock, &old);
    KEVENT e;
    KeInitializeEvent(&e, NotificationEvent, FALSE);
    LARGE_INTEGER t = Relative(5);
    KeWaitForSingleObject(&e, Executive, KernelMode, FALSE, &t);
  };
  EXPECT_DEATH(timedWait(), "kernel: a wait with a time-out at IRQL 2");
  auto mutexWait = [] {
    KMUTEX m;
    KeInitializeMutex(&m, 0);
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    KeWaitForSingleObject(&m, Executive, KernelMode, FALSE, &zero);
  };
  EXPECT_DEATH(mutexWait(), "kernel: a mutex taken at IRQL 2");
  auto delay = [] {
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    LARGE_INTEGER t = Relative(1);
    KeDelayExecutionThread(KernelMode, FALSE, &t);
  };
  EXPECT_DEATH(delay(), "kernel: KeDelayExecutionThread at IRQL 2");
}

// A zero time-out on an event that is already signalled is accepted at DISPATCH_LEVEL.
TEST_F(KernelSync, ZeroWaitAtDispatchLevelIsAllowed) {
  KEVENT e;
  KeInitializeEvent(&e, NotificationEvent, TRUE);
  KIRQL old;
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  EXPECT_EQ(KeWaitForSingleObject(&e, Executive, KernelMode, FALSE, &zero), STATUS_SUCCESS);
  // Lowers back to the saved level so the test does not end at DISPATCH_LEVEL.
  KeLowerIrql(old);
}

// Each lambda aborts on one misuse: a thread taking a spin lock it already holds, releasing a lock
// it never took, and KeLowerIrql to a level above the current PASSIVE_LEVEL.
TEST_F(KernelSyncDeathTest, SpinLockMisuseAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto twice = [] {
    KSPIN_LOCK lock = 0;
    KIRQL a, b;
    KeAcquireSpinLock(&lock, &a);
    KeAcquireSpinLock(&lock, &b);
  };
  EXPECT_DEATH(twice(), "kernel: a spin lock taken twice by one thread");
  auto foreign = [] {
    KSPIN_LOCK lock = 0;
    KeReleaseSpinLock(&lock, PASSIVE_LEVEL);
  };
  EXPECT_DEATH(foreign(), "kernel: a spin lock released by a thread that does not hold it");
  auto lowerUp = [] { KeLowerIrql(DISPATCH_LEVEL); };
  EXPECT_DEATH(lowerUp(), "kernel: KeLowerIrql to 2 above the current level 0");
}

}  // namespace
