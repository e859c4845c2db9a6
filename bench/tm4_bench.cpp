// tintmatch4's WC4BitmapColorConversion from B,G,R,X (type 1) to K,Y,M,C
// (type 15) through a four-ink print mode of the shipped table file, on the
// comparison bands (lcmspeer.h), beside Little CMS 2 converting the same
// pixels through the same 17 x 17 x 17 node data (at its defaults, and as
// the stricter reference) and memcpy for scale. Run from the release build;
// the ratios printed at the end are what counts. QZ_KERNEL_FORMS (avx512,
// avx2; scalar: pixel by pixel; baseline: blocks by the C++ loop) picks
// the library's form of the method.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>
#include <vector>

#include "bands.h"
#include "colour/tables/lut3d.h"
#include "colour4/api/tintmatch4_types.h"
#include "colour4/params/context.h"
#include "data/gen/printmodes.h"
#include "lcmspeer.h"
#include "library.h"
#include "platform/module.h"
#include "ratio_main.h"
#include "testsupport/params.h"

namespace {

// The library as the printer driver uses it.
using Tintmatch4 = bench::ColourLibrary<tintmatch4::WC4InitFn, tintmatch4::WC4CloseFn,
                                        tintmatch4::WC4InitColorConversionFn, tintmatch4::WC4BitmapColorConversionFn>;
Tintmatch4& Lib() {
  static Tintmatch4 lib(QZ_BUILD_ROOT, "tintmatch4.dll");
  return lib;
}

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

void Ours(benchmark::State& state, const bench::Band& band) {
  bench::LibraryBand(state, Lib(), FourInkContext(), band);
}

bench::NodeData Nodes() {
  return bench::ContextNodes(Lib(), FourInkContext(), [](const colour4::WC4Context* ctx) {
    return static_cast<const colour::Lut3d*>(ctx->slot[colour4::kInkSlot].lut.pointer);
  });
}

}  // namespace

int main(int argc, char** argv) {
  const auto refs = bench::RegisterComparison("Tm4", bench::ComparisonBands(QZ_SAMPLE_BMP), Ours, Nodes);
  return bench::RunWithRatios(argc, argv, refs, bench::kComparisonFlags);
}
