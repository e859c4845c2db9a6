// History- and matrix-modulated error diffusion of dotscreen6: the
// quantiser's threshold follows the span's recent dots (table A by history
// byte) and, where table B says so, a threshold matrix; the shares are
// Floyd-Steinberg's through the line's tone curve. Its init, tables and
// plain row; its fast row, which gives the plain row's bytes, is
// historyfast.cpp's (curvediffusion.h has the rules both error-diffusion
// methods share).
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "halftone/dotscreen6/curvediffusion.h"
#include "halftone/dotscreen6/historyfast.h"
#include "halftone/dotscreen6/methods.h"
#include "halftone/engine/diffusion.h"
#include "halftone/engine/noisediffusion.h"
#include "halftone/engine/packing.h"

namespace dotscreen6 {

namespace {

using halftone::FieldWriter;
using halftone::QuantEntry;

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

template <int kBits, int kDir>
void HistoryRow(void* state, const SpanCall& c) {
  auto* w = static_cast<HistoryState*>(state);
  halftone::DiffuseRun r;
  if (!PlaceRun<kBits, kDir>(w->head, c, &r)) return;
  if (HistoryFastRow<kBits, kDir>(w, c, r)) return;
  HistoryRowPlain<kBits, kDir>(w, c, r);
}

struct HistoryRows {
  template <int kBits, int kDir>
  static void Row(void* state, const SpanCall& c) {
    HistoryRow<kBits, kDir>(state, c);
  }
};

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
  if (w->head.kernels->forms < libbase::KernelForms::kScalar) return;
  for (int half = 0; half < 2; ++half) {
    if (const HistoryChainFn laid = HandLaidHistoryChain(runs, half == 0 ? +1 : -1)) w->chain[half] = laid;
  }
}

}  // namespace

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

}  // namespace dotscreen6
