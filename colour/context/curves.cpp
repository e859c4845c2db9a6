// The curve builders shared with tintmatch4: tone, level and interpolated
// curves. Arithmetic is signed 32-bit with divisions truncating toward zero.
#include "colour/context/curves.h"

#include <algorithm>

namespace colour {

namespace {

uint8_t Clamp255(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// The setting scaled to -127..127 for -50..50, kept as a 16-bit value (so
// settings far outside that range wrap).
int16_t ScaledSetting(int16_t setting) { return static_cast<int16_t>((static_cast<int32_t>(setting) * 127) / 50); }

// 32-bit signed arithmetic that wraps instead of overflowing. Curves within
// their 512 entries never come near the limits; a caller's odd points still
// give defined results.
uint32_t Mul32(int32_t a, int32_t b) { return static_cast<uint32_t>(a) * static_cast<uint32_t>(b); }
int32_t Wrap32(uint32_t v) { return static_cast<int32_t>(v); }
// Truncating division; the one quotient that does not fit wraps.
int32_t Div32(int32_t a, int32_t b) {
  if (b == -1) return Wrap32(0u - static_cast<uint32_t>(a));
  return a / b;
}

}  // namespace

void MakeToneCurve(uint8_t destination[256], int16_t setting) {
  const int32_t s = ScaledSetting(setting);
  for (int32_t i = 0; i < 256; ++i) {
    int32_t v = i;
    if (s > 0) {
      v = ((s + 256) * i) / 256;
    } else if (s < 0) {
      v = ((14 * s + 12800) * i + 2755 * s) / 12800;
    }
    destination[i] = Clamp255(v);
  }
}

void MakeLevelCurve(uint8_t destination[256], int16_t setting) {
  const int32_t s = ScaledSetting(setting);
  for (int32_t i = 0; i < 256; ++i) {
    int32_t v = i;
    if (s > 0 && s < 128) {
      v = ((s + 128) * i) / 128;
    } else if (s >= -128 && s < 0) {
      v = ((127 * s + 32640) * i) / 32640;
    }
    destination[i] = Clamp255(v);
  }
}

void InterpolateCurve(std::span<uint16_t> destination, std::span<const CurvePoint> points, int32_t count,
                      int32_t length) {
  const int32_t n = std::min<int32_t>(count, static_cast<int32_t>(points.size()));
  const int32_t m = std::min<int32_t>(length, static_cast<int32_t>(destination.size()));
  if (n < 2) return;
  for (int32_t p = 0; p + 1 < n; ++p) {
    const int32_t x0 = points[p].x;
    const int32_t y0 = points[p].y;
    const int32_t x1 = points[p + 1].x;
    const int32_t y1 = points[p + 1].y;
    // A point outside the curve ends the drawing.
    if (x0 >= m - 1 || x1 > m - 1 || x0 < 0) return;
    if (x1 <= x0) continue;
    for (int32_t x = x0; x <= x1; ++x) {
      // The line through both points, exact at both ends.
      const int32_t numerator = Wrap32(Mul32(y0 - y1, x) + Mul32(y1, x0) - Mul32(x1, y0));
      destination[static_cast<size_t>(x)] = static_cast<uint16_t>(Div32(numerator, x0 - x1));
    }
  }
}

}  // namespace colour
