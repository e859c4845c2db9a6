// Records of a device-independent bitmap as the callers hand them over, read
// out of the callers' bytes with the little-endian loads of common/bytes.h.
//
// Nothing here casts a caller's buffer to a record: each field is loaded
// byte-wise from a span of the bytes the record covers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/bytes.h"

namespace raster {

using common::LoadLe16;
using common::LoadLe32;

// The 40-byte bitmap information header. Width and height are 32-bit signed
// on every target.
struct BitmapInfoHeader {
  uint32_t size;          // 0: header size; the colour table starts here
  int32_t width;          // 4
  int32_t height;         // 8: > 0 bottom-up
  uint16_t planes;        // 12
  uint16_t bitCount;      // 14
  uint32_t compression;   // 16
  uint32_t sizeImage;     // 20: for run-length bitmaps, the stream's length
  int32_t xPelsPerMeter;  // 24
  int32_t yPelsPerMeter;  // 28
  uint32_t clrUsed;       // 32: colour-table entries in use, 0 = all
  uint32_t clrImportant;  // 36
};
static_assert(sizeof(BitmapInfoHeader) == 40);
static_assert(offsetof(BitmapInfoHeader, width) == 4);
static_assert(offsetof(BitmapInfoHeader, height) == 8);
static_assert(offsetof(BitmapInfoHeader, bitCount) == 14);
static_assert(offsetof(BitmapInfoHeader, sizeImage) == 20);
static_assert(offsetof(BitmapInfoHeader, clrUsed) == 32);

inline constexpr size_t kBitmapInfoHeaderSize = 40;

inline BitmapInfoHeader ReadBitmapInfoHeader(std::span<const uint8_t, kBitmapInfoHeaderSize> b) {
  BitmapInfoHeader h{};
  h.size = LoadLe32(b.subspan<0, 4>());
  h.width = static_cast<int32_t>(LoadLe32(b.subspan<4, 4>()));
  h.height = static_cast<int32_t>(LoadLe32(b.subspan<8, 4>()));
  h.planes = LoadLe16(b.subspan<12, 2>());
  h.bitCount = LoadLe16(b.subspan<14, 2>());
  h.compression = LoadLe32(b.subspan<16, 4>());
  h.sizeImage = LoadLe32(b.subspan<20, 4>());
  h.xPelsPerMeter = static_cast<int32_t>(LoadLe32(b.subspan<24, 4>()));
  h.yPelsPerMeter = static_cast<int32_t>(LoadLe32(b.subspan<28, 4>()));
  h.clrUsed = LoadLe32(b.subspan<32, 4>());
  h.clrImportant = LoadLe32(b.subspan<36, 4>());
  return h;
}

inline BitmapInfoHeader ReadBitmapInfoHeader(const void* header) {
  return ReadBitmapInfoHeader(
      std::span<const uint8_t, kBitmapInfoHeaderSize>(static_cast<const uint8_t*>(header), kBitmapInfoHeaderSize));
}

// One colour-table entry, in memory order.
struct RgbQuad {
  uint8_t blue;
  uint8_t green;
  uint8_t red;
  uint8_t reserved;
};
static_assert(sizeof(RgbQuad) == 4);
static_assert(offsetof(RgbQuad, blue) == 0);
static_assert(offsetof(RgbQuad, green) == 1);
static_assert(offsetof(RgbQuad, red) == 2);
static_assert(offsetof(RgbQuad, reserved) == 3);

inline constexpr size_t kRgbQuadSize = 4;

// A colour as the tables below list it.
struct Rgb {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
};

// The caller's description of a 16-bit pixel: nine unsigned 16-bit words.
struct Rgb16Layout {
  uint16_t redMask;         // 0
  uint16_t greenMask;       // 2
  uint16_t blueMask;        // 4
  uint16_t redShift1;       // 6
  uint16_t redShift2;       // 8
  uint16_t greenShift1;     // 10
  uint16_t greenShift2;     // 12
  uint16_t blueLeftShift;   // 14
  uint16_t blueRightShift;  // 16
};
static_assert(sizeof(Rgb16Layout) == 18);
static_assert(offsetof(Rgb16Layout, redShift1) == 6);
static_assert(offsetof(Rgb16Layout, blueRightShift) == 16);

inline constexpr size_t kRgb16LayoutSize = 18;

inline Rgb16Layout ReadRgb16Layout(const void* layout) {
  std::span<const uint8_t, kRgb16LayoutSize> b(static_cast<const uint8_t*>(layout), kRgb16LayoutSize);
  Rgb16Layout l{};
  l.redMask = LoadLe16(b.subspan<0, 2>());
  l.greenMask = LoadLe16(b.subspan<2, 2>());
  l.blueMask = LoadLe16(b.subspan<4, 2>());
  l.redShift1 = LoadLe16(b.subspan<6, 2>());
  l.redShift2 = LoadLe16(b.subspan<8, 2>());
  l.greenShift1 = LoadLe16(b.subspan<10, 2>());
  l.greenShift2 = LoadLe16(b.subspan<12, 2>());
  l.blueLeftShift = LoadLe16(b.subspan<14, 2>());
  l.blueRightShift = LoadLe16(b.subspan<16, 2>());
  return l;
}

// Gray of a colour for every reader and writer: weights 30, 60, 10.
inline uint8_t GrayOf(uint32_t red, uint32_t green, uint32_t blue) {
  return static_cast<uint8_t>((30 * red + 60 * green + 10 * blue) / 100);
}

}  // namespace raster
