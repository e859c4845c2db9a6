// Little CMS 2 as the benchmarks' peer: a device link whose A-to-B pipeline
// is one CLUT stage of four output channels over the same node data a
// colour library interpolates, and a band converted through it with the
// 8-bit formatters (B, G, R, X in; C, M, Y, K out).
#pragma once

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cstdint>
#include <vector>

namespace bench {

// Interleaved node data of c^3 nodes, d bytes per node (its first four
// used), node (i, j, l) at (i c c + j c + l) d.
inline cmsHTRANSFORM LcmsFromNodes(const uint8_t* nodes, int c, int d) {
  std::vector<uint16_t> table(static_cast<size_t>(c) * c * c * 4);
  for (int n = 0; n < c * c * c; ++n) {
    for (int j = 0; j < 4; ++j) table[n * 4 + j] = static_cast<uint16_t>(nodes[n * d + j] * 257);
  }
  cmsPipeline* pipe = cmsPipelineAlloc(nullptr, 3, 4);
  cmsStage* clut = cmsStageAllocCLut16bit(nullptr, static_cast<cmsUInt32Number>(c), 3, 4, table.data());
  cmsPipelineInsertStage(pipe, cmsAT_BEGIN, clut);
  cmsHPROFILE link = cmsCreateProfilePlaceholder(nullptr);
  cmsSetDeviceClass(link, cmsSigLinkClass);
  cmsSetColorSpace(link, cmsSigRgbData);
  cmsSetPCS(link, cmsSigCmykData);
  cmsWriteTag(link, cmsSigAToB0Tag, pipe);
  cmsPipelineFree(pipe);
  cmsHTRANSFORM t = cmsCreateTransform(link, TYPE_BGRA_8, nullptr, TYPE_CMYK_8, INTENT_PERCEPTUAL, 0);
  cmsCloseProfile(link);
  return t;
}

// Converts the band row by row through the transform, then frees it.
inline void LcmsBand(benchmark::State& state, cmsHTRANSFORM t, const std::vector<uint8_t>& band, int width,
                     int height) {
  if (t == nullptr) {
    state.SkipWithError("no transform");
    return;
  }
  std::vector<uint8_t> out(band.size());
  for (auto _ : state) {
    for (int y = 0; y < height; ++y) {
      const size_t row = static_cast<size_t>(y) * width * 4;
      cmsDoTransform(t, band.data() + row, out.data() + row, static_cast<cmsUInt32Number>(width));
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * width * height);
  cmsDeleteTransform(t);
}

}  // namespace bench
