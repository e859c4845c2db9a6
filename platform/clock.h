// The clock and every timed wait of the layer.
//
// Callers rely on:
// - GetTickCount is 32-bit milliseconds and wraps. Sleep, and every timed
//   wait of this layer (events, threads, processes, mutexes, messages,
//   timers, slot and device I/O, and the kernel layer's waits), run on this
//   one clock, so a test can change how time passes for all of them at once.
// - Three modes, chosen once per process:
//   * real (the default): ticks from CLOCK_MONOTONIC, so ticks of processes
//     on one machine compare; the system time is UTC;
//   * scaled (QZ_TIME_SCALE=f with 0 < f <= 1, inherited by child
//     processes): every duration takes f times its length in real time and
//     the ticks run 1/f times as fast, so a run keeps its order in a
//     fraction of the time; the system time stays real;
//   * step (hooks::UseStepClock, single-threaded logic in one process):
//     Sleep, and a timed wait that runs out, return at once and move the
//     virtual time on by their length; hooks::AdvanceStepClock moves it by
//     hand; the system time is 2000-01-01 00:00 UTC plus the virtual time.
//     An INFINITE wait still waits for real.
// - QZ_TICK_START=n makes the tick count start at n (tests cross the wrap).
//   A process started by CreateProcess shares its parent's start, so ticks
//   of parent and child still compare.
// - FILETIME is 100 ns units since 1601-01-01 UTC.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

struct pollfd;

namespace platform {

inline constexpr uint32_t INFINITE = 0xFFFFFFFFu;

struct FILETIME {
  uint32_t dwLowDateTime;
  uint32_t dwHighDateTime;
};

struct SYSTEMTIME {
  uint16_t wYear;
  uint16_t wMonth;
  uint16_t wDayOfWeek;
  uint16_t wDay;
  uint16_t wHour;
  uint16_t wMinute;
  uint16_t wSecond;
  uint16_t wMilliseconds;
};

uint32_t GetTickCount();
void Sleep(uint32_t milliseconds);
void GetSystemTime(SYSTEMTIME* time);
void GetSystemTimeAsFileTime(FILETIME* time);
bool SystemTimeToFileTime(const SYSTEMTIME* system, FILETIME* file);

// `seconds` of real time as milliseconds of this clock, which runs 1/f
// times as fast under QZ_TIME_SCALE=f (at most 4294967294): the bound for
// a wait on another process's start or end, which does not run faster
// with the clock.
uint32_t RealSecondsOnClock(double seconds);

// ---- for the services of this layer ----

// Waits on `cv` (with `lock` held) until `ready()` or until `milliseconds`
// of this clock have passed; returns ready(). `pollMs`, when non-zero, makes
// the wait look again at least that often (states another process changes).
bool WaitOnClock(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint32_t milliseconds,
                 const std::function<bool()>& ready, uint32_t pollMs = 0);
// poll(2) on one descriptor for `events`, at most `milliseconds` of this
// clock (INFINITE: no limit); returns the revents, 0 on time-out, -1 on error.
int PollOnClock(int fd, short events, uint32_t milliseconds);
// poll(2) on several descriptors the same way; the count of ready ones, 0
// on time-out, -1 on error.
int PollManyOnClock(::pollfd* fds, int count, uint32_t milliseconds);
// The variables a child process needs to share this clock.
std::vector<std::pair<std::string, std::string>> ClockEnvironment();

namespace hooks {
void UseStepClock(uint32_t startTick);
void AdvanceStepClock(uint32_t milliseconds);
// Back to the mode the environment chooses (re-read).
void UseEnvironmentClock();
bool StepClockActive();
double TimeScale();
}  // namespace hooks

}  // namespace platform
