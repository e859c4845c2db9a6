// The fast form of the history- and matrix-modulated row (historyfast.h):
// the picks of the next pixel's run, the chain of three or four runs in its
// C++ form (historychain_x86_64.cpp has the hand-laid one), and the row in
// blocks with the passes behind the chain.
#include "halftone/dotscreen6/historyfast.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "halftone/engine/codehints.h"
#include "halftone/engine/inline_x86_64.h"
#include "halftone/engine/kernels.h"

namespace dotscreen6 {

namespace {

// What a pixel's run decides for the next pixel: its carry's weight, the
// next pixel's threshold, whether the next pixel takes a matrix threshold,
// and the next history (as an entry offset).
struct Chosen {
  uint32_t weight;
  uint32_t threshold;
  uint32_t use;
  uint32_t history;
};
// *to = from when at >= bound, by conditional moves: which way it goes is
// as good as random on noisy input, so a branch would be mispredicted
// half the time.
inline void MoveIfAtLeast(int64_t at, int64_t bound, Chosen* to, const Chosen& from) {
#if defined(QZ_X86_64_FORMS)
  halftone::x86_64::MoveFourIfAtLeast(at, bound, to, from);
#else
  if (at >= bound) *to = from;
#endif
}

// Three and four runs: the pick as two words, the weight and next history
// in one, the next pixel's use and threshold in the other (fewer values
// live across the picks).
struct ChosenPair {
  uint64_t carry;  // next history, weight (high half)
  uint64_t next;   // use, threshold (high half)
};
inline void MoveIfAtLeast(int64_t at, int64_t bound, ChosenPair* to, const ChosenPair& from) {
#if defined(QZ_X86_64_FORMS)
  halftone::x86_64::MoveTwoIfAtLeast(at, bound, to, from);
#else
  if (at >= bound) *to = from;
#endif
}

// One pixel of the chain of three or four runs (HistoryFast); with `more`
// it goes on to the next pixel's V, input and cell. The run's pick is by
// the compares of at - bound with each run's offset: run 1 over run 0,
// run 3 over run 2, then the upper pair over the lower (the runs'
// boundaries ascend).
template <int kRuns, int kDir>
QZ_ALWAYS_INLINE inline void WidePixel(HistoryState* w, HistoryChain* chain, int32_t n, bool more, ptrdiff_t step) {
  const auto* const next = reinterpret_cast<const uint8_t*>(w->wide[kDir > 0 ? 0 : 1]);
  const auto weight = static_cast<uint32_t>(chain->carry >> 32);
  const auto use = static_cast<uint32_t>(chain->packed);
  const int64_t bound = static_cast<uint32_t>(chain->packed >> 32);
  const uint32_t s = static_cast<uint32_t>(chain->v) - weight;  // S + kBias: positive
  const uint32_t j = static_cast<uint32_t>(chain->j);
  const int64_t at = chain->v - (use & static_cast<uint32_t>(w->matrix[j]));
  chain->j = j - use;
  w->sums[n] = static_cast<int32_t>(s);
  const HistoryWide& nx = *reinterpret_cast<const HistoryWide*>(next + static_cast<uint32_t>(chain->carry));
  const int64_t delta = at - bound;
  ChosenPair lower{nx.carry[0], nx.packed[0]};
  MoveIfAtLeast(delta, 0, &lower, ChosenPair{nx.carry[1], nx.packed[1]});
  if constexpr (kRuns == 3) {
    MoveIfAtLeast(delta, w->runs.above[2], &lower, ChosenPair{nx.carry[2], nx.packed[2]});
  } else {
    ChosenPair upper{nx.carry[2], nx.packed[2]};
    MoveIfAtLeast(delta, w->runs.above[3], &upper, ChosenPair{nx.carry[3], nx.packed[3]});
    MoveIfAtLeast(delta, w->runs.above[2], &lower, upper);
  }
  chain->carry = lower.carry;
  chain->packed = lower.next;
  w->history[kHistoryBefore + n] = static_cast<uint32_t>(lower.carry);
  const uint32_t i = s >> 4;
  if (more) {
    chain->in += step;
    chain->cell += kDir;
    chain->v = w->curve[*chain->in] + chain->cell[0] + static_cast<int64_t>(chain->fraction) + (8 * int64_t{i} - i);
  }
  chain->fraction = s & 15;
}

}  // namespace

template <int kRuns, int kDir>
void HistoryChainPixels(HistoryState* w, HistoryChain* chain, int32_t count, ptrdiff_t step) {
  HistoryChain c = *chain;  // in registers across the loop
  for (int32_t n = 0; n < count; ++n) WidePixel<kRuns, kDir>(w, &c, n, true, step);
  *chain = c;
}
template void HistoryChainPixels<3, +1>(HistoryState*, HistoryChain*, int32_t, ptrdiff_t);
template void HistoryChainPixels<3, -1>(HistoryState*, HistoryChain*, int32_t, ptrdiff_t);
template void HistoryChainPixels<4, +1>(HistoryState*, HistoryChain*, int32_t, ptrdiff_t);
template void HistoryChainPixels<4, -1>(HistoryState*, HistoryChain*, int32_t, ptrdiff_t);

namespace {

// The history row in passes, with the sums, errors, cells and output bits
// of HistoryRowPlain, and the pixel-to-pixel work cut to what the next
// pixel waits on:
//  - the level row of d = i - E is the run of equal rows whose boundaries d
//    has passed, and i - E >= t exactly when S >= 16 (E + t): the run is one
//    to three compares of the sum with the pixel's thresholds (v = 0, which
//    takes the row of d = 0, run 0, compares a sum lowered by kNever, which
//    no threshold is below; the sum itself stays whole in the low 32 bits);
//  - the chain carries V = S + the weight of the pixel before (7 x its
//    level's value), so V of the next pixel is curve + cell + fraction + 7i
//    and the weight goes into the thresholds instead, read with them;
//  - the matrix threshold, where the pixel takes one, is taken off V rather
//    than added to the threshold;
//  - the next pixel's threshold is read for every run this pixel may take,
//    from the entry of its history byte, before the run is known; the run
//    then picks one, and the next history is this one shifted with the
//    run's code put in.
// The line runs in blocks of kBlock pixels, whose sums and histories stay
// in the first-level cache (HistoryState's buffers). Behind the chain of each
// block: its errors (one outside -256..255, which the plain row clamps,
// sends the line the plain way, which rewrites every field of the span) and
// its whole output bytes, which are the history after each byte's last
// pixel. After the last block: the partial bytes at the span's ends and the
// error row. Spans of fewer than 16 pixels take the plain row.
// Kept out of line: the chain's loop then has the registers to itself.
template <int kBits, int kRuns, int kDir, bool kOrdered>
QZ_NOINLINE bool HistoryFast(HistoryState* w, const SpanCall& c, const halftone::DiffuseRun& r) {
  const int32_t count = r.count;
  if (count < 16) return false;
  const HistoryRuns& runs = w->runs;
  int16_t* const lineErrors = ErrorsOf(w->head);
  const int half = kDir > 0 ? 0 : 1;
  constexpr unsigned kMask = (1u << kBits) - 1u;
  constexpr int32_t kPerByte = 8 / kBits;
  // The matrix row of the line: repeated from column 0 far enough for a
  // block from any column, or (wide rows) laid out per block from the
  // column reached.
  const int32_t mw = w->matrixWidth;
  const uint16_t* const mrow = static_cast<const uint16_t*>(w->head.matrix.pointer) +
                               static_cast<size_t>(c.lineNumber % w->matrixHeight) * static_cast<size_t>(mw);
  const bool wide = mw > kWideMatrix;
  int32_t column = c.xOffset % mw;
  if (!wide) {
    const int32_t total = mw + kBlock + 1;
    for (int32_t k = 0; k < total; k += mw) {
      const int32_t n = std::min(mw, total - k);
      for (int32_t j = 0; j < n; ++j) w->matrix[k + j] = 16 * static_cast<int32_t>(mrow[j]);
    }
  }
  uint32_t j = static_cast<uint32_t>(wide ? 0 : column);  // the next matrix threshold
  // The line's curve as the chain adds it: raised by kBias less the 7 x
  // kBias / 16 that 7i brings, and lowered by kNever at input 0.
  int64_t* const curve = w->curve;
  for (int k = 0; k < 256; ++k) curve[k] = int64_t{c.curve[k]} + (kBias - 7 * (kBias >> 4));
  curve[0] -= kNever;

  // The entries, and the history as an offset of one.
  constexpr int kShift = kRuns > 2 ? kWideShift : kEntryShift;
  // (Two runs: three and four have theirs in the chain.)
  [[maybe_unused]] const auto* const next = reinterpret_cast<const uint8_t*>(w->next[half]);
  constexpr int k2 = kRuns > 2 ? 2 : 1, k3 = kRuns > 3 ? 3 : 1;
  [[maybe_unused]] const uint32_t w1 = runs.weight[1];
  constexpr uint32_t kPlace = kDir > 0 ? kShift : kShift + 8 - kBits;
  [[maybe_unused]] const uint32_t c1 = kOrdered ? 1u << kPlace : runs.codeAt[half][1];
  const ptrdiff_t step = r.step;
  // The chain's state; the first pixel starts from history 0 and the cell
  // before the span.
  const uint8_t* in = r.input;
  const int16_t* cell = r.cell;
  int64_t v = curve[*in] + cell[0] + cell[-kDir] + 7 * (kBias >> 4);  // V: S before the weight
  uint32_t weight = 0;
  uint32_t threshold = static_cast<uint32_t>(16 * (static_cast<int32_t>(w->tableA[256 * half]) + runs.boundary1) +
                                             kBias);
  uint32_t use = w->tableB[256 * half] == 0 ? ~0u : 0u;
  uint32_t h = 0;
  uint64_t fraction = 0;  // the fraction of the sum two pixels back

  const auto codeOf = [](uint32_t history) -> unsigned {
    if constexpr (kDir > 0) {
      return (history >> kShift) & kMask;
    } else {
      return history >> (kShift + 8 - kBits);
    }
  };
  const auto byteOf = [](uint32_t history) { return (history >> kShift) & 0xFFu; };
  constexpr unsigned kCodeShift = kDir > 0 ? kShift : kShift + 8 - kBits;
  const halftone::CodedErrorFiller errorFill = w->head.kernels->codedErrors;
  // The pixels before the first whole output byte; whole bytes end at
  // pixels head + kPerByte - 1 + k kPerByte.
  const int32_t phase = r.first % kPerByte;
  const int32_t head = kDir > 0 ? (kPerByte - phase) % kPerByte : (phase + 1) % kPerByte;
  const auto byteAt = [&](int32_t n) { return c.output + (((r.first + kDir * n) * kBits) >> 3); };

  for (int32_t g0 = 0; g0 < count; g0 += kBlock) {
    const int32_t len = std::min(kBlock, count - g0);
    const bool lastBlock = g0 + len == count;
    if (wide) {
      for (int32_t k = 0, col = column; k <= kBlock; ++k) {
        w->matrix[k] = 16 * static_cast<int32_t>(mrow[col]);
        col = col + 1 == mw ? 0 : col + 1;
      }
      j = 0;
    } else {
      j %= static_cast<uint32_t>(mw);
    }
    const uint32_t jStart = j;
    int32_t* const sums = w->sums;
    uint32_t* const hist = w->history + kHistoryBefore;
    [[maybe_unused]] const int32_t* const m = w->matrix;
    const int32_t chained = lastBlock ? len - 1 : len;
    if constexpr (kRuns == 2) {
      const auto pixel = [&](int32_t n, bool more) QZ_ALWAYS_INLINE {
        const uint32_t s = static_cast<uint32_t>(v) - weight;  // S + kBias: positive
        const int64_t at = v - (use & static_cast<uint32_t>(m[j]));
        j -= use;
        const int64_t bound = threshold;
        sums[n] = static_cast<int32_t>(s);
        // The run's weight, the next threshold, use and history: run 1 over
        // run 0 by the compare.
        const HistoryNext& nx = *reinterpret_cast<const HistoryNext*>(next + h);
        uint32_t shifted;
        if constexpr (kDir > 0) {
          shifted = (h << kBits) & (0xFFu << kShift);
        } else {
          shifted = (h >> kBits) & ~((1u << kShift) - 1u);
        }
        Chosen lower{0, nx.threshold[0], nx.use[0], shifted};
        MoveIfAtLeast(at, bound, &lower, Chosen{w1, nx.threshold[1], nx.use[1], shifted + c1});
        weight = lower.weight;
        threshold = lower.threshold;
        use = lower.use;
        h = lower.history;
        hist[n] = h;
        const uint32_t i = s >> 4;
        if (more) {
          in += step;
          cell += kDir;
          v = curve[*in] + cell[0] + fraction + (8 * int64_t{i} - i);
        }
        fraction = s & 15;
      };
      for (int32_t n = 0; n < chained; ++n) pixel(n, true);
      if (lastBlock) pixel(len - 1, false);
    } else {
      HistoryChain chain{v, h | uint64_t{weight} << 32, use | uint64_t{threshold} << 32, fraction, j, in, cell};
      if (chained > 0) w->chain[half](w, &chain, chained, step);
      if (lastBlock) WidePixel<kRuns, kDir>(w, &chain, len - 1, false, step);
      v = chain.v;
      h = static_cast<uint32_t>(chain.carry);
      weight = static_cast<uint32_t>(chain.carry >> 32);
      use = static_cast<uint32_t>(chain.packed);
      threshold = static_cast<uint32_t>(chain.packed >> 32);
      fraction = chain.fraction;
      j = static_cast<uint32_t>(chain.j);
      in = chain.in;
      cell = chain.cell;
    }
    if (wide) column = static_cast<int32_t>((column + (j - jStart)) % mw);

    // The block's errors; one outside the share table sends the line the
    // plain way. Written without lookups, so that the loop runs a vector of
    // pixels at a time.
    {
      int16_t* const errors = lineErrors + g0;
      const int32_t v0 = runs.value[0], v1 = runs.value[1], v2 = runs.value[k2], v3 = runs.value[k3];
      const unsigned q1 = runs.code[1], q2 = runs.code[k2], q3 = runs.code[k3];
      int32_t outside = 0;
      const auto valueOf = [&](unsigned code) {
        int32_t value = code == q1 ? v1 : v0;
        if constexpr (kRuns > 2) value = code == q2 ? v2 : value;
        if constexpr (kRuns > 3) value = code == q3 ? v3 : value;
        return value;
      };
      if (errorFill != nullptr) {
        int32_t values[16];  // by the code's field and the bits above it (which are 0)
        for (unsigned k = 0; k < 16; ++k) values[k] = valueOf(k & kMask);
        outside = errorFill(sums, hist, len, kCodeShift, values, kBias >> 4, errors);
      } else {
        for (int32_t n = 0; n < len; ++n) {
          const int32_t e = (sums[n] >> 4) - (kBias >> 4) - valueOf(codeOf(hist[n]));
          errors[n] = static_cast<int16_t>(e);
          outside |= (e + 256) & ~511;
        }
      }
      if (outside != 0) return false;
    }
    // The block's whole output bytes.
    {
      int32_t n = head + kPerByte - 1;
      if (n < g0) n += ((g0 - n + kPerByte - 1) / kPerByte) * kPerByte;
      for (; n < g0 + len; n += kPerByte) *byteAt(n) = static_cast<uint8_t>(byteOf(hist[n - g0]));
    }
    if (g0 == 0 && head > 0) {
      // The partial byte the span starts in: its head fields, the newest
      // of the history after them.
      const unsigned hb = byteOf(hist[head - 1]);
      const unsigned low = (1u << (head * kBits)) - 1u;
      const unsigned mask = kDir > 0 ? low : low << (8 - head * kBits);
      uint8_t* const o = byteAt(head - 1);
      *o = static_cast<uint8_t>((*o & ~mask) | (hb & mask));
    }
    if (lastBlock) {
      // The partial byte the span ends in: the newest fields of the last
      // history.
      const int32_t tail = (count - head) % kPerByte;
      if (tail > 0) {
        const unsigned hb = byteOf(hist[len - 1]);
        const unsigned low = (1u << (tail * kBits)) - 1u;
        const unsigned mask = kDir > 0 ? low << (8 - tail * kBits) : low;
        const unsigned data = kDir > 0 ? (hb << (8 - tail * kBits)) & mask : hb >> (8 - tail * kBits);
        uint8_t* const o = byteAt(count - 1);
        *o = static_cast<uint8_t>((*o & ~mask) | data);
      }
    }
  }
  // The error row: the cell two behind pixel n gets D(e_n) + C(e_n-1) +
  // B(e_n-2), with D = e, C = 3e with its lowest bit cleared, B = 5e (the
  // errors before the span's first pixel count as 0).
  {
    const int16_t* const errors = lineErrors;
    const auto error = [errors](int32_t n) { return static_cast<int32_t>(errors[n]); };
    int16_t* const below = r.cell - 2 * kDir;
    below[0] = static_cast<int16_t>(error(0));
    below[kDir] = static_cast<int16_t>(error(1) + ((3 * error(0)) & ~1));
    w->head.kernels->errorRow(errors, 2, count, kDir, below);
    const int32_t last = error(count - 1), before = error(count - 2);
    int16_t* const end = r.cell + kDir * count;  // the cell beyond the last pixel
    end[-2 * kDir] = static_cast<int16_t>(last + ((3 * last) & ~1) + 5 * before);
    end[-kDir] = static_cast<int16_t>(5 * last + ((3 * last) & ~1) + last);
    end[0] = static_cast<int16_t>(7 * last);
  }
  return true;
}

}  // namespace

template <int kBits, int kDir>
bool HistoryFastRow(HistoryState* w, const SpanCall& c, const halftone::DiffuseRun& r) {
  const bool ordered = w->runs.ordered;
  switch (w->runs.count) {
    case 2: return ordered ? HistoryFast<kBits, 2, kDir, true>(w, c, r) : HistoryFast<kBits, 2, kDir, false>(w, c, r);
    case 3: return HistoryFast<kBits, 3, kDir, false>(w, c, r);
    case 4: return HistoryFast<kBits, 4, kDir, false>(w, c, r);
    default: return false;
  }
}
template bool HistoryFastRow<1, +1>(HistoryState*, const SpanCall&, const halftone::DiffuseRun&);
template bool HistoryFastRow<1, -1>(HistoryState*, const SpanCall&, const halftone::DiffuseRun&);
template bool HistoryFastRow<2, +1>(HistoryState*, const SpanCall&, const halftone::DiffuseRun&);
template bool HistoryFastRow<2, -1>(HistoryState*, const SpanCall&, const halftone::DiffuseRun&);
template bool HistoryFastRow<4, +1>(HistoryState*, const SpanCall&, const halftone::DiffuseRun&);
template bool HistoryFastRow<4, -1>(HistoryState*, const SpanCall&, const halftone::DiffuseRun&);

}  // namespace dotscreen6
