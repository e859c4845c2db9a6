// dotscreen's own "QZTABLE" resources (layout in dottables.h), in two sets:
//
// "dotscreen-shipped", drawn from a small dot-gain model written for this
// project (not measured from any printer):
// - a curve gives, per input level, the share of the plane's full ink that
//   is put down, on the 12-bit scale (4080 = full). A printed dot spreads,
//   so an ink amount a prints as the tone a + g a (1 - a) (dot gain g); the
//   curve takes that back and applies the ink limit L: for t = level / 255,
//   a = ((1 + g) - sqrt((1 + g)^2 - 4 g t)) / (2 g), value = round(4080 L a).
//   Such a curve starts at 0, never decreases and ends at 4080 L. The same
//   form serves both roles: as tone curve the engine diffuses that share,
//   as linearisation curve the matrix thresholds are moved so that the share
//   of cells that fire at a level is that value / 4080;
// - the condition of a set follows from its id (ConditionOf in dottablecheck.h):
//   media kind plain paper, coated paper, photo paper or film, and low or
//   high resolution. Dot gain g: 0.30, 0.20, 0.12, 0.08 by media, 0.06 more
//   at high resolution; ink limit L of C, M and Y: 0.80, 0.90, 1.00, 0.70.
//   Black spreads a little more (g + 0.04) and may go 0.1 further
//   (L + 0.1, at most 1). The extra planes are light inks (light cyan,
//   light magenta, light black), the same dots as their full inks: each
//   takes its full ink's curve;
// - the sets of one-bit error diffusion on plain paper in the tables of the
//   render command's model and of the seven-ink model (kApartSets: 10104
//   and 10304, which the plain-paper rows of models 59, 60, 70, 77, 78, 81
//   and 82 name with and without the second and third media 23 and 24, and
//   10012 and 10008, which those of models 64 and 65 name with and without
//   the third media 15) are
//   drawn for dots that stay apart (ApartDotCurve): below half coverage
//   every dot spreads alone, a gain of g a, above it every gap, g (1 - a),
//   with g = k / (2 + k) for the medium's gain k (the same printed tone at
//   half coverage as the dot-gain curve). The curve takes that gain back
//   from the tone L t that the ink limit leaves, so the printed tone is
//   proportional to the ink amount: a light ink then prints the share of
//   its full ink it stands for at every coverage, where the dot-gain curve
//   gave the light ink's large coverages relatively more than the full
//   ink's small ones (six and seven inks came out several levels
//   magenta-blue). Black may cover the whole paper there (L = 1): error
//   diffusion places each plane's dots without regard to the others, so the
//   colour dots of the darkest grays fall on black dots as often as on the
//   paper, and black's own coverage makes the darkest gray;
// - 10001 keeps C, M and Y (and its light inks) at the identity; its black
//   rises more slowly: 0, 14, 27, 40, 53, 66 for levels 0 to 5, then a
//   monotone cubic through 1536 at level 128 to 4080 at level 255;
// - plane 3 of 10213 falls once: it rises to 1920 at level 149, and from
//   1904 at level 150 on to its end (no configuration uses that set);
// - 14998, 14999 and 15000 are the identity (16 x level) in every plane;
// - the large matrices 14997 (C, M, Y) and 14996 (K) are blue noise: the
//   void-and-cluster order of bluenoise.h on the 256 x 256 torus (sigma 1.5,
//   10 % initial pattern, seeds 1 and 2), threshold = rank / 256, so every
//   threshold 0-255 lies on 256 cells. They are stored scrambled with
//   kScrambleSeed.
//
// "dotscreen-reference", for tests, results worked by hand:
// - every curve set is the identity (16 x level) in every plane, except
//   10010: 8 x level in every plane (the inverse of a level k is k / 8);
//   10016: the identity with a flat run in every plane: 150 at level 9, 200
//     at levels 10, 11 and 12, 220 at level 13;
//   10213: plane 3 is the identity except 2368 (16 x 148) at level 150, so
//     it falls once, after level 149;
// - 14997: the threshold of cell (x, y) is x; 14996: it is y; both stored
//   scrambled with kScrambleSeed.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "common/scramble.h"
#include "data/gen/bluenoise.h"
#include "data/gen/dottablecheck.h"
#include "data/gen/sets.h"
#include "halftone/dotscreen/tables/dottables.h"

namespace qzgen {

namespace {

using namespace dottables;
using Curve = std::vector<uint16_t>;

Curve Identity() {
  Curve q(kLevels);
  for (int i = 0; i < kLevels; ++i) q[static_cast<size_t>(i)] = static_cast<uint16_t>(16 * i);
  return q;
}

// The dot-gain curve of the header comment.
Curve DotGainCurve(double gain, double limit) {
  Curve q(kLevels);
  for (int i = 0; i < kLevels; ++i) {
    const double t = i / 255.0;
    const double b = 1.0 + gain;
    const double a = (b - std::sqrt(b * b - 4.0 * gain * t)) / (2.0 * gain);
    q[static_cast<size_t>(i)] = static_cast<uint16_t>(std::lround(kFull * limit * a));
  }
  return q;
}

// Cubic Hermite from (x0, y0) with slope m0 to (x1, y1) with slope m1; the
// slopes lie within three times the secant, so the piece is monotone.
void Hermite(Curve& q, int x0, double y0, double m0, int x1, double y1, double m1) {
  const double h = x1 - x0;
  for (int x = x0; x <= x1; ++x) {
    const double t = (x - x0) / h;
    const double t2 = t * t;
    const double t3 = t2 * t;
    const double v = (2 * t3 - 3 * t2 + 1) * y0 + (t3 - 2 * t2 + t) * h * m0 + (-2 * t3 + 3 * t2) * y1 +
                     (t3 - t2) * h * m1;
    q[static_cast<size_t>(x)] = static_cast<uint16_t>(std::lround(v));
  }
}

// The curve of dots that stay apart (kApartSets, header comment).
Curve ApartDotCurve(double gain, double limit) {
  const double g = gain / (2.0 + gain);
  Curve q(kLevels);
  for (int i = 0; i < kLevels; ++i) {
    const double t = limit * i / 255.0;
    const double a = t <= (1.0 + g) / 2.0 ? t / (1.0 + g) : (t - g) / (1.0 - g);
    q[static_cast<size_t>(i)] = static_cast<uint16_t>(std::lround(kFull * a));
  }
  return q;
}

Curve SlowBlack() {
  Curve q(kLevels);
  static constexpr uint16_t kStart[6] = {0, 14, 27, 40, 53, 66};
  for (int i = 0; i < 6; ++i) q[static_cast<size_t>(i)] = kStart[i];
  Hermite(q, 5, 66, 13, 128, 1536, 16);
  Hermite(q, 128, 1536, 16, 255, kFull, 24);
  return q;
}

Curve FallingBlack(const Curve& shape) {
  // The shape's first 150 levels scaled to end at 1920, then its rest moved
  // to start at 1904 and scaled to end where the shape ends.
  Curve q(kLevels);
  const double top = shape[kFallingLevel];
  for (int i = 0; i <= kFallingLevel; ++i) {
    q[static_cast<size_t>(i)] = static_cast<uint16_t>(std::lround(1920.0 * shape[static_cast<size_t>(i)] / top));
  }
  const double from = shape[kFallingLevel + 1];
  const double end = shape[kLevels - 1];
  for (int i = kFallingLevel + 1; i < kLevels; ++i) {
    const double s = (shape[static_cast<size_t>(i)] - from) / (end - from);
    q[static_cast<size_t>(i)] = static_cast<uint16_t>(std::lround(1904.0 + s * (end - 1904.0)));
  }
  return q;
}

Curve ShippedPlane(uint16_t id, int plane) {
  if (id == kIdentity4 || id == kIdentity6 || id == kIdentity7) return Identity();
  if (id == 10001) return plane == 3 ? SlowBlack() : Identity();
  static constexpr double kGain[4] = {0.30, 0.20, 0.12, 0.08};
  static constexpr double kLimit[4] = {0.80, 0.90, 1.00, 0.70};
  const CurveCondition c = ConditionOf(id);
  const double gain = kGain[c.mediaKind] + 0.06 * c.resolutionGroup;
  const double limit = kLimit[c.mediaKind];
  // A light ink (planes 4 to 6) is the same dot as its full ink with less
  // colourant: it takes its full ink's curve.
  const int full = plane == 4 ? 0 : plane == 5 ? 1 : plane == 6 ? 3 : plane;
  const bool apart = std::find(std::begin(kApartSets), std::end(kApartSets), id) != std::end(kApartSets);
  Curve q;
  if (apart) {
    q = full < 3 ? ApartDotCurve(gain, limit) : ApartDotCurve(gain + 0.04, 1.0);
  } else if (full < 3) {
    q = DotGainCurve(gain, limit);
  } else {
    q = DotGainCurve(gain + 0.04, std::min(1.0, limit + 0.1));
  }
  if (id == kFallingSet && plane == kFallingPlane) q = FallingBlack(q);
  return q;
}

Curve ReferencePlane(uint16_t id, int plane) {
  Curve q = Identity();
  if (id == 10010) {
    for (int i = 0; i < kLevels; ++i) q[static_cast<size_t>(i)] = static_cast<uint16_t>(8 * i);
  } else if (id == 10016) {
    q[9] = 150;
    q[10] = q[11] = q[12] = 200;
    q[13] = 220;
  } else if (id == kFallingSet && plane == kFallingPlane) {
    q[kFallingLevel + 1] = static_cast<uint16_t>(16 * (kFallingLevel - 1));
  }
  return q;
}

Resource CurveSet(uint16_t id, int planes, Curve (*plane)(uint16_t, int)) {
  Resource r{kType, id, {}};
  for (int p = 0; p < planes; ++p) {
    for (uint16_t v : plane(id, p)) PutU16(r.bytes, v);
  }
  return r;
}

Resource Scrambled(uint16_t id, std::vector<uint8_t> bytes) {
  common::DescrambleBytes(bytes.data(), static_cast<uint32_t>(bytes.size()), kScrambleSeed);
  return {kType, id, std::move(bytes)};
}

std::vector<Resource> Curves(Curve (*plane)(uint16_t, int)) {
  std::vector<Resource> set;
  for (const IdRange& range : kCurveSets) {
    for (uint32_t id = range.first; id <= range.last; ++id) {
      set.push_back(CurveSet(static_cast<uint16_t>(id), range.planes, plane));
    }
  }
  return set;
}

std::vector<Resource> Build(Curve (*plane)(uint16_t, int), bool shipped) {
  std::vector<Resource> set = Curves(plane);
  for (uint16_t id : {kLargeMatrixK, kLargeMatrixCmy}) {
    std::vector<uint8_t> m(kLargeBytes);
    if (shipped) {
      const uint64_t seed = id == kLargeMatrixCmy ? 1 : 2;
      m = bluenoise::ThresholdBytes(bluenoise::VoidAndClusterRanks(kLargeSide, kLargeSide, 1.5, seed));
    } else {
      for (int y = 0; y < kLargeSide; ++y) {
        for (int x = 0; x < kLargeSide; ++x) {
          m[static_cast<size_t>(y * kLargeSide + x)] = static_cast<uint8_t>(id == kLargeMatrixCmy ? x : y);
        }
      }
    }
    set.push_back(Scrambled(id, std::move(m)));
  }
  return set;
}

std::vector<Resource> BuildShipped() { return Build(ShippedPlane, true); }
std::vector<Resource> BuildReference() { return Build(ReferencePlane, false); }

std::string ValidateShipped(const std::vector<Resource>& s) { return Validate(s, SetKind::kShipped); }
std::string ValidateReference(const std::vector<Resource>& s) { return Validate(s, SetKind::kReference); }

}  // namespace

std::vector<Resource> dottables::ShippedCurveSets() { return Curves(ShippedPlane); }

QZGEN_REGISTER_SET(dotscreen_shipped, "dotscreen-shipped", BuildShipped, ValidateShipped);
QZGEN_REGISTER_SET(dotscreen_reference, "dotscreen-reference", BuildReference, ValidateReference);

}  // namespace qzgen
