// A colour library as the printer driver uses it: opened by file name from
// the system directory of the build's system root, the four exports a
// bitmap conversion needs found by name (null when missing); a band
// converted through it, and the node data of a context's lookup table.
#pragma once

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <vector>

#include "bands.h"
#include "colour/tables/lut3d.h"
#include "lcmspeer.h"
#include "platform/module.h"

namespace bench {

template <class InitFn, class CloseFn, class AnnounceFn, class ConvertFn>
struct ColourLibrary {
  InitFn init = nullptr;
  CloseFn close = nullptr;
  AnnounceFn announce = nullptr;
  ConvertFn convert = nullptr;
  ColourLibrary(const char* root, const char* fileName) {
    setenv("QZ_ROOT", root, 1);
    platform::HMODULE m = platform::LoadLibraryA(fileName);
    if (m == nullptr) return;
    init = reinterpret_cast<InitFn>(platform::GetProcAddress(m, "WC4Init"));
    close = reinterpret_cast<CloseFn>(platform::GetProcAddress(m, "WC4Close"));
    announce = reinterpret_cast<AnnounceFn>(platform::GetProcAddress(m, "WC4InitColorConversion"));
    convert = reinterpret_cast<ConvertFn>(platform::GetProcAddress(m, "WC4BitmapColorConversion"));
  }
};

// Converts the band row by row from B, G, R, X (type 1) to K, Y, M, C
// (type 15) through the library's bitmap conversion in the context `ctx`,
// which it closes at the end.
template <class Library, class Context>
void LibraryBand(benchmark::State& state, Library& lib, Context* ctx, const Band& band) {
  if (ctx == nullptr || band.bgrx.empty()) {
    state.SkipWithError("no context (is the build's system root installed?) or no band");
    if (ctx != nullptr) lib.close(ctx);
    return;
  }
  std::vector<uint8_t> out(band.bgrx.size());
  for (auto _ : state) {
    for (int y = 0; y < band.height; ++y) {
      const size_t row = static_cast<size_t>(y) * band.width * 4;
      lib.convert(1, 15, band.bgrx.data() + row, out.data() + row, static_cast<int16_t>(band.width), 0, 0, 4, ctx);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * band.width * band.height);
  lib.close(ctx);
}

// The node data of the lookup table `lut(ctx)` of a context, which it
// closes; empty without a context.
template <class Library, class Context, class LutOf>
NodeData ContextNodes(Library& lib, Context* ctx, LutOf lut) {
  if (ctx == nullptr) return {};
  const colour::Lut3d* l = lut(ctx);
  const uint8_t* n = colour::Lut3dNodes(l);
  NodeData d{std::vector<uint8_t>(n, n + l->nodeBytes), l->nodesPerAxis, l->channels};
  lib.close(ctx);
  return d;
}

}  // namespace bench
