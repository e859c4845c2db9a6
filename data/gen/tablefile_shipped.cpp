// The shipped table file (set "tablefile-shipped", written by qzgen as one
// file): a mode database per medium of printmodes.h with a record for every
// resolution, ink set, halftone mode and mono mode, the colour tables those
// records name, and their halftone records. Everything comes from the ink
// model (inkmodel.h) and blue-noise ranks (bluenoise.h, void-and-cluster); it
// is generated, not measured.
//
// Ids:
// - colour tables (type 16): 2000 + 10 * medium index + colour-matching mode
//   (0, 2, 3) for the corrections, 3000 + 10 * medium index + inks (4, 6, 7)
//   for the ink tables;
// - halftone records (type 20): threshold matrices 100 + 10 * set + plane,
//   sets 0 (32 x 32, one layer), 1 (32 x 32, three layers), 2 (32 x 32, two
//   layers), 3 (64 x 64, one layer, stored scrambled: kind 1), 4 and 5
//   (32 x 32, one layer with history tables A and B: kind 2, and kind 3
//   stored scrambled), 6 (64 x 32, one layer, made for pixels half as wide
//   as tall); tone curves 1000 + 100 * medium index + 10 *
//   resolution index + ink set index (0, 1, 2 for 4, 6, 7 inks; 3 for black
//   only), and 1050 + 100 * medium index + ink set index for error
//   diffusion in colour at 1440 x 720 dpi.
//
// Colour tables:
// - correction for mode 0 ("vivid": chroma raised by 4% per step of the
//   medium's saturation) in format 2, whose node lists carry the gamma: list
//   0 the default positions, lists 1 to 4 for gamma 1.0, 1.4, 1.8 and 2.2 at
//   255 * (q / 255)^(1.4 / g) for the default positions q, so the lookup
//   takes the gamma the input curve would otherwise apply;
// - correction for mode 2 ("natural": chroma raised by 1% per step, midtones
//   a little lighter) in format 1 on a 13-node list;
// - correction for mode 3 (identity), without a header; format-0 databases
//   have no table for mode 3 (they use mode 0's);
// - ink tables: the grid is the light value of each channel (255 = white);
//   densities 1 - v / 255 go through InkAmounts (light inks split off by
//   SplitLightInk) and each ink's limit (a light ink takes its full ink's
//   limit). Four inks: format 0 (no header on film); six and seven inks:
//   format 1 on a 15-node list denser towards white, where the light inks
//   start.
//
// Halftone records:
// - planes: halftone mode 256 and 2: one bit, ordered dither on the 32 x 32
//   and 64 x 64 matrices; mode 0: ordered dither with 4 levels on 2 bits at
//   360 dpi (three layers), 3 levels on 2 bits at 720 dpi (two layers), one
//   bit at 1440 x 720 dpi: the black inks on set 0 doubled in width, so a
//   cell grows sideways into two pixels (width mode 2 for black, its dot in
//   the right pixel first, and 1 for the light black, in the left one), the
//   colour inks on set 6, whose cells are the pixels themselves. Two planes
//   doubled alike would start their dots in the same half of every cell and
//   below half coverage meet at twice the rate of independent placement (a
//   colour ink doubled alike with black would hide under it in the dark
//   grays); with two halves only the two blacks, in opposite halves, are
//   doubled, and a colour ink's dots meet theirs as independent placement
//   would, alike for every colour ink, so the grays keep their balance.
//   On the error-diffusion media Floyd-Steinberg (method 1; on the second
//   such medium its level-transition form, method 3, at 360 dpi) with the
//   same levels, and at 1440 dpi one bit of the history- and
//   matrix-modulated form (method 5) on set 4 or, on the second medium, the
//   scrambled set 5. Each plane has a matrix of its own, the set's matrix
//   moved on the torus by (7/16 of the width, 3/8 of the height) per plane,
//   so no two planes share their dot order: where two inks meet, their dots
//   overlap about as often as independent placement gives.
// - the matrices of method 5 are small offsets (0 to 47, by blue-noise
//   rank), added to the quantiser's threshold while the last eight dots form
//   a regular pattern (0x00, 0x55, 0xAA, 0xFF); table A holds, by history,
//   the dot-weight offset ((s - 128) x 64) div 255 of the history's mean
//   output s (popcount x 255 / 8), less the matrix mean 24 where the matrix
//   applies; table B is 0 there and 1 elsewhere; both halves (the two scan
//   directions) are equal, since count and regularity read the same either
//   way.
// - tone curves take back the medium's dot gain: curve(v) = 4080 * a / (1 +
//   k - k a), a = v / 255, k = the medium's gain times 1, 1.2 or 1.5 by
//   resolution, the same for a light ink as for its full ink. Format 0 for
//   four inks and black only; format 1 otherwise, with two curves (k and
//   0.9 k) alternating by line on the error-diffusion media.
// - error diffusion in colour at 1440 x 720 dpi (one bit, method 5) has
//   curves of its own (DispersedPlaneCurve): its dots stay apart along a row
//   below half coverage (the gaps above it), so each spreads alike and the
//   gain is proportional to the coverage; the dot-gain curve above takes
//   relatively more from the lighter inks of a gray (yellow, magenta) than
//   such dots give back, and the grays came out a level or two bluer than
//   at 360 dpi. These curves take back the medium's midtone gain in the
//   shape of dots that stay apart, and give yellow more of a gray than the
//   ink tables do (kDispersedYellow). Black only keeps the curve of its
//   resolution. Film's ordered dither at 1440 x 720 dpi (halftone modes 0
//   and 2) takes them too (FilmDotsApart): its colour inks' one-bit dots on
//   the blue-noise matrices stay apart as those of error diffusion do; with the
//   dot-gain curve film's grays came out up to nine levels blue (yellow
//   short), the most of any mode; the other ordered-dither media at that
//   resolution, within seven levels, keep the dot-gain curve.
#include <bit>
#include <cmath>
#include <string>

#include "data/gen/bluenoise.h"
#include "data/gen/inkmodel.h"
#include "data/gen/printmodes.h"
#include "data/gen/sets.h"
#include "data/gen/tablefilecheck.h"
#include "data/gen/tablefilewriter.h"
#include "data/gen/thresholds12.h"

namespace qzgen {

namespace {

using namespace tablefile;
namespace pm = printmodes;

// Mean of the history-modulated matrices' offsets (0 to 47).
constexpr int kHistoryMatrixMean = 24;

uint8_t Byte(double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

const std::vector<uint8_t> kNatural13 = {0, 12, 24, 40, 56, 80, 104, 128, 160, 192, 216, 240, 255};
const std::vector<uint8_t> kTowardsWhite15 = {0, 24, 48, 72, 96, 120, 144, 168, 192, 208, 224, 236, 246, 252, 255};

uint32_t CorrectionId(size_t medium, int mode) { return 2000 + 10 * static_cast<uint32_t>(medium) + mode; }
uint32_t InkTableId(size_t medium, int inks) { return 3000 + 10 * static_cast<uint32_t>(medium) + inks; }
uint32_t MatrixId(int set, int plane) { return 100 + 10 * set + plane; }
uint32_t CurvesId(size_t medium, size_t resolution, size_t inkSet) {
  return 1000 + 100 * static_cast<uint32_t>(medium) + 10 * static_cast<uint32_t>(resolution) +
         static_cast<uint32_t>(inkSet);
}
uint32_t DispersedCurvesId(size_t medium, size_t inkSet) {
  return 1050 + 100 * static_cast<uint32_t>(medium) + static_cast<uint32_t>(inkSet);
}

ink::ModelParams ModelOf(const pm::Medium& m) { return ink::ParamsFor({0x0100, m.modelClass, 0}); }

// RGB to corrected RGB: chroma (the distance from the pixel's own gray,
// worked on light values 0..1) scaled by `chroma`, then each channel raised
// to `tone`. White and black stay.
std::vector<uint8_t> Correction(const std::vector<uint8_t>& nodes, double chroma, double tone) {
  return PlanarNodes(nodes, 3, [&](int ch, uint8_t r, uint8_t g, uint8_t b) {
    const double v[3] = {r / 255.0, g / 255.0, b / 255.0};
    const double gray = (v[0] + v[1] + v[2]) / 3.0;
    const double out = gray + chroma * (v[ch] - gray);
    return Byte(std::pow(std::clamp(out, 0.0, 1.0), tone));
  });
}

std::vector<uint8_t> InkTable(const ink::ModelParams& model, const std::vector<uint8_t>& nodes, int inks) {
  return PlanarNodes(nodes, inks, [&](int ch, uint8_t x, uint8_t y, uint8_t z) {
    const std::array<double, 7> a = ink::InkAmounts(model, 1.0 - x / 255.0, 1.0 - y / 255.0, 1.0 - z / 255.0, inks);
    return Byte(a[ch] * ink::InkLimit(model, ch));
  });
}

std::vector<uint8_t> GammaList(double gamma, const std::vector<uint8_t>& defaults) {
  std::vector<uint8_t> list;
  for (uint8_t q : defaults) {
    list.push_back(static_cast<uint8_t>(std::lround(255.0 * std::pow(q / 255.0, 1.4 / gamma))));
  }
  return list;
}

ToneCurve DotGainCurve(double k) {
  ToneCurve c{};
  for (int v = 0; v < 256; ++v) {
    const double a = v / 255.0;
    c[v] = static_cast<uint16_t>(std::lround(4080.0 * a / (1.0 + k - k * a)));
  }
  return c;
}

// The curve that takes back a gain of dots that stay apart: below half
// coverage every dot stands alone and spreads alike, a gain of g a; above it
// every gap stands alone, g (1 - a). Printed coverage t = a (1 + g), or a +
// g (1 - a) above half coverage, taken back.
ToneCurve DispersedDotCurve(double g) {
  ToneCurve c{};
  for (int v = 0; v < 256; ++v) {
    const double t = v / 255.0;
    const double a = t <= (1.0 + g) / 2.0 ? t / (1.0 + g) : (t - g) / (1.0 - g);
    c[v] = static_cast<uint16_t>(std::lround(4080.0 * a));
  }
  return c;
}

// The ink tables' gray balance (the ink model's) leaves the mid grays of
// every mode four to six levels blue in the preview: yellow a little short.
// Two-bit dots keep that within the tolerance of a neutral gray, patch by
// patch; the one-bit dots of error diffusion at 1440 x 720 dpi vary by two
// to four levels from one patch of a few hundred pixels to the next (the
// pixels two planes share), so those records give yellow this much more of
// a gray, which puts the medium's gray ramp within three levels of neutral
// on large patches (1.08 to 1.10 do as well).
constexpr double kDispersedYellow = 1.09;

// The curves of error diffusion in colour at 1440 x 720 dpi: the gain g = k
// / (2 + k) of dots that stay apart gives the same printed coverage at half
// coverage as the medium's dot-gain curve of gain k, so the two differ in
// shape only; yellow's curve reaches its coverage kDispersedYellow times
// sooner, its gain taken back less by as much (1 + g_Y = (1 + g) /
// kDispersedYellow).
ToneCurve DispersedPlaneCurve(double k, int plane) {
  const double g = k / (2.0 + k);
  return DispersedDotCurve(plane == 2 ? (1.0 + g) / kDispersedYellow - 1.0 : g);
}

// Film's ordered dither at 1440 x 720 dpi (halftone modes 0 and 2, on the
// blue-noise matrices) takes the curves of dots that stay apart (the head of
// the file).
bool FilmDotsApart(const pm::Medium& m, int16_t halftone) {
  return m.modelClass == 3 && (halftone == 0 || halftone == 2);
}

// The plane settings of one print mode: bits, levels, method, matrix set
// (-1: no matrix), and whether the black inks' planes (3, and 6, the light
// black) take set 0 doubled in width instead, width modes 2 and 1.
struct PlaneSetting {
  uint32_t bits, levels, method;
  int matrixSet;
  bool doubledBlacks;
};
bool BlackInk(int plane) { return plane == 3 || plane == 6; }
// `second`: the medium is the second error-diffusion medium of the list.
PlaneSetting SettingFor(const pm::Medium& m, bool second, size_t resolution, int16_t halftone) {
  if (halftone == 256) return {1, 2, 0, 0, false};
  if (halftone == 2) return {1, 2, 0, 3, false};
  if (m.errorDiffusion) {
    switch (resolution) {
      case 0: return {2, 4, second ? 3u : 1u, -1, false};
      case 1: return {2, 3, 1, -1, false};
      default: return {1, 2, 5, second ? 5 : 4, false};
    }
  }
  switch (resolution) {
    case 0: return {2, 4, 0, 1, false};
    case 1: return {2, 3, 0, 2, false};
    default: return {1, 2, 0, 6, true};
  }
}

// Tables A and B of the history-modulated sets (see the head of the file).
void HistoryTables(std::vector<uint16_t>* a, std::vector<uint16_t>* b) {
  a->assign(2 * 256, 0);
  b->assign(2 * 256, 1);
  for (int h = 0; h < 256; ++h) {
    const int s = std::popcount(static_cast<unsigned>(h)) * 255 / 8;
    const bool regular = h == 0x00 || h == 0x55 || h == 0xAA || h == 0xFF;
    const int offset = ((s - 128) * 64) / 255 - (regular ? kHistoryMatrixMean : 0);
    for (int half : {0, 256}) {
      (*a)[static_cast<size_t>(half + h)] = static_cast<uint16_t>(static_cast<int16_t>(offset));
      (*b)[static_cast<size_t>(half + h)] = regular ? 0 : 1;
    }
  }
}

void AddMatrices(TableFileWriter& w) {
  const std::vector<uint32_t> small = bluenoise::VoidAndClusterRanks(32, 32, 1.5, 0x2B0C5u);
  const std::vector<uint32_t> large = bluenoise::VoidAndClusterRanks(64, 64, 1.5, 0x91E7Du);
  const std::vector<uint32_t> wide = bluenoise::VoidAndClusterRanks(64, 32, 1.5, 0x5A1D7u, 0.1, 0.5);
  struct Set {
    int width, height, layers;
    uint16_t kind;
    const std::vector<uint32_t>* ranks;
  };
  const Set sets[] = {{32, 32, 1, 0, &small}, {32, 32, 3, 0, &small}, {32, 32, 2, 0, &small}, {64, 64, 1, 1, &large},
                      {32, 32, 1, 2, &small}, {32, 32, 1, 3, &small}, {64, 32, 1, 0, &wide}};
  std::vector<uint16_t> tableA, tableB;
  HistoryTables(&tableA, &tableB);
  for (int s = 0; s < static_cast<int>(std::size(sets)); ++s) {
    const int cols = sets[s].width, rows = sets[s].height;
    const bool history = sets[s].kind >= 2;
    for (int plane = 0; plane < 7; ++plane) {
      MatrixSpec spec;
      spec.kind = sets[s].kind;
      spec.width = static_cast<uint16_t>(cols);
      spec.height = static_cast<uint16_t>(rows);
      spec.layers = static_cast<uint16_t>(sets[s].layers);
      // Planes sit at well separated offsets of the torus.
      const std::vector<uint32_t> moved = thresholds12::Shifted(*sets[s].ranks, cols, rows, (plane * 7 * cols) / 16,
                                                                (plane * 3 * rows) / 8);
      if (history) {
        // Offsets 0 to 47 by rank.
        for (uint32_t r : moved) {
          spec.thresholds.push_back(static_cast<uint16_t>(r * 2 * kHistoryMatrixMean / (cols * rows)));
        }
        spec.tableA = tableA;
        spec.tableB = tableB;
      } else {
        spec.thresholds = thresholds12::Layered(moved, sets[s].layers);
      }
      if ((spec.kind & ::tablefile::layout::kMatrixKindScrambled) != 0) {
        spec.thresholds = ScrambledThresholds(spec.thresholds);
      }
      w.Add(::tablefile::layout::kChunkHalftone, static_cast<uint16_t>(MatrixId(s, plane)), ThresholdMatrix(spec));
    }
  }
}

// `dispersed`: the curves of error diffusion in colour at 1440 x 720 dpi.
std::vector<uint8_t> ToneCurves(const pm::Medium& m, size_t resolution, int planes, bool dispersed = false) {
  static const double kResolutionFactor[3] = {1.0, 1.2, 1.5};
  const double k = ModelOf(m).gain * kResolutionFactor[resolution];
  // Light inks are the same dots as their full inks: the same curves.
  auto curve = [&](double gain, int plane) {
    return dispersed ? DispersedPlaneCurve(gain, plane) : DotGainCurve(gain);
  };
  if (planes == 4) {
    std::vector<ToneCurve> curves;
    for (int p = 0; p < 4; ++p) curves.push_back(curve(k, p));
    return ToneCurvesV0(curves);
  }
  std::vector<PlaneCurves> out;
  for (int p = 0; p < planes; ++p) {
    PlaneCurves pc;
    pc.curves.push_back(curve(k, p));
    if (m.errorDiffusion) {
      pc.curves.push_back(curve(0.9 * k, p));
      pc.list = {0, 1};
    } else {
      pc.list = {0};
    }
    out.push_back(pc);
  }
  return ToneCurvesV1(out);
}

std::string Truncated(const std::string& s) { return s.substr(0, 23); }

std::vector<Resource> BuildShipped() {
  TableFileWriter w;
  AddMatrices(w);
  int diffusionMedia = 0;
  for (size_t mi = 0; mi < std::size(pm::kMedia); ++mi) {
    const pm::Medium& medium = pm::kMedia[mi];
    const bool secondDiffusion = medium.errorDiffusion && diffusionMedia++ == 1;
    const ink::ModelParams model = ModelOf(medium);
    const std::vector<uint8_t> defaults = DefaultNodes();

    // Colour tables.
    const double vivid = 1.0 + 0.04 * model.saturation;
    std::vector<std::vector<uint8_t>> lists = {defaults};
    for (double g : {1.0, 1.4, 1.8, 2.2}) lists.push_back(GammaList(g, defaults));
    w.Add(16, static_cast<uint16_t>(CorrectionId(mi, 0)), ColourTableGamma(lists, Correction(defaults, vivid, 1.0)));
    w.Add(16, static_cast<uint16_t>(CorrectionId(mi, 2)),
          ColourTableNodes(kNatural13, Correction(kNatural13, 1.0 + 0.01 * model.saturation, 0.97)));
    if (medium.recordFormat == 1) {
      w.Add(16, static_cast<uint16_t>(CorrectionId(mi, 3)), ColourTableBare(Correction(defaults, 1.0, 1.0)));
    }
    const std::vector<uint8_t> four = InkTable(model, defaults, 4);
    w.Add(16, static_cast<uint16_t>(InkTableId(mi, 4)),
          medium.modelClass == 3 ? ColourTableBare(four) : ColourTableWithFormat(0, four));
    for (int inks : {6, 7}) {
      w.Add(16, static_cast<uint16_t>(InkTableId(mi, inks)),
            ColourTableNodes(kTowardsWhite15, InkTable(model, kTowardsWhite15, inks)));
    }

    // Tone curves per resolution and ink set (index 3: black only).
    for (size_t ri = 0; ri < std::size(pm::kResolutions); ++ri) {
      for (size_t ii = 0; ii < 4; ++ii) {
        const int planes = ii == 3 ? 4 : pm::kInkSets[ii];
        w.Add(20, static_cast<uint16_t>(CurvesId(mi, ri, ii)), ToneCurves(medium, ri, planes));
      }
    }
    if (medium.errorDiffusion || FilmDotsApart(medium, 0)) {
      for (size_t ii = 0; ii < std::size(pm::kInkSets); ++ii) {
        w.Add(20, static_cast<uint16_t>(DispersedCurvesId(mi, ii)), ToneCurves(medium, 2, pm::kInkSets[ii], true));
      }
    }

    // The mode database.
    ModeDbSpec db;
    db.format = medium.recordFormat;
    db.flags = medium.dbFlags;
    for (size_t ri = 0; ri < std::size(pm::kResolutions); ++ri) {
      const pm::Resolution& res = pm::kResolutions[ri];
      for (size_t ii = 0; ii < std::size(pm::kInkSets); ++ii) {
        const int16_t inks = pm::kInkSets[ii];
        for (int16_t halftone : pm::kHalftoneModes) {
          for (int16_t mono : {0, 1}) {
            ModeRecordSpec r;
            r.key = pm::ModeKey(halftone, mono, res.code, inks);
            r.colourTableId = {CorrectionId(mi, 0), CorrectionId(mi, 2),
                               CorrectionId(mi, medium.recordFormat == 1 ? 3 : 0)};
            r.inkTableId = InkTableId(mi, mono ? 4 : inks);
            const PlaneSetting s = SettingFor(medium, secondDiffusion, ri, halftone);
            const bool apart = s.method == 5 || (ri == 2 && FilmDotsApart(medium, halftone));
            r.halftoneDataId = apart && !mono ? DispersedCurvesId(mi, ii) : CurvesId(mi, ri, mono ? 3 : ii);
            std::array<uint8_t, 8> widthModes{};
            for (int p = 0; p < 7; ++p) {
              const bool present = mono ? p == 3 : p < inks;
              if (!present) continue;
              // Mode 256 answers with the matrices of the planes that have
              // curves (planes 0-3: its answer plane count is 1).
              const bool matrix = s.matrixSet >= 0 && (halftone != 256 || p < 4);
              const bool doubled = s.doubledBlacks && BlackInk(p);
              const int set = doubled ? 0 : s.matrixSet;
              r.ink[p] = InkPlane{0, s.levels, s.bits, matrix ? MatrixId(set, p) : 0, s.method};
              widthModes[static_cast<size_t>(p)] = doubled ? static_cast<uint8_t>(1 + p % 2) : 0;
            }
            r.planeNibbles = PlaneNibbles(widthModes);
            const std::string what = std::to_string(res.dpiX) + (mono ? " black" : " " + std::to_string(inks) + "-ink");
            r.name1 = Truncated(std::string(medium.name) + " " + what + " ht" + std::to_string(halftone));
            r.name2 = Truncated("QZ " + std::string(medium.name) + " " + std::to_string(res.dpiX) + "x" +
                                std::to_string(res.dpiY));
            r.searchSignature = 0x515A3400u | static_cast<uint8_t>(medium.code);  // "QZ4" and the medium
            r.searchValues = (static_cast<uint32_t>(res.dpiX) << 16) | static_cast<uint16_t>(mono ? 1 : inks);
            r.queryWord = (static_cast<uint32_t>(medium.code) << 16) | (static_cast<uint32_t>(res.code) << 8) |
                          static_cast<uint32_t>(mono ? 1 : inks);
            db.records.push_back(r);
          }
        }
      }
    }
    w.Add(8, static_cast<uint16_t>(::tablefile::layout::kModeDatabaseIdBase + medium.code), ModeDbBody(db));
  }
  return {Resource{"TABLEFILE", 0, w.Write()}};
}

std::string ValidateShipped(const std::vector<Resource>& set) {
  if (set.size() != 1) return "one table file expected";
  CheckRules rules;
  rules.distinctDotOrders = true;
  return CheckTableFile(set[0].bytes, rules);
}

}  // namespace

QZGEN_REGISTER_SET(tablefile_shipped, "tablefile-shipped", BuildShipped, ValidateShipped);

}  // namespace qzgen
