// The stored layout of the colour library's own "QZTABLE" resources (ids
// 900-908, 910-915 and 917-922): the kinds, the entry sizes and the rows of
// each keyed resource. The directory, block and row layout itself is the
// keyed table layout of common/tabledir.h. The library's readers, the
// generator (data/gen/owntablelayout.cpp) and its validator all take these
// constants from here.
#pragma once

#include <cstdint>

namespace colour {

// Table kinds: the byte offset of the kind's directory word.
enum OwnTableKind : uint16_t {
  kTableNotice = 0,         // 122-byte notice text
  kTableVersion = 2,        // "1.00"
  kTableMatrix = 4,         // 3 x 5 correction matrix
  kTableUcr = 6,            // UCR curves C, M, Y, then black generation
  kTableBlackCurve = 8,     // K output curve
  kTableColourCurves = 10,  // C, M, Y output curves (and the extra inks)
  kTableHueMix = 12,        // six hue-mix weights
  kTableKind14 = 14,        // not read from the own resources
  kTableMatrixGray = 16,    // second correction matrix
  kTableVariant = 18,       // variant flag, or the hue-lattice node data
  kTableWeights = 20,       // UCR damping and six chroma weights
  kTableRatioCurves = 22,   // two curve descriptions
  kTableToneByGamma = 100,  // tone curves keyed by gamma code
  kTableInputCurve = 102,   // input curves keyed by input-curve key, and a default
};

// Entry sizes as stored.
inline constexpr uint16_t kNoticeBytes = 122;
inline constexpr uint16_t kVersionBytes = 4;          // "1.00"
inline constexpr uint16_t kMatrixBytes = 15;          // kinds 4 and 16: 3 x 5 signed bytes
inline constexpr uint16_t kUcrBytes = 1024;           // kind 6: three UCR curves, black generation
inline constexpr uint16_t kCurveBytes = 256;          // kinds 8, 100, 102: one curve
inline constexpr uint16_t kColourCurveBytes = 768;    // kind 10: C, M, Y
inline constexpr uint16_t kManyInkCurveBytes = 1536;  // kind 10 with the three extra inks
inline constexpr uint16_t kHueMixBytes = 6;           // kind 12
inline constexpr uint16_t kKind14Bytes = 512;
inline constexpr uint16_t kVariantFlagBytes = 1;  // kind 18 of classes 1280 and 2304
inline constexpr uint16_t kLatticeBytes = 5103;   // kind 18 of the seven-ink resource
inline constexpr uint16_t kWeightsBytes = 7;      // kind 20: damping, six chroma weights
inline constexpr uint16_t kRatioBytes = 136;      // kind 22: two curve descriptions

// Resource 900 holds kinds 100 and 102 for every legacy class; 921 and 922
// hold them for the table path (921 for the curve method).
inline constexpr uint16_t kCurveResource = 900;
inline constexpr uint16_t kLutCurveResourceCurveMethod = 921;
inline constexpr uint16_t kLutCurveResource = 922;

// Row keys of kind 100 in resources 921 and 922: gamma in tenths.
inline constexpr uint16_t kLutGammaKeys[4] = {10, 14, 18, 22};

// The nine media classes every keyed resource has rows for. Class 128 is
// never derived by the library; its rows are kept and never match.
inline constexpr uint16_t kMediaClasses[9] = {0, 1, 2, 3, 4, 5, 6, 16, 128};

// Rows of every keyed block of a resource: not stored, fixed per resource.
struct OwnResourceRows {
  uint16_t id;
  uint16_t rows;
};
inline constexpr OwnResourceRows kOwnResourceRows[] = {
    {901, 18}, {902, 18}, {903, 36}, {904, 18}, {905, 18}, {906, 9}, {907, 9}, {908, 54}, {910, 54},
    {911, 18}, {912, 18}, {913, 9},  {914, 9},  {915, 36}, {917, 9}, {918, 9}, {919, 9},  {920, 54},
};

// Rows of each keyed block of an own resource; 0 for an id that is not a
// keyed own resource.
constexpr uint16_t OwnTableRows(uint16_t id) {
  for (const OwnResourceRows& r : kOwnResourceRows) {
    if (r.id == id) return r.rows;
  }
  return 0;
}

}  // namespace colour
