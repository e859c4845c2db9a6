// The batched lookup-table conversion, 16 keys at a time with AVX-512
// (F, BW, VL and VBMI). Compiled with those instruction sets; it includes
// lutplan.h and kernelforms.h alone (no inline function in either), and
// every function here is internal, so nothing compiled for AVX-512 is
// shared with portable code. The arithmetic is the portable
// form's, lane by lane. Byte tables are looked up with byte permutes over
// the table's four 64-byte rows (no memory read per lane, nothing read past
// a table); the index entries and the node data are gathered.
#include "colour/kernels/lutplan.h"
#include "libbase/kernelforms.h"

#if defined(QZ_X86_64_FORMS) && defined(__AVX512F__) && defined(__AVX512BW__) && defined(__AVX512VBMI__)

// GCC 12 warns about the deliberately undefined registers inside the
// AVX-512 intrinsics (a known false positive); nothing here reads one.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

namespace colour {

namespace {

// A 256-byte table in four registers.
struct Table256 {
  __m512i row[4];
  explicit Table256(const uint8_t* t)
      : row{_mm512_loadu_si512(t), _mm512_loadu_si512(t + 64), _mm512_loadu_si512(t + 128),
            _mm512_loadu_si512(t + 192)} {}
  // Byte i of the result is table[byte i of idx], for every byte.
  __m512i Look(__m512i idx) const {
    const __m512i low = _mm512_permutex2var_epi8(row[0], idx, row[1]);
    const __m512i high = _mm512_permutex2var_epi8(row[2], idx, row[3]);
    return _mm512_mask_blend_epi8(_mm512_test_epi8_mask(idx, _mm512_set1_epi8(static_cast<char>(0x80))), low, high);
  }
};

inline __m512i Low(__m512i v) { return _mm512_and_si512(v, _mm512_set1_epi32(0xFF)); }
inline __m512i Channel(__m512i v, int byte) { return Low(_mm512_srli_epi32(v, 8 * byte)); }

inline __m512i Weigh(__m512i v0, __m512i v1, __m512i v2, __m512i v3, const __m512i w[4]) {
  __m512i s = _mm512_mullo_epi32(v0, w[0]);
  s = _mm512_add_epi32(s, _mm512_mullo_epi32(v1, w[1]));
  s = _mm512_add_epi32(s, _mm512_mullo_epi32(v2, w[2]));
  s = _mm512_add_epi32(s, _mm512_mullo_epi32(v3, w[3]));
  return _mm512_srai_epi32(_mm512_add_epi32(s, _mm512_set1_epi32(32768)), 16);
}

template <int D, bool kOut>
inline void Sixteen(const LutPlan& p, const uint32_t* keys, uint32_t* lo, uint32_t* hi) {
  const __m512i k = _mm512_loadu_si512(keys);
  // Front end: the curve on R, G, B at once (key bytes 1 to 3).
  const __m512i x = Table256(p.curve).Look(_mm512_srli_epi32(k, 8));
  const __m512i x0 = Low(x), x1 = Channel(x, 1), x2 = Channel(x, 2);
  const __m512i m = _mm512_min_epu32(_mm512_min_epu32(x0, x1), x2);
  const __m512i gray = Low(Table256(p.tables[3]).Look(m));
  const __m512i top = _mm512_set1_epi32(255), zero = _mm512_setzero_si512();
  auto coord = [&](const uint8_t* t, __m512i xi) {
    const __m512i v = _mm512_add_epi32(Low(Table256(t).Look(_mm512_sub_epi32(xi, m))), gray);
    return _mm512_max_epi32(_mm512_sub_epi32(top, v), zero);
  };
  const __m512i g0 = coord(p.tables[0], x0);
  const __m512i g1 = coord(p.tables[1], x1);
  const __m512i g2 = coord(p.tables[2], x2);
  // Cell: fraction and lower-node offsets from the index entries (16 bytes
  // each: fraction, offset 0, 1, 2).
  const int* index = reinterpret_cast<const int*>(p.index);
  const __m512i i0 = _mm512_slli_epi32(g0, 2), i1 = _mm512_slli_epi32(g1, 2), i2 = _mm512_slli_epi32(g2, 2);
  const __m512i f0 = _mm512_i32gather_epi32(i0, index, 4);
  const __m512i f1 = _mm512_i32gather_epi32(i1, index, 4);
  const __m512i f2 = _mm512_i32gather_epi32(i2, index, 4);
  const __m512i base = _mm512_add_epi32(
      _mm512_add_epi32(_mm512_i32gather_epi32(i0, index + 1, 4), _mm512_i32gather_epi32(i1, index + 2, 4)),
      _mm512_i32gather_epi32(i2, index + 3, 4));
  // Tetrahedron: bit 0 f1 > f2, bit 1 f0 > f2, bit 2 f0 > f1.
  const __m512i bits = _mm512_or_si512(
      _mm512_or_si512(_mm512_maskz_mov_epi32(_mm512_cmpgt_epi32_mask(f1, f2), _mm512_set1_epi32(1)),
                      _mm512_maskz_mov_epi32(_mm512_cmpgt_epi32_mask(f0, f2), _mm512_set1_epi32(2))),
      _mm512_maskz_mov_epi32(_mm512_cmpgt_epi32_mask(f0, f1), _mm512_set1_epi32(4)));
  const __m512i t1 = _mm512_zextsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p.vertex1)));
  const __m512i t2 = _mm512_zextsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p.vertex2)));
  const __m512i off1 = _mm512_add_epi32(base, _mm512_permutexvar_epi32(bits, t1));
  const __m512i off2 = _mm512_add_epi32(base, _mm512_permutexvar_epi32(bits, t2));
  const __m512i off3 = _mm512_add_epi32(base, _mm512_set1_epi32(p.vertex3));
  const __m512i a = _mm512_max_epi32(_mm512_max_epi32(f0, f1), f2);
  const __m512i c = _mm512_min_epi32(_mm512_min_epi32(f0, f1), f2);
  const __m512i b = _mm512_sub_epi32(_mm512_add_epi32(_mm512_add_epi32(f0, f1), f2), _mm512_add_epi32(a, c));
  const __m512i w[4] = {_mm512_sub_epi32(_mm512_set1_epi32(65536), a), _mm512_sub_epi32(a, b), _mm512_sub_epi32(b, c),
                        c};
  const int* nodes = reinterpret_cast<const int*>(p.nodes);
  const __m512i v0 = _mm512_i32gather_epi32(base, nodes, 1);
  const __m512i v1 = _mm512_i32gather_epi32(off1, nodes, 1);
  const __m512i v2 = _mm512_i32gather_epi32(off2, nodes, 1);
  const __m512i v3 = _mm512_i32gather_epi32(off3, nodes, 1);
  __m512i low = zero;
  for (int j = 0; j < 4; ++j) {
    __m512i o = Weigh(Channel(v0, j), Channel(v1, j), Channel(v2, j), Channel(v3, j), w);
    if constexpr (kOut) o = Low(Table256(p.out[j]).Look(o));
    low = _mm512_or_si512(low, _mm512_slli_epi32(o, 8 * j));
  }
  _mm512_storeu_si512(lo, low);
  if constexpr (D > 4) {
    const __m512i extra = _mm512_set1_epi32(D - 4);
    const __m512i u0 = _mm512_i32gather_epi32(_mm512_add_epi32(base, extra), nodes, 1);
    const __m512i u1 = _mm512_i32gather_epi32(_mm512_add_epi32(off1, extra), nodes, 1);
    const __m512i u2 = _mm512_i32gather_epi32(_mm512_add_epi32(off2, extra), nodes, 1);
    const __m512i u3 = _mm512_i32gather_epi32(_mm512_add_epi32(off3, extra), nodes, 1);
    __m512i high = zero;
    for (int j = 4; j < D; ++j) {
      const int at = j - (D - 4);
      __m512i o = Weigh(Channel(u0, at), Channel(u1, at), Channel(u2, at), Channel(u3, at), w);
      if constexpr (kOut) o = Low(Table256(p.out[j]).Look(o));
      high = _mm512_or_si512(high, _mm512_slli_epi32(o, 8 * (j - 4)));
    }
    _mm512_storeu_si512(hi, high);
  }
}

template <int D, bool kOut>
void Keys(const LutPlan& p, const uint32_t* keys, int32_t n, uint32_t* lo, uint32_t* hi) {
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) Sixteen<D, kOut>(p, keys + i, lo + i, D > 4 ? hi + i : nullptr);
  if (i == n) return;
  uint32_t k[16], l[16], h[16];
  for (int j = 0; j < 16; ++j) k[j] = keys[i + (i + j < n ? j : 0)];
  Sixteen<D, kOut>(p, k, l, h);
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

LutKeysFn LutKeysAvx512() { return LutKeys; }

}  // namespace colour

#else

namespace colour {
LutKeysFn LutKeysAvx512() { return nullptr; }
}  // namespace colour

#endif
