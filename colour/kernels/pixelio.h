// Pixel readers and result stores of the conversion kernels. A reader turns
// the bytes of one source pixel into the key 0, R, G, B (lowest byte first);
// a store writes one result and advances. Results travel between them in the
// canonical ink order (C in the low byte, then M, Y, K), so a result cache
// shared by modules of different packings always holds one order.
#pragma once

#include <cstdint>
#include <cstring>

#include "colour/params/codes.h"

namespace colour {

inline uint32_t KeyOf(uint32_t r, uint32_t g, uint32_t b) { return (r << 8) | (g << 16) | (b << 24); }
inline uint32_t KeyR(uint32_t key) { return (key >> 8) & 0xFF; }
inline uint32_t KeyG(uint32_t key) { return (key >> 16) & 0xFF; }
inline uint32_t KeyB(uint32_t key) { return key >> 24; }

// The grid coordinates of the lookup-table method, shared by both colour
// libraries: each input channel of the key through `curve`, the minimum of
// the three as the gray component, each channel's excess over it through its
// own table of `tables` (0, 1, 2) and the gray through the fourth;
// coordinate i = 255 - (excess'_i + gray'), or 0 when the sum passes 255.
inline void GridCoordinates(const uint8_t* curve, const uint8_t* const tables[4], uint32_t key, uint8_t g[3]) {
  const uint32_t x0 = curve[KeyR(key)], x1 = curve[KeyG(key)], x2 = curve[KeyB(key)];
  uint32_t m = x0 < x1 ? x0 : x1;
  m = x2 < m ? x2 : m;
  const uint32_t k = tables[3][m];
  const int32_t d0 = 255 - static_cast<int32_t>(tables[0][x0 - m] + k);
  const int32_t d1 = 255 - static_cast<int32_t>(tables[1][x1 - m] + k);
  const int32_t d2 = 255 - static_cast<int32_t>(tables[2][x2 - m] + k);
  // A select, not a branch on the pixel.
  g[0] = static_cast<uint8_t>(d0 > 0 ? d0 : 0);
  g[1] = static_cast<uint8_t>(d1 > 0 ? d1 : 0);
  g[2] = static_cast<uint8_t>(d2 > 0 ? d2 : 0);
}

struct ReadBgr {  // types 0 and 1: B, G, R (, X unread)
  static uint32_t Key(const uint8_t* p) { return KeyOf(p[2], p[1], p[0]); }
};
struct ReadRgb {  // type 3
  static uint32_t Key(const uint8_t* p) { return KeyOf(p[0], p[1], p[2]); }
};
struct ReadXrgb {  // type 5: X unread, R, G, B
  static uint32_t Key(const uint8_t* p) { return KeyOf(p[1], p[2], p[3]); }
};
struct ReadGray {  // type 9: g as R, G and B
  static uint32_t Key(const uint8_t* p) { return KeyOf(p[0], p[0], p[0]); }
};

inline void Store32(uint8_t* d, uint32_t v) { std::memcpy(d, &v, 4); }

// Four inks packed C, M, Y, K (type 13).
struct StoreCmyk {
  uint8_t* d;
  void Skip(int32_t n) { d += 4 * n; }
  void Put(uint32_t cmyk) {
    uint8_t b[4] = {uint8_t(cmyk), uint8_t(cmyk >> 8), uint8_t(cmyk >> 16), uint8_t(cmyk >> 24)};
    std::memcpy(d, b, 4);
    d += 4;
  }
};

// Four inks packed K, Y, M, C (type 15).
struct StoreKymc {
  uint8_t* d;
  void Skip(int32_t n) { d += 4 * n; }
  void Put(uint32_t cmyk) {
    uint8_t b[4] = {uint8_t(cmyk >> 24), uint8_t(cmyk >> 16), uint8_t(cmyk >> 8), uint8_t(cmyk)};
    std::memcpy(d, b, 4);
    d += 4;
  }
};

// One byte plane per ink, C, M, Y, K.
struct StoreFourPlanes {
  uint8_t* c;
  uint8_t* m;
  uint8_t* y;
  uint8_t* k;
  void Skip(int32_t n) {
    c += n;
    m += n;
    y += n;
    k += n;
  }
  void Put(uint32_t cmyk) {
    *c++ = uint8_t(cmyk);
    *m++ = uint8_t(cmyk >> 8);
    *y++ = uint8_t(cmyk >> 16);
    *k++ = uint8_t(cmyk >> 24);
  }
};

// Colour-matched RGB: each colour ink plus black, complemented.
inline void InksToRgb(uint32_t cmyk, uint32_t* r, uint32_t* g, uint32_t* b) {
  const uint32_t k = cmyk >> 24;
  const uint32_t c = (cmyk & 0xFF) + k, m = ((cmyk >> 8) & 0xFF) + k, y = ((cmyk >> 16) & 0xFF) + k;
  *r = 255 - (c > 255 ? 255 : c);
  *g = 255 - (m > 255 ? 255 : m);
  *b = 255 - (y > 255 ? 255 : y);
}

// B, G, R output, exactly three bytes a pixel.
struct StoreBgrOut {
  uint8_t* d;
  void Skip(int32_t n) { d += 3 * n; }
  void Put(uint32_t cmyk) {
    uint32_t r, g, b;
    InksToRgb(cmyk, &r, &g, &b);
    d[0] = uint8_t(b);
    d[1] = uint8_t(g);
    d[2] = uint8_t(r);
    d += 3;
  }
};
// B, G, R, pad 0.
struct StoreBgrxOut {
  uint8_t* d;
  void Skip(int32_t n) { d += 4 * n; }
  void Put(uint32_t cmyk) {
    uint32_t r, g, b;
    InksToRgb(cmyk, &r, &g, &b);
    d[0] = uint8_t(b);
    d[1] = uint8_t(g);
    d[2] = uint8_t(r);
    d[3] = 0;
    d += 4;
  }
};
// R, G, B, exactly three bytes a pixel.
struct StoreRgbOut {
  uint8_t* d;
  void Skip(int32_t n) { d += 3 * n; }
  void Put(uint32_t cmyk) {
    uint32_t r, g, b;
    InksToRgb(cmyk, &r, &g, &b);
    d[0] = uint8_t(r);
    d[1] = uint8_t(g);
    d[2] = uint8_t(b);
    d += 3;
  }
};
// pad 0, R, G, B.
struct StoreXrgbOut {
  uint8_t* d;
  void Skip(int32_t n) { d += 4 * n; }
  void Put(uint32_t cmyk) {
    uint32_t r, g, b;
    InksToRgb(cmyk, &r, &g, &b);
    d[0] = 0;
    d[1] = uint8_t(r);
    d[2] = uint8_t(g);
    d[3] = uint8_t(b);
    d += 4;
  }
};

}  // namespace colour
