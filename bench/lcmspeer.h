// Little CMS 2 as the benchmarks' peer: a device link whose A-to-B pipeline
// is one CLUT stage of four output channels over the same node data a
// colour library interpolates, and a band converted through it with the
// 8-bit formatters (B, G, R, X in; C, M, Y, K out). Two forms:
// - at its defaults (flags 0): Little CMS resamples the link into its own
//   grid and keeps a one-pixel cache;
// - the stricter reference: the grid kept at 17 points and the one-pixel
//   cache off (cmsFLAGS_GRIDPOINTS(17) | cmsFLAGS_NOCACHE).
#pragma once

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bands.h"

namespace bench {

inline constexpr cmsUInt32Number kLcmsStrict = cmsFLAGS_GRIDPOINTS(17) | cmsFLAGS_NOCACHE;

// Interleaved node data of c^3 nodes, d bytes per node (its first four
// used), node (i, j, l) at (i c c + j c + l) d.
struct NodeData {
  std::vector<uint8_t> bytes;
  int c = 0;
  int d = 0;
};

inline cmsHTRANSFORM LcmsFromNodes(const NodeData& n, cmsUInt32Number flags) {
  if (n.c == 0) return nullptr;
  const int c = n.c;
  std::vector<uint16_t> table(static_cast<size_t>(c) * c * c * 4);
  for (int i = 0; i < c * c * c; ++i) {
    for (int j = 0; j < 4; ++j) table[i * 4 + j] = static_cast<uint16_t>(n.bytes[i * n.d + j] * 257);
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
  cmsHTRANSFORM t = cmsCreateTransform(link, TYPE_BGRA_8, nullptr, TYPE_CMYK_8, INTENT_PERCEPTUAL, flags);
  cmsCloseProfile(link);
  return t;
}

// Converts the band row by row through a transform made for this run.
inline void LcmsBand(benchmark::State& state, const NodeData& nodes, cmsUInt32Number flags, const Band& band) {
  cmsHTRANSFORM t = LcmsFromNodes(nodes, flags);
  if (t == nullptr || band.bgrx.empty()) {
    state.SkipWithError("no transform or no band");
    if (t != nullptr) cmsDeleteTransform(t);
    return;
  }
  std::vector<uint8_t> out(band.bgrx.size());
  for (auto _ : state) {
    for (int y = 0; y < band.height; ++y) {
      const size_t row = static_cast<size_t>(y) * band.width * 4;
      cmsDoTransform(t, band.bgrx.data() + row, out.data() + row, static_cast<cmsUInt32Number>(band.width));
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * band.width * band.height);
  cmsDeleteTransform(t);
}

// The bands of the comparison: the sample picture, the smooth gradient, the
// soft shapes, the noisy band, the palette.
inline std::vector<Band> ComparisonBands(const char* samplePath) {
  constexpr int kWidth = 2400, kHeight = 32;
  return {SamplePicture(samplePath), MakeBand("Gradient", kWidth, kHeight, GradientBand),
          MakeBand("Smooth", kWidth, kHeight, SmoothBand), MakeBand("Noisy", kWidth, kHeight, NoisyBand),
          MakeBand("Palette", kWidth, kHeight, PaletteBand)};
}

// Registers, for every band, BM_<ours>_<band> (ours(state, band)),
// BM_Lcms2_<band> and BM_Lcms2Strict_<band> (the node data `nodes` gives,
// through Little CMS at its defaults and as the stricter reference), and
// BM_Memcpy of the noisy band for scale. Returns the reference names.
inline std::vector<std::string> RegisterComparison(const std::string& ours, const std::vector<Band>& bands,
                                                   std::function<void(benchmark::State&, const Band&)> run,
                                                   std::function<NodeData()> nodes) {
  std::vector<std::string> refs;
  for (const Band& b : bands) {
    const std::string o = "BM_" + ours + "_" + b.name, l = "BM_Lcms2_" + b.name, s = "BM_Lcms2Strict_" + b.name;
    benchmark::RegisterBenchmark(o.c_str(), [run, b](benchmark::State& st) { run(st, b); });
    benchmark::RegisterBenchmark(l.c_str(), [nodes, b](benchmark::State& st) { LcmsBand(st, nodes(), 0, b); });
    benchmark::RegisterBenchmark(s.c_str(),
                                 [nodes, b](benchmark::State& st) { LcmsBand(st, nodes(), kLcmsStrict, b); });
    refs.push_back(l);
    refs.push_back(s);
  }
  benchmark::RegisterBenchmark("BM_Memcpy",
                               [](benchmark::State& st) { CopyBand(st, NoisyBand(2400, 32), int64_t{2400} * 32); });
  return refs;
}

// Repetitions interleaved, so that the ratios pair runs of the same round.
inline const std::vector<std::string> kComparisonFlags = {
    "--benchmark_repetitions=7", "--benchmark_enable_random_interleaving=true", "--benchmark_min_time=0.1"};

}  // namespace bench
