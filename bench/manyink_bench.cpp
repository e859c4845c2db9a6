// Pixels per second of one six-ink and one seven-ink packed module (B, G, R, X
// in): by the lookup table (method 8) on every band by each of the method's
// forms (pixel by pixel, and in blocks: portable, AVX2, AVX-512 where the
// processor has them), with the ratios of each form to the one-pixel loop;
// for seven inks by the hue lattice (method 7) too, beside memcpy of the
// same output bytes for scale. Run from the release build.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bands.h"
#include "colour/kernels/lutbatch.h"
#include "colour/kernels/sevenink.h"
#include "colour/kernels/sixink.h"
#include "colour/lattice/hue.h"
#include "colour/params/codes.h"
#include "colour/params/context.h"
#include "colour/tables/cache.h"
#include "colour/tables/lut3d.h"
#include "ratio_main.h"

namespace {

constexpr int kWidth = 2400;
constexpr int kHeight = 32;

// A small ink model on densities c, m, y (0-255): black takes the common
// part, the extra inks are light versions of C, M and Y.
void ModelInks(int c, int m, int y, uint8_t out[7]) {
  const int k = std::min({c, m, y});
  out[0] = static_cast<uint8_t>(c - k);
  out[1] = static_cast<uint8_t>(m - k);
  out[2] = static_cast<uint8_t>(y - k);
  out[3] = static_cast<uint8_t>(k);
  out[4] = static_cast<uint8_t>((c - k) / 2);
  out[5] = static_cast<uint8_t>((m - k) / 2);
  out[6] = static_cast<uint8_t>((y - k) / 2);
}

// The seven-ink lattice table of the model: columns ring by ring, each the
// grid points above its hue point, seven planes of its table nodes.
std::vector<uint8_t> LatticeTable() {
  std::vector<uint8_t> t;
  auto level = [](int i) { return std::min(32 * i, 255); };
  for (int r = 0; r <= 8; ++r) {
    for (int k = 0; k < (r == 0 ? 1 : 6 * r); ++k) {
      int c = 0, m = 0, y = 0;
      if (r > 0) {
        const int f = k / r, g = k % r;
        const int cmy[6][3] = {{0, r - g, r}, {g, 0, r}, {r, 0, r - g}, {r, g, 0}, {r - g, r, 0}, {0, r, g}};
        c = cmy[f][0];
        m = cmy[f][1];
        y = cmy[f][2];
      }
      const int h = r == 0 ? 9 : 9 - r;
      const size_t base = t.size();
      t.resize(base + 7 * h);
      for (int j = 0; j < h; ++j) {
        uint8_t inks[7];
        ModelInks(level(c + j), level(m + j), level(y + j), inks);
        for (int p = 0; p < 7; ++p) t[base + p * h + j] = inks[p];
      }
    }
  }
  return t;
}

// A context of the model: inverted-ramp input, gentle hue tables, identity
// output curves, a 17-node conversion table of `channels` channels, the six-
// and seven-ink caches and, for method 7, the hue lattice.
struct BenchContext {
  std::unique_ptr<colour::WCContext> c = std::make_unique<colour::WCContext>();
  BenchContext(int method, int channels) {
    std::memset(c.get(), 0, sizeof(colour::WCContext));
    for (int i = 0; i < 256; ++i) {
      c->inputCurves[0][i] = static_cast<uint8_t>(255 - i);
      for (int h = 0; h < 3; ++h) c->hueTables[h][i] = static_cast<uint8_t>(i * 7 / 8);
      c->hueTables[3][i] = static_cast<uint8_t>(i * 3 / 4);
      for (auto& o : c->outputCurves) o[i] = static_cast<uint8_t>(i);
    }
    c->derivedParams.conversionMethod = static_cast<int16_t>(method);
    c->lutKeys = colour::ChosenLutKeys();  // the lookup-table form of the limit now, as at creation
    const int n = colour::kDefaultNodeCount;
    std::vector<uint8_t> data(static_cast<size_t>(n) * n * n * channels);
    for (int i0 = 0; i0 < n; ++i0) {
      for (int i1 = 0; i1 < n; ++i1) {
        for (int i2 = 0; i2 < n; ++i2) {
          uint8_t inks[7];
          ModelInks(255 - colour::kDefaultNodes[i0], 255 - colour::kDefaultNodes[i1], 255 - colour::kDefaultNodes[i2],
                    inks);
          std::memcpy(&data[((static_cast<size_t>(i0) * n + i1) * n + i2) * channels], inks, channels);
        }
      }
    }
    colour::CreateLut3d(static_cast<uint8_t>(channels), n, &c->conversionLut);
    colour::FillLut3d(data, std::span<const uint8_t>(colour::kDefaultNodes, n), &c->conversionLut);
    colour::AllocSixInkCache(c.get(), colour::kCacheEntries);
    colour::AllocSevenInkCache(c.get(), colour::kCacheEntries);
    if (method == colour::kConvertSevenInkLattice) {
      colour::CreateSevenInkEngine(&c->hueEngine, &c->hueEngineBlock);
      const std::vector<uint8_t> table = LatticeTable();
      colour::FillSevenInkNodes(c->hueEngine, std::span<const uint8_t, colour::kSevenInkTableBytes>(
                                                  table.data(), colour::kSevenInkTableBytes));
    }
  }
  ~BenchContext() {
    colour::DestroyLut3d(&c->conversionLut);
    colour::FreeSixInkCache(c.get());
    colour::FreeSevenInkCache(c.get());
    colour::DestroyHueEngine(c->hueEngine, &c->hueEngineBlock);
  }
};

using PackedModule = void (*)(const uint8_t*, uint8_t*, int16_t, int32_t, colour::WCContext*);

void RunBand(benchmark::State& state, const std::vector<uint8_t>& band, PackedModule module, int inks,
             colour::WCContext* ctx) {
  std::vector<uint8_t> out(static_cast<size_t>(kWidth) * kHeight * inks);
  for (auto _ : state) {
    for (int y = 0; y < kHeight; ++y) {
      const size_t row = static_cast<size_t>(y) * kWidth;
      module(band.data() + row * 4, out.data() + row * inks, kWidth, 4, ctx);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

template <int Inks>
void BM_Memcpy(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(kWidth) * kHeight * Inks;
  std::vector<uint8_t> in(bytes, 7), out(bytes);
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), bytes);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_BgrxToSevenInksRev_Method7_Smooth(benchmark::State& state) {
  BenchContext bc(colour::kConvertSevenInkLattice, 7);
  RunBand(state, bench::SmoothBand(kWidth, kHeight), colour::BgrxToSevenInksRev, 7, bc.c.get());
}
void BM_BgrxToSevenInksRev_Method7_Noisy(benchmark::State& state) {
  BenchContext bc(colour::kConvertSevenInkLattice, 7);
  RunBand(state, bench::NoisyBand(kWidth, kHeight), colour::BgrxToSevenInksRev, 7, bc.c.get());
}

}  // namespace

BENCHMARK(BM_Memcpy<6>)->Name("BM_Memcpy_SixBytes");
BENCHMARK(BM_Memcpy<7>)->Name("BM_Memcpy_SevenBytes");
BENCHMARK(BM_BgrxToSevenInksRev_Method7_Smooth);
BENCHMARK(BM_BgrxToSevenInksRev_Method7_Noisy);

int main(int argc, char** argv) {
  // Method 8 by each form on each band; a fresh context (and caches) per run.
  const bench::Band bands[] = {bench::MakeBand("Gradient", kWidth, kHeight, bench::GradientBand),
                               bench::MakeBand("Smooth", kWidth, kHeight, bench::SmoothBand),
                               bench::MakeBand("Noisy", kWidth, kHeight, bench::NoisyBand),
                               bench::MakeBand("Palette", kWidth, kHeight, bench::PaletteBand)};
  const struct {
    const char* name;
    PackedModule module;
    int inks;
  } modules[] = {{"BM_BgrxToSixInksRev_Method8_", colour::BgrxToSixInksRev, 6},
                 {"BM_BgrxToSevenInksRev_Method8_", colour::BgrxToSevenInksRev, 7}};
  std::vector<bench::RatioRule> rules;
  for (const auto& m : modules) {
    for (const bench::Band& band : bands) {
      for (colour::LutPath path :
           {colour::LutPath::kOnePixel, colour::LutPath::kPortable, colour::LutPath::kAvx2, colour::LutPath::kAvx512}) {
        if (!colour::LutPathAvailable(path)) continue;
        const std::string name = m.name + std::string(colour::LutPathName(path)) + "_" + band.name;
        benchmark::RegisterBenchmark(name.c_str(), [band, path, m](benchmark::State& state) {
          libbase::LimitKernelForms(colour::LutPathLimit(path));
          BenchContext bc(colour::kConvertLut, m.inks);
          RunBand(state, band.bgrx, m.module, m.inks, bc.c.get());
        });
      }
      rules.push_back({m.name + std::string("onepixel_") + band.name, m.name});
    }
  }
  rules.push_back({"BM_Memcpy_SevenBytes", "BM_BgrxToSevenInksRev_Method7_"});
  return bench::RunWithRatioRules(
      argc, argv, rules,
      {"--benchmark_repetitions=5", "--benchmark_enable_random_interleaving=true", "--benchmark_min_time=0.1"});
}
