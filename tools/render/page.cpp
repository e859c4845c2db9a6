#include "page.h"

namespace render {

BandBuffers::BandBuffers(const BandShape& s) {
  const size_t w = static_cast<size_t>(s.width);
  const size_t rows = static_cast<size_t>(s.rows);
  this->rows = s.rows;
  dotLine = DotLineBytes(s.width, s.dotBits);
  raw.assign(rows * s.rowBytes, 0);
  if (s.expand) expanded.assign(w * 3, 0);
  pixels.assign(w * s.inputBytes, 0);
  inks.assign(rows * w * s.inkBytes, 0);
  if (s.planes > 0) dots.assign(static_cast<size_t>(s.planes) * rows * dotLine, 0);
  picture.assign(w, 0);
  coverage.assign(w, 0);
  if (s.planes > 0) dotCoverage.assign(w, 0);
  preview.assign(rows * w * 3, 0);
}

size_t BandBuffers::HeldBytes() const {
  return raw.capacity() + expanded.capacity() + pixels.capacity() + inks.capacity() +
         dots.capacity() + picture.capacity() + coverage.capacity() + dotCoverage.capacity() + preview.capacity();
}

const InkLook kInks[7] = {
    {"cyan", {13, 191, 242}},   {"magenta", {230, 26, 191}}, {"yellow", {250, 230, 26}},
    {"black", {13, 13, 13}},    {"extra1", {174, 234, 251}}, {"extra2", {247, 179, 234}},
    {"extra3", {174, 174, 174}},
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

}  // namespace render
