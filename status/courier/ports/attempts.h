// The write attempts the parallel and USB writes share.
#pragma once

#include <algorithm>
#include <cstdint>

#include "status/courier/ports/portcalls.h"
#include "status/courier/ports/ports.h"

namespace courier {

inline constexpr uint32_t kWaitStepMs = 100;
inline constexpr int kLastAttempt = 2;

// Writes in attempts firstAttempt..2: after an attempt that left bytes
// unwritten, and only after attempts 0 and 1, waits up to `waitSteps` steps
// of 100 ms, each step ending the wait when the abort flag is 1; an abort
// flag of 1 also ends the attempts. `writeOnce(bytes, length, &written)`
// is one write; the bytes it reports count also when it failed (a write
// cut off by an unplug still sent them), so the next attempt goes on after
// them. Result 1 when the last attempt wrote all that remained; *written
// the bytes written in all.
template <class WriteOnce>
int AttemptWrites(WriteOnce writeOnce, const uint8_t* bytes, uint32_t length, uint32_t* written, int firstAttempt,
                  const AbortFlag* abort, int waitSteps) {
  auto aborted = [&] { return abort != nullptr && abort->load() == 1; };
  uint32_t total = 0;
  int result = 0;
  for (int attempt = std::max(firstAttempt, 0); attempt <= kLastAttempt; ++attempt) {
    uint32_t n = 0;
    writeOnce(bytes + total, length - total, &n);
    total += std::min(n, length - total);
    if (total == length) {
      result = 1;
      break;
    }
    if (attempt == kLastAttempt || aborted()) break;
    for (int step = 0; step < waitSteps && !aborted(); ++step) CurrentPortCalls().sleep(kWaitStepMs);
    if (aborted()) break;
  }
  if (written != nullptr) *written = total;
  return result;
}

}  // namespace courier
