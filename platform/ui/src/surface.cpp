/*
 * Resizes a pixel surface while keeping the overlapping top-left pixels, fills rectangles clipped
 * to it, and writes it as a PNG. For the PNG, bits 16–23, 8–15 and 0–7 of each 32-bit pixel become
 * the three channel bytes, in that order.
 */
#include "platform/ui/surface.h"

#include <algorithm>

#include "common/png.h"

namespace platform::ui {

// Negative sizes become 0, and new area takes `fill`. Going from 10x10 to 20x5 keeps the top 5
// rows of 10 pixels each and fills the rest.
void Surface::Resize(int width, int height, uint32_t fill) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, fill);
  const int keepW = std::min(width, width_), keepH = std::min(height, height_);
  for (int y = 0; y < keepH; ++y) {
    std::copy_n(row(y), keepW, pixels.data() + static_cast<size_t>(y) * width);
  }
  pixels_ = std::move(pixels);
  width_ = width;
  height_ = height;
}

// Right and bottom are exclusive. The rectangle is clipped to the surface first, and nothing is
// drawn if it is empty after clipping.
void Surface::Fill(const RECT& r, uint32_t colour) {
  const int l = std::max(r.left, 0), t = std::max(r.top, 0);
  const int rr = std::min(r.right, width_), b = std::min(r.bottom, height_);
  if (rr <= l || b <= t) return;
  for (int y = t; y < b; ++y) std::fill(row(y) + l, row(y) + rr, colour);
}

bool WriteSurfacePng(const Surface& surface, const std::string& path, std::string* error) {
  std::vector<uint8_t> rgb(static_cast<size_t>(surface.width()) * surface.height() * 3);
  uint8_t* out = rgb.data();
  for (int y = 0; y < surface.height(); ++y) {
    const uint32_t* in = surface.row(y);
    for (int x = 0; x < surface.width(); ++x) {
      *out++ = static_cast<uint8_t>(in[x] >> 16);
      *out++ = static_cast<uint8_t>(in[x] >> 8);
      *out++ = static_cast<uint8_t>(in[x]);
    }
  }
  return common::WritePng(path, surface.width(), surface.height(), 3, rgb, error);
}

}  // namespace platform::ui
