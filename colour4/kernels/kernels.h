// The conversion and correction kernels of tintmatch4, written once as
// templates over a pixel reader, a converter (the per-pixel pipeline: grid
// coordinates, tetrahedral interpolation, result cache) and a store. Every
// family of the export dispatch is one instantiation, so no test of layout,
// channel count or cache runs per pixel.
//
// The pipeline of one run:
// 1. the previous key starts as the white key (0, 255, 255, 255) and the
//    previous result as the converter's white result (no ink for the ink
//    slot, white for the correction slot);
// 2. each pixel's key is its R, G, B in key bytes 1 to 3 (gray: three
//    times); a key equal to the previous one reuses the previous result;
// 3. otherwise the result cache is asked (its current index becomes the
//    key's entry); a miss computes the result for all of the slot's
//    channels and writes key and result into that entry;
// 4. the store writes the channels its family has.
// The ink slot's runs take tintmatch's shared run of the lookup-table
// method (colour/kernels/lutrun.h), which may convert the misses of a block
// together and ends with the same outputs and cache bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "colour/kernels/lutrun.h"
#include "colour/kernels/pixelio.h"
#include "colour/tables/cache.h"
#include "colour/tables/lut3d.h"
#include "colour4/kernels/pixeltypes.h"
#include "colour4/params/context.h"

namespace colour4::kernels {

using colour::KeyB;
using colour::KeyG;
using colour::KeyOf;
using colour::KeyR;

inline constexpr uint32_t kWhiteKey = 0xFFFFFF00u;

// A result: channel j in bits 8j to 8j + 7.
using Result = uint64_t;
inline uint8_t Channel(Result r, int j) { return static_cast<uint8_t>(r >> (8 * j)); }

template <int N>
inline Result Pack(const uint8_t* v) {
  Result r = 0;
  for (int j = 0; j < N; ++j) r |= static_cast<Result>(v[j]) << (8 * j);
  return r;
}

// ---- Readers: the key of one source pixel ---------------------------------

template <int R, int G, int B>
struct ReadRgbAt {
  static uint32_t Key(const uint8_t* p) { return KeyOf(p[R], p[G], p[B]); }
};
template <int At>
struct ReadGrayAt {
  static uint32_t Key(const uint8_t* p) { return KeyOf(p[At], p[At], p[At]); }
};
using ReadBgr = ReadRgbAt<2, 1, 0>;   // types 0 and 1
using Read0Bgr = ReadRgbAt<3, 2, 1>;  // type 2
using ReadRgb = ReadRgbAt<0, 1, 2>;   // type 3
using ReadXrgb = ReadRgbAt<1, 2, 3>;  // type 5
using ReadGray = ReadGrayAt<0>;       // type 9
using ReadGrayHigh = ReadGrayAt<3>;   // type 22

// Calls f with the reader of a colour input type (0, 1, 2, 3, 5) and, when
// `gray` is set, of the gray types (9, 22); false for any other type.
template <class F>
bool WithReader(int32_t type, bool gray, F&& f) {
  switch (type) {
    case 0:
    case 1: f(ReadBgr{}); return true;
    case 2: f(Read0Bgr{}); return true;
    case 3: f(ReadRgb{}); return true;
    case 5: f(ReadXrgb{}); return true;
    case 9:
      if (gray) {
        f(ReadGray{});
        return true;
      }
      return false;
    case 22:
      if (gray) {
        f(ReadGrayHigh{});
        return true;
      }
      return false;
    default: return false;
  }
}

// ---- Result caches ---------------------------------------------------------

template <uint32_t kBytes>
struct SlotCache {
  colour::ResultCache* cache;
  bool Find(uint32_t key, Result* r) {
    if (!colour::CacheLookupIn<kBytes>(cache, key)) return false;
    uint8_t v[kBytes];
    colour::CacheGetFrom<kBytes>(cache, v);
    *r = Pack<kBytes>(v);
    return true;
  }
  void Keep(uint32_t key, const uint8_t* v) { colour::CachePutIn<kBytes>(cache, key, v); }
};

// Converts every pixel anew (tests compare both forms).
struct NoCache {
  bool Find(uint32_t, Result*) { return false; }
  void Keep(uint32_t, const uint8_t*) {}
};

// ---- Converters --------------------------------------------------------------

// Grid coordinates of conversion (tintmatch's shared rule): each input
// through the output curve, the minimum as the gray component, each
// channel's excess through its balance curve (cyan for R, magenta for G,
// yellow for B) and the gray through the black one; X = 255 - (c' + k') and
// so on, 0 when the sum passes 255.
struct InkFront {
  const uint8_t* out;
  const uint8_t* bal[4];
  explicit InkFront(const WC4Context& c)
      : out(c.outputCurve), bal{c.balanceCurve[0], c.balanceCurve[1], c.balanceCurve[2], c.balanceCurve[3]} {}
  void Coords(uint32_t key, uint8_t g[3]) const { colour::GridCoordinates(out, bal, key, g); }
};

// The correction slot: each input through the input curve, three channels.
template <class Cache>
struct CorrectionLookup {
  const uint8_t* in;
  const colour::Lut3d* lut;
  Cache cache;
  static Result White() { return 0xFFFFFF; }
  Result operator()(uint32_t key) {
    Result r;
    if (cache.Find(key, &r)) return r & 0xFFFFFF;
    uint8_t v[4] = {0, 0, 0, 0};
    colour::InterpolateLut3d(lut, in[KeyR(key)], in[KeyG(key)], in[KeyB(key)], 3, v);
    cache.Keep(key, v);
    return Pack<3>(v);
  }
};

// Colour-matched RGB from the curves alone: R = 255 - min(255, c' + k'),
// which is the conversion's grid coordinate X (G = Y, B = Z). No cache.
struct CurveRgb {
  InkFront front;
  static Result White() { return 0xFFFFFF; }
  Result operator()(uint32_t key) const {
    uint8_t g[3];
    front.Coords(key, g);
    return Pack<3>(g);
  }
};

// ---- Stores ------------------------------------------------------------------

// One byte per ink plane, planes C, M, Y, K, then the extra inks.
template <int D>
struct StorePlanes {
  uint8_t* p[D];
  void Put(Result r) {
    for (int j = 0; j < D; ++j) *p[j]++ = Channel(r, j);
  }
};

// Packed ink pixels of an output type: ink j at the type's offset j.
template <int32_t Type, int N>
struct StorePacked {
  uint8_t* d;
  void Put(Result r) {
    constexpr PixelTypeInfo info = kPixelTypeInfo[Type];
    for (int j = 0; j < N; ++j) d[info.offset[j]] = Channel(r, j);
    d += info.size;
  }
};

// R, G, B (result channels 0 to 2) at an RGB output type's positions.
template <int32_t Type>
struct StoreRgb {
  uint8_t* d;
  void Put(Result r) {
    constexpr PixelTypeInfo info = kPixelTypeInfo[Type];
    d[info.offset[0]] = Channel(r, 0);
    d[info.offset[1]] = Channel(r, 1);
    d[info.offset[2]] = Channel(r, 2);
    d += info.size;
  }
};

// Colour-matched RGB from the table's inks: R = 255 - min(255, C + K),
// G from M + K, B from Y + K.
template <int32_t Type>
struct StoreRgbFromInks {
  uint8_t* d;
  static uint8_t Light(uint32_t ink, uint32_t k) {
    const uint32_t s = ink + k;
    return static_cast<uint8_t>(s > 255 ? 0 : 255 - s);
  }
  void Put(Result r) {
    constexpr PixelTypeInfo info = kPixelTypeInfo[Type];
    const uint32_t k = Channel(r, 3);
    d[info.offset[0]] = Light(Channel(r, 0), k);
    d[info.offset[1]] = Light(Channel(r, 1), k);
    d[info.offset[2]] = Light(Channel(r, 2), k);
    d += info.size;
  }
};

// ---- The run ---------------------------------------------------------------

template <class Reader, class Store, class Converter>
inline void Run(Reader reader, const uint8_t* src, int32_t step, int32_t n, Store store, Converter convert) {
  uint32_t previousKey = kWhiteKey;
  Result previous = Converter::White();
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t key = reader.Key(src);
    if (key != previousKey) {
      previousKey = key;
      previous = convert(key);
    }
    store.Put(previous);
    src += step;
  }
}

// The vector forms of the lookup-table method read up to 3 bytes past each
// curve they look bytes up in (colour/kernels/lutplan.h): these must stay
// inside the context.
static_assert(offsetof(WC4Context, outputCurve) + sizeof(WC4Context::outputCurve) + 3 <= sizeof(WC4Context));
static_assert(offsetof(WC4Context, balanceCurve) + sizeof(WC4Context::balanceCurve) + 3 <= sizeof(WC4Context));

// A run of the ink slot (D channels, all computed and cached) through the
// shared run of the lookup-table method (colour/kernels/lutrun.h), with or
// without the slot's cache; the coordinates are InkFront's.
template <int D, class Reader, class Store>
void InkSlotRun(WC4Context& c, const uint8_t* src, int32_t step, int32_t n, Store store, bool cached) {
  const LookupSlot& s = c.slot[kInkSlot];
  const auto* lut = static_cast<const colour::Lut3d*>(s.lut.pointer);
  constexpr uint32_t kBytes = D <= 4 ? 4 : 8;
  auto* cache = cached ? static_cast<colour::ResultCache*>((D <= 4 ? s.cache4 : s.cache8).pointer) : nullptr;
  const uint8_t* const bal[4] = {c.balanceCurve[0], c.balanceCurve[1], c.balanceCurve[2], c.balanceCurve[3]};
  const colour::LutPlan plan = colour::MakeLutPlan(lut, D, c.outputCurve, bal, nullptr);
  colour::RunLutPixels<D, false, kBytes, Reader>(src, step, n, plan, c.lutKeys, cache, 0, store);
}

}  // namespace colour4::kernels
