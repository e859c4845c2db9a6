// Row readers: one run of pixels of a bitmap row (1, 4, 8, 16, 24 or 32 bits
// per pixel) into 32-bit B,G,R,x pixels, 24-bit R,G,B pixels or 8-bit gray,
// left to right or mirrored.
//
// Every reader is one loop over the run. A mirrored reader walks the source
// in the same order as the plain one and stores pixel k at output position
// count - 1 - k, so the two read exactly the same source bytes and the
// mirrored row is the plain row reversed. Only the count's low 16 bits are
// used; a 4-bit start counts by its parity, a 1-bit start by its low 3 bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "raster/bitmap.h"

namespace raster {

enum class Form { kBgrx, kRgb, kGray };

template <Form F>
inline constexpr size_t kOutSize = F == Form::kBgrx  ? 4
                                   : F == Form::kRgb ? 3
                                                     : 1;

namespace detail {

// Output slot of source pixel k.
template <Form F, bool Flip>
inline uint8_t* Slot(uint8_t* dst, uint32_t n, uint32_t k) {
  return dst + static_cast<size_t>(Flip ? n - 1 - k : k) * kOutSize<F>;
}

// A pixel given by its colour; x is the 32-bit form's fourth byte.
template <Form F>
inline void PutColour(uint8_t* out, uint8_t b, uint8_t g, uint8_t r, uint8_t x) {
  if constexpr (F == Form::kBgrx) {
    out[0] = b;
    out[1] = g;
    out[2] = r;
    out[3] = x;
  } else if constexpr (F == Form::kRgb) {
    out[0] = r;
    out[1] = g;
    out[2] = b;
  } else {
    out[0] = GrayOf(r, g, b);
  }
}

// A pixel given by its colour-table entry. The gray form keeps the gray of
// the last index, since palette rows mostly repeat their neighbour.
template <Form F>
struct EntryWriter {
  const uint8_t* table;
  uint32_t lastIndex = 0x100;  // no index yet
  uint8_t lastGray = 0;

  inline void Put(uint8_t* out, uint32_t index) {
    const uint8_t* e = table + index * kRgbQuadSize;
    if constexpr (F == Form::kBgrx) {
      std::memcpy(out, e, 4);
    } else if constexpr (F == Form::kRgb) {
      out[0] = e[2];
      out[1] = e[1];
      out[2] = e[0];
    } else {
      if (index != lastIndex) {
        lastIndex = index;
        lastGray = GrayOf(e[2], e[1], e[0]);
      }
      out[0] = lastGray;
    }
  }
};

}  // namespace detail

template <Form F, bool Flip>
void Read32(const uint8_t* src, uint32_t count, uint8_t* dst) {
  const uint32_t n = count & 0xFFFF;
  for (uint32_t k = 0; k < n; ++k) {
    const uint8_t* s = src + static_cast<size_t>(k) * 4;
    uint8_t* out = detail::Slot<F, Flip>(dst, n, k);
    // The mirrored 32-bit form gives a zero fourth byte, the plain one the
    // source's.
    detail::PutColour<F>(out, s[0], s[1], s[2], Flip ? 0 : s[3]);
  }
}

template <Form F, bool Flip>
void Read24(const uint8_t* src, uint32_t count, uint8_t* dst) {
  const uint32_t n = count & 0xFFFF;
  for (uint32_t k = 0; k < n; ++k) {
    const uint8_t* s = src + static_cast<size_t>(k) * 3;
    detail::PutColour<F>(detail::Slot<F, Flip>(dst, n, k), s[0], s[1], s[2], 0);
  }
}

template <Form F, bool Flip>
void Read16(const uint8_t* src, uint32_t count, uint8_t* dst, const void* layoutBytes) {
  const uint32_t n = count & 0xFFFF;
  if (n == 0) return;
  const Rgb16Layout l = ReadRgb16Layout(layoutBytes);
  const uint32_t rm = l.redMask, gm = l.greenMask, bm = l.blueMask;
  const uint32_t bmLow = bm & 0xFF;
  const uint32_t r1 = l.redShift1 & 31u, r2 = l.redShift2 & 31u;
  const uint32_t g1 = l.greenShift1 & 31u, g2 = l.greenShift2 & 31u;
  const uint32_t bl = l.blueLeftShift & 31u, br = l.blueRightShift & 31u;
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t p = LoadLe16(std::span<const uint8_t, 2>(src + static_cast<size_t>(k) * 2, 2));
    const uint32_t pr = p & rm, pg = p & gm, pb = p & bm;
    const auto r = static_cast<uint8_t>((pr >> r1) | (pr >> r2));
    const auto g = static_cast<uint8_t>((pg >> g1) | (pg >> g2));
    const auto b = static_cast<uint8_t>(((p & bmLow) << bl) | (pb >> br));
    detail::PutColour<F>(detail::Slot<F, Flip>(dst, n, k), b, g, r, 0);
  }
}

template <Form F, bool Flip>
void Read8(const uint8_t* src, uint32_t count, uint8_t* dst, const void* table) {
  const uint32_t n = count & 0xFFFF;
  detail::EntryWriter<F> w{static_cast<const uint8_t*>(table)};
  for (uint32_t k = 0; k < n; ++k) w.Put(detail::Slot<F, Flip>(dst, n, k), src[k]);
}

template <Form F, bool Flip>
void Read4(const uint8_t* src, uint32_t start, uint32_t count, uint8_t* dst, const void* table) {
  const uint32_t n = count & 0xFFFF;
  detail::EntryWriter<F> w{static_cast<const uint8_t*>(table)};
  const uint8_t* p = src;
  bool low = (start & 1) != 0;  // an odd first pixel is the first byte's low nibble
  for (uint32_t k = 0; k < n; ++k) {
    uint32_t index;
    if (low) {
      index = *p++ & 0x0Fu;
    } else {
      index = *p >> 4;
    }
    low = !low;
    w.Put(detail::Slot<F, Flip>(dst, n, k), index);
  }
}

namespace detail {

// Which bit values the run of n pixels from bit s of src holds: bit 0 of
// the result set when a 0 occurs, bit 1 when a 1 occurs. It reads the bytes
// the run reads, under the masks of the pixels it takes, and stops once both
// occurred.
inline uint32_t BitValuesUsed(const uint8_t* src, uint32_t s, uint32_t n) {
  uint32_t used = 0;
  auto scan = [&used](uint32_t b, uint32_t mask) {
    if ((b & mask) != 0) used |= 2;
    if ((~b & mask) != 0) used |= 1;
  };
  const uint8_t* p = src;
  uint32_t k = 0;
  if (s != 0) {
    const uint32_t take = n < 8 - s ? n : 8 - s;
    scan(*p++, (0xFFu >> s) & (0xFFu << (8 - s - take)));
    k = take;
  }
  for (; n - k >= 8 && used != 3; k += 8) scan(*p++, 0xFF);
  if (k < n && used != 3 && n - k < 8) scan(*p, (0xFFu << (8 - (n - k))) & 0xFF);
  return used;
}

}  // namespace detail

template <Form F, bool Flip>
void Read1(const uint8_t* src, uint32_t start, uint32_t count, uint8_t* dst, const void* table) {
  constexpr size_t kSize = kOutSize<F>;
  const uint32_t n = count & 0xFFFF;
  if (n == 0) return;
  // The output pixel of each bit value, worked out once, and only for the
  // values that occur: the caller's table holds only the entries of the
  // indexes that occur (one entry for a bitmap of one colour).
  uint8_t pix[2][4] = {};
  {
    const uint32_t used = detail::BitValuesUsed(src, start & 7, n);
    detail::EntryWriter<F> w{static_cast<const uint8_t*>(table)};
    if (used & 1) w.Put(pix[0], 0);
    if (used & 2) w.Put(pix[1], 1);
  }
  auto put = [&](uint32_t k, uint32_t bit) { std::memcpy(detail::Slot<F, Flip>(dst, n, k), pix[bit], kSize); };
  const uint8_t* p = src;
  uint32_t k = 0;
  const uint32_t s = start & 7;
  if (s != 0) {
    const uint32_t take = n < 8 - s ? n : 8 - s;
    const uint32_t b = *p++;
    for (uint32_t j = 0; j < take; ++j) put(k++, (b >> (7 - s - j)) & 1u);
  }
  while (n - k >= 8) {
    const uint32_t b = *p++;
    if (b == 0x00 || b == 0xFF) {
      const uint8_t* v = pix[b & 1u];
      for (uint32_t j = 0; j < 8; ++j) std::memcpy(detail::Slot<F, Flip>(dst, n, k + j), v, kSize);
      k += 8;
    } else {
      for (int bit = 7; bit >= 0; --bit) put(k++, (b >> bit) & 1u);
    }
  }
  if (k < n) {
    const uint32_t b = *p;
    for (int bit = 7; k < n; --bit) put(k++, (b >> bit) & 1u);
  }
}

}  // namespace raster
