// Test bands for the benchmarks: a smooth, photo-like band (slow gradients
// with soft shapes) and a noisy one (independent random pixels), as B, G, R, X;
// and memcpy of a band, the bound the benchmarks are compared with.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace bench {

inline std::vector<uint8_t> SmoothBand(int width, int height) {
  std::vector<uint8_t> b(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &b[(static_cast<size_t>(y) * width + x) * 4];
      const int dx = x - width / 2, dy = y * 8 - height * 4;
      const int blob = 255 - ((dx * dx + dy * dy) >> 10);
      p[0] = static_cast<uint8_t>((x * 255) / (width - 1));
      p[1] = static_cast<uint8_t>(blob < 0 ? 0 : blob);
      p[2] = static_cast<uint8_t>(((x + 2 * y) * 3) & 255);
      p[3] = 0;
    }
  }
  return b;
}

inline std::vector<uint8_t> NoisyBand(int width, int height) {
  std::vector<uint8_t> b(static_cast<size_t>(width) * height * 4);
  std::mt19937 rng(2024);
  for (auto& v : b) v = static_cast<uint8_t>(rng());
  return b;
}

// The bound every benchmark is compared with: memcpy of the same bytes,
// counting `items` pixels per copy.
inline void CopyBand(benchmark::State& state, const std::vector<uint8_t>& band, int64_t items) {
  std::vector<uint8_t> out(band.size());
  for (auto _ : state) {
    std::memcpy(out.data(), band.data(), band.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * items);
}

}  // namespace bench
