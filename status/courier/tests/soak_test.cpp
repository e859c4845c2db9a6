// The store under random steps on six ports polled at once, while other
// processes keep writing and exporting the registry: after every step the
// store says what the model of the code table gives for each port's last
// record. Bounded by steps and by time; QZ_SOAK_SEED, QZ_SOAK_STEPS and
// QZ_SOAK_SECONDS run it with another seed or longer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "status/courier/tests/storesoak.h"

namespace {

using namespace outsidetest;

uint64_t FromEnvironment(const char* name, uint64_t otherwise) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return otherwise;
  return std::strtoull(text, nullptr, 10);
}

class StoreSoak : public SteppedPorts {};

TEST_F(StoreSoak, RandomStepsOnSixPortsWhileOthersWriteAndExport) {
  const uint64_t seed = FromEnvironment("QZ_SOAK_SEED", 20261216);
  const int steps = static_cast<int>(FromEnvironment("QZ_SOAK_STEPS", 60));
  const double seconds = static_cast<double>(FromEnvironment("QZ_SOAK_SECONDS", 30));
  SCOPED_TRACE("seed " + std::to_string(seed));
  StartPorts(6);
  StartOthers();
  const int taken = Run(seed, steps,
                        kSilentAgain | kAnswer | kOtherData | kAgain | kWrite | kUnplug | kStopStart | kJob, seconds);
  StopOthers();
  EXPECT_GE(taken, 10) << "too few steps in the time";
  EXPECT_GT(otherRuns_.load(), 0);
  std::printf("soak: %d steps, %ld runs of other processes\n", taken, otherRuns_.load());
}

}  // namespace
