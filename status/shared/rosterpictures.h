// The toolbar strips of prnroster's own pictures: one table that the
// picture generator draws the strips by and the printer list cuts its
// buttons from.
#pragma once

#include <cstdint>
#include <vector>

namespace qzstatus {

// A toolbar group combination (bits 1, 2, 4), its strip and the commands of
// its images in strip order (separators take no image).
struct RosterStrip {
  int groups;
  uint16_t bitmap;
  std::vector<int> commands;
};

inline const std::vector<RosterStrip>& RosterToolbarStrips() {
  static const std::vector<RosterStrip> strips = {
      {1, 1243, {1441}},
      {2, 1252, {1444, 1445, 1446, 1447, 1448}},
      {3, 1253, {1441, 1444, 1445, 1446, 1447, 1448}},
      {4, 1254, {1450, 1449}},
      {5, 1255, {1441, 1450, 1449}},
      {6, 1256, {1444, 1445, 1446, 1447, 1448, 1450, 1449}},
      {7, 1257, {1441, 1444, 1445, 1446, 1447, 1448, 1450, 1449}},
  };
  return strips;
}

}  // namespace qzstatus
