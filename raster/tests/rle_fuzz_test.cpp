// Randomised inputs for both run-length decoders: arbitrary headers and
// streams, part well-formed units and part noise, cut at random places.
// Fixed seeds and a bounded count, so every run checks the same inputs.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "raster/tests/rle_fuzz_input.h"
#include "raster/tests/support.h"

namespace {

using rastertest::Rng;

// A stream of units the decoders know (runs, absolute runs with or without
// their pads, ends of line and of bitmap, deltas) mixed with noise.
std::vector<uint8_t> Stream(Rng& rng) {
  std::vector<uint8_t> s;
  const uint32_t units = rng.Below(40);
  for (uint32_t u = 0; u < units; ++u) {
    switch (rng.Below(8)) {
      case 0:
      case 1:
        s.push_back(static_cast<uint8_t>(1 + rng.Below(rng.Below(2) ? 12 : 255)));
        s.push_back(rng.Byte());
        break;
      case 2: {
        const uint32_t v = 3 + rng.Below(rng.Below(2) ? 10 : 253);
        s.push_back(0);
        s.push_back(static_cast<uint8_t>(v));
        const uint32_t n = rng.Below(v + 2);  // the values, or too few or too many
        for (uint32_t i = 0; i < n; ++i) s.push_back(rng.Byte());
        break;
      }
      case 3: s.insert(s.end(), {0, 0}); break;
      case 4:
        if (rng.Below(4) == 0) s.insert(s.end(), {0, 1});
        break;
      case 5:
        s.insert(s.end(), {0, 2, static_cast<uint8_t>(rng.Below(2) ? rng.Below(8) : rng.Byte()),
                           static_cast<uint8_t>(rng.Below(3) ? rng.Below(3) : rng.Byte())});
        break;
      default: {
        const uint32_t n = 1 + rng.Below(6);
        for (uint32_t i = 0; i < n; ++i) s.push_back(rng.Byte());
        break;
      }
    }
  }
  if (!s.empty() && rng.Below(3) == 0) s.resize(rng.Below(static_cast<uint32_t>(s.size()) + 1));
  return s;
}

std::vector<uint8_t> Params(Rng& rng) {
  std::vector<uint8_t> p(rastertest::kFuzzParamBytes);
  for (auto& b : p) b = rng.Byte();
  if (rng.Below(2)) p[0] = static_cast<uint8_t>(rng.Below(2) ? 3 : 2);  // bit count 8 or 4
  if (rng.Below(2)) p[4] = 40;                                          // the usual header size
  if (rng.Below(2)) p[5] = 0;                                           // every colour used
  if (rng.Below(2)) p[7] = static_cast<uint8_t>(rng.Below(16));         // a white entry
  return p;
}

TEST(RunLengthFuzz, ArbitraryStreamsAndHeadersStayInsideTheirBuffers) {
  for (uint64_t seed : {0x5EED0162ull, 0xD1BF37C4ull, 0x0BADC0DEull}) {
    Rng rng(seed);
    for (int i = 0; i < 6000; ++i) {
      std::vector<uint8_t> input = Params(rng);
      std::vector<uint8_t> stream = rng.Below(10) == 0 ? std::vector<uint8_t>(rng.Below(64)) : Stream(rng);
      if (stream.size() > 0 && stream[0] == 0 && rng.Below(10) == 0)
        for (auto& b : stream) b = rng.Byte();  // pure noise now and then
      input.insert(input.end(), stream.begin(), stream.end());
      ASSERT_TRUE(rastertest::RunDecoders(input.data(), input.size())) << "seed " << seed << " input " << i;
    }
  }
}

}  // namespace
