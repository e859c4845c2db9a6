// The plane-layout table: layout codes 11 and 12 (K alone), 13 and 15 (four
// inks forward and reverse), 16 and 18 (six), 19 and 21 (seven), and 128
// (every plane in a buffer of its own).
#include "halftone/engine/planelayout.h"

namespace halftone {

namespace {

constexpr PlaneLayout Row(int16_t code, int16_t plane, int16_t offset, int16_t bytes) {
  return {code, plane, plane, offset, bytes};
}

}  // namespace

const PlaneLayout kPlaneLayoutTable[kPlaneLayoutRows] = {
    Row(11, 3, 0, 1),  Row(12, 3, 3, 4),  Row(13, 0, 0, 4),  Row(13, 1, 1, 4),  Row(13, 2, 2, 4),  Row(13, 3, 3, 4),
    Row(15, 0, 3, 4),  Row(15, 1, 2, 4),  Row(15, 2, 1, 4),  Row(15, 3, 0, 4),  Row(16, 0, 0, 6),  Row(16, 1, 1, 6),
    Row(16, 2, 2, 6),  Row(16, 3, 3, 6),  Row(16, 4, 4, 6),  Row(16, 5, 5, 6),  Row(18, 0, 3, 6),  Row(18, 1, 2, 6),
    Row(18, 2, 1, 6),  Row(18, 3, 0, 6),  Row(18, 4, 5, 6),  Row(18, 5, 4, 6),  Row(19, 0, 0, 7),  Row(19, 1, 1, 7),
    Row(19, 2, 2, 7),  Row(19, 3, 3, 7),  Row(19, 4, 4, 7),  Row(19, 5, 5, 7),  Row(19, 6, 6, 7),  Row(21, 0, 3, 7),
    Row(21, 1, 2, 7),  Row(21, 2, 1, 7),  Row(21, 3, 0, 7),  Row(21, 4, 6, 7),  Row(21, 5, 5, 7),  Row(21, 6, 4, 7),
    Row(128, 0, 0, 1), Row(128, 1, 0, 1), Row(128, 2, 0, 1), Row(128, 3, 0, 1), Row(128, 4, 0, 1), Row(128, 5, 0, 1),
    Row(128, 6, 0, 1),
};

const PlaneLayout* FindPlaneLayout(int16_t code, int16_t plane) {
  for (const PlaneLayout& r : kPlaneLayoutTable) {
    if (r.code == code && r.plane == plane) return &r;
  }
  return nullptr;
}

}  // namespace halftone
