// The main job end to end: the render command halftones through each
// library pair, for print modes of each halftoning path. A white page gives
// no dot; a gray ramp's dot density (each ink weighted by how dark it
// prints) rises step by step; the preview of the sample, averaged over
// regions of a few matrix cells, stays close to the sample; six and seven
// inks print the sample as four inks do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>

#include "platform/module.h"
#include "tools/render/bmpfile.h"
#include "tools/render/page.h"
#include "tools/render/tests/bmpbuild.h"
#include "tools/render/tests/runrender.h"

namespace {

using rendertest::BmpSpec;
using rendertest::Picture;
using rendertest::RenderRoot;
using rendertest::RunRender;

struct Mode {
  const char* name;
  const char* pair;
  std::vector<std::string> args;
  bool mono = false;
};

// One print mode of each halftoning path of each pair.
const Mode kModes[] = {
    {"DitherOneBit", "tintmatch", {}},
    {"LargeMatrix", "tintmatch", {"--halftone", "2"}},
    {"DiffusionTwoBits", "tintmatch", {"--model", "66", "--media", "2", "--resolution", "720", "--halftone", "1"}},
    {"SixInks", "tintmatch", {"--model", "70", "--inkset", "4", "--media2", "23", "--media3", "24", "--halftone", "1"}},
    {"SevenInksTwoBits",
     "tintmatch",
     {"--model", "64", "--inkset", "4", "--media3", "15", "--halftone", "1", "--resolution", "720"}},
    {"Mono", "tintmatch", {"--mono", "--halftone", "1"}, true},
    {"Dither", "tintmatch4", {}},
    {"LargeMatrix", "tintmatch4", {"--halftone", "2"}},
    {"PhotoDiffusion", "tintmatch4", {"--media", "2", "--resolution", "720"}},
    {"SixInks", "tintmatch4", {"--inkset", "6", "--media", "2", "--resolution", "720"}},
    {"SevenInks", "tintmatch4", {"--inkset", "7", "--resolution", "1440"}},
    {"Mono", "tintmatch4", {"--mono"}, true},
};

// The libraries of a pair, as the render command needs them.
struct PairFiles {
  const char* pair;
  const char* colour;
  const char* halftone;
} kPairFiles[] = {{"tintmatch", "tintmatch.dll", "dotscreen.dll"}, {"tintmatch4", "tintmatch4.dll", "dotscreen6.dll"}};

// True when both libraries of the pair are in the system directory with the
// calls the command makes (a pair whose libraries are still being built is
// skipped).
bool PairBuilt(const std::string& pair) {
  for (const PairFiles& f : kPairFiles) {
    if (pair != f.pair) continue;
    bool built = true;
    for (const auto& [file, call] :
         {std::pair{f.colour, "WC4BitmapColorConversion"}, std::pair{f.halftone, "HT2Binary"}}) {
      platform::HMODULE m = platform::LoadLibraryA(file);
      built = built && m != nullptr && platform::GetProcAddress(m, call) != nullptr;
      if (m != nullptr) platform::FreeLibrary(m);
    }
    return built;
  }
  return false;
}

void PrintTo(const Mode& m, std::ostream* os) { *os << m.pair << " " << m.name; }

class Halftoned : public ::testing::TestWithParam<Mode> {
 protected:
  void SetUp() override {
    if (!PairBuilt(GetParam().pair)) GTEST_SKIP() << GetParam().pair << " pair not built yet";
  }
  // Renders `input` in the mode into folder `out`; the dot planes by ink name.
  std::map<std::string, Picture> Render(const std::string& input, const std::string& out, Picture* preview) {
    std::vector<std::string> args = {"--pair", GetParam().pair, "--input", input, "--out", root_.Path(out)};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const auto r = RunRender(args);
    EXPECT_EQ(r.code, 0) << r.Text();
    std::map<std::string, Picture> planes;
    for (const auto& e : std::filesystem::directory_iterator(root_.Path(out))) {
      const std::string name = e.path().filename().string();
      if (name.rfind("dots-", 0) != 0) continue;
      EXPECT_TRUE(rendertest::ReadPng(e.path().string(), &planes[name.substr(5, name.size() - 9)])) << name;
    }
    EXPECT_TRUE(rendertest::ReadPng(root_.Path(out + "/preview.png"), preview));
    return planes;
  }
  RenderRoot root_;
};

// How dark an ink prints: the share of light its full coverage takes, over
// the three channels, from the preview's own ink colours.
double Strength(const std::string& ink) {
  for (const render::InkLook& look : render::kInks) {
    if (ink == look.name) return (765.0 - look.rgb[0] - look.rgb[1] - look.rgb[2]) / 765.0;
  }
  ADD_FAILURE() << "no ink " << ink;
  return 0;
}

TEST_P(Halftoned, WhitePageGivesNoDot) {
  BmpSpec s;
  s.width = 96;
  s.height = 40;
  s.row = [](int32_t) { return std::vector<uint8_t>(96 * 3, 255); };
  rendertest::WriteFile(root_.Path("white.bmp"), rendertest::BuildBmp(s));
  Picture preview;
  const auto planes = Render(root_.Path("white.bmp"), "white", &preview);
  ASSERT_FALSE(planes.empty());
  for (const auto& [ink, p] : planes) {
    ASSERT_EQ(p.width, 96);
    for (uint8_t v : p.pixels) ASSERT_EQ(v, 255) << ink;
  }
  for (uint8_t v : preview.pixels) ASSERT_EQ(v, 255);
}

TEST_P(Halftoned, GrayRampDotDensityRises) {
  // Sixteen steps of gray, white to black, each 16 x 64 pixels.
  constexpr int kSteps = 16, kStep = 16, kRows = 64;
  BmpSpec s;
  s.width = kSteps * kStep;
  s.height = kRows;
  s.row = [](int32_t) {
    std::vector<uint8_t> r;
    for (int x = 0; x < kSteps * kStep; ++x) {
      const uint8_t g = static_cast<uint8_t>(255 - (x / kStep) * 17);
      r.insert(r.end(), {g, g, g});
    }
    return r;
  };
  rendertest::WriteFile(root_.Path("ramp.bmp"), rendertest::BuildBmp(s));
  Picture preview;
  const auto planes = Render(root_.Path("ramp.bmp"), "ramp", &preview);
  ASSERT_FALSE(planes.empty());
  // Density of a step: the mean over its pixels of each plane's coverage
  // (0 white to 1 the plane's largest dot) times the ink's strength.
  std::vector<double> density(kSteps, 0.0);
  for (const auto& [ink, p] : planes) {
    const double strength = Strength(ink);
    for (int y = 0; y < p.height; ++y) {
      for (int x = 0; x < p.width; ++x) {
        density[x / kStep] += strength * (255 - p.At(x, y)) / 255.0 / (kStep * kRows);
      }
    }
  }
  EXPECT_EQ(density[0], 0.0);
  EXPECT_GT(density[kSteps - 1], 0.5);
  // Rising step by step; a dip of at most one dot of the darkest ink in a
  // step (the rounding of one cell) is allowed.
  const double oneDot = 1.0 / (kStep * kRows);
  for (int i = 1; i < kSteps; ++i) {
    EXPECT_GE(density[i], density[i - 1] - oneDot) << "step " << i;
  }
  EXPECT_GT(density[kSteps / 2], density[0] + 0.1);
}

TEST_P(Halftoned, SamplePreviewStaysCloseToTheSample) {
  Picture preview;
  Render(QZ_SAMPLE_BMP, "sample", &preview);
  render::BmpReader sample;
  std::string error;
  ASSERT_TRUE(sample.Open(QZ_SAMPLE_BMP, &error)) << error;
  const render::BmpInfo& info = sample.info();
  ASSERT_EQ(info.bitCount, 24);
  ASSERT_EQ(preview.width, info.width);
  ASSERT_EQ(preview.height, info.height);
  std::vector<uint8_t> rows(static_cast<size_t>(info.height) * info.rowBytes);
  ASSERT_TRUE(sample.ReadRows(0, info.height, rows.data(), &error)) << error;
  auto source = [&](int x, int y, int ch) {  // R, G, B
    return rows[static_cast<size_t>(y) * info.rowBytes + 3 * x + (2 - ch)];
  };
  // Regions of 12 x 12 pixels (a few matrix cells); per region and
  // channel (mono: the gray), the mean of the preview against the mean of
  // the sample.
  constexpr int kCell = 12;
  const bool mono = GetParam().mono;
  std::vector<double> got, want;
  for (int by = 0; by + kCell <= info.height; by += kCell) {
    for (int bx = 0; bx + kCell <= info.width; bx += kCell) {
      for (int ch = 0; ch < (mono ? 1 : 3); ++ch) {
        double g = 0, w = 0;
        for (int y = by; y < by + kCell; ++y) {
          for (int x = bx; x < bx + kCell; ++x) {
            if (mono) {
              g += preview.At(x, y, 0);
              w += (30 * source(x, y, 0) + 60 * source(x, y, 1) + 10 * source(x, y, 2)) / 100.0;
            } else {
              g += preview.At(x, y, ch);
              w += source(x, y, ch);
            }
          }
        }
        got.push_back(g / (kCell * kCell));
        want.push_back(w / (kCell * kCell));
      }
    }
  }
  // Tolerance: the regions differ from the sample by 45 levels or less on
  // average and by 110 at most (the modes' tone curves hold ink limits and
  // take back a dot gain that the preview models only roughly), and they
  // follow the sample: the correlation of the region means is 0.9 or more.
  double sumAbs = 0, maxAbs = 0, mg = 0, mw = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    sumAbs += std::fabs(got[i] - want[i]);
    maxAbs = std::max(maxAbs, std::fabs(got[i] - want[i]));
    mg += got[i];
    mw += want[i];
  }
  mg /= got.size();
  mw /= got.size();
  double cov = 0, vg = 0, vw = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    cov += (got[i] - mg) * (want[i] - mw);
    vg += (got[i] - mg) * (got[i] - mg);
    vw += (want[i] - mw) * (want[i] - mw);
  }
  const double correlation = cov / std::sqrt(vg * vw);
  EXPECT_LE(sumAbs / got.size(), 45.0);
  EXPECT_LE(maxAbs, 110.0);
  EXPECT_GE(correlation, 0.9);
}

// Six and seven inks print the sample as four inks do: the light inks carry
// the highlights of their hue and hand over to the full inks, so a green
// takes no more magenta of either strength than its four-ink print does.
// Each print mode is compared with the four-ink mode of the same pair and
// halftoning.
struct LightInkMode {
  const char* name;
  const char* pair;
  std::vector<std::string> four;
  std::vector<std::string> many;
};
const LightInkMode kLightInkModes[] = {
    {"SixInks",
     "tintmatch",
     {"--model", "70", "--halftone", "1"},
     {"--model", "70", "--inkset", "4", "--media2", "23", "--media3", "24", "--halftone", "1"}},
    {"SevenInks",
     "tintmatch",
     {"--model", "64", "--halftone", "1"},
     {"--model", "64", "--inkset", "4", "--media3", "15", "--halftone", "1"}},
    {"SixInks4", "tintmatch4", {"--inkset", "4"}, {"--inkset", "6"}},
    {"SevenInks4", "tintmatch4", {"--inkset", "4"}, {"--inkset", "7"}},
};

class LightInks : public ::testing::TestWithParam<LightInkMode> {
 protected:
  void SetUp() override {
    if (!PairBuilt(GetParam().pair)) GTEST_SKIP() << GetParam().pair << " pair not built yet";
  }
  Picture Preview(const std::vector<std::string>& mode, const std::string& out) {
    std::vector<std::string> args = {"--pair", GetParam().pair, "--out", root_.Path(out)};
    args.insert(args.end(), mode.begin(), mode.end());
    const auto r = RunRender(args);
    EXPECT_EQ(r.code, 0) << r.Text();
    Picture p;
    EXPECT_TRUE(rendertest::ReadPng(root_.Path(out + "/preview.png"), &p));
    return p;
  }
  RenderRoot root_;
};

TEST_P(LightInks, SamplePrintsAsWithFourInks) {
  const Picture four = Preview(GetParam().four, "four");
  const Picture many = Preview(GetParam().many, "many");
  render::BmpReader sample;
  std::string error;
  ASSERT_TRUE(sample.Open(QZ_SAMPLE_BMP, &error)) << error;
  const render::BmpInfo& info = sample.info();
  ASSERT_EQ(info.bitCount, 24);
  ASSERT_EQ(four.width, info.width);
  ASSERT_EQ(many.width, info.width);
  ASSERT_EQ(many.height, info.height);
  std::vector<uint8_t> rows(static_cast<size_t>(info.height) * info.rowBytes);
  ASSERT_TRUE(sample.ReadRows(0, info.height, rows.data(), &error)) << error;
  // Regions of 24 x 24 pixels (enough dots for the mean to settle): the
  // mean colour of each in the sample and in both previews.
  constexpr int kCell = 24;
  auto distance = [](const double* a, const double* b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
  };
  double sum = 0, worst = 0;
  int regions = 0;
  for (int by = 0; by + kCell <= info.height; by += kCell) {
    for (int bx = 0; bx + kCell <= info.width; bx += kCell) {
      double src[3] = {}, f[3] = {}, m[3] = {};
      for (int y = by; y < by + kCell; ++y) {
        for (int x = bx; x < bx + kCell; ++x) {
          for (int ch = 0; ch < 3; ++ch) {
            src[ch] += rows[static_cast<size_t>(y) * info.rowBytes + 3 * x + (2 - ch)];
            f[ch] += four.At(x, y, ch);
            m[ch] += many.At(x, y, ch);
          }
        }
      }
      for (int ch = 0; ch < 3; ++ch) {
        src[ch] /= kCell * kCell;
        f[ch] /= kCell * kCell;
        m[ch] /= kCell * kCell;
      }
      const double d = distance(m, f);
      sum += d;
      worst = std::max(worst, d);
      ++regions;
      // Tolerance: within 20 levels (RGB distance) of the four-ink print,
      // and no more than 20 further from the sample than it. Gamut and ink
      // limits keep both prints well away from the sample's saturated
      // patches, so the distance to the sample is taken relative.
      EXPECT_LE(d, 20.0) << "region at " << bx << "," << by;
      EXPECT_LE(distance(m, src), distance(f, src) + 20.0) << "region at " << bx << "," << by;
    }
  }
  // And on the whole within 10 levels.
  EXPECT_LE(sum / regions, 10.0) << "worst region " << worst;
}

INSTANTIATE_TEST_SUITE_P(Modes, LightInks, ::testing::ValuesIn(kLightInkModes),
                         [](const ::testing::TestParamInfo<LightInkMode>& i) {
                           return std::string(i.param.pair) + "_" + i.param.name;
                         });

INSTANTIATE_TEST_SUITE_P(Modes, Halftoned, ::testing::ValuesIn(kModes), [](const ::testing::TestParamInfo<Mode>& i) {
  return std::string(i.param.pair) + "_" + i.param.name;
});

}  // namespace
