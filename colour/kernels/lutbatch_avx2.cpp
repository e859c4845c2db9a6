// The batched lookup-table conversion, 8 keys at a time with AVX2 gathers.
// Compiled with -mavx2; it includes lutplan.h and kernelforms.h alone (no
// inline function in either), and every function here is internal, so
// nothing compiled for AVX2 is shared with portable code.
// The arithmetic is the portable form's, lane by lane: the same front end,
// the same three comparison bits choosing the tetrahedron, the same weighted
// sum with 32768 added before the shift.
#include "colour/kernels/lutplan.h"
#include "libbase/kernelforms.h"

#if defined(QZ_X86_64_FORMS) && defined(__AVX2__)

#include <immintrin.h>

namespace colour {

namespace {

// Byte `table[idx]` of each lane (the gather reads table[idx] to
// table[idx + 3], lutplan.h).
inline __m256i Bytes(const uint8_t* table, __m256i idx) {
  return _mm256_and_si256(_mm256_i32gather_epi32(reinterpret_cast<const int*>(table), idx, 1), _mm256_set1_epi32(0xFF));
}

inline __m256i Channel(__m256i v, int byte) {
  return _mm256_and_si256(_mm256_srli_epi32(v, 8 * byte), _mm256_set1_epi32(0xFF));
}

// (v0 w0 + v1 w1 + v2 w2 + v3 w3 + 32768) >> 16 of one channel.
inline __m256i Weigh(__m256i v0, __m256i v1, __m256i v2, __m256i v3, const __m256i w[4]) {
  __m256i s = _mm256_mullo_epi32(v0, w[0]);
  s = _mm256_add_epi32(s, _mm256_mullo_epi32(v1, w[1]));
  s = _mm256_add_epi32(s, _mm256_mullo_epi32(v2, w[2]));
  s = _mm256_add_epi32(s, _mm256_mullo_epi32(v3, w[3]));
  return _mm256_srai_epi32(_mm256_add_epi32(s, _mm256_set1_epi32(32768)), 16);
}

template <int D, bool kOut>
inline void Eight(const LutPlan& p, const uint32_t* keys, uint32_t* lo, uint32_t* hi) {
  const __m256i k = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(keys));
  // Front end.
  const __m256i x0 = Bytes(p.curve, Channel(k, 1));
  const __m256i x1 = Bytes(p.curve, Channel(k, 2));
  const __m256i x2 = Bytes(p.curve, _mm256_srli_epi32(k, 24));
  const __m256i m = _mm256_min_epu32(_mm256_min_epu32(x0, x1), x2);
  const __m256i gray = Bytes(p.tables[3], m);
  const __m256i top = _mm256_set1_epi32(255), zero = _mm256_setzero_si256();
  auto coord = [&](const uint8_t* t, __m256i x) {
    const __m256i v = _mm256_add_epi32(Bytes(t, _mm256_sub_epi32(x, m)), gray);
    return _mm256_max_epi32(_mm256_sub_epi32(top, v), zero);
  };
  const __m256i g0 = coord(p.tables[0], x0);
  const __m256i g1 = coord(p.tables[1], x1);
  const __m256i g2 = coord(p.tables[2], x2);
  // Cell: fraction and lower-node offsets from the index entries (16 bytes
  // each: fraction, offset 0, 1, 2).
  const int* index = reinterpret_cast<const int*>(p.index);
  const __m256i i0 = _mm256_slli_epi32(g0, 2), i1 = _mm256_slli_epi32(g1, 2), i2 = _mm256_slli_epi32(g2, 2);
  const __m256i f0 = _mm256_i32gather_epi32(index, i0, 4);
  const __m256i f1 = _mm256_i32gather_epi32(index, i1, 4);
  const __m256i f2 = _mm256_i32gather_epi32(index, i2, 4);
  const __m256i base = _mm256_add_epi32(
      _mm256_add_epi32(_mm256_i32gather_epi32(index + 1, i0, 4), _mm256_i32gather_epi32(index + 2, i1, 4)),
      _mm256_i32gather_epi32(index + 3, i2, 4));
  // Tetrahedron: bit 0 f1 > f2, bit 1 f0 > f2, bit 2 f0 > f1.
  const __m256i bits = _mm256_or_si256(
      _mm256_or_si256(_mm256_and_si256(_mm256_cmpgt_epi32(f1, f2), _mm256_set1_epi32(1)),
                      _mm256_and_si256(_mm256_cmpgt_epi32(f0, f2), _mm256_set1_epi32(2))),
      _mm256_and_si256(_mm256_cmpgt_epi32(f0, f1), _mm256_set1_epi32(4)));
  const __m256i off1 = _mm256_add_epi32(
      base, _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p.vertex1)), bits));
  const __m256i off2 = _mm256_add_epi32(
      base, _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p.vertex2)), bits));
  const __m256i off3 = _mm256_add_epi32(base, _mm256_set1_epi32(p.vertex3));
  // Sorted fractions a >= b >= c and the four weights.
  const __m256i a = _mm256_max_epi32(_mm256_max_epi32(f0, f1), f2);
  const __m256i c = _mm256_min_epi32(_mm256_min_epi32(f0, f1), f2);
  const __m256i b = _mm256_sub_epi32(_mm256_add_epi32(_mm256_add_epi32(f0, f1), f2), _mm256_add_epi32(a, c));
  const __m256i w[4] = {_mm256_sub_epi32(_mm256_set1_epi32(65536), a), _mm256_sub_epi32(a, b), _mm256_sub_epi32(b, c),
                        c};
  // Channels 0-3 from four bytes at each vertex.
  const int* nodes = reinterpret_cast<const int*>(p.nodes);
  const __m256i v0 = _mm256_i32gather_epi32(nodes, base, 1);
  const __m256i v1 = _mm256_i32gather_epi32(nodes, off1, 1);
  const __m256i v2 = _mm256_i32gather_epi32(nodes, off2, 1);
  const __m256i v3 = _mm256_i32gather_epi32(nodes, off3, 1);
  __m256i low = zero;
  for (int j = 0; j < 4; ++j) {
    __m256i o = Weigh(Channel(v0, j), Channel(v1, j), Channel(v2, j), Channel(v3, j), w);
    if constexpr (kOut) o = Bytes(p.out[j], o);
    low = _mm256_or_si256(low, _mm256_slli_epi32(o, 8 * j));
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(lo), low);
  if constexpr (D > 4) {
    // Channels 4 to D - 1: bytes 8 - D to 3 of the four bytes at vertex + D - 4.
    const __m256i extra = _mm256_set1_epi32(D - 4);
    const __m256i u0 = _mm256_i32gather_epi32(nodes, _mm256_add_epi32(base, extra), 1);
    const __m256i u1 = _mm256_i32gather_epi32(nodes, _mm256_add_epi32(off1, extra), 1);
    const __m256i u2 = _mm256_i32gather_epi32(nodes, _mm256_add_epi32(off2, extra), 1);
    const __m256i u3 = _mm256_i32gather_epi32(nodes, _mm256_add_epi32(off3, extra), 1);
    __m256i high = zero;
    for (int j = 4; j < D; ++j) {
      const int at = j - (D - 4);
      __m256i o = Weigh(Channel(u0, at), Channel(u1, at), Channel(u2, at), Channel(u3, at), w);
      if constexpr (kOut) o = Bytes(p.out[j], o);
      high = _mm256_or_si256(high, _mm256_slli_epi32(o, 8 * (j - 4)));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(hi), high);
  }
}

template <int D, bool kOut>
void Keys(const LutPlan& p, const uint32_t* keys, int32_t n, uint32_t* lo, uint32_t* hi) {
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) Eight<D, kOut>(p, keys + i, lo + i, D > 4 ? hi + i : nullptr);
  if (i == n) return;
  // The last few keys, padded with the first of them.
  uint32_t k[8], l[8], h[8];
  for (int j = 0; j < 8; ++j) k[j] = keys[i + (i + j < n ? j : 0)];
  Eight<D, kOut>(p, k, l, h);
  for (int j = 0; i + j < n; ++j) {
    lo[i + j] = l[j];
    if (D > 4) hi[i + j] = h[j];
  }
}

void LutKeys(const LutPlan& p, const uint32_t* keys, int32_t n, uint32_t* lo, uint32_t* hi) {
  const bool out = p.out[0] != nullptr;
  switch (p.channels) {
    case 4: return out ? Keys<4, true>(p, keys, n, lo, hi) : Keys<4, false>(p, keys, n, lo, hi);
    case 6: return out ? Keys<6, true>(p, keys, n, lo, hi) : Keys<6, false>(p, keys, n, lo, hi);
    case 7: return out ? Keys<7, true>(p, keys, n, lo, hi) : Keys<7, false>(p, keys, n, lo, hi);
    default: return;
  }
}

}  // namespace

LutKeysFn LutKeysAvx2() { return LutKeys; }

}  // namespace colour

#else

namespace colour {
LutKeysFn LutKeysAvx2() { return nullptr; }
}  // namespace colour

#endif
