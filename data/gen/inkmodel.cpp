#include "data/gen/inkmodel.h"

#include <algorithm>
#include <cmath>

#include "data/gen/sets.h"

namespace qzgen::ink {

namespace {

// Share of the generated black that under-colour removal takes out of the
// colour inks. With a black start of at most 0.4 the colour kept under the
// gray never decreases (the smoothstep's steepest slope is 1.5 / (1 - start)).
constexpr double kRemoval = 0.4;

uint8_t ToByte(double v) {
  const double r = std::floor(v + 0.5);
  return static_cast<uint8_t>(std::clamp(r, 0.0, 255.0));
}

int8_t ToSigned(double v) {
  const double r = std::floor(v + 0.5);
  return static_cast<int8_t>(std::clamp(r, -128.0, 127.0));
}

double Smoothstep(double u) {
  u = std::clamp(u, 0.0, 1.0);
  return u * u * (3.0 - 2.0 * u);
}

// Black generated for a gray level g (0..1).
double Black(const ModelParams& m, double g) { return Smoothstep((g - m.blackStart) / (1.0 - m.blackStart)); }

// Colour of ink i kept under a gray level g (0..1).
double KeptUnderGray(const ModelParams& m, int i, double g) { return m.balance[i] * (g - kRemoval * Black(m, g)); }

struct MediaRow {
  uint16_t mediaClass;
  double inkLimit;
  double gain;
  int saturation;
  double blackStart;
};

constexpr MediaRow kMedia[] = {
    {0, 0.78, 0.40, 1, 0.30}, {1, 0.88, 0.30, 2, 0.28},  {2, 0.96, 0.18, 4, 0.24},
    {3, 1.00, 0.10, 3, 0.20}, {4, 1.00, 0.12, 3, 0.22},  {5, 0.94, 0.20, 4, 0.25},
    {6, 0.84, 0.45, 2, 0.32}, {16, 0.98, 0.16, 5, 0.23}, {128, 0.76, 0.42, 1, 0.31},
};

// Extra midtone gain by resolution code: finer dots spread more.
double ResolutionGain(uint16_t code) {
  switch (code) {
    case 2: return 0.03;
    case 3: return 0.06;
    case 11: return 0.04;
    case 12: return 0.07;
    default: return 0.0;
  }
}

void PutDescription(std::vector<uint8_t>& b, const std::vector<std::array<int, 2>>& points) {
  PutU16(b, 16);   // every slot counts; the (0, 0) slots after x = 511 draw nothing
  PutU16(b, 512);  // curve length
  for (size_t i = 0; i < 16; ++i) {
    const std::array<int, 2> p = i < points.size() ? points[i] : std::array<int, 2>{0, 0};
    PutU16(b, static_cast<uint16_t>(p[0]));
    PutU16(b, static_cast<uint16_t>(p[1]));
  }
}

}  // namespace

ModelParams ParamsFor(const PrintCondition& c) {
  const MediaRow* media = &kMedia[0];
  for (const MediaRow& row : kMedia) {
    if (row.mediaClass == c.mediaClass) media = &row;
  }
  const uint16_t cls = c.classVariant & 0xFF00;
  const bool sibling = (c.classVariant & 0xFF) != 0;  // variant heads print a little heavier
  ModelParams m;
  m.inkLimit = media->inkLimit;
  m.gain = media->gain + ResolutionGain(c.resolutionCode) + (sibling ? 0.02 : 0.0);
  m.saturation = media->saturation;
  m.blackStart = media->blackStart;
  // Gray balance: magenta and yellow a little lighter than cyan, varying
  // slightly from one printer class to the next.
  const int family = (cls >> 8) % 3;
  m.balance[0] = 1.0;
  m.balance[1] = 0.86 + 0.01 * family;
  m.balance[2] = 0.82 + 0.01 * family;
  return m;
}

ModelParams WithSharedDotOrder(ModelParams m) {
  for (double& b : m.balance) b = 1.0;
  return m;
}

Curve ToneCurve(double gamma) {
  Curve c{};
  for (int i = 0; i < 256; ++i) c[i] = ToByte(255.0 * std::pow(i / 255.0, 1.0 / gamma));
  return c;
}

Curve InputCurve(InputShape shape, double strength) {
  Curve c{};
  for (int v = 0; v < 256; ++v) {
    const double y = 1.0 - v / 255.0;  // 0 at white, 1 at black
    double d = y;
    switch (shape) {
      case InputShape::kPlain: break;
      case InputShape::kDarker: {
        const double b = 0.25 * strength;
        d = y * (1.0 + b) / (1.0 + b * y);
        break;
      }
      case InputShape::kLighter: {
        const double b = -0.2 * strength;
        d = y * (1.0 + b) / (1.0 + b * y);
        break;
      }
      case InputShape::kContrast: d = y + 0.5 * strength * y * (1.0 - y) * (2.0 * y - 1.0); break;
      case InputShape::kDefault: {
        const double b = 0.1 * strength;
        d = y * (1.0 + b) / (1.0 + b * y);
        break;
      }
    }
    c[v] = ToByte(255.0 * d);
  }
  return c;
}

int FullInkOf(int ink) {
  switch (ink) {
    case 4: return 0;
    case 5: return 1;
    case 6: return 3;
    default: return ink;
  }
}

double InkLimit(const ModelParams& m, int ink) {
  if (FullInkOf(ink) == 3) return std::min(1.0, m.inkLimit + 0.1);  // black, light black
  return m.inkLimit;
}

Curve OutputCurve(const ModelParams& m, int ink) {
  const double limit = InkLimit(m, ink);
  const double gain = m.gain;
  Curve c{};
  for (int i = 0; i < 256; ++i) {
    const double a = i / 255.0;
    c[i] = ToByte(255.0 * limit * a / (1.0 + gain * (1.0 - a)));
  }
  return c;
}

std::vector<uint8_t> UcrAndBlack(const ModelParams& m) {
  std::vector<uint8_t> b(1024);
  for (int k = 0; k < 256; ++k) {
    const double g = k / 255.0;
    for (int i = 0; i < 3; ++i) b[256 * i + k] = ToByte(255.0 * KeptUnderGray(m, i, g));
    b[768 + k] = ToByte(255.0 * Black(m, g));
  }
  return b;
}

std::vector<uint8_t> CorrectionMatrix(const ModelParams& m) {
  // Each row: its own density boosted, the other two reduced by as much, so
  // that a gray keeps its density; no gray or overlap term.
  const int s = m.saturation;
  std::vector<uint8_t> b(15, 0);
  for (int row = 0; row < 3; ++row) {
    const int a = (row + 1) % 3;
    const int c = (row + 2) % 3;
    b[5 * row + row] = static_cast<uint8_t>(64 + s);
    b[5 * row + a] = static_cast<uint8_t>(static_cast<int8_t>(-(s / 2)));
    b[5 * row + c] = static_cast<uint8_t>(static_cast<int8_t>(-(s - s / 2)));
  }
  return b;
}

std::vector<uint8_t> CorrectionMatrixGray(const ModelParams& m) {
  // Rows of the remainder form: own remainder, two overlaps, gray, gray
  // squared. The remainder is boosted and the gray lightened by as much.
  const int s = m.saturation;
  std::vector<uint8_t> b(15, 0);
  for (int row = 0; row < 3; ++row) {
    b[5 * row + row] = static_cast<uint8_t>(64 + s);
    b[5 * row + 3] = static_cast<uint8_t>(64 - s);
  }
  return b;
}

std::vector<uint8_t> HueMixWeights(const ModelParams& m) {
  // C|M min, C|Y min, M|C min, M|Y min, Y|C min, Y|M min, in 1/64.
  static constexpr int kBase[6] = {-4, -2, -3, 2, 3, -2};
  std::vector<uint8_t> b(6);
  for (int i = 0; i < 6; ++i) {
    b[i] = static_cast<uint8_t>(ToSigned(kBase[i] * (2.0 + m.saturation) / 4.0));
  }
  return b;
}

std::vector<uint8_t> DampingAndChromaWeights(const ModelParams& m) {
  const int s = m.saturation;
  return {static_cast<uint8_t>(16 + 4 * s),  // UCR damping
          24,
          20,
          static_cast<uint8_t>(16 + s),  // excess weights C, M, Y
          8,
          8,
          6};  // common weights C, M, Y
}

std::vector<uint8_t> RatioCurves(const ModelParams& m) {
  std::vector<uint8_t> b;
  // Black ratio: none up to the black start, a smoothstep to 128 (black
  // equal to the gray level) at 255, level after that.
  const int x0 = static_cast<int>(std::lround(200.0 * m.blackStart));
  std::vector<std::array<int, 2>> ratio = {{0, 0}, {x0, 0}};
  for (int x : {96, 128, 160, 192, 224}) {
    if (x > x0) ratio.push_back({x, ToByte(128.0 * Smoothstep((x - x0) / (255.0 - x0)))});
  }
  ratio.push_back({255, 128});
  ratio.push_back({511, 128});
  PutDescription(b, ratio);
  // UCR gain: full at low indices, easing off as the index (gray plus chroma)
  // grows.
  const int s = m.saturation;
  PutDescription(b, {{0, 128}, {128, 128}, {255, 124 - s}, {383, 112 - s}, {511, 100 - 2 * s}});
  return b;
}

std::array<int, 3> ColumnChroma(int r, int k) {
  if (r == 0) return {0, 0, 0};
  const int f = k / r;
  const int g = k % r;
  const int big = 32 * r;
  std::array<int, 3> cmy{0, 0, 0};  // C, M, Y
  switch (f) {
    case 0:
      cmy[2] = big;
      cmy[1] = 32 * (r - g);
      break;
    case 1:
      cmy[2] = big;
      cmy[0] = 32 * g;
      break;
    case 2:
      cmy[0] = big;
      cmy[2] = 32 * (r - g);
      break;
    case 3:
      cmy[0] = big;
      cmy[1] = 32 * g;
      break;
    case 4:
      cmy[1] = big;
      cmy[0] = 32 * (r - g);
      break;
    default:
      cmy[1] = big;
      cmy[2] = 32 * g;
      break;
  }
  return cmy;
}

LightSplit SplitLightInk(double t) {
  t = std::clamp(t, 0.0, 1.0);
  const double top = kLightTop * kLightStrength;  // where the light ink stops rising
  if (t <= top) return {0.0, t / kLightStrength};
  // The light ink falls linearly to none at full density; the full ink
  // makes up the rest, (1 - s a l)(1 - a d) = 1 - a t.
  const double light = kLightTop * (1.0 - t) / (1.0 - top);
  const double sa = kLightStrength * kOwnAbsorption;
  const double full = (t - kLightStrength * light) / (1.0 - sa * light);
  return {std::clamp(full, 0.0, 1.0), light};
}

std::array<double, 7> InkAmounts(const ModelParams& m, double c, double mg, double y, int inks) {
  const double p[3] = {c, mg, y};
  const double g = std::min({p[0], p[1], p[2]});
  double a[3];
  for (int i = 0; i < 3; ++i) a[i] = std::clamp(p[i] - g + KeptUnderGray(m, i, g), 0.0, 1.0);
  const double black = Black(m, g);
  std::array<double, 7> out{a[0], a[1], a[2], black, 0.0, 0.0, 0.0};
  if (inks >= 6) {
    const LightSplit cyan = SplitLightInk(a[0]), magenta = SplitLightInk(a[1]);
    out[0] = cyan.full;
    out[1] = magenta.full;
    out[4] = cyan.light;
    out[5] = magenta.light;
  }
  if (inks >= 7) {
    const LightSplit k = SplitLightInk(black);
    out[3] = k.full;
    out[6] = k.light;
  }
  return out;
}

std::vector<uint8_t> SevenInkLattice(const ModelParams& m) {
  std::vector<uint8_t> b;
  b.reserve(5103);
  for (int r = 0; r <= 8; ++r) {
    const int columns = r == 0 ? 1 : 6 * r;
    const int h = 9 - r;  // table nodes per column
    for (int k = 0; k < columns; ++k) {
      const std::array<int, 3> chroma = ColumnChroma(r, k);
      std::array<std::vector<uint8_t>, 7> planes;  // C, M, Y, K, light C, light M, light K
      for (int j = 0; j < h; ++j) {
        // The grid colour of this node: chroma plus the common part, 256 cut
        // to 255.
        double p[3];
        for (int i = 0; i < 3; ++i) p[i] = std::min(255, chroma[i] + 32 * j) / 255.0;
        const std::array<double, 7> a = InkAmounts(m, p[0], p[1], p[2], 7);
        for (int i = 0; i < 7; ++i) planes[i].push_back(ToByte(255.0 * a[i]));
      }
      for (const auto& plane : planes) b.insert(b.end(), plane.begin(), plane.end());
    }
  }
  return b;
}

}  // namespace qzgen::ink
