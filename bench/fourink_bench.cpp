// Pixels per second of the four-ink modules: the curve method on the soft
// shapes and the noisy band, and the lookup-table method on every band (the
// sample picture included) by each of its forms (pixel by pixel, and in
// blocks: portable, AVX2, AVX-512 where the processor has them), with the
// ratios of each form to the one-pixel loop; memcpy of the same bytes for
// scale. Run from the release build.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bands.h"
#include "colour/kernels/fourink.h"
#include "colour/kernels/lutbatch.h"
#include "colour/params/context.h"
#include "colour/tables/cache.h"
#include "colour/tables/lut3d.h"
#include "ratio_main.h"

namespace {

constexpr int kWidth = 2400;
constexpr int kHeight = 32;

// A context with smooth curves: inverted-ramp input, gentle hue tables,
// moderate UCR and black generation, identity output curves.
std::unique_ptr<colour::WCContext> CurveContext(int method) {
  auto c = std::make_unique<colour::WCContext>();
  std::memset(c.get(), 0, sizeof(colour::WCContext));
  for (int i = 0; i < 256; ++i) {
    c->inputCurves[0][i] = static_cast<uint8_t>(255 - i);
    for (int h = 0; h < 3; ++h) c->hueTables[h][i] = static_cast<uint8_t>(i * 7 / 8);
    c->hueTables[3][i] = static_cast<uint8_t>(i * 3 / 4);
    for (int u = 0; u < 3; ++u) c->ucrCurves[u][i] = static_cast<uint8_t>(i / 4);
    c->blackGenCurve[i] = static_cast<uint8_t>(i * i / 255);
    for (int o = 0; o < 4; ++o) c->outputCurves[o][i] = static_cast<uint8_t>(i);
  }
  for (int i = 0; i < 512; ++i) {
    c->ucrGainTable[i] = 96;
    c->blackRatioTable[i] = 100;
  }
  c->derivedParams.conversionMethod = static_cast<int16_t>(method);
  c->lutKeys = colour::ChosenLutKeys();  // the lookup-table form of the limit now, as at creation
  return c;
}

// The same curves feeding a smooth 17-node lookup table (a simple ink model:
// CMY from the complement, K from their common part) and the conversion cache.
std::unique_ptr<colour::WCContext> LutContext() {
  auto c = CurveContext(8);
  std::vector<uint8_t> nodes(colour::kDefaultNodes, colour::kDefaultNodes + 17);
  std::vector<uint8_t> data(17 * 17 * 17 * 4);
  for (int i = 0; i < 17; ++i)
    for (int j = 0; j < 17; ++j)
      for (int l = 0; l < 17; ++l) {
        const int cc = 255 - nodes[i], mm = 255 - nodes[j], yy = 255 - nodes[l];
        int k = cc < mm ? cc : mm;
        k = yy < k ? yy : k;
        uint8_t* p = &data[((i * 17 + j) * 17 + l) * 4];
        p[0] = static_cast<uint8_t>(cc - k / 2);
        p[1] = static_cast<uint8_t>(mm - k / 2);
        p[2] = static_cast<uint8_t>(yy - k / 2);
        p[3] = static_cast<uint8_t>(k);
      }
  colour::CreateLut3d(4, 17, &c->conversionLut);
  colour::FillLut3d(data, nodes, &c->conversionLut);
  colour::AllocConversionCache(c.get(), colour::kCacheEntries);
  return c;
}

void RunBand(benchmark::State& state, const bench::Band& band, colour::WCContext* ctx) {
  if (band.bgrx.empty()) {
    state.SkipWithError("no band (is the sample picture there?)");
    return;
  }
  std::vector<uint8_t> out(band.bgrx.size());
  for (auto _ : state) {
    for (int y = 0; y < band.height; ++y) {
      const size_t row = static_cast<size_t>(y) * band.width * 4;
      colour::BgrxToKymc(band.bgrx.data() + row, out.data() + row, static_cast<int16_t>(band.width), 0, 0, 4, ctx);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * band.width * band.height);
}

void BM_BgrxToKymc_Method1_Smooth(benchmark::State& state) {
  const bench::Band band = bench::MakeBand("Smooth", kWidth, kHeight, bench::SmoothBand);
  auto ctx = CurveContext(1);
  RunBand(state, band, ctx.get());
}
void BM_BgrxToKymc_Method1_Noisy(benchmark::State& state) {
  const bench::Band band = bench::MakeBand("Noisy", kWidth, kHeight, bench::NoisyBand);
  auto ctx = CurveContext(1);
  RunBand(state, band, ctx.get());
}

void BM_Memcpy(benchmark::State& state) {
  bench::CopyBand(state, bench::NoisyBand(kWidth, kHeight), int64_t{kWidth} * kHeight);
}

}  // namespace

BENCHMARK(BM_Memcpy);
BENCHMARK(BM_BgrxToKymc_Method1_Smooth);
BENCHMARK(BM_BgrxToKymc_Method1_Noisy);

int main(int argc, char** argv) {
  // Method 8 by each form on each band; a fresh context (and cache) per run.
  const bench::Band bands[] = {bench::MakeBand("Gradient", kWidth, kHeight, bench::GradientBand),
                               bench::MakeBand("Smooth", kWidth, kHeight, bench::SmoothBand),
                               bench::MakeBand("Noisy", kWidth, kHeight, bench::NoisyBand),
                               bench::MakeBand("Palette", kWidth, kHeight, bench::PaletteBand),
                               bench::SamplePicture(QZ_SAMPLE_BMP)};
  std::vector<bench::RatioRule> rules;
  for (const bench::Band& band : bands) {
    for (colour::LutPath path :
         {colour::LutPath::kOnePixel, colour::LutPath::kPortable, colour::LutPath::kAvx2, colour::LutPath::kAvx512}) {
      if (!colour::LutPathAvailable(path)) continue;
      const std::string name = std::string("BM_BgrxToKymc_Method8_") + colour::LutPathName(path) + "_" + band.name;
      benchmark::RegisterBenchmark(name.c_str(), [band, path](benchmark::State& state) {
        libbase::LimitKernelForms(colour::LutPathLimit(path));
        auto ctx = LutContext();
        RunBand(state, band, ctx.get());
      });
    }
    rules.push_back({"BM_BgrxToKymc_Method8_onepixel_" + band.name, "BM_BgrxToKymc_Method8_"});
  }
  rules.push_back({"BM_Memcpy", "BM_BgrxToKymc_Method1_"});
  return bench::RunWithRatioRules(
      argc, argv, rules,
      {"--benchmark_repetitions=5", "--benchmark_enable_random_interleaving=true", "--benchmark_min_time=0.1"});
}
