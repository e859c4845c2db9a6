// RGB-to-RGB correction through the correction slot: each input through the
// input (gamma) curve, the three results the grid coordinates of the lookup
// that gives the corrected R, G, B. The byte form writes the R, G, B
// positions of the pixel type and nothing else; the 16-bit form (type 4,
// 5-5-5) expands each field to 8 bits, corrects and packs again with bit 15
// clear.
#include "colour4/kernels/convert.h"
#include "colour4/kernels/kernels.h"

namespace colour4 {

namespace {

using namespace kernels;

// R, G, B at a pixel type's first three offsets, known at run time.
struct ReadAt {
  uint8_t r, g, b;
  uint32_t Key(const uint8_t* p) const { return KeyOf(p[r], p[g], p[b]); }
};
struct StoreAt {
  uint8_t* d;
  uint8_t r, g, b, size;
  void Put(Result v) {
    d[r] = Channel(v, 0);
    d[g] = Channel(v, 1);
    d[b] = Channel(v, 2);
    d += size;
  }
};

// 16-bit 5-5-5 pixels, little-endian words: x5 becomes (x5 << 3) | (x5 >> 2).
struct Read555 {
  static uint32_t Expand(uint32_t x5) { return (x5 << 3) | (x5 >> 2); }
  uint32_t Key(const uint8_t* p) const {
    const uint32_t w = p[0] | (static_cast<uint32_t>(p[1]) << 8);
    return KeyOf(Expand((w >> 10) & 31), Expand((w >> 5) & 31), Expand(w & 31));
  }
};
struct Store555 {
  uint8_t* d;
  void Put(Result v) {
    const uint32_t w = ((Channel(v, 0) & 0xF8u) << 7) | ((Channel(v, 1) & 0xF8u) << 2) | (Channel(v, 2) >> 3);
    d[0] = static_cast<uint8_t>(w);
    d[1] = static_cast<uint8_t>(w >> 8);
    d += 2;
  }
};

// A context without a correction table: each pixel's channels as they are.
struct Unchanged {
  static Result White() { return 0xFFFFFF; }
  Result operator()(uint32_t key) const {
    return KeyR(key) | (KeyG(key) << 8) | (static_cast<Result>(KeyB(key)) << 16);
  }
};

bool Usable(const WC4Context* c) { return c != nullptr && c->marker == kContextMarker; }

template <class Reader, class Store>
void Correct(WC4Context& c, Reader reader, const uint8_t* src, int32_t step, int32_t n, Store store, bool cached) {
  const LookupSlot& s = c.slot[kCorrectionSlot];
  const auto* lut = static_cast<const colour::Lut3d*>(s.lut.pointer);
  if (lut == nullptr || s.cache4.pointer == nullptr) {
    Run(reader, src, step, n, store, Unchanged{});
  } else if (cached) {
    auto* cache = static_cast<colour::ResultCache*>(s.cache4.pointer);
    Run(reader, src, step, n, store, CorrectionLookup<SlotCache<4>>{c.inputCurve, lut, SlotCache<4>{cache}});
  } else {
    Run(reader, src, step, n, store, CorrectionLookup<NoCache>{c.inputCurve, lut, NoCache{}});
  }
}

}  // namespace

int16_t BitmapCorrection(int32_t type, const uint8_t* src, uint8_t* dst, int16_t width, int16_t left, int16_t right,
                         WC4Context* c, bool cached) {
  if (!Usable(c)) return kStatusBadArgument;
  // Types without an R position are passed over.
  const PixelTypeInfo* info = PixelTypeOf(type);
  if (info == nullptr || info->offset[0] == kAbsent) return kStatusOk;
  const int32_t lead = left < 0 ? 0 : left;
  const int32_t n = static_cast<int32_t>(width) - lead - (right < 0 ? 0 : right);
  if (n <= 0) return kStatusOk;
  if (src == nullptr || dst == nullptr) return kStatusBadArgument;
  const int32_t size = info->size;
  const uint8_t* from = src + static_cast<intptr_t>(lead) * size;
  uint8_t* to = dst + static_cast<intptr_t>(lead) * size;
  if (type == 4) {
    if (c->slot[kCorrectionSlot].lut.pointer == nullptr) {
      // Without a table the words stay exactly as they are.
      if (from != to) {
        for (int32_t i = 0; i < 2 * n; ++i) to[i] = from[i];
      }
      return kStatusOk;
    }
    Correct(*c, Read555{}, from, 2, n, Store555{to}, cached);
    return kStatusOk;
  }
  const uint8_t* o = info->offset;
  Correct(*c, ReadAt{o[0], o[1], o[2]}, from, size, n, StoreAt{to, o[0], o[1], o[2], static_cast<uint8_t>(size)},
          cached);
  return kStatusOk;
}

int16_t PixelCorrection(int32_t type, uint32_t value, uint32_t* result, WC4Context* c) {
  if (!Usable(c) || result == nullptr) return kStatusBadArgument;
  *result = 0;
  uint8_t rgb[3];
  if (type == 2) {
    rgb[0] = static_cast<uint8_t>(value);
    rgb[1] = static_cast<uint8_t>(value >> 8);
    rgb[2] = static_cast<uint8_t>(value >> 16);
  } else if (type == 5) {
    rgb[2] = static_cast<uint8_t>(value);
    rgb[1] = static_cast<uint8_t>(value >> 8);
    rgb[0] = static_cast<uint8_t>(value >> 16);
  } else {
    return kStatusBadArgument;
  }
  BitmapCorrection(3, rgb, rgb, 1, 0, 0, c, true);
  if (type == 2) {
    *result = rgb[0] | (static_cast<uint32_t>(rgb[1]) << 8) | (static_cast<uint32_t>(rgb[2]) << 16);
  } else {
    *result = rgb[2] | (static_cast<uint32_t>(rgb[1]) << 8) | (static_cast<uint32_t>(rgb[0]) << 16);
  }
  return kStatusOk;
}

}  // namespace colour4
