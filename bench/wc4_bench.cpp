// WC4BitmapColorConversion from B,G,R,X (type 1) to K,Y,M,C (type 15) by the
// lookup-table method, on the comparison bands (lcmspeer.h), beside Little
// CMS 2 converting the same pixels through the same 17 x 17 x 17 node data
// (at its defaults, and as the stricter reference) and memcpy for scale.
// Run from the release build; the ratios printed at the end are what
// counts. QZ_KERNEL_FORMS (avx512, avx2; scalar: pixel by pixel;
// baseline: blocks by the C++ loop) picks the library's form of the method
// for the run.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>
#include <vector>

#include "bands.h"
#include "colour/api/tintmatch.h"
#include "colour/params/context.h"
#include "colour/tables/lut3d.h"
#include "lcmspeer.h"
#include "library.h"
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

// A table-path context of four inks on the shipped colour-table library of
// the build's system root.
WCContext* FourInkContext() {
  if (Lib().init == nullptr || Lib().convert == nullptr) return nullptr;
  WC4Params p = testsupport::PrintModeWC4(70, 1);
  WCContext* h = nullptr;
  if (Lib().init(&h, &p) < 0 || Lib().announce(h, 0, nullptr) != 4) return nullptr;
  return h;
}

void Ours(benchmark::State& state, const bench::Band& band) {
  bench::LibraryBand(state, Lib(), FourInkContext(), band);
}

bench::NodeData Nodes() {
  return bench::ContextNodes(Lib(), FourInkContext(), [](const WCContext* ctx) {
    return static_cast<const colour::Lut3d*>(ctx->conversionLut.pointer);
  });
}

}  // namespace

int main(int argc, char** argv) {
  const auto refs = bench::RegisterComparison("Ours", bench::ComparisonBands(QZ_SAMPLE_BMP), Ours, Nodes);
  return bench::RunWithRatios(argc, argv, refs, bench::kComparisonFlags);
}
