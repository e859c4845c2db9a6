// The picture generator of the status programs: every bitmap and icon that
// inkwatch and the model picture libraries carry, drawn from a short
// description, with the validator that checks them.
//
// A picture set is what one module carries: "inkwatch" (its own icons and
// bitmaps) or a picture library (by its file name in the catalogue). Each
// picture has an id, a size, its pixels and, for the pictures drawn over a
// mask, the mask's id; icons carry their own AND mask.
//
// The validator checks every picture's size against the size its id must
// have, that a masked picture's surround (where its mask is white) is
// black and that each mask is a black shape on white, and that every id a
// program names exists in its set.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qzpicture {

// 0x00RRGGBB pixels, top row first.
struct Canvas {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;

  Canvas() = default;
  Canvas(int w, int h, uint32_t colour) : width(w), height(h), pixels(static_cast<size_t>(w) * h, colour) {}
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  void Set(int x, int y, uint32_t colour) {
    if (x >= 0 && y >= 0 && x < width && y < height) pixels[static_cast<size_t>(y) * width + x] = colour;
  }
};

inline constexpr uint32_t kBlack = 0x000000;
inline constexpr uint32_t kWhite = 0xFFFFFF;

// Drawing (every call clips to the canvas; rectangles exclude their right
// and bottom edges).
void FillRect(Canvas& c, int left, int top, int right, int bottom, uint32_t colour);
void FrameRect(Canvas& c, int left, int top, int right, int bottom, uint32_t colour);
void FillEllipse(Canvas& c, int left, int top, int right, int bottom, uint32_t colour);
// A filled polygon by the even-odd rule at pixel centres.
void FillPolygon(Canvas& c, const std::vector<std::pair<int, int>>& points, uint32_t colour);
void Line(Canvas& c, int x0, int y0, int x1, int y1, uint32_t colour);

enum class Kind { kBitmap, kMask, kIcon };

struct Picture {
  uint16_t id = 0;
  Kind kind = Kind::kBitmap;
  std::string what;      // a few words, for listings and faults
  Canvas image;          // the bitmap or mask, or the icon's 32-pixel image
  Canvas iconSmall;      // the icon's 16-pixel image
  Canvas iconMask;       // the icon's AND mask at 32 pixels (white = transparent)
  Canvas iconMaskSmall;  // and at 16 pixels
  uint16_t maskId = 0;   // a bitmap drawn over this mask (0: opaque)
};

// An icon: its 32- and 16-pixel images, black over white masks, each drawn
// by draw(image, mask).
Picture MakeIconPicture(uint16_t id, const char* what, const std::function<void(Canvas&, Canvas&)>& draw);

// The pictures of a set; empty for an unknown set name.
std::vector<Picture> PictureSet(const std::string& set);
// The ids a program names in that set, with the size each must have
// (0 x 0: any size).
struct Required {
  uint16_t id;
  int width;
  int height;
  Kind kind;
};
std::vector<Required> RequiredIds(const std::string& set);

// Every fault of the set, one line each; empty when sound.
std::vector<std::string> ValidateSet(const std::string& set, const std::vector<Picture>& pictures);

// File forms: a 24-bit .bmp, and an .ico with the 16- and 32-pixel images.
std::vector<uint8_t> BmpFile(const Canvas& c);
std::vector<uint8_t> IcoFile(const Picture& icon);

}  // namespace qzpicture
