// The error-diffusion methods of dotscreen6 on the engine's machinery:
// Floyd-Steinberg (plain and tweaked) through the line's tone curve, and
// the history- and matrix-modulated form.
//
// Both keep an error row of line width + 4 cells (the cell of position x is
// x + 2) across lines by the continuity rule, and choose the direction of a
// line by the scan pattern. A row works on all `count` pixels of the span
// from the x offset (clipped to the line width): carry = the cell before
// the first processed pixel, T = U = F1 = F2 = 0; per pixel the four
// shares go 7/16 to the next pixel, 5/16 below, 3/16 below and one behind,
// 1/16 below and two behind; at the end the cells below the last two
// pixels get what the two pixels beyond would have given them and the last
// pixel's 7/16 share is parked beyond the end.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "halftone/dotscreen6/diffusionstate.h"
#include "halftone/dotscreen6/methods.h"
#include "halftone/engine/codehints.h"
#include "halftone/engine/diffusion.h"
#include "halftone/engine/inline_x86_64.h"
#include "halftone/engine/kernels.h"
#include "halftone/engine/noisediffusion.h"
#include "halftone/engine/packing.h"

namespace dotscreen6 {

namespace {

using halftone::FieldWriter;
using halftone::PixelRun;
using halftone::QuantEntry;

constexpr int kFraction = 4;  // sums in sixteenths of an input step

struct FsState {
  DiffusionHead head;
  QuantEntry table[halftone::kQuantRows];  // main table, or the doubling table of the plane code
  bool hasCarry;                           // fast holds the table's fast table
  halftone::FastTable fast;
};

// The errors of a line (line width entries), after the error row: the
// fast row writes the error row from them once the line is known to lie in
// the model.
inline uint32_t HistoryScratchBytes(int32_t lineWidth) { return 64u + 2u * static_cast<uint32_t>(lineWidth); }
inline int16_t* ErrorsOf(const DiffusionHead& h) {
  const auto end = reinterpret_cast<uintptr_t>(h.errorRow + h.errorRowLength);
  return reinterpret_cast<int16_t*>((end + 63u) & ~uintptr_t{63});
}

// The span's pixels on the line as a run for the pipeline: from the first
// processed pixel in direction kDir, the line's curve as tone. False when
// no pixel of the span lies on the line.
template <int kBits, int kDir>
bool PlaceRun(const DiffusionHead& h, const SpanCall& c, halftone::DiffuseRun* r) {
  const PixelRun run = halftone::ClipRun(c.xOffset, c.count, h.lineWidth);
  if (run.count == 0) return false;
  const int32_t first = kDir > 0 ? run.first : run.first + run.count - 1;
  *r = halftone::DiffuseRun{};
  r->tone = c.curve;
  r->input = c.input + static_cast<ptrdiff_t>(first - c.xOffset) * c.pixelStride;
  r->step = static_cast<ptrdiff_t>(kDir) * c.pixelStride;
  r->cell = h.errorRow + 2 + first;
  r->output = c.output;
  r->first = first;
  r->count = run.count;
  r->bits = kBits;
  r->kernels = h.kernels;
  return true;
}

// Floyd-Steinberg row: the shared pipeline with the line's curve as tone,
// through the table's carry table where it has one.
template <int kBits, int kDir>
void FsRow(void* state, const SpanCall& c) {
  auto* w = static_cast<FsState*>(state);
  halftone::DiffuseRun r;
  if (!PlaceRun<kBits, kDir>(w->head, c, &r)) return;
  r.table = w->table;
  if (w->hasCarry) return halftone::RunCarryDiffusion<kBits, kDir>(r, &w->fast);
  halftone::RunDiffusion<kFraction, halftone::Park::kShare, kBits, kDir, false>(r);
}

// History- and matrix-modulated row, per pixel x in scan order with input v:
//   S = curve[v] + cell[x] + carry + F1;  F1 = F2;  F2 = S AND 15;  i = S >> 4;
//   E = table A[h], plus the matrix threshold at (line mod height, m mod
//       width) where table B[h] is 0, m then moving on by one (m starts at
//       the x offset; left-to-right lines read words 0-255 of the tables,
//       right-to-left lines 256-511);
//   the level row of d = i - E (of 0 when v is 0); e = i - its value;
//   the FS shares of e through the pipeline; the code to the output and
//   into h.
// h holds the span's output bits so far, newest in the low bits left to
// right and in the high bits right to left; it starts at 0 in every span.
// Quantiser inputs outside -384..639 and errors outside -256..255 lie
// outside the tables: they are clamped to their ends.
template <int kBits, int kDir>
void HistoryRowPlain(HistoryState* w, const SpanCall& c, const halftone::DiffuseRun& r) {
  const ptrdiff_t step = r.step;
  const uint8_t* in = r.input;
  int16_t* cell = r.cell;
  const int half = kDir > 0 ? 0 : 256;
  const int16_t* tableA = w->tableA + half;
  const uint16_t* tableB = w->tableB + half;
  const uint32_t mw = w->matrixWidth;
  const uint16_t* matrixRow = static_cast<const uint16_t*>(w->head.matrix.pointer) +
                              static_cast<size_t>(c.lineNumber % w->matrixHeight) * mw;
  uint32_t column = c.xOffset % mw;
  const uint16_t* const curve = c.curve;
  constexpr unsigned kMask = (1u << kBits) - 1u;

  FieldWriter<kBits, kDir> out(c.output, r.first, kBits);
  unsigned h = 0;
  int32_t carry = cell[-kDir];
  int32_t t = 0, u = 0, f1 = 0, f2 = 0;
  const int16_t* sh = w->shares[0];
  for (int32_t n = r.count; n > 0; --n) {
    const unsigned v = *in;
    in += step;
    const int32_t s = static_cast<int32_t>(curve[v]) + cell[0] + f1 + carry;
    f1 = f2;
    f2 = s & 15;
    const int32_t i = s >> 4;
    // The matrix threshold where table B says so (a mask, not a branch:
    // histories vary by pixel); the column moves only on those pixels.
    const uint32_t use = tableB[h] == 0 ? 1u : 0u;
    const int32_t e = tableA[h] + static_cast<int32_t>(matrixRow[column] & (0u - use));
    column += use;
    column = column == mw ? 0 : column;
    const int32_t d = v == 0 ? 0
                             : std::clamp<int32_t>(i - e, halftone::kLowestInput,
                                                   halftone::kLowestInput + halftone::kLevelRows - 1);
    const halftone::LevelRow& row = w->levels[d - halftone::kLowestInput];
    const int32_t error = std::clamp<int32_t>(i - row.value, halftone::kLowestError,
                                              halftone::kLowestError + halftone::kShareRows - 1);
    sh = w->shares[error - halftone::kLowestError];
    cell[-2 * kDir] = static_cast<int16_t>(sh[3] + t);
    t = sh[2] + u;
    u = sh[1];
    carry = sh[0];
    const unsigned code = row.level & kMask;
    out.put(code);
    if constexpr (kDir > 0) {
      h = ((h << kBits) | code) & 0xFFu;
    } else {
      h = (h >> kBits) | (code << (8 - kBits));
    }
    cell += kDir;
  }
  cell[-2 * kDir] = static_cast<int16_t>(sh[3] + t);
  cell[-kDir] = static_cast<int16_t>(sh[1] + sh[2] + sh[3]);
  cell[0] = static_cast<int16_t>(sh[0]);
  out.finish();
}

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
QZ_ALWAYS_INLINE
inline void WidePixel(HistoryState* w, HistoryChain* chain, int32_t n, bool more, ptrdiff_t step) {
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
QZ_NOINLINE
bool HistoryFast(HistoryState* w, const SpanCall& c, const halftone::DiffuseRun& r) {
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
  uint32_t threshold = static_cast<uint32_t>(16 * (static_cast<int32_t>(w->tableA[256 * half]) + runs.boundary1) + kBias);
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

template <int kBits, int kDir>
void HistoryRow(void* state, const SpanCall& c) {
  auto* w = static_cast<HistoryState*>(state);
  halftone::DiffuseRun r;
  if (!PlaceRun<kBits, kDir>(w->head, c, &r)) return;
  const bool ordered = w->runs.ordered;
  switch (w->runs.count) {
    case 2:
      if (ordered ? HistoryFast<kBits, 2, kDir, true>(w, c, r) : HistoryFast<kBits, 2, kDir, false>(w, c, r)) return;
      break;
    case 3:
      if (HistoryFast<kBits, 3, kDir, false>(w, c, r)) return;
      break;
    case 4:
      if (HistoryFast<kBits, 4, kDir, false>(w, c, r)) return;
      break;
    default: break;
  }
  HistoryRowPlain<kBits, kDir>(w, c, r);
}

// The row-routine pair of a bit width (the doubled forms use 2): Rows is
// a struct whose member template Row<bits, direction> is the row routine.
template <typename Rows>
bool InstallPair(DiffusionHead* h, int bits) {
  switch (bits) {
    case 1: h->rowRightToLeft = Rows::template Row<1, -1>, h->rowLeftToRight = Rows::template Row<1, +1>; return true;
    case 2: h->rowRightToLeft = Rows::template Row<2, -1>, h->rowLeftToRight = Rows::template Row<2, +1>; return true;
    case 4: h->rowRightToLeft = Rows::template Row<4, -1>, h->rowLeftToRight = Rows::template Row<4, +1>; return true;
    default: return false;
  }
}
struct FsRows {
  template <int kBits, int kDir>
  static void Row(void* state, const SpanCall& c) { FsRow<kBits, kDir>(state, c); }
};
struct HistoryRows {
  template <int kBits, int kDir>
  static void Row(void* state, const SpanCall& c) { HistoryRow<kBits, kDir>(state, c); }
};

// The field width of a plane: two bits in the doubled forms; without the
// class flag 1, 2 or 4 (else 0: refused).
int FieldBits(const MethodParams& p) {
  if (p.classFlag != 0) return 2;
  return p.bits == 1 || p.bits == 2 || p.bits == 4 ? p.bits : 0;
}

// Allocates a state of `bytes` followed by the error row and fills the
// head: keep errors from the export flag, the line period, last line 0,
// the scan pattern, a cleared row.
int16_t StartState(const MethodParams& p, uint32_t bytes, libbase::MemBlock* state,
                   uint32_t (*scratchBytes)(int32_t lineWidth) = nullptr) {
  if (p.patternLength < 0 || p.patternLength > kScanPatternLength || p.lineWidth < 0 ||
      p.lineWidth > 0xFFFF - 4) {
    return kInvalid;
  }
  const uint32_t rowCells = static_cast<uint32_t>(p.lineWidth) + 4;
  const uint32_t scratch = scratchBytes != nullptr ? scratchBytes(p.lineWidth) : 0;
  if (libbase::MemBlockAlloc(bytes + 2 * rowCells + scratch, state) != 0) return kNoMemory;
  auto* h = static_cast<DiffusionHead*>(state->pointer);
  h->keepErrors = static_cast<uint16_t>(p.exportFlag);
  h->errorRowLength = static_cast<uint16_t>(rowCells);
  h->linePeriod = static_cast<uint16_t>(p.linePeriod);
  h->lastLine = 0;
  if (p.pattern != nullptr && p.patternLength > 0) {
    std::memcpy(h->pattern, p.pattern, static_cast<size_t>(p.patternLength) * sizeof(uint16_t));
  }
  h->lineWidth = p.lineWidth;
  h->errorRow = reinterpret_cast<int16_t*>(static_cast<uint8_t*>(state->pointer) + bytes);
  h->kernels = &halftone::ChosenRowKernels();
  return kOk;  // the block is zero-filled: the row starts cleared
}

// The runs of the level table and the next-pixel entries of both
// directions for the fast history row; runs.count stays 0 where it does not
// apply (more than four runs, the row of d = 0 outside the first run, a
// first run whose code or value is not 0, or two runs of one code).
void BuildHistoryRuns(HistoryState* w, int bits) {
  HistoryRuns& ru = w->runs;
  ru = HistoryRuns{};
  const unsigned mask = (1u << bits) - 1u;
  int32_t least[kMaxRuns + 1] = {};
  int n = 0;
  for (int k = 0; k < halftone::kLevelRows; ++k) {
    const halftone::LevelRow& row = w->levels[k];
    if (k > 0 && row.level == w->levels[k - 1].level && row.value == w->levels[k - 1].value) continue;
    if (n == kMaxRuns) return;
    least[n] = k + halftone::kLowestInput;
    ru.code[n] = static_cast<uint8_t>(row.level & mask);
    ru.value[n] = row.value;
    ru.weight[n] = static_cast<uint32_t>(7 * row.value);
    ++n;
  }
  if (n < 2 || least[1] <= 0 || ru.code[0] != 0 || ru.value[0] != 0) return;
  for (int a = 0; a < n; ++a) {
    for (int b = a + 1; b < n; ++b) {
      if (ru.code[a] == ru.code[b]) return;
    }
  }
  ru.boundary1 = least[1];
  for (int k = 1; k < n; ++k) ru.above[k] = 16 * (least[k] - least[1]);
  for (int k = 0; k < n; ++k) {
    ru.valueOfCode[ru.code[k]] = ru.value[k];
    ru.codeAt[0][k] = static_cast<uint32_t>(ru.code[k]) << kEntryShift;
    ru.codeAt[1][k] = static_cast<uint32_t>(ru.code[k]) << (kEntryShift + 8 - bits);
  }
  for (int half = 0; half < 2; ++half) {
    for (unsigned h = 0; h < 256; ++h) {
      for (int k = 0; k < kMaxRuns; ++k) {
        const int run = k < n ? k : 0;
        const unsigned code = ru.code[run];
        const unsigned to = half == 0 ? ((h << bits) | code) & 0xFFu : (h >> bits) | (code << (8 - bits));
        const int at = 256 * half + static_cast<int>(to);
        const auto threshold = static_cast<uint32_t>(16 * (static_cast<int32_t>(w->tableA[at]) + ru.boundary1) +
                                                     7 * ru.value[run] + kBias);
        const uint32_t use = w->tableB[at] == 0 ? ~0u : 0u;
        if (n == 2) {
          w->next[half][h].threshold[k] = threshold;
          w->next[half][h].use[k] = use;
        } else {
          HistoryWide& wide = w->wide[half][h];
          wide.packed[k] = use | (uint64_t{threshold} << 32);
          wide.carry[k] = (to << kWideShift) | (uint64_t{ru.weight[run]} << 32);
        }
      }
    }
  }
  ru.ordered = true;
  for (int k = 0; k < n; ++k) ru.ordered = ru.ordered && ru.code[k] == k;
  ru.count = n;
}

// The chain of three or four runs, by direction: the hand-laid form where
// the plane's kernels reach that level and this build has it.
void ChooseHistoryChains(HistoryState* w) {
  const int runs = w->runs.count;
  if (runs != 3 && runs != 4) return;
  w->chain[0] = runs == 3 ? HistoryChainPixels<3, +1> : HistoryChainPixels<4, +1>;
  w->chain[1] = runs == 3 ? HistoryChainPixels<3, -1> : HistoryChainPixels<4, -1>;
  if (w->head.kernels->forms < libbase::KernelForms::kHandLaid) return;
  for (int half = 0; half < 2; ++half) {
    if (const HistoryChainFn laid = HandLaidHistoryChain(runs, half == 0 ? +1 : -1)) w->chain[half] = laid;
  }
}

int16_t FloydSteinbergInit(const MethodParams& p, libbase::MemBlock* state, bool tweaked) {
  const int bits = FieldBits(p);
  if (bits == 0) return kInvalid;
  const int16_t status = StartState(p, sizeof(FsState), state);
  if (status != kOk) return status;
  auto* w = static_cast<FsState*>(state->pointer);
  if (p.classFlag != 0) {
    // The doubling tables; the plane code picks one dot (bit 0 set) or two.
    QuantEntry other[halftone::kQuantRows];
    if ((p.planeCode & 1) != 0) {
      halftone::BuildFsQuantTable2x(other, w->table, p.levels);
    } else {
      halftone::BuildFsQuantTable2x(w->table, other, p.levels);
    }
  } else if (tweaked) {
    halftone::BuildFsQuantTableTweaked(w->table, bits, p.levels);
  } else {
    halftone::BuildFsQuantTable(w->table, bits, p.levels);
  }
  w->hasCarry = halftone::BuildFastTable(w->table, &w->fast);
  InstallPair<FsRows>(&w->head, bits);
  return kOk;
}

}  // namespace

int16_t CurveFloydSteinbergInit(const MethodParams& params, libbase::MemBlock* state) {
  return FloydSteinbergInit(params, state, false);
}

int16_t CurveTweakedFloydSteinbergInit(const MethodParams& params, libbase::MemBlock* state) {
  return FloydSteinbergInit(params, state, true);
}

int16_t HistoryMatrixDiffusionInit(const MethodParams& p, libbase::MemBlock* state) {
  const PlaneThresholdSet* set = p.thresholds;
  if (set == nullptr || p.tableA == nullptr || p.tableB == nullptr) return kInvalid;
  if (set->width <= 0 || set->height <= 0 || set->layerCount < 1 || set->layers[0] == nullptr) {
    return kInvalid;
  }
  const int bits = FieldBits(p);
  if (bits == 0) return kInvalid;
  if (p.classFlag == 0 && (p.levels < 2 || p.levels > (1 << bits))) return kInvalid;
  int16_t status = StartState(p, sizeof(HistoryState), state, HistoryScratchBytes);
  if (status != kOk) return status;
  auto* w = static_cast<HistoryState*>(state->pointer);
  const uint32_t cells = static_cast<uint32_t>(set->width) * static_cast<uint32_t>(set->height);
  if (libbase::MemBlockAlloc(2 * cells, &w->head.matrix) != 0) {
    libbase::MemBlockFree(state);
    return kNoMemory;
  }
  std::memcpy(w->head.matrix.pointer, set->layers[0], 2 * static_cast<size_t>(cells));
  w->matrixWidth = static_cast<uint16_t>(set->width);
  w->matrixHeight = static_cast<uint16_t>(set->height);
  std::memcpy(w->tableA, p.tableA, sizeof w->tableA);
  std::memcpy(w->tableB, p.tableB, sizeof w->tableB);
  for (int r = 0; r < halftone::kShareRows; ++r) {
    const QuantEntry q = halftone::SharesOf(r + halftone::kLowestError, halftone::kFsWeights, 0);
    w->shares[r][0] = q.a;
    w->shares[r][1] = q.b;
    w->shares[r][2] = q.c;
    w->shares[r][3] = q.d;
  }
  if (p.classFlag != 0) {
    // Two dots (00, 10 = 128, 11 = 255) or, with plane code bit 0, one (00, 10 = 255).
    halftone::LevelRow other[halftone::kLevelRows];
    if ((p.planeCode & 1) != 0) {
      halftone::BuildLevelTable2x(other, w->levels);
    } else {
      halftone::BuildLevelTable2x(w->levels, other);
    }
  } else {
    // The nearest level of the plane's levels.
    int bounds[2 * 16 + 1];
    halftone::BuildLevelBoundaries(p.levels, bounds);
    halftone::BuildLevelTable(w->levels, bounds, p.levels, bits);
  }
  BuildHistoryRuns(w, bits);
  ChooseHistoryChains(w);
  InstallPair<HistoryRows>(&w->head, bits);
  return kOk;
}

void CurveDiffusionLine(const uint8_t* input, uint8_t* output, const uint16_t* curve,
                        uint16_t count, uint16_t xOffset, uint16_t lineNumber, uint16_t pixelStride,
                        void* state) {
  auto* h = static_cast<DiffusionHead*>(state);
  if (!halftone::ErrorsContinue(lineNumber, h->lastLine, h->keepErrors, h->linePeriod)) {
    std::memset(h->errorRow, 0, static_cast<size_t>(h->errorRowLength) * sizeof(int16_t));
  }
  const RowFn row = h->pattern[lineNumber & 3] != 0 ? h->rowLeftToRight : h->rowRightToLeft;
  row(state, SpanCall{input, output, curve, count, xOffset, lineNumber, pixelStride});
  h->lastLine = lineNumber;
}

void CurveDiffusionClose(void* state) {
  libbase::MemBlockFree(&static_cast<DiffusionHead*>(state)->matrix);
}

}  // namespace dotscreen6
