// The scaled platform clock for a test (QZ_TIME_SCALE, which child
// processes inherit), back to the environment's clock at the end.
#pragma once

#include <stdlib.h>

#include "platform/clock.h"

namespace testsupport {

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
