// tintmatch4's WC4BitmapColorConversion from B,G,R,X (type 1) to K,Y,M,C
// (type 15) through a four-ink print mode of the shipped table file, on a
// smooth and a noisy band, beside Little CMS 2 converting the same pixels
// through the same 17 x 17 x 17 node data (a CLUT stage in a device link,
// 8-bit formatters) and memcpy of the same bytes. Run from the release
// build; the ratios printed at the end are what counts.
#include <benchmark/benchmark.h>
#include <lcms2.h>
#include <stdlib.h>

#include <cstring>
#include <vector>

#include "bands.h"
#include "library.h"
#include "lcmspeer.h"
#include "colour/tables/lut3d.h"
#include "colour4/api/tintmatch4_types.h"
#include "colour4/context/context.h"
#include "data/gen/printmodes.h"
#include "platform/module.h"
#include "ratio_main.h"
#include "testsupport/params.h"

namespace {

// The library as the printer driver uses it.
using Tintmatch4 = bench::ColourLibrary<tintmatch4::WC4InitFn, tintmatch4::WC4CloseFn, tintmatch4::WC4InitColorConversionFn,
                                       tintmatch4::WC4BitmapColorConversionFn>;
Tintmatch4& Lib() {
  static Tintmatch4 lib(QZ_BUILD_ROOT, "tintmatch4.dll");
  return lib;
}

constexpr int kWidth = 2400;
constexpr int kHeight = 32;

// Photo paper, 720 dpi, four inks, colour adjustment on (gamma 1.8).
colour4::WC4Context* FourInkContext() {
  if (Lib().init == nullptr || Lib().convert == nullptr) return nullptr;
  namespace pm = qzgen::printmodes;
  colour::WC4Params p = testsupport::BlankWC4();
  std::memcpy(p.tableFileName, pm::kTableFileName, std::strlen(pm::kTableFileName));
  p.tableDirectory = pm::kTableDirectory;
  p.mediaCode = 2;
  p.modeKey = 1;
  p.modeKey2 = 4;
  p.colourAdjust = 1;
  p.gamma = 18;
  colour4::WC4Context* h = nullptr;
  if (Lib().init(&h, &p) < 0 || Lib().announce(h, 0, nullptr) != 4) return nullptr;
  return h;
}

void Ours(benchmark::State& state, const std::vector<uint8_t>& band) {
  colour4::WC4Context* ctx = FourInkContext();
  if (ctx == nullptr) {
    state.SkipWithError("no context (is the build's system root installed?)");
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
  colour4::WC4Context* ctx = FourInkContext();
  if (ctx == nullptr) return nullptr;
  const auto* lut = static_cast<const colour::Lut3d*>(ctx->slot[colour4::kInkSlot].lut.pointer);
  cmsHTRANSFORM t = bench::LcmsFromNodes(colour::Lut3dNodes(lut), lut->nodesPerAxis, lut->channels);
  Lib().close(ctx);
  return t;
}

void Lcms(benchmark::State& state, const std::vector<uint8_t>& band) {
  bench::LcmsBand(state, LcmsTransform(), band, kWidth, kHeight);
}

void BM_Tm4_Smooth(benchmark::State& s) { Ours(s, bench::SmoothBand(kWidth, kHeight)); }
void BM_Tm4_Noisy(benchmark::State& s) { Ours(s, bench::NoisyBand(kWidth, kHeight)); }
void BM_Lcms2_Smooth(benchmark::State& s) { Lcms(s, bench::SmoothBand(kWidth, kHeight)); }
void BM_Lcms2_Noisy(benchmark::State& s) { Lcms(s, bench::NoisyBand(kWidth, kHeight)); }
void BM_Memcpy(benchmark::State& state) {
  bench::CopyBand(state, bench::NoisyBand(kWidth, kHeight), int64_t{kWidth} * kHeight);
}

}  // namespace

BENCHMARK(BM_Memcpy);
BENCHMARK(BM_Tm4_Smooth);
BENCHMARK(BM_Lcms2_Smooth);
BENCHMARK(BM_Tm4_Noisy);
BENCHMARK(BM_Lcms2_Noisy);

int main(int argc, char** argv) {
  return bench::RunWithRatios(argc, argv, {"BM_Memcpy", "BM_Lcms2_Smooth", "BM_Lcms2_Noisy"});
}
