/*
 * Sizes one band's buffers from a BandShape and does the arithmetic of the preview on white paper.
 * InkLayer turns an ink's colour into per-channel tables of the light kept under each coverage.
 * DotLayer combines those tables with SpreadDots into one factor for each code and its two
 * neighbours, so laying a row of dots costs three table lookups per pixel.
 */
#include "page.h"

namespace render {

BandBuffers::BandBuffers(const BandShape& s) {
  const size_t w = static_cast<size_t>(s.width);
  const size_t rows = static_cast<size_t>(s.rows);
  this->rows = s.rows;
  dotLine = DotLineBytes(s.width, s.dotBits);
  raw.assign(rows * s.rowBytes, 0);
  // Only one row of expanded, pixels, picture and coverage is kept, since they are refilled row by
  // row; raw, inks, dots and preview hold the whole band.
  if (s.expand) expanded.assign(w * 3, 0);
  pixels.assign(w * s.inputBytes, 0);
  inks.assign(rows * w * s.inkBytes, 0);
  // Every plane gets the line size of the widest plane, so plane p starts at p x rows x dotLine.
  if (s.planes > 0) dots.assign(static_cast<size_t>(s.planes) * rows * dotLine, 0);
  picture.assign(w, 0);
  coverage.assign(w, 0);
  if (s.planes > 0) dotCoverage.assign(w, 0);
  preview.assign(rows * w * 3, 0);
}

size_t BandBuffers::HeldBytes() const {
  // Capacity rather than size: the memory reserved, not the part in use.
  return raw.capacity() + expanded.capacity() + pixels.capacity() + inks.capacity() + dots.capacity() +
         picture.capacity() + coverage.capacity() + dotCoverage.capacity() + preview.capacity();
}

const InkLook kInks[7] = {
    {"cyan", {13, 191, 242}},    {"magenta", {230, 26, 191}}, {"yellow", {250, 230, 26}},  {"black", {13, 13, 13}},
    {"extra1", {174, 234, 251}}, {"extra2", {247, 179, 234}}, {"extra3", {174, 174, 174}},
};

InkLayer::InkLayer(const InkLook& look) {
  for (int ch = 0; ch < 3; ++ch) {
    const int absorb = 255 - look.rgb[ch];
    for (int c = 0; c < 256; ++c) {
      // 256 x (1 - c x absorb / 255²), rounded.
      keep_[ch][c] = static_cast<uint16_t>(256 - (c * absorb * 256 + 32512) / 65025);
    }
  }
}

void InkLayer::Lay(const uint8_t* coverage, int32_t width, uint8_t* rgbRow) const {
  for (int32_t x = 0; x < width; ++x) {
    const uint8_t c = coverage[x];
    uint8_t* p = rgbRow + 3 * static_cast<size_t>(x);
    for (int ch = 0; ch < 3; ++ch) p[ch] = static_cast<uint8_t>((p[ch] * keep_[ch][c] + 128) >> 8);
  }
}

void BgrxToXrgb(uint8_t* p, int32_t width) {
  for (int32_t x = 0; x < width; ++x, p += 4) {
    const uint8_t b = p[0], g = p[1], r = p[2];
    p[0] = 0;
    p[1] = r;
    p[2] = g;
    p[3] = b;
  }
}

void SpreadDots(const uint8_t* c, int32_t width, uint8_t* spread) {
  for (int32_t x = 0; x < width; ++x) {
    const int left = x > 0 ? c[x - 1] : 0;
    const int right = x + 1 < width ? c[x + 1] : 0;
    // (255 - c) x g x (left + right) / 2, on the 0-255 scale, rounded.
    const int gain = ((255 - c[x]) * kDotSpread * (left + right) + 255 * 256) / (255 * 512);
    spread[x] = static_cast<uint8_t>(c[x] + gain);
  }
}

DotLayer::DotLayer(const InkLayer& look, const uint8_t* coverage, int bits) : bits_(bits) {
  const int n = 1 << bits;
  for (auto& k : keep_) k.assign(static_cast<size_t>(n) * n * n, 0);
  for (int c = 0; c < n; ++c) {
    for (int left = 0; left < n; ++left) {
      for (int right = 0; right < n; ++right) {
        // Spreading three cells and keeping the middle one matches the whole row, because a cell's
        // spread reads only its two neighbours.
        const uint8_t three[3] = {coverage[left], coverage[c], coverage[right]};
        uint8_t spread[3];
        SpreadDots(three, 3, spread);
        const size_t i = (static_cast<size_t>(c) * n + left) * n + right;
        for (int ch = 0; ch < 3; ++ch) keep_[ch][i] = look.Keep(ch, spread[1]);
      }
    }
  }
}

void DotLayer::Lay(const uint8_t* dots, int32_t width, uint8_t* rgbRow, uint8_t* scratch) const {
  // The codes, one a byte, with an uncovered code either side.
  uint8_t* codes = scratch + 1;
  // Zeros on both sides, so codes[-1] and codes[width] read as uncovered.
  scratch[0] = 0;
  codes[width] = 0;
  const int bits = bits_;
  const int perByte = 8 / bits;
  const int mask = (1 << bits) - 1;
  const int32_t whole = width / perByte;
  for (int32_t b = 0; b < whole; ++b) {
    const unsigned v = dots[b];
    uint8_t* out = codes + b * perByte;
    for (int k = 0; k < perByte; ++k) out[k] = static_cast<uint8_t>((v >> (8 - bits * (k + 1))) & mask);
  }
  // Leftover pixels of a final, partly filled byte are taken bit by bit.
  for (int32_t x = whole * perByte; x < width; ++x) {
    const size_t bit = static_cast<size_t>(x) * bits;
    codes[x] = static_cast<uint8_t>((dots[bit / 8] >> (8 - bits - bit % 8)) & mask);
  }
  const uint16_t* k0 = keep_[0].data();
  const uint16_t* k1 = keep_[1].data();
  const uint16_t* k2 = keep_[2].data();
  for (int32_t x = 0; x < width; ++x) {
    // The same (code, left, right) packing the constructor used.
    const unsigned i = ((unsigned(codes[x]) << bits | codes[x - 1]) << bits) | codes[x + 1];
    uint8_t* p = rgbRow + 3 * static_cast<size_t>(x);
    p[0] = static_cast<uint8_t>((p[0] * k0[i] + 128) >> 8);
    p[1] = static_cast<uint8_t>((p[1] * k1[i] + 128) >> 8);
    p[2] = static_cast<uint8_t>((p[2] * k2[i] + 128) >> 8);
  }
}

}  // namespace render
