// The picture set "prnroster": what the printer list carries. Its toolbar
// strips are drawn by the table of status/shared/rosterpictures.h, which
// the printer list cuts its buttons by.
#pragma once

#include <cstdint>
#include <vector>

#include "status/data/pictures.h"

namespace qzpicture {

inline constexpr int kCheckMarkSize = 13;

std::vector<Picture> RosterSet();
std::vector<Required> RosterRequiredIds();

}  // namespace qzpicture
