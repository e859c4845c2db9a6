/*
 * Gives the layer one clock with three modes: host time, a scaled time whose milliseconds take
 * `scale` real milliseconds, and a step clock that moves only when something sleeps or waits. The
 * mode is read from QZ_TIME_SCALE, QZ_TICK_START and QZ_TICK_EPOCH the first time any call goes
 * through Ready. Tick counts, sleeps, condition waits and polls all convert through the same
 * scale. ClockEnvironment hands these settings to child processes so they continue the parent's
 * tick count, and the hooks let tests switch to the step clock or back.
 */
#include "platform/clock.h"

#include <poll.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// In Step, a finite sleep, wait or poll returns at once and adds its full time to stepMs.
enum class Mode { Real, Scaled, Step };

// The mode and its parameters are atomics: a test may switch the mode (under
// the lock) while other threads of the process wait on the clock.
struct ClockState {
  std::mutex lock;
  bool ready = false;
  std::atomic<Mode> mode{Mode::Real};
  std::atomic<double> scale{1.0};
  std::atomic<bool> haveStart{false};
  std::atomic<uint32_t> start{0};
  std::atomic<int64_t> epochNs{0};
  // Milliseconds added by step sleeps and waits since UseStepClock, added to stepStart for the
  // tick count.
  std::atomic<uint64_t> stepMs{0};
  std::atomic<uint32_t> stepStart{0};
};

ClockState& State() {
  static ClockState s;
  return s;
}

int64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Decimal only; null, empty, trailing text or an out-of-range value (errno set) fail.
bool ParseUnsigned(const char* text, uint64_t* out) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0') return false;
  *out = v;
  return true;
}

// A scale must lie in (0, 1]; exactly 1 keeps Real mode and anything else is ignored. Without
// QZ_TICK_START the epoch is ignored too, and with a start but no epoch, ticks begin at the start
// value at first use.
void ReadEnvironment(ClockState& s) {
  s.mode = Mode::Real;
  s.scale = 1.0;
  const char* scale = std::getenv("QZ_TIME_SCALE");
  if (scale != nullptr && *scale != '\0') {
    char* end = nullptr;
    double f = std::strtod(scale, &end);
    if (end != scale && *end == '\0' && f > 0.0 && f <= 1.0 && std::isfinite(f)) {
      s.scale = f;
      if (f < 1.0) s.mode = Mode::Scaled;
    }
  }
  uint64_t start = 0;
  s.haveStart = ParseUnsigned(std::getenv("QZ_TICK_START"), &start);
  s.start = static_cast<uint32_t>(start);
  uint64_t epoch = 0;
  if (s.haveStart && ParseUnsigned(std::getenv("QZ_TICK_EPOCH"), &epoch)) {
    s.epochNs = static_cast<int64_t>(epoch);
  } else {
    s.epochNs = MonotonicNs();
  }
  s.ready = true;
}

// Only the first caller reads the environment under the lock; later reads go through the atomics
// without it.
ClockState& Ready() {
  ClockState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!s.ready) ReadEnvironment(s);
  return s;
}

// Real nanoseconds that `ms` of this clock take.
int64_t RealNs(const ClockState& s, uint32_t ms) {
  // Scale 0.25 and 1000 ms give 250,000,000 ns, a quarter of a real second.
  return static_cast<int64_t>(static_cast<double>(ms) * 1e6 * s.scale.load());
}

void StepAdvance(ClockState& s, uint32_t ms) { s.stepMs.fetch_add(ms); }

constexpr int64_t kUnixTo1601 = 11644473600LL;  // seconds from 1601 to 1970
constexpr int64_t k2000Unix = 946684800LL;      // 2000-01-01 00:00 UTC

// 100 ns units since 1601.
uint64_t NowFileTime() {
  ClockState& s = Ready();
  if (s.mode == Mode::Step) {
    uint64_t ms = s.stepMs.load();
    // Step mode's wall time is 2000-01-01 UTC plus the stepped milliseconds; stepStart does not
    // move it.
    return static_cast<uint64_t>(k2000Unix + kUnixTo1601) * 10000000ULL + ms * 10000ULL;
  }
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<uint64_t>(ts.tv_sec + kUnixTo1601) * 10000000ULL + static_cast<uint64_t>(ts.tv_nsec) / 100;
}

}  // namespace

uint32_t GetTickCount() {
  ClockState& s = Ready();
  if (s.mode == Mode::Step) return static_cast<uint32_t>(s.stepStart.load() + s.stepMs.load());
  int64_t now = MonotonicNs();
  if (s.haveStart) {
    // Scale 0.5, start 1000 and 2 real seconds since the epoch give 4000 elapsed and a tick of
    // 5000; the 32-bit cast wraps as Windows tick counts do.
    double elapsed = static_cast<double>(now - s.epochNs.load()) / s.scale.load() / 1e6;
    return static_cast<uint32_t>(s.start.load() + static_cast<uint64_t>(elapsed));
  }
  return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<double>(now) / s.scale.load() / 1e6));
}

void Sleep(uint32_t milliseconds) {
  ClockState& s = Ready();
  if (s.mode == Mode::Step) {
    StepAdvance(s, milliseconds);
    return;
  }
  if (milliseconds == INFINITE) {
    // pause returns only on a signal, and the loop resumes, so this never returns.
    for (;;) pause();
  }
  int64_t ns = RealNs(s, milliseconds);
  timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  // On EINTR nanosleep leaves the time still to go in ts, so the loop sleeps only the rest.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void GetSystemTimeAsFileTime(FILETIME* time) {
  if (time == nullptr) return;
  uint64_t ft = NowFileTime();
  time->dwLowDateTime = static_cast<uint32_t>(ft);
  time->dwHighDateTime = static_cast<uint32_t>(ft >> 32);
}

void GetSystemTime(SYSTEMTIME* time) {
  if (time == nullptr) return;
  uint64_t ft = NowFileTime();
  // ft / 10000 is milliseconds since 1601; subtracting the 1601-to-1970 offset gives Unix
  // milliseconds.
  int64_t unixMs = static_cast<int64_t>(ft / 10000ULL) - kUnixTo1601 * 1000;
  time_t secs = static_cast<time_t>(unixMs / 1000);
  tm parts{};
  gmtime_r(&secs, &parts);
  time->wYear = static_cast<uint16_t>(parts.tm_year + 1900);
  time->wMonth = static_cast<uint16_t>(parts.tm_mon + 1);
  time->wDayOfWeek = static_cast<uint16_t>(parts.tm_wday);
  time->wDay = static_cast<uint16_t>(parts.tm_mday);
  time->wHour = static_cast<uint16_t>(parts.tm_hour);
  time->wMinute = static_cast<uint16_t>(parts.tm_min);
  time->wSecond = static_cast<uint16_t>(parts.tm_sec);
  time->wMilliseconds = static_cast<uint16_t>(unixMs % 1000);
}

bool SystemTimeToFileTime(const SYSTEMTIME* system, FILETIME* file) {
  // Years before 1601 are refused because FILETIME counts from that year.
  if (system == nullptr || file == nullptr || system->wMonth < 1 || system->wMonth > 12 || system->wDay < 1 ||
      system->wDay > 31 || system->wHour > 23 || system->wMinute > 59 || system->wSecond > 59 ||
      system->wMilliseconds > 999 || system->wYear < 1601) {
    return false;
  }
  tm parts{};
  parts.tm_year = system->wYear - 1900;
  parts.tm_mon = system->wMonth - 1;
  parts.tm_mday = system->wDay;
  parts.tm_hour = system->wHour;
  parts.tm_min = system->wMinute;
  parts.tm_sec = system->wSecond;
  int64_t secs = static_cast<int64_t>(timegm(&parts));
  uint64_t ft = static_cast<uint64_t>(secs + kUnixTo1601) * 10000000ULL +
                static_cast<uint64_t>(system->wMilliseconds) * 10000ULL;
  file->dwLowDateTime = static_cast<uint32_t>(ft);
  file->dwHighDateTime = static_cast<uint32_t>(ft >> 32);
  return true;
}

bool WaitOnClock(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint32_t milliseconds,
                 const std::function<bool()>& ready, uint32_t pollMs) {
  ClockState& s = Ready();
  // Checked first so a condition that already holds returns without advancing the step clock.
  if (ready()) return true;
  // A finite wait in step mode passes its whole time at once and checks once; INFINITE falls
  // through to a real wait.
  if (s.mode == Mode::Step && milliseconds != INFINITE) {
    StepAdvance(s, milliseconds);
    return ready();
  }
  using Clock = std::chrono::steady_clock;
  const bool forever = milliseconds == INFINITE;
  const auto deadline = Clock::now() + std::chrono::nanoseconds(forever ? 0 : RealNs(s, milliseconds));
  const auto poll = std::chrono::nanoseconds(pollMs != 0 ? RealNs(s, pollMs) : 0);
  for (;;) {
    auto now = Clock::now();
    if (!forever && now >= deadline) return ready();
    auto until = forever ? now + std::chrono::hours(24) : deadline;
    // With pollMs set, each wait ends within pollMs of scaled time, so ready() is checked again
    // even when nobody notifies cv.
    if (pollMs != 0 && now + poll < until) until = now + poll;
    cv.wait_until(lock, until);
    if (ready()) return true;
  }
}

int PollOnClock(int fd, short events, uint32_t milliseconds) {
  pollfd p{fd, events, 0};
  int r = PollManyOnClock(&p, 1, milliseconds);
  return r > 0 ? p.revents : r;
}

int PollManyOnClock(pollfd* fds, int count, uint32_t milliseconds) {
  ClockState& s = Ready();
  if (s.mode == Mode::Step && milliseconds != INFINITE) {
    // Looks once without waiting; when nothing is ready the step clock moves by the whole
    // time-out, as if the poll had waited for it.
    int r = ::poll(fds, static_cast<nfds_t>(count), 0);
    if (r < 0) return -1;
    if (r == 0) StepAdvance(s, milliseconds);
    return r;
  }
  using Clock = std::chrono::steady_clock;
  const bool forever = milliseconds == INFINITE;
  const auto deadline = Clock::now() + std::chrono::nanoseconds(forever ? 0 : RealNs(s, milliseconds));
  for (;;) {
    int timeout = -1;
    if (!forever) {
      auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
      if (left < 0) left = 0;
      // Rounds up so poll never wakes before the deadline: 1500 µs left becomes 2 ms.
      timeout = static_cast<int>((left + 999) / 1000);
    }
    int r = ::poll(fds, static_cast<nfds_t>(count), timeout);
    if (r > 0) return r;
    // A signal restarts poll with the time left recomputed from the deadline.
    if (r < 0 && errno != EINTR) return -1;
    if (r == 0 && !forever && Clock::now() >= deadline) return 0;
  }
}

std::vector<std::pair<std::string, std::string>> ClockEnvironment() {
  ClockState& s = Ready();
  std::vector<std::pair<std::string, std::string>> vars;
  if (s.mode == Mode::Scaled) {
    char text[64];
    // %.17g writes the double so the child reads back the same scale.
    std::snprintf(text, sizeof text, "%.17g", s.scale.load());
    vars.emplace_back("QZ_TIME_SCALE", text);
  }
  if (s.haveStart) {
    vars.emplace_back("QZ_TICK_START", std::to_string(s.start.load()));
    vars.emplace_back("QZ_TICK_EPOCH", std::to_string(s.epochNs.load()));
  }
  return vars;
}

uint32_t RealSecondsOnClock(double seconds) {
  const double scale = Ready().scale;
  // Turns real seconds into clock milliseconds: 2 s at scale 0.5 give 4000; the result is capped
  // one below UINT32_MAX.
  const double ms = seconds * 1000.0 / (scale > 0.0 && scale <= 1.0 ? scale : 1.0);
  return ms >= 4294967294.0 ? 4294967294u : static_cast<uint32_t>(ms);
}

namespace hooks {
// Ready runs first, so a later environment read cannot overwrite the step mode; scale 1 keeps real
// conversions unscaled.
void UseStepClock(uint32_t startTick) {
  ClockState& s = Ready();
  std::lock_guard<std::mutex> guard(s.lock);
  s.mode = Mode::Step;
  s.scale = 1.0;
  s.stepStart = startTick;
  s.stepMs.store(0);
}
void AdvanceStepClock(uint32_t milliseconds) { StepAdvance(Ready(), milliseconds); }
// Rereads the environment, leaving step mode and taking a new epoch when none is given.
void UseEnvironmentClock() {
  ClockState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  ReadEnvironment(s);
}
bool StepClockActive() { return Ready().mode == Mode::Step; }
double TimeScale() { return Ready().scale; }
}  // namespace hooks

}  // namespace platform
