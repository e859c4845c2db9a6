// Checks a noise table against its stated properties.
#include <array>
#include <string>

#include "data/gen/noisebuild.h"

namespace qzgen::noise {

// Any value outside 1..255 counts as occurring zero times, so callers can ask about the whole byte
// range.
int Occurrences(int v) {
  if (v < 1 || v > 255) return 0;
  // 128 and 128 +- k for k = 2, 6, ..., 126 occur twice as often.
  const int k = v > kMean ? v - kMean : kMean - v;
  // k is the distance from 128: for v = 130, k = 2 and 2 % 4 == 2, so 10; for v = 132, k = 4, so
  // 5; v = 128 gives k = 0, so 10.
  return (k == 0 || k % 4 == 2) ? 10 : 5;
}

std::string ValidateNoiseTable(std::span<const uint16_t> t) {
  if (t.size() != static_cast<size_t>(kCells)) return "the table must hold 1600 values";
  std::array<int, 256> count{};
  long sum = 0;
  for (uint16_t v : t) {
    if (v < 1 || v > 255) return "value " + std::to_string(v) + " outside 1..255";
    ++count[v];
    sum += v;
  }
  // 1600 values with a mean of exactly 128 must sum to 128 * 1600 = 204800.
  if (sum != static_cast<long>(kMean) * kCells) return "the mean is not exactly 128";
  for (int v = 1; v <= 255; ++v) {
    if (count[v] != 5 && count[v] != 10) {
      return "value " + std::to_string(v) + " occurs " + std::to_string(count[v]) + " times";
    }
  }
  // Only the first kSide cells are compared with kFirstRow; the order of the other rows is not
  // checked here.
  for (int c = 0; c < kSide; ++c) {
    if (t[c] != kFirstRow[c]) return "the first row differs at column " + std::to_string(c);
  }
  return {};
}

}  // namespace qzgen::noise
