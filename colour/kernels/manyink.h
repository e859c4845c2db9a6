// Pieces of the six- and seven-ink conversion modules: the ink set a kernel
// carries from pixel to pixel, the stores of the packed and planar outputs,
// the run loop with its last-pixel shortcut, and the per-method converters
// behind the six- and seven-ink result caches.
//
// Every result travels and is cached in the canonical ink order C, M, Y, K,
// extra 1, extra 2, extra 3; only the stores arrange the inks into their
// output order. So a cache entry written by a module of one packing answers
// a module of any other packing on the same context.
#pragma once

#include <cstdint>
#include <cstring>

#include "colour/kernels/lutrun.h"
#include "colour/kernels/pixelio.h"
#include "colour/kernels/runkernel.h"
#include "colour/lattice/separate.h"
#include "colour/params/context.h"
#include "colour/tables/cache.h"
#include "colour/tables/lut3d.h"

namespace colour {

// Positions of the inks in an InkSet (the canonical order).
enum InkIndex : int {
  kInkC = 0,
  kInkM = 1,
  kInkY = 2,
  kInkK = 3,
  kInkExtra1 = 4,
  kInkExtra2 = 5,
  kInkExtra3 = 6,
};

// The inks of one pixel, canonical order; six-ink results leave byte 6 and
// every result leaves byte 7 at 0. A cache entry holds the first 6 or 7
// bytes as they stand.
struct InkSet {
  uint8_t ink[8];
};
static_assert(sizeof(InkSet) == 8);

// Six inks packed C, M, Y, K, extra 1, extra 2 (type 16).
struct StoreSixInks {
  uint8_t* d;
  void Put(const InkSet& s) {
    std::memcpy(d, s.ink, 6);
    d += 6;
  }
};

// Six inks packed K, Y, M, C, extra 2, extra 1 (type 18).
struct StoreSixInksRev {
  uint8_t* d;
  void Put(const InkSet& s) {
    const uint8_t b[6] = {s.ink[kInkK], s.ink[kInkY], s.ink[kInkM], s.ink[kInkC], s.ink[kInkExtra2], s.ink[kInkExtra1]};
    std::memcpy(d, b, 6);
    d += 6;
  }
};

// Seven inks packed C, M, Y, K, extra 1, extra 2, extra 3 (type 19).
struct StoreSevenInks {
  uint8_t* d;
  void Put(const InkSet& s) {
    std::memcpy(d, s.ink, 7);
    d += 7;
  }
};

// Seven inks packed K, Y, M, C, extra 3, extra 2, extra 1 (type 21).
struct StoreSevenInksRev {
  uint8_t* d;
  void Put(const InkSet& s) {
    const uint8_t b[7] = {s.ink[kInkK],      s.ink[kInkY],      s.ink[kInkM],     s.ink[kInkC],
                          s.ink[kInkExtra3], s.ink[kInkExtra2], s.ink[kInkExtra1]};
    std::memcpy(d, b, 7);
    d += 7;
  }
};

// One byte plane per ink, planes in ink order (six or seven of them).
template <int N>
struct StoreInkPlanes {
  uint8_t* plane[N];
  void Put(const InkSet& s) {
    for (int j = 0; j < N; ++j) *plane[j]++ = s.ink[j];
  }
};

// A pixel converter behind a result cache of N result bytes: a hit copies
// the entry, a miss computes the inks and stores them in the slot the
// lookup chose. A null cache converts every pixel.
template <uint32_t N, class Compute>
struct CachedInks {
  ResultCache* cache;
  Compute compute;
  InkSet operator()(uint32_t key) {
    InkSet r{};
    if (cache != nullptr && CacheLookupIn<N>(cache, key)) {
      CacheGetFrom<N>(cache, r.ink);
      return r;
    }
    compute(key, &r);
    if (cache != nullptr) CachePutIn<N>(cache, key, r.ink);
    return r;
  }
};

// A store of ink sets fed the shared run's results (channel j in bits 8j).
template <int N, class Store>
struct InkSetOut {
  Store store;
  void Put(uint64_t r) {
    InkSet s{};
    for (int j = 0; j < N; ++j) s.ink[j] = static_cast<uint8_t>(r >> (8 * j));
    store.Put(s);
  }
};

// Method 8 for N inks through the cache of N result bytes: the shared run
// of the lookup-table method (lutrun.h).
template <int N, class Reader, class Store>
inline void RunLutInks(const uint8_t* src, Store out, int32_t n, int32_t stride, const WCContext& c, const Lut3d* lut,
                       ResultCache* cache) {
  static_assert(N == 6 || N == 7);
  constexpr uint32_t kBytes = N == 6 ? kSixInkResultBytes : kSevenInkResultBytes;
  const LutPlan plan = ContextLutPlan(c, lut, N);
  RunLutPixels<N, true, kBytes, Reader>(src, stride, n, plan, c.lutKeys, cache, 0, InkSetOut<N, Store>{out});
}

// Method 7: the front end gives the black term K and the chromatic values
// C, M, Y; each of C, M, Y is limited to 255 - K (the lattice holds no
// colour beyond), the colour is separated on the hue lattice, and each of
// the seven amounts, limited to 0-255, passes through its output curve.
struct LatticeInks {
  const uint8_t* input;
  const uint8_t* hue[4];
  HueEngine* engine;
  const uint8_t* out[7];
  LatticeInks(const WCContext& c, HueEngine* e) : input(c.inputCurves[0]), engine(e) {
    for (int i = 0; i < 4; ++i) hue[i] = c.hueTables[i];
    for (int j = 0; j < 7; ++j) out[j] = c.outputCurves[j];
  }
  void operator()(uint32_t key, InkSet* r) const {
    const uint32_t x0 = input[KeyR(key)], x1 = input[KeyG(key)], x2 = input[KeyB(key)];
    uint32_t m = x0 < x1 ? x0 : x1;
    m = x2 < m ? x2 : m;
    const int32_t k = hue[3][m];
    int32_t c = hue[0][x0 - m], mg = hue[1][x1 - m], y = hue[2][x2 - m];
    if (c + k > 255) c = 255 - k;
    if (mg + k > 255) mg = 255 - k;
    if (y + k > 255) y = 255 - k;
    SeparationRecord rec{};
    rec.value[kSepK] = static_cast<int16_t>(k);
    rec.value[kSepY] = static_cast<int16_t>(y);
    rec.value[kSepM] = static_cast<int16_t>(mg);
    rec.value[kSepC] = static_cast<int16_t>(c);
    SeparateSevenInks(&rec, engine);
    static constexpr int kValueOfInk[7] = {kSepC, kSepM, kSepY, kSepK, kSepExtra1, kSepExtra2, kSepExtra3};
    for (int j = 0; j < 7; ++j) r->ink[j] = out[j][ClampToByte(rec.value[kValueOfInk[j]])];
  }
};

// The context's hue engine when it is built; null otherwise (a method-7
// module then writes nothing).
inline HueEngine* UsableHueEngine(const WCContext& c) {
  HueEngine* e = c.hueEngine;
  return e != nullptr && e->built == 1 ? e : nullptr;
}

}  // namespace colour
