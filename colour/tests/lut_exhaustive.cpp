// The whole coordinate cube (256^3 points) of every node list of
// lutexhaustive.h, for the scalar interpolation and for every block form
// this processor has, at four, six and seven channels, against the plain
// model. Too slow for the test command in the sanitizer build; run it from
// the release build: build/release/colour/lut_exhaustive (exit status 0
// when every point agrees).
#include <cstdio>

#include "colour/tests/lutexhaustive.h"

int main() {
  using namespace colour;
  long bad = 0;
  uint32_t seed = 1;
  for (const auto& list : lutcheck::NodeLists()) {
    for (int d : {4, 6, 7}) {
      lutcheck::Table t(list, d, seed++);
      const long scalar = lutcheck::ScalarMismatches(t);
      std::printf("%2zu nodes, %d channels: scalar %ld", list.size(), d, scalar);
      bad += scalar;
      for (LutPath p : {LutPath::kPortable, LutPath::kAvx2, LutPath::kAvx512}) {
        if (!LutPathAvailable(p)) continue;
        const long m = lutcheck::KeysMismatches(t, LutKeysOf(p), d);
        std::printf(", %s %ld", LutPathName(p), m);
        bad += m;
      }
      std::printf(" mismatching bytes\n");
    }
  }
  std::printf("%s\n", bad == 0 ? "every point agrees" : "MISMATCHES");
  return bad == 0 ? 0 : 1;
}
