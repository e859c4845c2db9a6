// The clock's modes and the waits that run on it: events, threads and
// critical sections on the step clock, and the tick wrap.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/clock.h"
#include "platform/mailslot.h"
#include "platform/sync.h"
#include "testsupport/process.h"
#include "testsupport/root.h"

namespace {

using namespace platform;

TEST(StepClock, SleepAndTimedWaitsMoveVirtualTimeByTheirLength) {
  hooks::UseStepClock(5000);
  EXPECT_EQ(GetTickCount(), 5000u);
  Sleep(250);
  EXPECT_EQ(GetTickCount(), 5250u);
  HANDLE event = CreateEventA(nullptr, true, false, nullptr);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, 700), WAIT_TIMEOUT);
  EXPECT_EQ(GetTickCount(), 5950u);
  hooks::AdvanceStepClock(50);
  EXPECT_EQ(GetTickCount(), 6000u);
  // A signalled event answers at once and time stands still.
  ASSERT_TRUE(SetEvent(event));
  EXPECT_EQ(WaitForSingleObject(event, 700), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 700), WAIT_OBJECT_0);  // manual reset stays set
  EXPECT_EQ(GetTickCount(), 6000u);
  ASSERT_TRUE(ResetEvent(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  EXPECT_EQ(GetTickCount(), 6000u);
  CloseHandle(event);
}

TEST(StepClock, AutoResetEventReleasesOneWaitThenResets) {
  hooks::UseStepClock(0);
  HANDLE event = CreateEventA(nullptr, false, true, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, 100), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 100), WAIT_TIMEOUT);
  EXPECT_EQ(GetTickCount(), 100u);
  HANDLE events[2] = {CreateEventA(nullptr, false, false, nullptr), event};
  SetEvent(event);
  EXPECT_EQ(WaitForMultipleObjects(2, events, false, 100), WAIT_OBJECT_0 + 1);
  CloseHandle(events[0]);
  CloseHandle(event);
}

TEST(StepClock, SystemTimeIsTheYear2000PlusVirtualTime) {
  hooks::UseStepClock(0);
  hooks::AdvanceStepClock(90061001);  // 1 day, 1 h, 1 min, 1 s, 1 ms
  SYSTEMTIME t{};
  GetSystemTime(&t);
  EXPECT_EQ(t.wYear, 2000);
  EXPECT_EQ(t.wMonth, 1);
  EXPECT_EQ(t.wDay, 2);
  EXPECT_EQ(t.wHour, 1);
  EXPECT_EQ(t.wMinute, 1);
  EXPECT_EQ(t.wSecond, 1);
  EXPECT_EQ(t.wMilliseconds, 1);
  EXPECT_EQ(t.wDayOfWeek, 0);  // 2000-01-02 was a Sunday
  // 2000-01-01 is 125911584000000000 units of 100 ns after 1601-01-01.
  FILETIME f{};
  GetSystemTimeAsFileTime(&f);
  uint64_t v = (static_cast<uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime;
  EXPECT_EQ(v, 125911584000000000ULL + 90061001ULL * 10000ULL);
}

TEST(StepClock, EmptySlotReadWaitsItsTimeOut) {
  testsupport::TempRoot root;
  hooks::UseStepClock(100);
  HANDLE slot = CreateMailslotA("\\\\.\\mailslot\\step", 0, 300, nullptr);
  ASSERT_NE(slot, INVALID_HANDLE_VALUE);
  char buffer[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
  uint32_t read = 99;
  EXPECT_FALSE(ReadFile(slot, buffer, sizeof buffer, &read, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_SEM_TIMEOUT);
  EXPECT_EQ(GetTickCount(), 400u);
  EXPECT_EQ(buffer[0], 'x');
  CloseHandle(slot);
}

uint32_t CountTo(void* p) {
  auto* v = static_cast<int32_t*>(p);
  for (int i = 0; i < 1000; ++i) InterlockedIncrement(v);
  return 7;
}

TEST(Threads, RunWithExitCodesAndInterlockedCounts) {
  hooks::UseEnvironmentClock();
  int32_t counter = 0;
  HANDLE threads[4];
  for (auto& t : threads) {
    uint32_t id = 0;
    t = CreateThread(nullptr, 16384, CountTo, &counter, 0, &id);
    ASSERT_NE(t, nullptr);
    EXPECT_NE(id, 0u);
  }
  for (auto& t : threads) {
    ASSERT_EQ(WaitForSingleObject(t, 20000), WAIT_OBJECT_0);
    uint32_t code = 0;
    ASSERT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, 7u);
    CloseHandle(t);
  }
  EXPECT_EQ(counter, 4000);
  volatile int32_t flag = 0;
  EXPECT_EQ(InterlockedExchange(&flag, 1), 0);
  EXPECT_EQ(InterlockedExchange(&flag, 1), 1);
  EXPECT_EQ(InterlockedCompareExchange(&flag, 5, 1), 1);
  EXPECT_EQ(flag, 5);
}

struct Shared {
  CRITICAL_SECTION section;
  HANDLE entered;
  int32_t inside = 0;
};

uint32_t TryLeaveAndEnter(void* p) {
  auto* s = static_cast<Shared*>(p);
  LeaveCriticalSection(&s->section);  // not held by this thread: does nothing
  EnterCriticalSection(&s->section);
  s->inside = 1;
  LeaveCriticalSection(&s->section);
  return 0;
}

TEST(Threads, CriticalSectionIsRecursiveAndOnlyItsHolderLeaves) {
  hooks::UseEnvironmentClock();
  Shared s;
  InitializeCriticalSection(&s.section);
  EnterCriticalSection(&s.section);
  EnterCriticalSection(&s.section);
  HANDLE t = CreateThread(nullptr, 0, TryLeaveAndEnter, &s, 0, nullptr);
  // The other thread cannot get in while this one holds the section twice.
  EXPECT_EQ(WaitForSingleObject(t, 200), WAIT_TIMEOUT);
  LeaveCriticalSection(&s.section);
  EXPECT_EQ(WaitForSingleObject(t, 200), WAIT_TIMEOUT);
  EXPECT_EQ(s.inside, 0);
  LeaveCriticalSection(&s.section);
  EXPECT_EQ(WaitForSingleObject(t, 20000), WAIT_OBJECT_0);
  EXPECT_EQ(s.inside, 1);
  CloseHandle(t);
  DeleteCriticalSection(&s.section);
}

TEST(Handles, ClosingABadHandleFailsAndValuesAreNotReused) {
  EXPECT_FALSE(CloseHandle(nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
  HANDLE a = CreateEventA(nullptr, true, false, nullptr);
  ASSERT_TRUE(CloseHandle(a));
  HANDLE b = CreateEventA(nullptr, true, false, nullptr);
  EXPECT_NE(a, b);
  EXPECT_FALSE(SetEvent(a));
  EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_FAILED);
  CloseHandle(b);
  EXPECT_EQ(CreateEventA(nullptr, true, false, "named"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(ScaledClock, TicksCrossTheWrapFromQzTickStart) {
  setenv("QZ_TICK_START", "4294967000", 1);  // 296 ms before the wrap
  setenv("QZ_TIME_SCALE", "0.01", 1);
  hooks::UseEnvironmentClock();
  const uint32_t t0 = GetTickCount();
  EXPECT_GE(t0, 4294967000u);
  Sleep(1000);  // 10 ms of real time
  const uint32_t t1 = GetTickCount();
  EXPECT_LT(t1, t0);          // wrapped
  EXPECT_GE(t1 - t0, 1000u);  // unsigned difference still measures
  HANDLE event = CreateEventA(nullptr, true, false, nullptr);
  const uint32_t t2 = GetTickCount();
  EXPECT_EQ(WaitForSingleObject(event, 500), WAIT_TIMEOUT);
  EXPECT_GE(GetTickCount() - t2, 500u);
  CloseHandle(event);
  // The variables a child gets keep its ticks in step with ours.
  bool start = false, epoch = false, scale = false;
  for (const auto& kv : ClockEnvironment()) {
    start = start || (kv.first == "QZ_TICK_START" && kv.second == "4294967000");
    epoch = epoch || kv.first == "QZ_TICK_EPOCH";
    scale = scale || kv.first == "QZ_TIME_SCALE";
  }
  EXPECT_TRUE(start && epoch && scale);
  unsetenv("QZ_TICK_START");
  unsetenv("QZ_TIME_SCALE");
  hooks::UseEnvironmentClock();
}

// Real seconds on the scaled clock: a tenth-speed scale makes a minute of
// real time 600,000 ms of the clock; the unscaled clock takes them as they
// are; a bound past the clock's range stops at its largest finite wait.
TEST(ScaledClock, RealSecondsAreCountedInTheClocksMilliseconds) {
  setenv("QZ_TIME_SCALE", "0.1", 1);
  hooks::UseEnvironmentClock();
  EXPECT_EQ(RealSecondsOnClock(60), 600000u);
  EXPECT_EQ(RealSecondsOnClock(1e9), 4294967294u);
  unsetenv("QZ_TIME_SCALE");
  hooks::UseEnvironmentClock();
  EXPECT_EQ(RealSecondsOnClock(60), 60000u);
}

}  // namespace
