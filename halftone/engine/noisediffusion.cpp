// Noise-modulated error diffusion: its tables, init, plain row and close
// (its fast rows, which give the plain row's bytes, are noisefast.cpp's).
//
// Row routine, for each real pixel x in scan direction d with input v:
//   S = tone[v] + cell[x] + carry + F1;  F1 = F2;  F2 = S AND 63;
//   i = S / 64, truncating towards zero (on the two's-complement sum);
//   E = dot-weight offset of the history h, plus noise[line mod 40][c mod 40]
//       when h is a regular pattern (c then moves one step in direction d);
//   the level row of d = i - E (of 0 when v is 0); e = i - its output value;
//   the shares of e through the pipeline of the shared machinery;
//   the level goes to the pixel's field and into h.
// At the end of the span the cell beyond the last pixel gets
// 127 x (A div 129). Quantiser inputs outside -384..639 and errors outside
// -256..255 lie outside the tables: they are clamped to their ends.
#include "halftone/engine/noisediffusion.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "halftone/engine/noisefast.h"
#include "halftone/engine/noisetable.h"

namespace halftone {

static_assert(kNoiseSide == noisetable::kSide, "the work's noise cells are the table's");

namespace {

// kBits: the field width (1, 2 or 4; 0 at run time); kDoubled: two output
// bits per input pixel from the doubling tables.
template <int kBits, int kDir, bool kDoubled>
void NoiseRow(void* work, const LineArgs& a) {
  auto* w = static_cast<NoiseWork*>(work);
  constexpr int kField = kDoubled ? 2 : kBits;
  const int hb = kField != 0 ? kField : w->head.bits;  // history bits per pixel
  const SpanLayout s = LayoutSpan(a.xOffset, a.count, a.leftSkip, a.rightSkip, w->head.lineWidth);
  ZeroPixelRun(a.output, s.leftSkip.first, s.leftSkip.count, hb);
  ZeroPixelRun(a.output, s.rightSkip.first, s.rightSkip.count, hb);
  const int32_t n = s.real.count;
  if (n == 0) return;
  const int32_t first = kDir > 0 ? s.real.first : s.real.first + n - 1;
  const ptrdiff_t stride = a.pixelStride;
  const uint8_t* in = a.input + static_cast<ptrdiff_t>(first - s.start) * stride;
  const ptrdiff_t step = kDir * stride;
  int16_t* cell = w->head.errorRow + 2 + first;

  // The history starts from the bits already in the output byte next to
  // the span: left to right the bits before its first pixel, right-aligned;
  // right to left the bits after its end, left-aligned; 0 on a byte
  // boundary.
  unsigned h = 0;
  if constexpr (kDir > 0) {
    const size_t bit = static_cast<size_t>(s.real.first) * static_cast<size_t>(hb);
    if ((bit & 7) != 0) h = a.output[bit >> 3] >> (8 - (bit & 7));
  } else {
    const size_t bit = static_cast<size_t>(s.real.first + n) * static_cast<size_t>(hb);
    if ((bit & 7) != 0) h = (static_cast<unsigned>(a.output[bit >> 3]) << (bit & 7)) & 0xFFu;
  }
  const int16_t* noiseRow = Noise(*w) + (a.lineNumber % kNoiseSide) * kNoiseSide;
  int column = FloorMod(first, kNoiseSide);
  if constexpr ((kBits == 1 || kBits == 2) && !kDoubled) {
    if (w->fast.ready != 0 && n >= kNoiseFastLeast && NoiseFastRow<kBits, kDir>(w, a, s.start, s.real.first, n, h)) {
      return;
    }
  }
  const LevelRow* levels = kDoubled && a.dotFlag != 0 ? w->singleDot : w->levels;
  const uint16_t* const tone = w->head.tone;

  FieldWriter<kField, kDir> out(a.output, first, hb);
  int32_t carry = cell[-kDir];
  int32_t t = 0, u = 0, f1 = 0, f2 = 0;
  const int16_t* sh = w->shares[0];
  for (int32_t k = n; k > 0; --k) {
    const unsigned v = *in;
    in += step;
    const int32_t sum = static_cast<int32_t>(tone[v]) + cell[0] + f1 + carry;
    f1 = f2;
    f2 = sum & 63;
    const int32_t i = sum / 64;
    // The noise of the current column where the history is regular; the
    // column then moves on (masks, not branches: histories vary by pixel).
    const HistoryEntry hist = w->history[h];
    const int32_t e = hist.weight + (noiseRow[column] & hist.noiseMask);
    if constexpr (kDir > 0) {
      column += hist.noiseMask & 1;
      column = column == kNoiseSide ? 0 : column;
    } else {
      column -= hist.noiseMask & 1;
      column = column < 0 ? kNoiseSide - 1 : column;
    }
    const int32_t d = v == 0 ? 0 : std::clamp<int32_t>(i - e, kLowestInput, kLowestInput + kLevelRows - 1);
    const LevelRow& row = levels[d - kLowestInput];
    const int32_t error = std::clamp<int32_t>(i - row.value, kLowestError, kLowestError + kShareRows - 1);
    sh = w->shares[error - kLowestError];
    cell[-2 * kDir] = static_cast<int16_t>(sh[3] + t);
    t = sh[2] + u;
    u = sh[1];
    // The next sum waits on this share: 33 x error directly (never beyond
    // 16 bits for errors -256..255, so the same as the table's entry).
    carry = 33 * error;
    out.put(row.level);
    if constexpr (kDir > 0) {
      h = ((h << hb) | row.level) & 0xFFu;
    } else {
      h = (h >> hb) | row.top;
    }
    cell += kDir;
  }
  cell[-2 * kDir] = static_cast<int16_t>(sh[3] + t);
  cell[-kDir] = static_cast<int16_t>(sh[1] + sh[2] + sh[3]);
  cell[0] = ParkedShare<Park::k127Of129>(carry);
  out.finish();
}

template <int kBits>
void InstallNoisePair(DiffusionHead* head) {
  head->rowRightToLeft = NoiseRow<kBits, -1, false>;
  head->rowLeftToRight = NoiseRow<kBits, +1, false>;
}

// Dot weight of a history byte, in hundredths: every set bit weighs by its
// place in its field (1 bit: 3187; 2 bits: 2125 and 4250; 4 bits: 850, 1700,
// 3400, 6800; any other width: 0).
int DotWeight(unsigned h, int bits) {
  int w = 0;
  switch (bits) {
    case 1:
      for (int b = 0; b < 8; ++b) w += ((h >> b) & 1u) * 3187;
      break;
    case 2:
      for (int f = 0; f < 4; ++f) w += static_cast<int>((h >> (2 * f)) & 3u) * 2125;
      break;
    case 4:
      for (int f = 0; f < 2; ++f) w += static_cast<int>((h >> (4 * f)) & 15u) * 850;
      break;
    default: break;
  }
  return w;
}

}  // namespace

void BuildLevelBoundaries(int n, int* b) {
  for (int i = 0; i <= 2 * n; ++i) b[i] = ((i - 1) * 255 + (n - 1)) / (2 * n - 2);
}

void BuildShareTable64(int16_t (*shares)[4]) {
  for (int r = 0; r < kShareRows; ++r) {
    const QuantEntry q = SharesOf(r + kLowestError, 33, 17, 9, 5, 0);
    shares[r][0] = q.a;
    shares[r][1] = q.b;
    shares[r][2] = q.c;
    shares[r][3] = q.d;
  }
}

void BuildLevelTable(LevelRow* rows, const int* b, int n, int bits) {
  for (int r = 0; r < kLevelRows; ++r) {
    const int d = r + kLowestInput;
    int k = 0;
    if (d >= b[2 * n - 1]) {
      k = n - 1;
    } else if (d >= b[0]) {
      for (int j = 0; j < 2 * n; ++j) {
        if (b[j] <= d && d < b[j + 1]) {
          k = j / 2;
          break;
        }
      }
    }
    rows[r] = LevelRow{static_cast<uint8_t>(k), static_cast<uint8_t>(k << (8 - bits)),
                       static_cast<int16_t>(b[2 * k + 1])};
  }
}

void BuildLevelTable2x(LevelRow* twoDot, LevelRow* oneDot) {
  for (int r = 0; r < kLevelRows; ++r) {
    const int d = r + kLowestInput;
    const int two = d <= 63 ? 0 : (d <= 191 ? 2 : 3);
    twoDot[r] = LevelRow{static_cast<uint8_t>(two), static_cast<uint8_t>(two << 6),
                         static_cast<int16_t>(two == 0 ? 0 : (two == 2 ? 128 : 255))};
    const int one = d <= 127 ? 0 : 2;
    oneDot[r] = LevelRow{static_cast<uint8_t>(one), static_cast<uint8_t>(one << 6),
                         static_cast<int16_t>(one == 0 ? 0 : 255)};
  }
}

bool IsValidDotCode(unsigned h, int bits) {
  if (h == 0) return true;
  switch (bits) {
    case 1: return h == 0x55 || h == 0xAA || h == 0xFF;
    case 2: {
      static constexpr uint8_t kRegular[] = {0x55, 0x11, 0x44, 0xAA, 0x99, 0x66, 0xFF, 0xBB, 0xEE};
      return std::find(std::begin(kRegular), std::end(kRegular), h) != std::end(kRegular);
    }
    case 4: {
      const int hi = static_cast<int>(h >> 4), lo = static_cast<int>(h & 15);
      return hi >= 2 && lo >= 2 && (hi - lo <= 1 && lo - hi <= 1);
    }
    default: return false;
  }
}

void BuildDotPatternTables(int16_t* dotWeight, uint16_t* regularity, int bits, int n, const int* b) {
  const int a2 = n == 2 ? 128 : (n == 4 ? 45 : 0);
  for (unsigned h = 0; h < 256; ++h) {
    const int s = DotWeight(h, bits) / 100;  // mean output value of the last eight bits
    // The level below the mean, at most the next to last one.
    int k = n - 1;
    for (int j = 0; j + 1 < n; ++j) {
      if (b[2 * j + 1] <= s && s < b[2 * j + 3]) {
        k = j;
        break;
      }
    }
    if (k == n - 1) k = n - 2;
    dotWeight[h] = static_cast<int16_t>(((s - b[2 * k + 2]) * a2) / 255);  // truncating
    regularity[h] = static_cast<uint16_t>(IsValidDotCode(h, bits) ? 0 : s);
  }
}

void FillNoiseTable(int16_t* noise, int levels) {
  const int a = levels == 2 ? 40 : (levels == 4 ? 60 : (levels == 5 ? 38 : 0));
  for (int i = 0; i < kNoiseSide * kNoiseSide; ++i) {
    noise[i] = static_cast<int16_t>(((static_cast<int>(qzdata::noise_table[i]) - 128) * a) / 255);
  }
}

uint32_t NoiseDiffusionWorkBytes(int16_t lineWidth) {
  return static_cast<uint32_t>(sizeof(NoiseWork) + (static_cast<uint32_t>(lineWidth) + 4u) * sizeof(int16_t)) +
         NoiseFastBufferBytes(lineWidth);
}

int16_t NoiseDiffusionInit(const BinParams* params, HalftoneHandle* handle, const PlaneFormat* format, void* work,
                           const void* pattern, int16_t patternLength) {
  auto* w = static_cast<NoiseWork*>(work);
  w->fast.ready = 0;
  int16_t status;
  if (!StartDiffusionInit(&w->head, reinterpret_cast<int16_t*>(w + 1), params, handle, format, pattern, patternLength,
                          &status)) {
    return status;
  }
  const int bits = format->bitsPerPixel;
  const int levels = format->levels;
  w->noiseWidth = kNoiseSide;
  w->noiseHeight = kNoiseSide;
  if (libbase::MemBlockAlloc(kNoiseSide * kNoiseSide * sizeof(int16_t), &w->noise) != 0) {
    return kNoMemory;
  }
  FillNoiseTable(static_cast<int16_t*>(w->noise.pointer), levels);
  // The level test holds at both resolutions.
  if (!LevelsAccepted(levels, bits)) {
    libbase::MemBlockFree(&w->noise);
    return kInvalid;
  }
  BuildShareTable64(w->shares);
  int bounds[2 * 16 + 1];
  BuildLevelBoundaries(levels, bounds);
  // The history tables follow the plane's bit width at both resolutions.
  int16_t weight[256];
  uint16_t mark[256];
  BuildDotPatternTables(weight, mark, bits, levels, bounds);
  for (int h = 0; h < 256; ++h) {
    w->history[h] = HistoryEntry{weight[h], static_cast<int16_t>(mark[h] == 0 ? -1 : 0)};
  }
  if (DoubledX(params)) {
    BuildLevelTable2x(w->levels, w->singleDot);
    w->head.rowRightToLeft = NoiseRow<2, -1, true>;
    w->head.rowLeftToRight = NoiseRow<2, +1, true>;
    return kOk;
  }
  BuildLevelTable(w->levels, bounds, levels, bits);
  if (bits == 1 && levels == 2) BuildNoiseFastTables(w, bounds);
  if (bits == 2) BuildNoiseFastTables2(w, levels);
  switch (bits) {
    case 1: InstallNoisePair<1>(&w->head); break;
    case 2: InstallNoisePair<2>(&w->head); break;
    case 4: InstallNoisePair<4>(&w->head); break;
    default: InstallNoisePair<0>(&w->head); break;
  }
  return kOk;
}

void NoiseDiffusionClose(void* work) { libbase::MemBlockFree(&static_cast<NoiseWork*>(work)->noise); }

}  // namespace halftone
