// Layout of dotscreen's own "QZTABLE" resources: tone-curve sets and the two
// large threshold matrices, read by the library (halftone/tables). The
// generator (data/gen/dotscreen_sets.cpp), its validator (dottablecheck.cpp)
// and the tests include this header for the same layout.
//
// A curve set is plane-count x 256 little-endian u16 levels, the planes one
// after another in the order C, M, Y, K, then the extra inks: 2048 bytes for
// 4 planes, 3072 for 6, 3584 for 7. Levels run on a 12-bit scale on which
// 4080 (255 x 16) is full ink; the identity curve is 16 x level.
//
// A large matrix is 256 x 256 threshold bytes, row by row, stored scrambled:
// XORed with the byte stream of the 16-bit register that DescrambleBytes
// (common/scramble.h) runs from kScrambleSeed.
#pragma once

#include <cstdint>

namespace halftone::dottables {

inline constexpr char kType[] = "QZTABLE";

inline constexpr int kLevels = 256;
inline constexpr uint16_t kFull = 4080;  // 255 x 16

// The scrambling seed of the large matrices; the library's matrix-copy guard
// is the same value. Any non-zero value serves (a zero register never moves).
inline constexpr uint16_t kScrambleSeed = 0xA5C3;

inline constexpr uint16_t kLargeMatrixK = 14996;    // large-matrix kind 2 (K plane)
inline constexpr uint16_t kLargeMatrixCmy = 14997;  // large-matrix kind 1 (C, M, Y planes)
inline constexpr uint16_t kLargeSide = 256;
inline constexpr uint32_t kLargeBytes = 256u * 256u;

inline constexpr uint16_t kIdentity4 = 14998;
inline constexpr uint16_t kIdentity6 = 14999;
inline constexpr uint16_t kIdentity7 = 15000;

// The one shipped set with a falling curve (plane 3 falls once, from 1920 at
// level 149 to 1904 at level 150). No configuration names it; it shows that
// linearisation refuses a decreasing curve.
inline constexpr uint16_t kFallingSet = 10213;
inline constexpr int kFallingPlane = 3;
inline constexpr int kFallingLevel = 149;

struct IdRange {
  uint16_t first;
  uint16_t last;
  uint8_t planes;
};

// Every curve set, by id range, with its plane count.
inline constexpr IdRange kCurveSets[] = {
    {10001, 10002, 7}, {10003, 10008, 4}, {10009, 10009, 7}, {10010, 10010, 4},
    {10011, 10013, 7}, {10014, 10016, 4},
    {10101, 10108, 6}, {10109, 10117, 4},
    {10151, 10176, 4}, {10200, 10234, 4}, {10301, 10316, 4},
    {10400, 10403, 6}, {10407, 10407, 6}, {10409, 10413, 6}, {10415, 10418, 6},
    {10454, 10454, 4}, {10456, 10458, 4}, {10464, 10465, 4}, {10467, 10467, 4},
    {10501, 10523, 4}, {10525, 10527, 4},
    {14998, 14998, 4}, {14999, 14999, 6}, {15000, 15000, 7},
};

// The sets the configurations use to linearise threshold matrices (10410
// also serves as a tone-curve set). Every other set is a tone-curve set or
// is named by no configuration.
inline constexpr IdRange kLinearisationSets[] = {
    {10010, 10010, 0}, {10016, 10016, 0}, {10114, 10116, 0}, {10169, 10175, 0},
    {10221, 10225, 0}, {10228, 10232, 0}, {10310, 10316, 0}, {10410, 10410, 0},
    {10416, 10418, 0}, {10506, 10506, 0}, {10523, 10523, 0},
};

// Plane count of a curve set; 0 when the id is no curve set.
constexpr int PlanesOf(uint16_t id) {
  for (const IdRange& r : kCurveSets) {
    if (id >= r.first && id <= r.last) return r.planes;
  }
  return 0;
}

constexpr bool IsLinearisationSet(uint16_t id) {
  for (const IdRange& r : kLinearisationSets) {
    if (id >= r.first && id <= r.last) return true;
  }
  return false;
}

constexpr uint32_t CurveSetBytes(int planes) { return static_cast<uint32_t>(planes) * kLevels * 2u; }

// Number of resources: curve sets and the two large matrices.
constexpr int ResourceCount() {
  int n = 2;
  for (const IdRange& r : kCurveSets) n += r.last - r.first + 1;
  return n;
}
static_assert(ResourceCount() == 162);

}  // namespace halftone::dottables
