// The picture set "prnroster": what the printer list carries. The toolbar
// strips are listed here once, for the generator and for the program that
// cuts its buttons from them.
#pragma once

#include <cstdint>
#include <vector>

#include "status/data/pictures.h"

namespace qzpicture {

inline constexpr int kCheckMarkSize = 13;

// A toolbar group combination (bits 1, 2, 4), its strip and the commands of
// its images in strip order (separators take no image).
struct RosterStrip {
  int groups;
  uint16_t bitmap;
  std::vector<int> commands;
};
const std::vector<RosterStrip>& RosterToolbarStrips();

std::vector<Picture> RosterSet();
std::vector<Required> RosterRequiredIds();

}  // namespace qzpicture
