// The lookup-table method's conversion of keys, shared by both colour
// libraries: the plan of a run (lutplan.h), the conversion of one key, and
// the forms that convert many keys at once (a portable loop, AVX2, AVX-512),
// one of which each context chooses when it is created, by the kernel-forms
// limit then (libbase/kernelforms.h), and keeps for its conversions.
#pragma once

#include <cstdint>
#include <cstring>

#include "colour/kernels/lutplan.h"
#include "colour/kernels/pixelio.h"
#include "colour/tables/lut3d.h"
#include "libbase/kernelforms.h"

#if defined(QZ_X86_64_FORMS)
#include <emmintrin.h>
#endif

namespace colour {

// The gathers of the vector forms read max(4, channels) bytes at each
// vertex (lutplan.h). The farthest vertex is the far corner of the cell
// whose base is the table's last node, c (c^2 d + c d + d) bytes into the
// node data; the spare bytes after the node data hold that read for any
// d >= 3 (here checked for the smallest and largest tables).
constexpr bool FarCornerReadFits(uint8_t d, uint8_t c, uint32_t bytes) {
  const uint32_t cd = static_cast<uint32_t>(c) * d;
  const uint32_t farCorner = static_cast<uint32_t>(c) * (static_cast<uint32_t>(c) * cd + cd + d);
  return sizeof(Lut3d) + farCorner + bytes <= Lut3dBlockBytes(d, c);
}
static_assert(FarCornerReadFits(3, 2, 4) && FarCornerReadFits(3, 32, 4));
static_assert(FarCornerReadFits(4, 2, 4) && FarCornerReadFits(4, 32, 4));
static_assert(FarCornerReadFits(6, 2, 6) && FarCornerReadFits(7, 32, 7));
static_assert(!FarCornerReadFits(2, 17, 4), "a two-channel table is too short for a dword read");

// How the kernels convert a run by the lookup-table method.
enum class LutPath : uint8_t {
  kOnePixel,  // pixel by pixel: lookup, interpolation on a miss, store
  kPortable,  // misses in blocks, converted by a plain loop
  kAvx2,      // misses in blocks, 8 at a time
  kAvx512,    // misses in blocks, 16 at a time
};

// Whether this build and processor can take a path.
bool LutPathAvailable(LutPath path);
// The path a kernel-forms limit gives: the widest vector form within it
// that is available; else at kBaseline the portable block form, above it
// the one-pixel loop (the faster without a vector form).
LutPath LutPathWithin(libbase::KernelForms limit);
// The limit whose path is `path` where that path is available.
libbase::KernelForms LutPathLimit(LutPath path);
// The path a context created now takes: LutPathWithin(the limit now).
LutPath CurrentLutPath();
const char* LutPathName(LutPath path);
// The block conversion of a path; null for kOnePixel.
LutKeysFn LutKeysOf(LutPath path);
// The block conversion a context created now keeps for its runs:
// LutKeysOf(CurrentLutPath()).
LutKeysFn ChosenLutKeys();

// The plan of a run over a filled table of at least `channels` channels
// (4, 6 or 7) whose front end is `curve` and `tables`, with output curve j
// on channel j (`out` null: none). Each curve and table must be followed by
// 3 readable bytes of the same object (lutplan.h).
LutPlan MakeLutPlan(const Lut3d* lut, int channels, const uint8_t* curve, const uint8_t* const tables[4],
                    const uint8_t* const* out);

#if defined(QZ_X86_64_FORMS)
// Four bytes at p, as the low 32 bits of a register.
inline __m128i Load4Bytes(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}

// Four channels of one tetrahedron in 16-bit lanes (SSE2, part of every
// x86-64 processor). The stated sum
//   S = V0(65536 - a) + V1(a - b) + V2(b - c) + V3 c
//     = 65536 V0 + (V1 - V0) a + (V2 - V1) b + (V3 - V2) c,
// so (S + 32768) >> 16 = V0 + ((X + 32768) >> 16) with X the last three
// terms: 65536 V0 is a whole multiple of 2^16, and >> rounds down (it is
// arithmetic, X may be negative). With a' = a - 32768 (and b', c' alike,
// all in 16 bits) X = (V1 - V0) a' + (V2 - V1) b' + (V3 - V2) c' +
// 32768 (V3 - V0), two multiply-adds of 16-bit pairs:
//   ((V1 - V0), (V2 - V1)) . (a', b') + ((V3 - V2), 2 (V3 - V0)) . (c', 16384).
// |X| < 2^26, so nothing overflows. Reads four bytes at each vertex
// (lutplan.h); returns the four channels in the low 32 bits.
inline uint32_t WeighFourChannels(const uint8_t* v0, const uint8_t* v1, const uint8_t* v2, const uint8_t* v3, int32_t a,
                                  int32_t b, int32_t c) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i p0 = _mm_unpacklo_epi8(Load4Bytes(v0), zero);
  const __m128i p1 = _mm_unpacklo_epi8(Load4Bytes(v1), zero);
  const __m128i p2 = _mm_unpacklo_epi8(Load4Bytes(v2), zero);
  const __m128i p3 = _mm_unpacklo_epi8(Load4Bytes(v3), zero);
  const __m128i whole = _mm_sub_epi16(p3, p0);
  const __m128i pairs1 = _mm_unpacklo_epi16(_mm_sub_epi16(p1, p0), _mm_sub_epi16(p2, p1));
  const __m128i pairs2 = _mm_unpacklo_epi16(_mm_sub_epi16(p3, p2), _mm_add_epi16(whole, whole));
  const __m128i w1 = _mm_set1_epi32(
      static_cast<int32_t>((static_cast<uint32_t>(a - 32768) & 0xFFFF) | (static_cast<uint32_t>(b - 32768) << 16)));
  const __m128i w2 = _mm_set1_epi32(
      static_cast<int32_t>((static_cast<uint32_t>(c - 32768) & 0xFFFF) | (uint32_t{16384} << 16)));
  const __m128i x = _mm_add_epi32(_mm_madd_epi16(pairs1, w1), _mm_madd_epi16(pairs2, w2));
  const __m128i q = _mm_srai_epi32(_mm_add_epi32(x, _mm_set1_epi32(32768)), 16);
  const __m128i out = _mm_add_epi32(q, _mm_unpacklo_epi16(p0, zero));
  const __m128i words = _mm_packs_epi32(out, out);
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
}
#endif

// One key by the plan: grid coordinates, D channels of the table, output
// curves when kOut; channel j in bits 8j to 8j + 7.
template <int D, bool kOut>
inline uint64_t ConvertLutKey(const LutPlan& plan, uint32_t key) {
  uint8_t g[3];
  GridCoordinates(plan.curve, plan.tables, key, g);
  // InterpolateLut3d, with the vertex offsets of the plan indexed by the
  // comparison bits.
  const auto* index = static_cast<const Lut3d*>(plan.lut)->index;
  const Lut3dIndexEntry& e0 = index[g[0]];
  const Lut3dIndexEntry& e1 = index[g[1]];
  const Lut3dIndexEntry& e2 = index[g[2]];
  const int32_t f0 = e0.fraction, f1 = e1.fraction, f2 = e2.fraction;
  const uint8_t* v0 = plan.nodes + e0.offset[0] + e1.offset[1] + e2.offset[2];
  const int bits = TetraOrderBits(f0, f1, f2);
  const uint8_t* v1 = v0 + plan.vertex1[bits];
  const uint8_t* v2 = v0 + plan.vertex2[bits];
  const uint8_t* v3 = v0 + plan.vertex3;
#if defined(QZ_X86_64_FORMS)
  const int32_t hi01 = f0 > f1 ? f0 : f1, lo01 = f0 > f1 ? f1 : f0;
  const int32_t a = hi01 > f2 ? hi01 : f2;
  const int32_t c = lo01 < f2 ? lo01 : f2;
  const int32_t b = f0 + f1 + f2 - a - c;
  // Channels 0-3 in `low`; channels 4 to D - 1 at the top of `high`, the
  // four bytes at vertex + D - 4 (which end with channel D - 1).
  const uint32_t low = WeighFourChannels(v0, v1, v2, v3, a, b, c);
  uint64_t r = D >= 4 ? low : low & ((uint32_t{1} << (8 * D)) - 1);
  if constexpr (D > 4) {
    constexpr int kAt = D - 4;
    const uint32_t high = WeighFourChannels(v0 + kAt, v1 + kAt, v2 + kAt, v3 + kAt, a, b, c);
    r |= static_cast<uint64_t>(high >> (8 * (4 - kAt))) << 32;  // channel 4 is byte 4 - kAt
  }
  if constexpr (!kOut) return r;
  uint64_t curved = 0;
  for (int j = 0; j < D; ++j) curved |= static_cast<uint64_t>(plan.out[j][(r >> (8 * j)) & 0xFF]) << (8 * j);
  return curved;
#else
  uint8_t o[D];
  WeighTetrahedron(v0, v1, v2, v3, f0, f1, f2, D, o);
  uint64_t r = 0;
  for (int j = 0; j < D; ++j) {
    const uint8_t v = kOut ? plan.out[j][o[j]] : o[j];
    r |= static_cast<uint64_t>(v) << (8 * j);
  }
  return r;
#endif
}

}  // namespace colour
