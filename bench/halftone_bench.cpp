// Pixels per second per plane of dotscreen's binarisation methods on a
// smooth and on a noisy 720-dpi band of one 8-bit plane, beside memcpy of
// the same bytes (the bound). Run from the release build; compare the
// rates as ratios.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "bands.h"
#include "halftone/dotscreen.h"
#include "ratio_main.h"

namespace {

constexpr int kWidth = 5760;  // 8 inches at 720 dpi
constexpr int kHeight = 64;

// Smooth: slow gradients with a soft bump; noisy: independent values.
std::vector<uint8_t> SmoothPlane() {
  std::vector<uint8_t> b(static_cast<size_t>(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const int dx = x - kWidth / 2, dy = (y - kHeight / 2) * 40;
      const int bump = 96 - ((dx * dx + dy * dy) >> 16);
      const int v = (x * 160) / kWidth + (bump > 0 ? bump : 0);
      b[static_cast<size_t>(y) * kWidth + x] = static_cast<uint8_t>(v > 255 ? 255 : v);
    }
  }
  return b;
}

std::vector<uint8_t> NoisyPlane() {
  std::vector<uint8_t> b(static_cast<size_t>(kWidth) * kHeight);
  std::mt19937 rng(720);
  for (auto& v : b) v = static_cast<uint8_t>(rng());
  return b;
}

const std::vector<uint8_t>& Band(bool noisy) {
  static const std::vector<uint8_t> smooth = SmoothPlane(), noise = NoisyPlane();
  return noisy ? noise : smooth;
}

// A 16 x 16 ordered matrix (recursive Bayer): thresholds 0..255 for two
// levels; for more, layer k spans a third of the range from 85k.
std::vector<uint8_t> Bayer16(int layer, int levels) {
  std::vector<uint8_t> m(256);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      int v = 0;
      for (int bit = 0; bit < 4; ++bit) {
        const int xb = (x >> bit) & 1, yb = (y >> bit) & 1;
        v |= ((xb ^ yb) << (7 - 2 * bit)) | (yb << (6 - 2 * bit));
      }
      m[y * 16 + x] = static_cast<uint8_t>(levels == 2 ? v : 85 * layer + v / 3);
    }
  }
  return m;
}

struct Setup {
  halftone::HalftoneHandle* handle = nullptr;
  std::vector<std::vector<uint8_t>> layers;
  std::vector<uint8_t> set;
  ~Setup() { BinClose(handle); }
};

// One plane of the given method and format (bits, levels).
void Open(Setup& s, int method, int bits, int levels) {
  BinOpen(&s.handle);
  const halftone::PlaneFormat format{static_cast<int16_t>(bits), static_cast<int16_t>(levels)};
  halftone::BinParams3 p{};
  p.params.inputResX = p.params.outputResX = 720;
  p.params.inputResY = p.params.outputResY = 720;
  p.params.method = static_cast<int16_t>(method);
  p.params.planeFormats = &format;
  p.params.lineWidth = kWidth;
  p.params.planeCount = 1;
  p.params.separatePlanes = 1;
  p.params.linePeriod = -1;
  if (method == 0) {
    for (int k = 0; k < levels - 1; ++k) s.layers.push_back(Bayer16(k, levels));
    const size_t n = s.layers.size();
    s.set.assign(2 + 8 + n * sizeof(void*), 0);
    s.set[0] = 1;
    s.set[2] = 16;
    s.set[4] = 16;
    s.set[6] = static_cast<uint8_t>(8 + n * sizeof(void*));
    s.set[8] = static_cast<uint8_t>(n);
    for (size_t k = 0; k < n; ++k) {
      const uint8_t* ptr = s.layers[k].data();
      std::memcpy(&s.set[10 + k * sizeof(void*)], &ptr, sizeof ptr);
    }
    p.params.thresholdSet = s.set.data();
  }
  if (BinInit3(&p, s.handle) != 0) std::abort();
}

void RunMethod(benchmark::State& state, int method, int bits, int levels, bool noisy) {
  Setup s;
  Open(s, method, bits, levels);
  const std::vector<uint8_t>& band = Band(noisy);
  std::vector<uint8_t> out(static_cast<size_t>(kWidth) * bits / 8);
  for (auto _ : state) {
    for (int y = 0; y < kHeight; ++y) {
      BinBinary(band.data() + static_cast<size_t>(y) * kWidth, out.data(), 0, 0, kWidth, 0, 0, kWidth,
                0, 0, 0, static_cast<uint16_t>(y), s.handle);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_Memcpy_Smooth(benchmark::State& s) { bench::CopyBand(s, Band(false), kWidth * kHeight); }
void BM_Memcpy_Noisy(benchmark::State& s) { bench::CopyBand(s, Band(true), kWidth * kHeight); }
void BM_OrderedDither1Bit_Smooth(benchmark::State& s) { RunMethod(s, 0, 1, 2, false); }
void BM_OrderedDither1Bit_Noisy(benchmark::State& s) { RunMethod(s, 0, 1, 2, true); }
void BM_OrderedDither2Bit_Smooth(benchmark::State& s) { RunMethod(s, 0, 2, 4, false); }
void BM_OrderedDither2Bit_Noisy(benchmark::State& s) { RunMethod(s, 0, 2, 4, true); }
void BM_FloydSteinberg1Bit_Smooth(benchmark::State& s) { RunMethod(s, 5, 1, 2, false); }
void BM_FloydSteinberg1Bit_Noisy(benchmark::State& s) { RunMethod(s, 5, 1, 2, true); }
void BM_FloydSteinberg2Bit_Smooth(benchmark::State& s) { RunMethod(s, 5, 2, 4, false); }
void BM_FloydSteinberg2Bit_Noisy(benchmark::State& s) { RunMethod(s, 5, 2, 4, true); }
void BM_MultiLevel1Bit_Smooth(benchmark::State& s) { RunMethod(s, 1, 1, 2, false); }
void BM_MultiLevel1Bit_Noisy(benchmark::State& s) { RunMethod(s, 1, 1, 2, true); }
void BM_MultiLevel2Bit_Smooth(benchmark::State& s) { RunMethod(s, 1, 2, 4, false); }
void BM_MultiLevel2Bit_Noisy(benchmark::State& s) { RunMethod(s, 1, 2, 4, true); }
void BM_NoiseDiffusion1Bit_Smooth(benchmark::State& s) { RunMethod(s, 9, 1, 2, false); }
void BM_NoiseDiffusion1Bit_Noisy(benchmark::State& s) { RunMethod(s, 9, 1, 2, true); }
void BM_NoiseDiffusion2Bit_Smooth(benchmark::State& s) { RunMethod(s, 9, 2, 4, false); }
void BM_NoiseDiffusion2Bit_Noisy(benchmark::State& s) { RunMethod(s, 9, 2, 4, true); }

BENCHMARK(BM_Memcpy_Smooth);
BENCHMARK(BM_Memcpy_Noisy);
BENCHMARK(BM_OrderedDither1Bit_Smooth);
BENCHMARK(BM_OrderedDither1Bit_Noisy);
BENCHMARK(BM_OrderedDither2Bit_Smooth);
BENCHMARK(BM_OrderedDither2Bit_Noisy);
BENCHMARK(BM_FloydSteinberg1Bit_Smooth);
BENCHMARK(BM_FloydSteinberg1Bit_Noisy);
BENCHMARK(BM_FloydSteinberg2Bit_Smooth);
BENCHMARK(BM_FloydSteinberg2Bit_Noisy);
BENCHMARK(BM_MultiLevel1Bit_Smooth);
BENCHMARK(BM_MultiLevel1Bit_Noisy);
BENCHMARK(BM_MultiLevel2Bit_Smooth);
BENCHMARK(BM_MultiLevel2Bit_Noisy);
BENCHMARK(BM_NoiseDiffusion1Bit_Smooth);
BENCHMARK(BM_NoiseDiffusion1Bit_Noisy);
BENCHMARK(BM_NoiseDiffusion2Bit_Smooth);
BENCHMARK(BM_NoiseDiffusion2Bit_Noisy);

}  // namespace

int main(int argc, char** argv) {
  return bench::RunWithRatios(argc, argv, {"BM_Memcpy_Smooth", "BM_Memcpy_Noisy"});
}
