// Test bands for the benchmarks, as B, G, R, X pixels:
// - SmoothBand: slow gradients with soft shapes; the colour changes at
//   nearly every pixel, so a converter sees almost no repeats;
// - NoisyBand: independent random pixels (no repeats, no cache hits);
// - GradientBand: a smooth gradient whose neighbours repeat (each colour
//   holds for a few pixels), as in a scanned or rendered sky;
// - PaletteBand: a few colours in random order, each in its own cache slot,
//   so after the first pixels every colour that is not a repeat is a hit;
// - SamplePicture: the shipped sample picture, photo-like;
// and memcpy of a band, printed for scale.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace bench {

// A band of width x height pixels, 4 bytes each, rows top first.
struct Band {
  std::string name;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bgrx;
};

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

// Blue rises and red falls across the row, green steps down the rows: the
// colour changes about every fifth pixel.
inline std::vector<uint8_t> GradientBand(int width, int height) {
  std::vector<uint8_t> b(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &b[(static_cast<size_t>(y) * width + x) * 4];
      p[0] = static_cast<uint8_t>(x * 255 / (width - 1));
      p[1] = static_cast<uint8_t>(64 + y * 4);
      p[2] = static_cast<uint8_t>(255 - x * 160 / (width - 1));
      p[3] = 0;
    }
  }
  return b;
}

// 64 colours whose low four bits differ (a cache slot each), picked at
// random.
inline std::vector<uint8_t> PaletteBand(int width, int height) {
  std::vector<uint8_t> b(static_cast<size_t>(width) * height * 4);
  std::mt19937 rng(77);
  uint8_t colours[64][3];
  for (int i = 0; i < 64; ++i) {
    colours[i][0] = static_cast<uint8_t>(((rng() & 0xF0) | (i & 3)));
    colours[i][1] = static_cast<uint8_t>(((rng() & 0xF0) | ((i >> 2) & 3)));
    colours[i][2] = static_cast<uint8_t>(((rng() & 0xF0) | (i >> 4)));
  }
  for (size_t i = 0; i < b.size(); i += 4) {
    const uint8_t* c = colours[rng() % 64];
    b[i] = c[0];
    b[i + 1] = c[1];
    b[i + 2] = c[2];
    b[i + 3] = 0;
  }
  return b;
}

inline Band MakeBand(const char* name, int width, int height, std::vector<uint8_t> (*make)(int, int)) {
  return Band{name, width, height, make(width, height)};
}

// The sample picture: a 24-bit bitmap (40-byte header, bottom-up rows
// padded to 4 bytes). An empty band when the file is missing or another kind.
inline Band SamplePicture(const char* path) {
  Band band{"Sample", 0, 0, {}};
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return band;
  std::vector<uint8_t> file;
  uint8_t chunk[65536];
  for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, f)) > 0;) file.insert(file.end(), chunk, chunk + got);
  std::fclose(f);
  auto le = [&](size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(file[at + i]) << (8 * i);
    return v;
  };
  if (file.size() < 54 || file[0] != 'B' || file[1] != 'M' || le(14, 4) != 40 || le(28, 2) != 24 || le(30, 4) != 0) {
    return band;
  }
  const int width = static_cast<int>(le(18, 4));
  const int height = static_cast<int>(le(22, 4));
  const size_t offset = le(10, 4);
  const size_t rowBytes = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
  if (width <= 0 || height <= 0 || offset + rowBytes * height > file.size()) return band;
  band.width = width;
  band.height = height;
  band.bgrx.resize(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = &file[offset + rowBytes * (height - 1 - y)];
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &band.bgrx[(static_cast<size_t>(y) * width + x) * 4];
      std::memcpy(p, row + 3 * x, 3);
      p[3] = 0;
    }
  }
  return band;
}

// memcpy of the same bytes, counting `items` pixels per copy: for scale.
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
