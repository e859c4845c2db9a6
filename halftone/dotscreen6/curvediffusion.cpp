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
#include <cstring>

#include "halftone/dotscreen6/methods.h"
#include "halftone/engine/diffusion.h"
#include "halftone/engine/noisediffusion.h"
#include "halftone/engine/packing.h"

namespace dotscreen6 {

namespace {

using halftone::FieldWriter;
using halftone::PixelRun;
using halftone::QuantEntry;

constexpr int kFraction = 4;  // sums in sixteenths of an input step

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
  common::MemBlock matrix;  // the history form's copy of layer 0
};

struct FsState {
  DiffusionHead head;
  QuantEntry table[halftone::kQuantRows];  // main table, or the doubling table of the plane code
  bool hasCarry;                           // carry holds the table's carries
  int16_t carry[halftone::kCarryCells];
};

struct HistoryState {
  DiffusionHead head;
  uint16_t matrixWidth;
  uint16_t matrixHeight;
  int16_t tableA[kHistoryWords];  // threshold offsets by history byte; 256-511 right to left
  uint16_t tableB[kHistoryWords];  // 0: add the matrix threshold
  int16_t shares[halftone::kShareRows][4];  // A, B, C, D of errors -256..255
  halftone::LevelRow levels[halftone::kLevelRows];  // quantiser inputs -384..639
};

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
  if (w->hasCarry) return halftone::RunCarryDiffusion<kBits, kDir>(r, w->carry);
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
void HistoryRow(void* state, const SpanCall& c) {
  auto* w = static_cast<HistoryState*>(state);
  halftone::DiffuseRun r;
  if (!PlaceRun<kBits, kDir>(w->head, c, &r)) return;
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
int16_t StartState(const MethodParams& p, uint32_t bytes, common::MemBlock* state) {
  if (p.patternLength < 0 || p.patternLength > kScanPatternLength || p.lineWidth < 0 ||
      p.lineWidth > 0xFFFF - 4) {
    return kInvalid;
  }
  const uint32_t rowCells = static_cast<uint32_t>(p.lineWidth) + 4;
  if (common::MemBlockAlloc(bytes + 2 * rowCells, state) != 0) return kNoMemory;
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
  return kOk;  // the block is zero-filled: the row starts cleared
}

int16_t FloydSteinbergInit(const MethodParams& p, common::MemBlock* state, bool tweaked) {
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
  w->hasCarry = halftone::BuildCarryTable(w->table, w->carry);
  InstallPair<FsRows>(&w->head, bits);
  return kOk;
}

}  // namespace

int16_t CurveFloydSteinbergInit(const MethodParams& params, common::MemBlock* state) {
  return FloydSteinbergInit(params, state, false);
}

int16_t CurveTweakedFloydSteinbergInit(const MethodParams& params, common::MemBlock* state) {
  return FloydSteinbergInit(params, state, true);
}

int16_t HistoryMatrixDiffusionInit(const MethodParams& p, common::MemBlock* state) {
  const PlaneThresholdSet* set = p.thresholds;
  if (set == nullptr || p.tableA == nullptr || p.tableB == nullptr) return kInvalid;
  if (set->width <= 0 || set->height <= 0 || set->layerCount < 1 || set->layers[0] == nullptr) {
    return kInvalid;
  }
  const int bits = FieldBits(p);
  if (bits == 0) return kInvalid;
  if (p.classFlag == 0 && (p.levels < 2 || p.levels > (1 << bits))) return kInvalid;
  int16_t status = StartState(p, sizeof(HistoryState), state);
  if (status != kOk) return status;
  auto* w = static_cast<HistoryState*>(state->pointer);
  const uint32_t cells = static_cast<uint32_t>(set->width) * static_cast<uint32_t>(set->height);
  if (common::MemBlockAlloc(2 * cells, &w->head.matrix) != 0) {
    common::MemBlockFree(state);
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
  common::MemBlockFree(&static_cast<DiffusionHead*>(state)->matrix);
}

}  // namespace dotscreen6
