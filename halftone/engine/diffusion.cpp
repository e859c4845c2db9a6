// The shared error-diffusion machinery: ladder, Floyd-Steinberg tables,
// init steps, the line entry, and the pixel-run clearing.
#include "halftone/engine/diffusion.h"

#include <cstring>

namespace halftone {

void ZeroPixelRun(uint8_t* output, int32_t position, int32_t count, int bits) {
  if (count <= 0 || bits <= 0) return;
  size_t bit = static_cast<size_t>(position) * static_cast<size_t>(bits);
  size_t end = bit + static_cast<size_t>(count) * static_cast<size_t>(bits);
  // Partial first byte, whole bytes, partial last byte.
  while (bit < end && (bit & 7) != 0) {
    output[bit >> 3] &= static_cast<uint8_t>(~(0x80u >> (bit & 7)));
    ++bit;
  }
  if (end - bit >= 8) {
    const size_t bytes = (end - bit) >> 3;
    std::memset(output + (bit >> 3), 0, bytes);
    bit += bytes << 3;
  }
  while (bit < end) {
    output[bit >> 3] &= static_cast<uint8_t>(~(0x80u >> (bit & 7)));
    ++bit;
  }
}

bool MakeLadder(int levels, Ladder* out) {
  const int n = levels;
  if (n < 2 || n > 256) return false;
  // g = ((256 - n) div 2) div (n - 1); f = (256 - n) mod (2 (n - 1)).
  const int g = ((256 - n) / 2) / (n - 1);
  const int f = (256 - n) % (2 * (n - 1));
  out->levels = n;
  out->g = g;
  out->r = f != 0 ? 1 : 0;
  out->values[0] = 0;
  // Each step is 2g + 1, plus 1 more for the first f steps.
  for (int k = 1; k < n; ++k) out->values[k] = out->values[k - 1] + 2 * g + 1 + (k <= f ? 1 : 0);
  return true;
}

void LadderRow(const Ladder& l, int i, int* level, int* error) {
  if (i <= l.g) {
    *level = 0;
    *error = i;
    return;
  }
  for (int k = 1; k < l.levels; ++k) {
    if (i > l.values[k - 1] + l.g && i <= l.values[k] + l.g) {
      *level = k;
      *error = i - l.values[k];
      return;
    }
  }
  // Where the ladder tops out below 255 (7, 8, 10, 15 levels and the
  // like), the rows between the top level's reach and full scale match no
  // rule: they take the nearest level, the top one, so that near-full input
  // still prints. For the counts whose top is 255 there are no such rows.
  const int top = l.values[l.levels - 1];
  if (i <= l.g + 255) {
    *level = l.levels - 1;
    *error = i - top;
    return;
  }
  *level = 0;
  // Rows above full scale are sums past it (no error); the last rows stand
  // for the negative sums i - 512.
  *error = i > 511 - l.g - l.r ? i - 512 : 0;
}

uint8_t RepeatLevel(int level, int bits) {
  switch (bits) {
    case 1: return static_cast<uint8_t>(level * 0xFF);
    case 2: return static_cast<uint8_t>(level * 0x55);
    case 4: return static_cast<uint8_t>(level * 0x11);
    default: return static_cast<uint8_t>(level);
  }
}

QuantEntry SharesOf(int32_t error, const ShareWeights& w, uint8_t code) {
  return SharesOf(error, w.a, w.b, w.c, w.d, code);
}

void BuildLadderTable(QuantEntry* table, const Ladder& l, const ShareWeights& w, uint8_t (*code)(int level, int bits),
                      int bits) {
  for (int i = 0; i < kQuantRows; ++i) {
    int level, e;
    LadderRow(l, i, &level, &e);
    table[i] = SharesOf(e, w, code(level, bits));
  }
}

void BuildDoublingTables(QuantEntry* twoDot, QuantEntry* singleDot, const ShareWeights& w, uint8_t firstDot,
                         uint8_t bothDots, uint8_t oneDot) {
  for (int i = 0; i < kQuantRows; ++i) {
    int e;
    uint8_t code = 0;
    if (i <= 63) e = i;
    else if (i <= 191) e = i - 128, code = firstDot;
    else if (i <= 318) e = i - 255, code = bothDots;
    else if (i <= 447) e = 0;
    else e = i - 512;
    twoDot[i] = SharesOf(e, w, code);
    code = 0;
    if (i <= 127) e = i;
    else if (i <= 383) e = i - 255, code = oneDot;
    else e = i - 512;
    singleDot[i] = SharesOf(e, w, code);
  }
}

void BuildFsQuantTable(QuantEntry* table, int bits, int levels) {
  Ladder l;
  if (levels == 0 || !MakeLadder(levels, &l)) return;
  BuildLadderTable(table, l, kFsWeights, RepeatLevel, bits);
}

void BuildFsQuantTableTweaked(QuantEntry* table, int bits, int levels) {
  Ladder l;
  if (levels == 0 || !MakeLadder(levels, &l)) return;
  BuildLadderTable(table, l, kFsWeights, RepeatLevel, bits);
  if (levels < 4) return;
  // Levels 1 and 2 trade places where the error is one of seven values;
  // the error is then measured from the new level.
  static constexpr int kTweakErrors[] = {-20, -10, -5, 0, 5, 10, 20};
  for (int i = 0; i < kQuantRows; ++i) {
    int level, e;
    LadderRow(l, i, &level, &e);
    if (level != 1 && level != 2) continue;
    for (int k : kTweakErrors) {
      if (e != k) continue;
      if (level == 1) {
        table[i] = SharesOf(2 * k - i + l.r, kFsWeights, RepeatLevel(2, bits));
      } else {
        // (i - k) div 2, truncating; i - k is positive here.
        table[i] = SharesOf(((i - k) / 2) + k + l.r, kFsWeights, RepeatLevel(1, bits));
      }
      break;
    }
  }
}

void BuildFsQuantTable2x(QuantEntry* twoDot, QuantEntry* singleDot, int levels) {
  if (levels == 0) return;
  // Patterns 10 and 11 repeated over the byte.
  BuildDoublingTables(twoDot, singleDot, kFsWeights, RepeatLevel(2, 2), RepeatLevel(3, 2), RepeatLevel(2, 2));
}

bool BuildCarryTable(const QuantEntry* table, CarryCell* carry) {
  for (int i = 0; i < kQuantRows; ++i) {
    if (table[i].a < kCarryMin || table[i].a > kCarryMax) return false;
  }
  for (int32_t k = 0; k < kCarryCells; ++k) {
    const int32_t sum = kCarryMin + k;
    carry[k] = CellOfCarry(table[(sum >> 4) & (kQuantRows - 1)].a);  // floor(sum / 16) mod 512
  }
  return true;
}

bool BuildFastTable(const QuantEntry* table, FastTable* fast) {
  if (!BuildCarryTable(table, fast->carry)) return false;
  constexpr int kTurn = kCarryMin / 16;  // rows
  for (int j = 0; j < kQuantRows; ++j) {
    const QuantEntry& q = table[(j + kTurn) & (kQuantRows - 1)];
    fast->rows[j] = PackedRow{PackShares(q.b, q.c, q.d), q.code};
  }
  return true;
}

bool LevelsAccepted(int levels, int bits) {
  int least;
  switch (levels) {
    case 2: least = 1; break;
    case 3:
    case 4: least = 2; break;
    case 5:
    case 9:
    case 16: least = 4; break;
    default: return false;
  }
  return bits >= least && bits <= kMaxBitsPerPixel;
}

bool StartDiffusionInit(DiffusionHead* head, int16_t* errorRow, const BinParams* params, const HalftoneHandle* handle,
                        const PlaneFormat* format, const void* pattern, int16_t patternLength, int16_t* status) {
  *status = kOk;
  if (patternLength > 4) {
    *status = kInvalid;
    return false;
  }
  if (patternLength > 0 && pattern != nullptr) {
    std::memcpy(head->pattern, pattern, static_cast<size_t>(patternLength) * sizeof(uint16_t));
  }
  head->errorRow = errorRow;
  head->kernels = &ChosenRowKernels();
  if (format->bitsPerPixel == 0) return false;  // nothing more set up
  head->bits = format->bitsPerPixel;
  head->levels = format->levels;
  head->keepErrors = handle->bin.keepErrors;
  head->lineWidth = params->lineWidth;
  head->errorRowLength = static_cast<uint16_t>(params->lineWidth + 4);
  head->lastLine = 0;
  std::memset(errorRow, 0, static_cast<size_t>(head->errorRowLength) * sizeof(int16_t));
  return true;
}

void DiffusionLine(const LineArgs& a) {
  auto* head = static_cast<DiffusionHead*>(a.work);
  if (head->rowLeftToRight == nullptr) return;
  if (!ErrorsContinue(a.lineNumber, head->lastLine, head->keepErrors, a.linePeriod)) {
    std::memset(head->errorRow, 0, static_cast<size_t>(head->errorRowLength) * sizeof(int16_t));
  }
  const RowRoutine row = head->pattern[a.lineNumber & 3] != 0 ? head->rowLeftToRight : head->rowRightToLeft;
  row(a.work, a);
  head->lastLine = a.lineNumber;
}

}  // namespace halftone
