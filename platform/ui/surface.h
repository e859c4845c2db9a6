// Surfaces: the 32-bit pictures that windows, bitmaps and icons draw into.
//
// Callers rely on:
// - A pixel is 0x00RRGGBB in a uint32_t (the top byte is 0 and ignored);
//   rows run top to bottom, each `width` pixels, with no padding.
// - A surface keeps its address while it lives (device contexts hold a
//   pointer to it); Resize keeps the top-left part and fills the new area.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rect.h"

namespace platform::ui {

class Surface {
 public:
  Surface() = default;
  Surface(int width, int height, uint32_t fill = 0) { Resize(width, height, fill); }

  int width() const { return width_; }
  int height() const { return height_; }
  RECT bounds() const { return RECT{0, 0, width_, height_}; }
  uint32_t* row(int y) { return pixels_.data() + static_cast<size_t>(y) * width_; }
  const uint32_t* row(int y) const { return pixels_.data() + static_cast<size_t>(y) * width_; }
  uint32_t at(int x, int y) const { return row(y)[x]; }
  uint32_t* data() { return pixels_.data(); }
  const uint32_t* data() const { return pixels_.data(); }

  // Sizes below 0 count as 0.
  void Resize(int width, int height, uint32_t fill = 0);
  // Fills the part of `r` that lies on the surface.
  void Fill(const RECT& r, uint32_t colour);

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<uint32_t> pixels_;
};

// Writes the surface as an RGB PNG; false with a message on failure.
bool WriteSurfacePng(const Surface& surface, const std::string& path, std::string* error);

}  // namespace platform::ui
