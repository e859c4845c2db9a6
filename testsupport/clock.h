// The scaled platform clock for a test (QZ_TIME_SCALE, which child
// processes inherit), back to the environment's clock at the end.
#pragma once

#include <stdlib.h>

#include <cmath>
#include <cstdint>

#include "platform/clock.h"

namespace testsupport {

// `seconds` on the real clock as milliseconds of this process's platform
// clock, which runs 1/f times as fast under QZ_TIME_SCALE=f: a wait for
// another process bounded so stays as generous on a busy machine however
// the clock is scaled.
inline uint32_t RealSeconds(double seconds) {
  const char* text = getenv("QZ_TIME_SCALE");
  double f = 1.0;
  if (text != nullptr && *text != '\0') {
    char* end = nullptr;
    const double v = strtod(text, &end);
    if (end != text && *end == '\0' && v > 0.0 && v <= 1.0 && std::isfinite(v)) f = v;
  }
  const double ms = seconds * 1000.0 / f;
  return ms >= 4294967294.0 ? 4294967294u : static_cast<uint32_t>(ms);
}

class ScaledClock {
 public:
  explicit ScaledClock(const char* scale = "0.1") {
    setenv("QZ_TIME_SCALE", scale, 1);
    platform::hooks::UseEnvironmentClock();
  }
  ~ScaledClock() {
    unsetenv("QZ_TIME_SCALE");
    platform::hooks::UseEnvironmentClock();
  }
  ScaledClock(const ScaledClock&) = delete;
  ScaledClock& operator=(const ScaledClock&) = delete;
};

}  // namespace testsupport
