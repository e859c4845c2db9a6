// The main job's speed: a whole 720-dpi band (8 inches, 64 rows of B, G, R, x
// pixels) through colour conversion and halftoning of every plane, for each
// library pair, each library opened by file name from the build's system
// root through the render command's own seams, as the command runs them.
// Beside it memcpy of the band's input bytes, the bound; the rates print as
// ratios to it. Run from the release build.
//
// And the whole command: a 7,200 x 4,800 page (the sample's scene drawn at
// 20 inches x 13.3 at 360 dpi, made once in a temporary folder) rendered by
// the render command for each pair, pictures written; its summary line's
// two times give the ratio of the whole command's wall time to the
// libraries' time (counter whole_over_libraries).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bands.h"
#include "colour/api/outputs.h"
#include "colour/params/codes.h"
#include "ratio_main.h"
#include "testsupport/process.h"
#include "tools/render/libraries.h"
#include "tools/render/page.h"

namespace {

constexpr int kWidth = 5760;  // 8 inches at 720 dpi
constexpr int kRows = 64;

const std::vector<uint8_t>& Band(bool noisy) {
  static const std::vector<uint8_t> smooth = bench::SmoothBand(kWidth, kRows);
  static const std::vector<uint8_t> noise = bench::NoisyBand(kWidth, kRows);
  return noisy ? noise : smooth;
}

// A 720-dpi print mode: of the tintmatch pair (model, media, halftone
// mode), or of the table file (media and halftone mode, four inks).
colour::WC4Params PrintMode(bool tableFile, int model, int media, int halftone) {
  render::PrintModeChoice c;
  c.tableFile = tableFile;
  c.model = model;
  c.media = media;
  c.halftone = halftone;
  c.resolution = 720;
  c.lineWidth = kWidth;
  return render::MakePrintMode(c);
}

struct Pipeline {
  render::ColourStage colour;
  render::HalftoneStage halftone;
  const colour::OutputLayout* layout = nullptr;
  std::vector<uint8_t> inks, dots;
  size_t dotLine = 0;
};

std::unique_ptr<Pipeline> Open(const char* colourLib, render::ColourLibraryKind kind, const char* halftoneLib,
                               const colour::WC4Params& params, std::string* error) {
  auto p = std::make_unique<Pipeline>();
  int16_t outputKind = 0;
  if (!p->colour.Open(colourLib, kind, params, &outputKind, error)) return nullptr;
  p->layout = colour::FindOutputLayout(outputKind == colour::kOutputBlack ? colour::kPixelK : colour::kPixelKymc);
  if (outputKind != colour::kOutputFourInks ||
      !p->halftone.Open(halftoneLib,
                        kind == render::ColourLibraryKind::kTintmatch4 ? render::HalftoneLibraryKind::kDotscreen6
                                                                       : render::HalftoneLibraryKind::kDotscreen,
                        params, p->layout->type, p->layout->ink, p->layout->bytes, error)) {
    if (error->empty()) *error = "not a four-ink print mode";
    return nullptr;
  }
  int bits = 1;
  for (const render::DotPlane& d : p->halftone.planes()) bits = std::max(bits, d.bits);
  p->dotLine = render::DotLineBytes(kWidth, bits);
  p->inks.assign(static_cast<size_t>(kWidth) * kRows * p->layout->bytes, 0);
  p->dots.assign(p->halftone.planes().size() * kRows * p->dotLine, 0);
  return p;
}

void RunBand(benchmark::State& state, const char* colourLib, render::ColourLibraryKind kind, const char* halftoneLib,
             const colour::WC4Params& params, bool noisy) {
  setenv("QZ_ROOT", QZ_BUILD_ROOT, 1);
  std::string error;
  auto p = Open(colourLib, kind, halftoneLib, params, &error);
  if (!p) {
    state.SkipWithError(error.c_str());
    return;
  }
  const std::vector<uint8_t>& band = Band(noisy);
  const size_t inkRow = static_cast<size_t>(kWidth) * p->layout->bytes;
  for (auto _ : state) {
    for (int r = 0; r < kRows; ++r) {
      p->colour.Convert(colour::kPixelBgrx, p->layout->type, band.data() + static_cast<size_t>(r) * kWidth * 4,
                        p->inks.data() + r * inkRow, kWidth);
    }
    std::fill(p->dots.begin(), p->dots.end(), 0);
    if (!p->halftone.HalftoneBand(p->inks.data(), inkRow, kWidth, kRows, 0, p->dots.data(), p->dotLine, kRows,
                                  &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    benchmark::DoNotOptimize(p->dots.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kRows);
}

void BM_Memcpy_Smooth(benchmark::State& s) { bench::CopyBand(s, Band(false), int64_t(kWidth) * kRows); }
void BM_Memcpy_Noisy(benchmark::State& s) { bench::CopyBand(s, Band(true), int64_t(kWidth) * kRows); }

// Each pair at 720 dpi: tintmatch + dotscreen with ordered dither (halftone
// mode 0, 1 bit), the large matrices (mode 2) and error diffusion (a method
// row: 2 bits, 4 levels); tintmatch4 + dotscreen6 with the table file's
// ordered dither (plain paper), large matrices and error diffusion (photo
// paper). A pair whose libraries are not built is skipped with its reason.
#define PAIR_BENCH(name, colourLib, kind, halftoneLib, params)                                              \
  void BM_##name##_Smooth(benchmark::State& s) { RunBand(s, colourLib, kind, halftoneLib, params, false); } \
  void BM_##name##_Noisy(benchmark::State& s) { RunBand(s, colourLib, kind, halftoneLib, params, true); }   \
  BENCHMARK(BM_##name##_Smooth);                                                                            \
  BENCHMARK(BM_##name##_Noisy);
#define TINTMATCH(name, model, media, halftone)                                                                   \
  PAIR_BENCH(Tintmatch_Dotscreen_##name, "tintmatch.dll", render::ColourLibraryKind::kTintmatch, "dotscreen.dll", \
             PrintMode(false, model, media, halftone))
#define TINTMATCH4(name, media, halftone)                                                                              \
  PAIR_BENCH(Tintmatch4_Dotscreen6_##name, "tintmatch4.dll", render::ColourLibraryKind::kTintmatch4, "dotscreen6.dll", \
             PrintMode(true, 0, media, halftone))

// The large page, made once; empty when it could not be made.
const std::string& LargePage() {
  static const std::string path = [] {
    // A folder of its own (mkdtemp), so the removal at the end takes only
    // what the bench made.
    std::string pattern = std::filesystem::temp_directory_path().string() + "/render_bench.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return std::string();
    const std::string dir = pattern;
    const std::string bmp = dir + "/page.bmp";
    const std::string cmd = std::string("'") + MAKE_SAMPLE_PATH + "' '" + bmp + "' 7200 4800";
    return std::system(cmd.c_str()) == 0 ? bmp : std::string();
  }();
  return path;
}

// Runs the render command on the large page; the two times of its summary
// line.
bool RunCommand(const char* pair, double* libraries, double* whole, std::string* error) {
  const std::string bmp = LargePage();
  if (bmp.empty()) {
    *error = "cannot make the large page";
    return false;
  }
  const std::string out = std::filesystem::path(bmp).parent_path().string() + "/out-" + pair;
  const std::string cmd = std::string("'") + RENDER_PATH + "' --pair " + pair + " --input '" + bmp + "' --out '" + out +
                          "' 2>&1";
  int status = -1;
  const std::string text = testsupport::CommandOutput(cmd, &status);
  if (status == -1) {
    *error = "cannot run the render command";
    return false;
  }
  const size_t lib = text.find(" Mpixel/s in the libraries, ");
  const size_t all = text.find(" Mpixel/s in all with the pictures written");
  if (status != 0 || lib == std::string::npos || all == std::string::npos) {
    *error = "render failed: " + text;
    return false;
  }
  // "..., L ms, R Mpixel/s in the libraries, W ms, R Mpixel/s in all ..."
  const size_t libMs = text.rfind(" ms, ", lib);
  *libraries = std::atof(text.c_str() + text.rfind(", ", libMs - 1) + 2);
  *whole = std::atof(text.c_str() + lib + std::strlen(" Mpixel/s in the libraries, "));
  return libMs != std::string::npos;
}

void RunWholeCommand(benchmark::State& state, const char* pair) {
  double libraries = 0, whole = 0, libSum = 0, wholeSum = 0;
  std::string error;
  LargePage();  // made before the timing
  for (auto _ : state) {
    if (!RunCommand(pair, &libraries, &whole, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    libSum += libraries;
    wholeSum += whole;
  }
  state.counters["libraries_ms"] = libSum / state.iterations();
  state.counters["whole_ms"] = wholeSum / state.iterations();
  state.counters["whole_over_libraries"] = libSum > 0 ? wholeSum / libSum : 0;
}

void BM_WholeCommand_Tintmatch(benchmark::State& s) { RunWholeCommand(s, "tintmatch"); }
void BM_WholeCommand_Tintmatch4(benchmark::State& s) { RunWholeCommand(s, "tintmatch4"); }
BENCHMARK(BM_WholeCommand_Tintmatch)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_WholeCommand_Tintmatch4)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

BENCHMARK(BM_Memcpy_Smooth);
BENCHMARK(BM_Memcpy_Noisy);
TINTMATCH(Dither, 66, 0, 0)
TINTMATCH(LargeMatrix, 66, 0, 2)
TINTMATCH(Diffusion, 66, 1, 1)
TINTMATCH4(Dither, 0, 0)
TINTMATCH4(LargeMatrix, 0, 2)
TINTMATCH4(Diffusion, 2, 0)

}  // namespace

int main(int argc, char** argv) {
  const int code = bench::RunWithRatios(argc, argv, {"BM_Memcpy_Smooth", "BM_Memcpy_Noisy"});
  if (!LargePage().empty()) std::filesystem::remove_all(std::filesystem::path(LargePage()).parent_path());
  return code;
}
