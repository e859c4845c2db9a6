// The fast rows of noise-modulated error diffusion (noisefast.h): the
// bounds within which they give the plain row's bytes, their tables, the
// chains of the 1-bit and of the 2-bit row and the passes around them.
#include "halftone/engine/noisefast.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "halftone/engine/codehints.h"
#include "halftone/engine/inline_x86_64.h"
#include "halftone/engine/kernels.h"

namespace halftone {

namespace {

std::atomic<uint64_t> fastLines{0};

// The fast row's line buffers, after the error row on 64-byte boundaries:
// per pixel (by position from the span's left end) input 0's bits, made
// ahead of the chain, in the word where the chain then keeps the integer
// part of its sum and 32 x the history after it (low half, high half); the
// errors with two cells either side; the noise values of the line in the
// order the pixels take them (32 bits each for the 1-bit row, 64 for the
// 2-bit row); and per pixel P = tone + cell, made ahead of the chain.
struct FastBuffers {
  uint32_t* kept;   // per pixel: input 0's bits, then i and 32 x the history after it
  int16_t* errors;  // errors[j + 2] is the error at position j
  void* noise;
  int32_t* ahead;
};

}  // namespace

uint32_t NoiseFastBufferBytes(int16_t lineWidth) {
  const uint32_t n = lineWidth > 0 ? static_cast<uint32_t>(lineWidth) : 0u;
  return 64u * 5u + 4u * n + 2u * (n + 4u) + 8u * (n + 1u) + 4u * n;
}

namespace {

FastBuffers BuffersOf(NoiseWork* w) {
  auto align = [](uintptr_t at) { return (at + 63u) & ~uintptr_t{63}; };
  const size_t n = w->head.lineWidth > 0 ? static_cast<size_t>(w->head.lineWidth) : 0;
  uintptr_t at = align(reinterpret_cast<uintptr_t>(w->head.errorRow + w->head.errorRowLength));
  FastBuffers b;
  b.kept = reinterpret_cast<uint32_t*>(at);
  at = align(at + 4 * n);
  b.errors = reinterpret_cast<int16_t*>(at);
  at = align(at + 2 * (n + 4));
  b.noise = reinterpret_cast<void*>(at);
  at = align(at + 8 * (n + 1));
  b.ahead = reinterpret_cast<int32_t*>(at);
  return b;
}

// The limits within which the fast row gives the plain row's result for
// every carry the line can produce (1 bit, 2 levels). Errors stay in
// -256..255, so carries (33 e) in -8448..8415 and sums
// P + fraction + carry, P = tone + cell. A level-0 error is i itself, so
// i >= -256 needs P - 8448 > -257 x 64; a level-1 error i - 255 <= 255
// needs P + 63 + 8415 < 511 x 64; input 0 takes level 0 whatever i is, so
// its i <= 255 needs P + 63 + 8415 < 256 x 64. Within these the sum stays
// in 16 bits, the quantiser input and the error within the tables, and
// the threshold of input 0 (at least 16384) is never reached.
constexpr int32_t kCarryLow = 33 * kLowestError;
constexpr int32_t kCarryHigh = 33 * (kLowestError + kShareRows - 1);
constexpr int32_t kFastLowP = -257 * 64 + 1 - kCarryLow;
constexpr int32_t kFastHighP = 511 * 64 - 1 - 63 - kCarryHigh;
constexpr int32_t kFastHighZeroP = 256 * 64 - 1 - 63 - kCarryHigh;
constexpr uint32_t kNeverBits = 0x40004000u;  // 1 bit: 16384 added to both lanes
constexpr uint32_t kZeroLift = 32768;         // 2 bits: taken off D at input 0
// The 2-bit row's lanes carry kLaneBias2, so that none is negative.
constexpr int32_t kLaneBias2 = 64 * 128;

// The least and most noise value of the plane's table, and the least and
// most threshold offset E of any history with it.
struct NoiseRange {
  int nMin, nMax, eMin, eMax;
};
NoiseRange RangeOf(const NoiseWork* w) {
  NoiseRange r{0, 0, 1 << 20, -(1 << 20)};
  const int16_t* noise = Noise(*w);
  for (int i = 0; i < kNoiseSide * kNoiseSide; ++i) {
    r.nMin = std::min<int>(r.nMin, noise[i]);
    r.nMax = std::max<int>(r.nMax, noise[i]);
  }
  for (int h = 0; h < 256; ++h) {
    const bool regular = w->history[h].noiseMask != 0;
    r.eMin = std::min(r.eMin, w->history[h].weight + (regular ? r.nMin : 0));
    r.eMax = std::max(r.eMax, w->history[h].weight + (regular ? r.nMax : 0));
  }
  return r;
}

}  // namespace

// Builds the fast row's tables from the plane's history table and noise
// (1 bit, 2 levels, equal resolutions); leaves ready 0 where a bound the
// fast row relies on does not hold.
void BuildNoiseFastTables(NoiseWork* w, const int* b) {
  NoiseFast& f = w->fast;
  f.ready = 0;
  const NoiseRange r = RangeOf(w);
  const int nMin = r.nMin, nMax = r.nMax, eMin = r.eMin, eMax = r.eMax;
  f.noiseBias = -nMin;
  for (int h = 0; h < 256; ++h) f.weight[h] = 64 * (b[2] + w->history[h].weight);
  // Thresholds positive (so i >= t exactly when S >= 64 t), level-0 and
  // level-1 errors inside -256..255, quantiser inputs inside the table.
  if (b[3] != 255) return;  // the carry of level 1 is 33 (i - 255)
  if (b[2] + eMin < 1 || b[2] + eMax > 256 || b[2] + eMin - b[3] < kLowestError) return;
  if (-256 - eMax < kLowestInput || 510 - eMin > kLowestInput + kLevelRows - 1) return;
  // Each lane with its noise stays below 16384, so that the bit of input 0
  // lifts it above every sum without reaching the next lane.
  if (64 * (b[2] + eMax) + 64 * (nMax - nMin) > 16383) return;
  for (int dir = 0; dir < 2; ++dir) {
    for (unsigned h = 0; h < 256; ++h) {
      NoiseStep& st = f.steps[dir][h];
      st = NoiseStep{};
      for (unsigned a = 0; a < 2; ++a) {
        const unsigned next = dir == 1 ? ((h << 1) | a) & 0xFFu : (h >> 1) | (a << 7);
        const bool regular = w->history[next].noiseMask != 0;
        st.step[a] = regular ? 4u : 0u;
        const int32_t base = f.weight[next] - (regular ? 64 * f.noiseBias : 0);
        if (base < 0) return;
        st.base |= static_cast<uint32_t>(base) << (16 * a);
        st.mask |= (regular ? 0xFFFFu : 0u) << (16 * a);
      }
    }
  }
  f.ready = 1;
}

// Builds the 2-bit fast row's tables from the plane's level table, history
// table and noise (2 to 4 levels, equal resolutions); leaves ready 0 where a
// bound the fast row relies on does not hold. Within the line bounds of the
// 1-bit row (every error in -256..255 keeps every sum's integer part i in
// -256..510, and in -256..255 at input 0), the plain row's level of
// d = i - E (clamped into the level table, which changes no level) is the
// level of floor(S / 64) - E: the two differ only for a negative S, where
// both give level 0 when every level above 0 starts at a d above -E. And
// no error leaves -256..255 when each level's run of d, offset by every E,
// keeps its errors there.
void BuildNoiseFastTables2(NoiseWork* w, int levels) {
  NoiseFast2& f = w->fast2;
  f.ready = 0;
  if (levels < 2 || levels > 4) return;
  const NoiseRange r = RangeOf(w);
  f.noiseBias = -r.nMin;
  auto rowOf = [w](int d) -> const LevelRow& {
    return w->levels[std::clamp(d, kLowestInput, kLowestInput + kLevelRows - 1) - kLowestInput];
  };
  // Each level's run of d in the table, its value, and that the runs rise.
  int lowD[4], highD[4], value[4];
  for (int k = 0; k < 4; ++k) lowD[k] = 1 << 20, highD[k] = -(1 << 20), value[k] = 0;
  int last = 0;
  int c1 = 1 << 20;  // the least d above level 0
  for (int d = kLowestInput; d < kLowestInput + kLevelRows; ++d) {
    const LevelRow& row = rowOf(d);
    const int k = row.level;
    if (k >= levels || k < last) return;
    last = k;
    if (k > 0) c1 = std::min(c1, d);
    lowD[k] = std::min(lowD[k], d);
    highD[k] = std::max(highD[k], d);
    value[k] = row.value;
  }
  const int top = last;
  if (rowOf(kLowestInput).level != 0 || value[0] != 0 || value[top] != 255) return;
  if (c1 + r.eMin < 1) return;
  for (int k = 0; k <= top; ++k) {
    if (lowD[k] > highD[k]) continue;  // a level no d takes
    if (k > 0 && lowD[k] + r.eMin - value[k] < kLowestError) return;
    if (k < top && highD[k] + r.eMax - value[k] > kLowestError + kShareRows - 1) return;
  }
  // floor(D / 64) = d - kLaneBias2 / 64, and kZeroLift / 64 less at input 0,
  // whose d must then still have level 0; D + 2^16 is never negative (the
  // chain computes it unsigned).
  constexpr int kBiasRows = kLaneBias2 / 64, kLiftRows = static_cast<int>(kZeroLift / 64);
  if (255 - r.eMin - kLiftRows >= c1) return;
  if (-257 - r.eMax - kBiasRows - kLiftRows < -1024 || kLevelOffset < 1024) return;
  if (510 - r.eMin - kBiasRows + kLevelOffset >= kLevelCells) return;
  for (int i = 0; i < kLevelCells; ++i)
    f.level16[i] = static_cast<uint8_t>(16 * rowOf(i - kLevelOffset + kBiasRows).level);
  f.values = 0;
  for (int k = 0; k < 16; ++k) f.levelValue[k] = k < levels ? value[k] : 0;
  for (int k = 0; k < levels; ++k) f.values |= static_cast<uint64_t>(33 * value[k]) << (16 * k);
  for (int dir = 0; dir < 2; ++dir) {
    for (unsigned h = 0; h < 256; ++h) {
      NoiseStep2& st = f.steps[dir][h];
      st = NoiseStep2{};
      const bool moves = w->history[h].noiseMask != 0;
      st.step = moves ? 8u : 0u;
      for (int k = 0; k < levels; ++k) {
        const unsigned next = dir == 1 ? ((h << 2) | static_cast<unsigned>(k)) & 0xFFu
                                       : (h >> 2) | (static_cast<unsigned>(k) << 6);
        const bool regular = w->history[next].noiseMask != 0;
        const int32_t base = 64 * w->history[next].weight + 33 * value[k] + kLaneBias2 -
                             (regular ? 64 * f.noiseBias : 0);
        // Never negative, and below 2^16 with any noise added.
        if (base < 0 || base + 64 * (r.nMax - r.nMin) > 0xFFFF) return;
        st.base |= static_cast<uint64_t>(base) << (16 * k);
        (moves ? st.after : st.here) |= static_cast<uint64_t>(regular ? 0xFFFFu : 0u) << (16 * k);
      }
    }
  }
  f.ready = 1;
}

namespace {

// *to = from where the 16-bit sum has reached the 16-bit threshold, for
// the four values a level decides (conditional moves: which way it goes
// is as good as random on noisy input).
struct Picked {
  int32_t q;
  uint32_t threshold;
  uintptr_t next;
  uintptr_t step;
};
inline void PickOnLevel(int32_t sum, uint32_t threshold, Picked* to, int32_t q1, uint32_t t1, uintptr_t next1,
                        const uintptr_t& step1) {
#if defined(QZ_X86_64_FORMS)
  x86_64::PickOnLevel(sum, threshold, to->q, to->threshold, to->next, to->step, q1, t1, next1, step1);
#else
  if (static_cast<int16_t>(sum) >= static_cast<int16_t>(threshold)) {
    to->q = q1;
    to->threshold = t1;
    to->next = next1;
    to->step = step1;
  }
#endif
}

// The 1-bit, 2-level and the 2-bit rows in passes, with the cells and
// output bits of NoiseRow. Ahead (the plane's filler, kernels.h): each
// pixel's P = tone + cell and input 0's bits, a check that every P lies
// within the bounds above (else false: the plain row runs; nothing is
// written before), and the line's noise values in the order the pixels may
// take them. Then the chain (NoiseChain1, NoiseChain2), which keeps by
// position each pixel's i and the history after it. Behind (the first two
// by the plane's fillers): the errors i - the level's value, the error row
// (each cell D + C + B of the pixels two, one and zero steps ahead of it),
// the parked share, and the output bytes, which are the history bytes after
// each byte's last pixel.
//
// The 1-bit chain, per pixel x with sum S and threshold t (16 bits):
//  - level 1 exactly when S >= t: for a positive threshold T of i - E,
//    trunc(S / 64) >= T exactly when S >= 64 T; input 0 has t >= 16384;
//  - the next sum is P' + F + 33 i, less 33 x 255 for level 1, picked by
//    the same compare as the next pixel's threshold, history and noise
//    step, which were worked out for both levels from this history before
//    the level was known (the thresholds as two 16-bit lanes:
//    base + (mask AND noise), the noise biased to be never negative).
struct ChainBuffers {
  const int32_t* ahead;
  uint32_t* kept;  // input 0's bits until the chain keeps the pixel there
};
template <int kDir>
QZ_NOINLINE void NoiseChain1(const NoiseWork* w, const ChainBuffers& b, ptrdiff_t j, int32_t n, int32_t carry0,
                             unsigned h0, const uint32_t* noise) {
  const NoiseFast& f = w->fast;
  const NoiseStep* const steps = f.steps[kDir > 0 ? 1 : 0];
  const auto* const table = reinterpret_cast<const uint8_t*>(steps);
  const int32_t* const ahead = b.ahead;
  const uint32_t* const zero = b.kept;  // read a pixel before it is kept
  auto* const kept = reinterpret_cast<uint16_t*>(b.kept);
  // The first pixel: its threshold from its own history.
  const bool regular0 = w->history[h0].noiseMask != 0;
  uint32_t threshold = static_cast<uint32_t>(
      f.weight[h0] + (regular0 ? static_cast<int32_t>(noise[0] & 0xFFFFu) - 64 * f.noiseBias : 0));
  threshold |= zero[j] & 0xFFFFu;
  noise += regular0 ? 1 : 0;
  uintptr_t h = 32u * h0;
  int32_t sum = ahead[j] + carry0;
  int32_t before = 0;  // the sum of the pixel before (its fraction goes to the next one)
  // The history after a pixel, as 32 x h: the one before moved by a field,
  // and the level at the newest end (low bit left to right, high bit right
  // to left).
  constexpr uintptr_t kLevelOne = kDir > 0 ? 32u : 32u * 128u;
  for (int32_t k = n - 1; k > 0; --k) {
    const ptrdiff_t jn = j + kDir;
    const int32_t q = ahead[jn] + (before & 63);
    const NoiseStep& st = *reinterpret_cast<const NoiseStep*>(table + h);
    const uint32_t lanes = (st.base | zero[jn]) + (st.mask & *noise);
    const uintptr_t moved = kDir > 0 ? (h << 1) & 0x1FC0u : (h >> 1) & 0xFE0u;
    Picked p{q, lanes, moved, static_cast<uintptr_t>(st.step[0])};
    PickOnLevel(sum, threshold, &p, q - 33 * 255, lanes >> 16, moved + kLevelOne, st.step[1]);
    const int32_t i = sum / 64;
    kept[2 * j] = static_cast<uint16_t>(i);
    kept[2 * j + 1] = static_cast<uint16_t>(p.next);
    before = sum;
    // 33 i as 32 i + (q + i), the two halves side by side.
    int32_t t = p.q + i;
    QZ_OPAQUE(t);
    sum = t + i * 32;
    threshold = p.threshold;
    h = p.next;
    noise = reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(noise) + p.step);
    j = jn;
  }
  const bool level = static_cast<int16_t>(sum) >= static_cast<int16_t>(threshold);
  const uintptr_t moved = kDir > 0 ? (h << 1) & 0x1FC0u : (h >> 1) & 0xFE0u;
  kept[2 * j] = static_cast<uint16_t>(sum / 64);
  kept[2 * j + 1] = static_cast<uint16_t>(moved + (level ? kLevelOne : 0));
}

// The 2-bit chain (2 to 4 levels), per pixel x with W = P + F + 33 i of the
// pixel before, and from the level k of the pixel before the part of its
// carry 33 v(k) and the pixel's threshold word L = 64 E + 33 v(k) +
// kLaneBias2:
//  - the sum S = W - 33 v(k);
//  - the level, from D = W - L (less kZeroLift at input 0) = S - 64 E -
//    kLaneBias2: the level of floor(S / 64) - E (see BuildNoiseFastTables2) is
//    the table entry at floor(D / 64), as 16 x the level, the shift of its
//    lane; input 0's D lies where the table gives level 0;
//  - the next pixel's L, 33 v and noise step are lane 16 x level of the
//    words worked out from this pixel's history before its level was known
//    (the thresholds as base + (mask AND noise), the noise biased to be
//    never negative and repeated in the four lanes), and its history is
//    this one with the level shifted in.
// The loop over every pixel but the last is the plane's kernel:
// NoiseChain2Pixels (below) or its hand-laid form (noisechain_x86_64.cpp).
template <int kDir>
QZ_NOINLINE void NoiseChain2(const NoiseWork* w, const ChainBuffers& b, ptrdiff_t j, int32_t n, int32_t carry0,
                             unsigned h0, const uint64_t* noise) {
  const NoiseFast2& f = w->fast2;
  const auto* const fast = reinterpret_cast<const uint8_t*>(&f);
  uint32_t* const kept = b.kept;  // input 0's lift until the pixel is kept
  // The first pixel: L from its own history, no level before it; noise
  // stays at the pixel's own noise position.
  const bool regular0 = w->history[h0].noiseMask != 0;
  NoiseChain2State s;
  s.threshold = static_cast<uint32_t>(64 * w->history[h0].weight + kLaneBias2 +
                                      (regular0 ? static_cast<int32_t>(noise[0] & 0xFFFFu) - 64 * f.noiseBias : 0) -
                                      65536);
  s.history = 32u * h0;
  s.wsum = static_cast<uint32_t>(b.ahead[j] + carry0);
  s.share = 0;
  s.before = 0;
  s.noise = noise;
  if (n > 1) {
    // Every pixel but the last; t = j - the last pixel's j, stepped to 0.
    const ptrdiff_t last = kDir > 0 ? j + n - 1 : j - (n - 1);
    w->head.kernels->noiseChain2[kDir > 0 ? 1 : 0](f, b.ahead + last, kept + last, j - last, &s);
    j = last;
  }
  const uintptr_t level16 = fast[kChain2Levels + ((s.wsum - kept[j] - s.threshold) >> 6)];
  const uint32_t i = static_cast<uint32_t>(static_cast<int32_t>(s.wsum - s.share) / 64) & 0xFFFFu;
  kept[j] = i | static_cast<uint32_t>(NextChain2History<kDir>(s.history, level16) << 16);
}

// out[k] = in[k x stride] for k below n: one plane's bytes of pixels that
// pack several planes, with the commonest strides (the pages of four, six
// and seven inks among them) spelt out so that the loop has a fixed step.
template <int kStride>
void GatherPlaneBy(const uint8_t* in, int32_t n, uint8_t* out) {
  int32_t k = 0;
  for (; k + 8 <= n; k += 8) {  // eight bytes to one store
    const uint8_t* const at = in + static_cast<ptrdiff_t>(k) * kStride;
    uint64_t word = 0;
    for (int b = 0; b < 8; ++b) {
      const int shift = std::endian::native == std::endian::little ? 8 * b : 56 - 8 * b;  // byte b at out + k + b
      word |= uint64_t{at[b * kStride]} << shift;
    }
    std::memcpy(out + k, &word, sizeof word);
  }
  for (; k < n; ++k) out[k] = in[static_cast<ptrdiff_t>(k) * kStride];
}
void GatherPlane(const uint8_t* in, ptrdiff_t stride, int32_t n, uint8_t* out) {
  switch (stride) {
    case 2: GatherPlaneBy<2>(in, n, out); return;
    case 3: GatherPlaneBy<3>(in, n, out); return;
    case 4: GatherPlaneBy<4>(in, n, out); return;
    case 6: GatherPlaneBy<6>(in, n, out); return;
    case 7: GatherPlaneBy<7>(in, n, out); return;
    case 8: GatherPlaneBy<8>(in, n, out); return;
    default:
      for (int32_t k = 0; k < n; ++k) out[k] = in[static_cast<ptrdiff_t>(k) * stride];
  }
}

}  // namespace

template <int kBits, int kDir>
QZ_NOINLINE bool NoiseFastRow(NoiseWork* w, const LineArgs& a, int32_t start, int32_t lo, int32_t n, unsigned h0) {
  static_assert(kBits == 1 || kBits == 2);
  const uint16_t* const tone = w->head.tone;
  int16_t* const cells = w->head.errorRow + 2;  // cell of position x
  const int32_t first = kDir > 0 ? lo : lo + n - 1;
  const int32_t carry0 = cells[first - kDir];
  if (carry0 < kCarryLow || carry0 > kCarryHigh) return false;
  const FastBuffers buf = BuffersOf(w);
  // The span's input from position lo, one byte per pixel: a plane packed
  // with others (stride above 1) is first gathered into the noise buffer,
  // which is filled only once the pixels have been read ahead.
  const ptrdiff_t stride = a.pixelStride;
  const uint8_t* input = a.input + static_cast<ptrdiff_t>(lo - start) * stride;
  if (stride != 1) {
    auto* const gathered = static_cast<uint8_t*>(buf.noise);
    GatherPlane(input, stride, n, gathered);
    input = gathered;
  }
  // Ahead: P and input 0's bits per pixel, and the check that every P lies
  // within the bounds above.
  const uint32_t zeroBits = kBits == 1 ? kNeverBits : kZeroLift;
  const RowKernels& kernels = *w->head.kernels;
  NoiseAheadRange range;
  kernels.noiseAhead(tone, input, cells + lo, n, buf.ahead, buf.kept, zeroBits, &range);
  if (range.least < kFastLowP || range.most > kFastHighP || range.mostAtZero > kFastHighZeroP) return false;
  // The noise values in the order the pixels take them (biased; in both
  // lanes of 32 bits, or all four of 64), the rest by doubling what is
  // there (a whole number of periods).
  using NoiseWord = std::conditional_t<kBits == 1, uint32_t, uint64_t>;
  auto* const noise = static_cast<NoiseWord*>(buf.noise);
  {
    const int32_t bias = kBits == 1 ? w->fast.noiseBias : w->fast2.noiseBias;
    const int16_t* row = Noise(*w) + (a.lineNumber % kNoiseSide) * kNoiseSide;
    int column = FloorMod(first, kNoiseSide);
    const int32_t m = std::min<int32_t>(n, kNoiseSide);
    for (int32_t k = 0; k < m; ++k) {
      const auto v = static_cast<NoiseWord>(64 * (row[column] + bias));
      noise[k] = kBits == 1 ? static_cast<NoiseWord>(v | (v << 16)) : static_cast<NoiseWord>(v * 0x0001000100010001u);
      column += kDir;
      column = column == kNoiseSide ? 0 : (column < 0 ? kNoiseSide - 1 : column);
    }
    for (int32_t k = m; k < n; k *= 2) {
      std::memcpy(noise + k, noise, static_cast<size_t>(std::min<int32_t>(k, n - k)) * sizeof(NoiseWord));
    }
  }
  // The chain, with one index j (position - lo) for the values made ahead
  // and the kept values.
  const ChainBuffers chain{buf.ahead, buf.kept};
  if constexpr (kBits == 1) {
    NoiseChain1<kDir>(w, chain, first - lo, n, carry0, h0, noise);
  } else {
    NoiseChain2<kDir>(w, chain, first - lo, n, carry0, h0, noise);
  }
  const auto* const kept = reinterpret_cast<const uint16_t*>(buf.kept);

  // Behind: the errors by position, with two cells either side: zeros
  // before the first pixel, the last pixel's error twice beyond the last.
  int16_t* const e = buf.errors + 2;
  constexpr unsigned kLevelShift = kDir > 0 ? 5 : 13 - kBits;  // the newest level in 32 x h
  constexpr unsigned kLevelMask = (1u << kBits) - 1u;
  static constexpr int32_t kOneBitValues[16] = {0, 255};
  const int32_t* const values = kBits == 1 ? kOneBitValues : w->fast2.levelValue;
  kernels.noiseErrors(buf.kept, n, kLevelShift, kLevelMask, values, e);
  const int32_t lastJ = kDir > 0 ? n - 1 : 0;
  const int32_t last = e[lastJ];
  if constexpr (kDir > 0) {
    e[-2] = e[-1] = 0;
    e[n] = e[n + 1] = static_cast<int16_t>(last);
  } else {
    e[n] = e[n + 1] = 0;
    e[-2] = e[-1] = static_cast<int16_t>(last);
  }
  // cell[y] = 5 e(y + 2d) + (9 e(y + d) with its lowest bit cleared) + 17 e(y),
  // for y from two behind the first pixel to the last one.
  {
    int16_t* const c = cells + lo;
    const int32_t from = kDir > 0 ? -2 : 0, to = kDir > 0 ? n : n + 2;
    kernels.noiseCells(e, from, to, kDir, c);
    c[kDir > 0 ? n : -1] = ParkedShare<Park::k127Of129>(33 * last);
  }
  // The output: each byte whose pixels the span completes is the history
  // byte after the byte's last pixel in scan order (the span's first byte
  // included: its history started from the bits already there); the byte
  // the span ends in is merged.
  constexpr int32_t kPerByte = 8 / kBits;
  uint8_t* const out = a.output;
  const int32_t hi = lo + n - 1;
  const auto byteAt = [](int32_t x) { return (x * kBits) >> 3; };
  if constexpr (kDir > 0) {
    int32_t x = lo | (kPerByte - 1);
    for (; x <= hi; x += kPerByte) out[byteAt(x)] = static_cast<uint8_t>(kept[2 * (x - lo) + 1] >> 5);
    if ((hi & (kPerByte - 1)) != kPerByte - 1) {
      const int m = ((hi & (kPerByte - 1)) + 1) * kBits;  // bits of the last byte the span reaches
      const unsigned hl = (kept[2 * (hi - lo) + 1] >> 5) & 0xFFu;
      uint8_t& o = out[byteAt(hi)];
      o = static_cast<uint8_t>((o & (0xFFu >> m)) | ((hl << (8 - m)) & 0xFFu));
    }
  } else {
    int32_t x = (lo + kPerByte - 1) & ~(kPerByte - 1);
    for (; x <= hi; x += kPerByte) out[byteAt(x)] = static_cast<uint8_t>(kept[2 * (x - lo) + 1] >> 5);
    if ((lo & (kPerByte - 1)) != 0) {
      const int m = (kPerByte - (lo & (kPerByte - 1))) * kBits;
      const unsigned hl = (kept[1] >> 5) & 0xFFu;
      uint8_t& o = out[byteAt(lo)];
      o = static_cast<uint8_t>((o & ~(0xFFu >> (8 - m)) & 0xFFu) | (hl >> (8 - m)));
    }
  }
  fastLines.fetch_add(1, std::memory_order_relaxed);
  return true;
}

template bool NoiseFastRow<1, -1>(NoiseWork*, const LineArgs&, int32_t, int32_t, int32_t, unsigned);
template bool NoiseFastRow<1, +1>(NoiseWork*, const LineArgs&, int32_t, int32_t, int32_t, unsigned);
template bool NoiseFastRow<2, -1>(NoiseWork*, const LineArgs&, int32_t, int32_t, int32_t, unsigned);
template bool NoiseFastRow<2, +1>(NoiseWork*, const LineArgs&, int32_t, int32_t, int32_t, unsigned);

// The 2-bit chain's loop (NoiseChain2), every pixel but the last.
template <int kDir>
void NoiseChain2Pixels(const NoiseFast2& f, const int32_t* aheadAt, uint32_t* keptAt, intptr_t t,
                       NoiseChain2State* state) {
  const auto* const fast = reinterpret_cast<const uint8_t*>(&f);
  const uint64_t values = f.values;
  NoiseChain2State s = *state;
  do {
    // 16 x the level of D (W less input 0's lift and L, all mod 2^32).
    const uintptr_t level16 = fast[kChain2Levels + ((s.wsum - keptAt[t] - s.threshold) >> 6)];
    const uint32_t sum = s.wsum - s.share;
    const int32_t i = static_cast<int32_t>(sum) / 64;
    const NoiseStep2& st = *reinterpret_cast<const NoiseStep2*>(fast + kChain2Steps<kDir> + s.history);
    const uint64_t lanes = st.base + (st.here & s.noise[0]) + (st.after & s.noise[1]);
    s.threshold = static_cast<uint32_t>((lanes >> level16) & 0xFFFFu) - 65536u;
    s.share = static_cast<uint32_t>((values >> level16) & 0xFFFFu);
    s.noise = reinterpret_cast<const uint64_t*>(reinterpret_cast<const uint8_t*>(s.noise) + st.step);
    s.history = NextChain2History<kDir>(s.history, level16);
    keptAt[t] = (static_cast<uint32_t>(i) & 0xFFFFu) | static_cast<uint32_t>(s.history << 16);
    s.wsum = static_cast<uint32_t>(aheadAt[t + kDir]) + (s.before & 63) + 33 * static_cast<uint32_t>(i);
    s.before = sum;
    t += kDir;
  } while (t != 0);
  *state = s;
}

template void NoiseChain2Pixels<-1>(const NoiseFast2&, const int32_t*, uint32_t*, intptr_t, NoiseChain2State*);
template void NoiseChain2Pixels<+1>(const NoiseFast2&, const int32_t*, uint32_t*, intptr_t, NoiseChain2State*);

uint64_t NoiseFastLines() { return fastLines.load(std::memory_order_relaxed); }

}  // namespace halftone
