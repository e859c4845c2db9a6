// The band-by-band rendering of one page: the buffers of one band, and the
// preview of the inks (or dots) on white paper. Every buffer holds 8-bit
// values and covers one band, so what a page takes in memory does not grow
// with the picture's height.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace render {

// What one band of the page needs, from the bitmap, the colour output and
// the halftoning.
struct BandShape {
  int32_t width = 0;      // pixels per row
  int32_t rows = 0;       // rows per band (the last band may hold fewer)
  uint32_t rowBytes = 0;  // stored bytes per bitmap row
  bool expand = false;    // bit-field rows expanded to B, G, R first
  int inputBytes = 4;     // bytes per pixel handed to the colour library (4 B,G,R,x; 1 gray)
  int inkBytes = 0;       // bytes per converted pixel
  int planes = 0;         // dot planes (0 without halftoning)
  int dotBits = 0;        // bits per pixel of the widest dot plane
};

// Bytes of one halftoned line of `width` pixels at `bits` per pixel.
inline size_t DotLineBytes(int32_t width, int bits) { return (static_cast<size_t>(width) * bits + 7) / 8; }

struct BandBuffers {
  explicit BandBuffers(const BandShape& shape);
  int32_t rows = 0;                  // rows of a full band
  size_t dotLine = 0;                // bytes of one halftoned line
  std::vector<uint8_t> raw;          // the band's stored rows, top row first
  std::vector<uint8_t> expanded;     // one bit-field row as B, G, R
  std::vector<uint8_t> pixels;       // one row as the colour library takes it
  std::vector<uint8_t> inks;         // the band's converted pixels
  std::vector<uint8_t> dots;         // the band's halftoned lines, plane after plane
  std::vector<uint8_t> picture;      // one row of one plane's picture
  std::vector<uint8_t> coverage;     // one row of one plane's ink coverage, 0-255
  std::vector<uint8_t> dotCoverage;  // one row of one dot plane's coverage before spreading
  std::vector<uint8_t> preview;      // the band's preview, R, G, B
  // What the buffers hold in memory.
  size_t HeldBytes() const;
};

// How each ink looks on paper: its colour at full strength on white. C, M,
// Y, K, then the extra inks: a light cyan, a light magenta and a light
// black, each taking a third of the light its full ink takes in every
// channel (the strength the colour tables give the light inks).
struct InkLook {
  const char* name;
  uint8_t rgb[3];
};
extern const InkLook kInks[7];

// Lays ink over the preview: where the coverage is c (0 none to 255 full),
// each channel keeps 1 - c / 255 x (1 - the ink's own channel / 255) of the
// light, so inks that overlap darken each other as transparent inks do.
// Integer arithmetic: one table per ink and channel of 256 factors in 1/256.
class InkLayer {
 public:
  explicit InkLayer(const InkLook& look);
  void Lay(const uint8_t* coverage, int32_t width, uint8_t* rgbRow) const;
  // The factor, in 1/256, channel `ch` keeps under coverage c.
  uint16_t Keep(int ch, int c) const { return keep_[ch][c]; }

 private:
  uint16_t keep_[3][256];
};

// B, G, R, x pixels (the bitmap readers' rows) turned into x, R, G, B in
// place; the x byte becomes 0.
void BgrxToXrgb(uint8_t* pixels, int32_t width);

// Ink spreads from a dot into the paper around it. The preview of dots lets
// each cell take kDotSpread / 256 of the white it has left, times the mean
// coverage of its left and right neighbours: a random pattern of density a
// then covers a + g a (1 - a) of the paper (g = kDotSpread / 256), the usual
// model of dot gain. Along the row only, so bands stay independent.
inline constexpr int kDotSpread = 64;
void SpreadDots(const uint8_t* coverage, int32_t width, uint8_t* spread);

// A dot plane of 1, 2 or 4 bits laid over the preview, table-driven: what
// SpreadDots and InkLayer::Lay make of a dot depends only on its code and
// its two neighbours' codes, so one table per channel, indexed by the three
// codes, holds the factor the pixel keeps. The bytes are those of the
// coverage per code, SpreadDots and InkLayer::Lay.
class DotLayer {
 public:
  // `coverage`: the coverage of each of the plane's 2^bits codes (code 0
  // must cover nothing, as the row's ends are taken as uncovered).
  DotLayer(const InkLayer& look, const uint8_t* coverage, int bits);
  // Lays one row of packed codes (most significant bits first) over
  // rgbRow; `scratch` holds width + 2 bytes.
  void Lay(const uint8_t* dots, int32_t width, uint8_t* rgbRow, uint8_t* scratch) const;
  static bool Fits(int bits) { return bits == 1 || bits == 2 || bits == 4; }

 private:
  int bits_;
  std::vector<uint16_t> keep_[3];  // [(code x n + left) x n + right]
};

}  // namespace render
