// Device-independent bitmaps: the bytes of bitmap and icon resources.
//
// Callers rely on (all parsers read bounds-checked spans and fail, leaving
// the outputs unspecified, on anything malformed):
// - A DIB is a BITMAPINFOHEADER (40 bytes or longer; planes 1; BI_RGB), a
//   colour table for 1, 4 and 8 bits per pixel (biClrUsed entries, or all
//   2^bits when 0; an index past the table is black), then the rows, each
//   padded to 4 bytes, bottom row first (a negative height: top row first).
//   24 and 32 bits per pixel are B, G, R (and a fourth byte, ignored).
//   Width and height are 1 to 16384 with at most 2^24 pixels.
// - An icon image is the same with the header's height twice the image
//   height: the colour rows, then the one-bit AND mask rows, both bottom-up.
// - An icon group (RT_GROUP_ICON) is a 6-byte header (0, type 1, count) and
//   count 14-byte entries: width, height (0 means 256), colour count,
//   reserved, planes, bits per pixel, image size, RT_ICON id.
#pragma once

#include <cstdint>
#include <vector>

#include "common/bytes.h"
#include "platform/ui/surface.h"

namespace platform::ui {

inline constexpr int kMaxDibSide = 16384;
inline constexpr int64_t kMaxDibPixels = int64_t{1} << 24;

bool ParseDib(common::Bytes dib, Surface* out);
// `mask` gets one byte per pixel, row-major from the top: 1 where the AND bit
// is set (the destination shows through).
bool ParseIconImage(common::Bytes image, Surface* colour, std::vector<uint8_t>* mask);

struct IconGroupEntry {
  int width;
  int height;
  uint16_t bitCount;
  uint32_t bytes;
  uint16_t id;
};
bool ParseIconGroup(common::Bytes group, std::vector<IconGroupEntry>* out);

}  // namespace platform::ui
