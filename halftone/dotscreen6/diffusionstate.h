// The states of dotscreen6's error-diffusion methods (curvediffusion.h):
// the head both start with, and the state of the history- and
// matrix-modulated method (historydiffusion.cpp) with the chain of its fast
// row (historyfast.cpp), whose hand-laid x86-64 form
// (historychain_x86_64.cpp) reaches the state's tables and buffers at
// their offsets.
#pragma once

#include <cstddef>
#include <cstdint>

#include "halftone/dotscreen6/records.h"
#include "halftone/engine/kernels.h"
#include "halftone/engine/noisework.h"
#include "libbase/memblock.h"

namespace dotscreen6 {

struct SpanCall {
  const uint8_t* input;
  uint8_t* output;
  const uint16_t* curve;
  uint16_t count;
  uint16_t xOffset;
  uint16_t lineNumber;
  uint16_t pixelStride;
};

using RowFn = void (*)(void* state, const SpanCall& call);

// The head both states start with; the error row follows the state.
struct DiffusionHead {
  RowFn rowRightToLeft;  // scan pattern value 0
  RowFn rowLeftToRight;  // scan pattern value 1
  uint16_t keepErrors;   // the export flag: 1 keeps the row across every line
  uint16_t errorRowLength;
  uint16_t linePeriod;
  uint16_t lastLine;
  uint16_t pattern[kScanPatternLength];
  int32_t lineWidth;
  int16_t* errorRow;
  libbase::MemBlock matrix;             // the history form's copy of layer 0
  const halftone::RowKernels* kernels;  // the forms chosen at set-up
};

// The fast form of the history row (see HistoryFast): the level table as
// runs of equal rows, and per direction, for each history byte h and each
// run c the pixel may take, what the next pixel is compared with: its
// threshold (with the weight of run c folded in) and whether it takes a
// matrix threshold.
inline constexpr int kMaxRuns = 4;
inline constexpr int32_t kBlock = 512;        // pixels the chain runs at a time
inline constexpr int32_t kWideMatrix = 1024;  // wider matrix rows are laid out per block
// The chain works with thresholds and sums raised by kBias, so that every
// threshold is positive and fits 32 bits unsigned; input 0 lowers its V by
// kNever, which no threshold is below.
inline constexpr int32_t kBias = 1 << 30;
inline constexpr int64_t kNever = int64_t{1} << 40;
inline constexpr int32_t kHistoryBefore = 16;  // keeps the block's histories 64-byte aligned
inline constexpr int kEntryShift = 5;          // sizeof(HistoryNext) == 1 << kEntryShift
inline constexpr int kWideShift = 6;           // sizeof(HistoryWide) == 1 << kWideShift
// Two runs: for run c, the next pixel's threshold, 16 x (table A[h'] + the
// least d of run 1) + 7 x the value of run c, where h' is h with run c's
// code shifted in, and whether it takes a matrix threshold.
struct HistoryNext {
  uint32_t threshold[kMaxRuns];  // plus kBias
  uint32_t use[kMaxRuns];        // all ones where table B[h'] is 0 (the matrix adds)
};
static_assert(sizeof(HistoryNext) == (1u << kEntryShift), "entries are found by shifting");
// Three or four runs: the two packed, use in the low half; and what the
// pixel carries on, h' (as an entry offset) in the low half and its run's
// weight in the high half, so that a run's pick moves two words it reads
// from the entry (and the next entry's offset is the low half as it is).
struct HistoryWide {
  uint64_t packed[kMaxRuns];
  uint64_t carry[kMaxRuns];
};
static_assert(sizeof(HistoryWide) == (1u << kWideShift), "entries are found by shifting");
struct HistoryRuns {
  int count;                     // runs of the level table, 2 to 4; else 0: no fast form
  bool ordered;                  // the code of run c is c (two runs: the code of run 1 is known)
  int32_t boundary1;             // the least d of run 1
  int64_t above[kMaxRuns];       // 16 x (the least d of run c - boundary1)
  uint32_t weight[kMaxRuns];     // 7 x the run's output value
  uint32_t codeAt[2][kMaxRuns];  // the run's code placed in a history entry offset, per direction (two runs)
  int16_t value[kMaxRuns];       // the run's output value
  uint8_t code[kMaxRuns];        // the run's code (masked to the field)
  int16_t valueOfCode[16];       // the output value of the run of each code
};

// The chain of three or four runs between two pixels: V of the next pixel
// (its S before the weight, lowered by kNever at input 0); what the pixel
// before carries on (its history as an entry offset, and its run's weight
// in the high half) and chose for this one (whether it takes a matrix
// threshold, and its threshold in the high half); the fraction of the sum
// two pixels back; the index of the next matrix threshold in the state's
// matrix buffer; the next pixel's input and cell.
struct HistoryChain {
  int64_t v;
  uint64_t carry;
  uint64_t packed;
  uint64_t fraction;
  uint64_t j;
  const uint8_t* in;
  const int16_t* cell;
};
struct HistoryState;
// Runs the chain over `count` pixels of a block, each of which has a next
// pixel (at `step` bytes of input): pixel n's S + kBias to sums[n] and the
// history after it to history[kHistoryBefore + n].
using HistoryChainFn = void (*)(HistoryState* w, HistoryChain* chain, int32_t count, ptrdiff_t step);

struct HistoryState {
  DiffusionHead head;
  uint16_t matrixWidth;
  uint16_t matrixHeight;
  int16_t tableA[kHistoryWords];                    // threshold offsets by history byte; 256-511 right to left
  uint16_t tableB[kHistoryWords];                   // 0: add the matrix threshold
  int16_t shares[halftone::kShareRows][4];          // A, B, C, D of errors -256..255
  halftone::LevelRow levels[halftone::kLevelRows];  // quantiser inputs -384..639
  HistoryRuns runs;
  union {                      // left to right, right to left
    HistoryNext next[2][256];  // two runs
    HistoryWide wide[2][256];  // three or four
  };
  // The fast row's buffers of a line, beside the tables the chain reads
  // (so that one base reaches them all): the line's curve as the chain adds
  // it; the matrix row's thresholds x 16 from the line's first column (or
  // per block for wide rows); per pixel of a block its sum and the history
  // after it (as an entry offset).
  int64_t curve[256];
  int32_t matrix[kWideMatrix + kBlock + 1];
  int32_t sums[kBlock];
  // history[kHistoryBefore + n] is pixel n's; the chain laid out by hand
  // stores each pixel's history as it starts the next one, the first
  // pixel's into the slot before.
  uint32_t history[kHistoryBefore + kBlock];
  // The chain's form for three and four runs, chosen at set-up: left to
  // right, right to left.
  HistoryChainFn chain[2];
};

// The chain's C++ form (historyfast.cpp), for kRuns 3 and 4 and kDir
// +1 and -1; and its hand-laid form, null where this build has none.
template <int kRuns, int kDir>
void HistoryChainPixels(HistoryState* w, HistoryChain* chain, int32_t count, ptrdiff_t step);
HistoryChainFn HandLaidHistoryChain(int runs, int dir);

}  // namespace dotscreen6
