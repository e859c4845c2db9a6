// Curve builders: tone and level curves from the brightness and balance
// settings, straight-line curves through control points, and the legacy
// build's table builders that shape the context's one-dimensional tables
// from the own colour tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "colour/params/legacyparams.h"

namespace colour {

struct WCContext;

inline constexpr int kCurvePointSlots = 16;
inline constexpr int kRatioCurveLength = 512;
inline constexpr uint32_t kCurveDescriptionBytes = 68;  // count, length, 16 points

// Brightness curve: s = (setting * 127) / 50 as a signed 16-bit value; a
// positive s stretches the curve, a negative one lowers it.
void MakeToneCurve(uint8_t destination[256], int16_t setting);

// Balance curve: the same s; 0 < s < 128 stretches, -128 <= s < 0 lowers,
// any other s gives the identity.
void MakeLevelCurve(uint8_t destination[256], int16_t setting);

struct CurvePoint {
  int16_t x;
  int16_t y;
};

// Draws straight lines between consecutive points into destination[x]. With
// fewer than two points nothing is drawn; a pair whose second x is not past
// its first draws nothing; drawing stops at the first pair that reaches
// past the curve (x0 >= length - 1, x1 > length - 1, or x0 < 0). `count` is
// limited to the points given and `length` to the destination, so nothing
// outside either span is touched.
void InterpolateCurve(std::span<uint16_t> destination, std::span<const CurvePoint> points, int32_t count,
                      int32_t length);

// The legacy build's table builders. Each reads its own tables (passing on
// the read status: -108 or -118) and fills its fields of the context; 0 on
// success.

// Only when bit 0 of adjustMode is set: the three tone curves, entry i =
// input curve at (tone curve by gamma at i).
int16_t LoadToneCurves(WCContext* context, const DerivedParams& params);
// The three input curves: the kind-102 curve, or 255 - i for adjusted print
// modes and the black-only class.
int16_t LoadInputCurves(WCContext* context, const DerivedParams& params);
// The K output curve (the identity for RGB output).
int16_t LoadBlackOutputCurve(WCContext* context, const DerivedParams& params);
// The C, M, Y output curves, and the extra-ink curves of conversion methods
// 6 and 7 (the identity for RGB output). -108 when the scratch space cannot
// be had.
int16_t LoadColorOutputCurves(WCContext* context, const DerivedParams& params);
// hueTables[k][i] = level curve of balance k at (brightness curve at i).
int16_t BuildLevelTables(WCContext* context, const DerivedParams& params);
// blackRatioTable and ucrGainTable from the two kind-22 curve descriptions.
int16_t LoadRatioCurves(WCContext* context, const DerivedParams& params);

}  // namespace colour
