// WC4BitmapColorConversion from B,G,R,X (type 1) to K,Y,M,C (type 15) by the
// lookup-table method, on a smooth and a noisy band, beside Little CMS 2
// converting the same pixels through the same 17 x 17 x 17 node data (a CLUT
// stage in a device link, 8-bit formatters) and memcpy of the same bytes.
// Run from the release build; the ratios printed at the end are what counts.
#include <benchmark/benchmark.h>
#include <lcms2.h>
#include <stdlib.h>

#include <cstring>
#include <vector>

#include "bands.h"
#include "library.h"
#include "lcmspeer.h"
#include "colour/api/tintmatch.h"
#include "colour/context/context.h"
#include "colour/tables/lut3d.h"
#include "platform/module.h"
#include "ratio_main.h"
#include "testsupport/params.h"

using colour::WC4Params;
using colour::WCContext;

namespace {

// The library as the printer driver uses it.
using Tintmatch = bench::ColourLibrary<tintmatch::WC4InitFn, tintmatch::WC4CloseFn, tintmatch::WC4InitColorConversionFn,
                                       tintmatch::WC4BitmapColorConversionFn>;
Tintmatch& Lib() {
  static Tintmatch lib(QZ_BUILD_ROOT, "tintmatch.dll");
  return lib;
}

constexpr int kWidth = 2400;
constexpr int kHeight = 32;

// A table-path context of four inks on the shipped colour-table library of
// the build's system root.
WCContext* FourInkContext() {
  if (Lib().init == nullptr || Lib().convert == nullptr) return nullptr;
  WC4Params p = testsupport::PrintModeWC4(70, 1);
  WCContext* h = nullptr;
  if (Lib().init(&h, &p) < 0 || Lib().announce(h, 0, nullptr) != 4) return nullptr;
  return h;
}

void Ours(benchmark::State& state, const std::vector<uint8_t>& band) {
  WCContext* ctx = FourInkContext();
  if (ctx == nullptr) {
    state.SkipWithError("no table-path context (is the build's system root installed?)");
    return;
  }
  std::vector<uint8_t> out(band.size());
  for (auto _ : state) {
    for (int y = 0; y < kHeight; ++y) {
      const size_t row = static_cast<size_t>(y) * kWidth * 4;
      Lib().convert(1, 15, band.data() + row, out.data() + row, kWidth, 0, 0, 4, ctx);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
  Lib().close(ctx);
}

// The same node data through Little CMS.
cmsHTRANSFORM LcmsTransform() {
  WCContext* ctx = FourInkContext();
  if (ctx == nullptr) return nullptr;
  const auto* lut = static_cast<const colour::Lut3d*>(ctx->conversionLut.pointer);
  cmsHTRANSFORM t = bench::LcmsFromNodes(colour::Lut3dNodes(lut), lut->nodesPerAxis, lut->channels);
  Lib().close(ctx);
  return t;
}

void Lcms(benchmark::State& state, const std::vector<uint8_t>& band) {
  bench::LcmsBand(state, LcmsTransform(), band, kWidth, kHeight);
}

void BM_Ours_Smooth(benchmark::State& s) { Ours(s, bench::SmoothBand(kWidth, kHeight)); }
void BM_Ours_Noisy(benchmark::State& s) { Ours(s, bench::NoisyBand(kWidth, kHeight)); }
void BM_Lcms2_Smooth(benchmark::State& s) { Lcms(s, bench::SmoothBand(kWidth, kHeight)); }
void BM_Lcms2_Noisy(benchmark::State& s) { Lcms(s, bench::NoisyBand(kWidth, kHeight)); }
void BM_Memcpy(benchmark::State& state) {
  bench::CopyBand(state, bench::NoisyBand(kWidth, kHeight), int64_t{kWidth} * kHeight);
}

}  // namespace

BENCHMARK(BM_Memcpy);
BENCHMARK(BM_Ours_Smooth);
BENCHMARK(BM_Lcms2_Smooth);
BENCHMARK(BM_Ours_Noisy);
BENCHMARK(BM_Lcms2_Noisy);

int main(int argc, char** argv) {
  return bench::RunWithRatios(argc, argv,
                              {"BM_Memcpy", "BM_Lcms2_Smooth", "BM_Lcms2_Noisy"});
}
