// The error-diffusion machinery every error-diffusion method shares: the
// level ladder, quantise tables of QuantEntry rows, the continuity rule for
// error rows across lines, the work-buffer head, and the four-share row
// pipeline, written once and specialised at compile time by bit width and
// direction.
//
// How a method plugs in (dotscreen's: floydsteinberg.cpp, multilevel.cpp,
// noisediffusion.cpp):
//  - a row of the methods table (methods.cpp): its code and name, the bytes
//    of a plane's work buffer for a line width (WorkBytes), the tone shift by
//    which the engine fills the head's tone table before the init, and its
//    routines: its init, DiffusionLine and its close (NothingToClose where
//    the work holds nothing of its own);
//  - the work buffer, which the engine allocates zero-filled per plane,
//    starts with a DiffusionHead, then the method's tables, then the error
//    row (and any line buffers of its fast rows after that);
//  - the init takes the common steps (StartDiffusionInit; a table-driven
//    method gives InitTableMethod its table builders, which does the rest),
//    builds its tables and sets the head's pair of row routines, one per
//    scan direction;
//  - DiffusionLine applies the continuity rule and calls the row of the
//    line's scan direction. A row places its span (PlaceDiffusionSpan),
//    fills a DiffuseRun (RunOfSpan) and runs the pipeline below
//    (RunDiffusion; RunCarryDiffusion through a carry table) or a row of its
//    own that gives the pipeline's cells and bits;
//  - a kernel with fast forms (an instruction set's, a loop laid out by
//    hand) is a member of RowKernels (kernels.h): the set-up chooses the
//    forms once and keeps them in the head; a row calls them from there.
// dotscreen6's error-diffusion methods (dotscreen6/curvediffusion.h) run the
// same pipeline, tables and kernels from a head and method table of their
// own.
//
// The pipeline, for each real pixel x in scan direction d (+1 left to right,
// -1 right to left), with input v:
//   s = tone[v] + cell[x] + carry + F1;  F1 = F2;  F2 = s's fraction bits;
//   row = table[(s >> fraction bits) mod 512];
//   cell[x - 2d] = row.D + T;  T = row.C + U;  U = row.B;  carry = row.A;
//   the pixel's field gets the row's code.
// After the last pixel xl: cell[xl - d] = D + T, cell[xl] = B + C + D, and
// the cell beyond the end gets the parked share. At the start carry is the
// cell just before the first pixel and T = U = F1 = F2 = 0.
//
// Sums are computed as 32-bit values. Where a method states 16-bit sums
// this gives the same result: the table index and the fraction use only
// bits 0 to 12 of the sum, which a 16-bit wrap does not change; the cells
// are stored as 16-bit values. The index is floor(s / 2^f) mod 512, the
// mathematical floor and remainder (an arithmetic shift and a mask on the
// two's-complement sum), and the fraction s mod 2^f, 0 to 2^f - 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "halftone/engine/codehints.h"
#include "halftone/engine/handle.h"
#include "halftone/engine/kernels.h"
#include "halftone/engine/packing.h"

namespace halftone {

// One row of a quantise table: the four shares of the row's error and the
// output code (per method: the level repeated over the byte, the level
// number, or a doubling pattern). Rows are 16 bytes, so that the row of a
// sum is found by masking the sum's index bits in place: the next pixel's
// sum waits on this lookup, and the fewer steps between, the faster a line.
struct alignas(16) QuantEntry {
  int16_t a;  // next pixel in scan direction
  int16_t b;  // pixel below
  int16_t c;  // below and one behind; lowest bit always 0
  int16_t d;  // below and two behind
  uint8_t code;
};
static_assert(sizeof(QuantEntry) == 16);

inline constexpr int kQuantRows = 512;

// The level ladder of n levels (2 to 255): the output value of each level
// and, for each table row i (the integer part of a sum mod 512), its level
// and error.
struct Ladder {
  int levels;
  int g;  // half-width of a level's rows
  int r;  // 1 when the steps are uneven
  int values[256];
};
bool MakeLadder(int levels, Ladder* out);
// Level and error of table row i. Rows below full scale (g + 255) that no
// level reaches, as when the ladder tops out below 255, take the top level.
void LadderRow(const Ladder& ladder, int i, int* level, int* error);

// Saturation to 16 bits and the shares of an error with weights (a, b, c, d).
inline int16_t Sat16(int32_t v) { return static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v)); }
inline QuantEntry SharesOf(int32_t error, int wa, int wb, int wc, int wd, uint8_t code) {
  return QuantEntry{Sat16(wa * error), Sat16(wb * error), static_cast<int16_t>(Sat16(wc * error) & ~1),
                    Sat16(wd * error), code};
}
struct ShareWeights;
QuantEntry SharesOf(int32_t error, const ShareWeights& w, uint8_t code);

// The level repeated over a byte in fields of `bits` (1, 2 or 4) bits.
uint8_t RepeatLevel(int level, int bits);

// Share weights of a method: A, B, C, D parts of the error (in the sum's
// fixed point).
struct ShareWeights {
  int a, b, c, d;
};
inline constexpr ShareWeights kFsWeights{7, 5, 3, 1};
inline constexpr ShareWeights kMultiLevelWeights{129, 70, 37, 20};

// A table from the level ladder: each row the shares of its error and
// code(level).
void BuildLadderTable(QuantEntry* table, const Ladder& ladder, const ShareWeights& w,
                      uint8_t (*code)(int level, int bits), int bits);
// The doubling tables. Two dots: rows 0-63 no dot (error i), 64-191 the first
// dot (value 128), 192-318 both (value 255), 319-447 no dot and no error,
// 448-511 no dot (error i - 512). One dot: 0-127 none, 128-383 the dot
// (value 255), 384-511 none (error i - 512). The codes of a first dot, of
// both dots and of the one dot are the method's.
void BuildDoublingTables(QuantEntry* twoDot, QuantEntry* singleDot, const ShareWeights& w, uint8_t firstDot,
                         uint8_t bothDots, uint8_t oneDot);

// Floyd-Steinberg tables (shares 7, 5, 3, 1 of 16; code = level repeated
// over the byte). With 0 levels they return at once.
void BuildFsQuantTable(QuantEntry* table, int bits, int levels);
// As BuildFsQuantTable, with levels 1 and 2 swapped at fourteen rows for
// four or more levels.
void BuildFsQuantTableTweaked(QuantEntry* table, int bits, int levels);
// The doubling tables: two dots per pixel (patterns 00, 10, 11) and one dot
// (00, 10), each pattern repeated over the byte.
void BuildFsQuantTable2x(QuantEntry* twoDot, QuantEntry* singleDot, int levels);

// The continuity rule: the error row carries over into this line when the
// line follows the last one (no wrap from 65535 to 0), when errors are
// kept, or when a line period P wraps from P - 1 to 0.
inline bool ErrorsContinue(uint16_t line, uint16_t last, uint16_t keepErrors, uint16_t period) {
  if (static_cast<uint32_t>(line) == static_cast<uint32_t>(last) + 1u) return true;
  if (keepErrors == 1) return true;
  return period != 0 && last == static_cast<uint16_t>(period - 1) && line == 0;
}

// The head every error-diffusion work buffer starts with.
using RowRoutine = void (*)(void* work, const LineArgs& args);
struct DiffusionHead {
  RowRoutine rowRightToLeft;  // scan pattern value 0
  RowRoutine rowLeftToRight;  // scan pattern value 1; null: nothing set up
  int16_t bits;
  int16_t levels;
  uint16_t keepErrors;
  uint16_t errorRowLength;  // line width + 4
  uint16_t lastLine;
  uint16_t tone[256];  // filled by the engine
  uint16_t pattern[4];
  int16_t lineWidth;
  int16_t* errorRow;          // errorRowLength cells; the cell of position x is x + 2
  const RowKernels* kernels;  // the forms the set-up chose
};

// Common init steps: pattern length check and copy, the kernels' forms
// (ChosenRowKernels); 0 bits per pixel sets up nothing more (the plane then
// binarises nothing); otherwise stores the plane's format, keep errors, the
// error-row length and the last line number 0 and clears the error row
// (which lies at errorRow). Returns false with *status set when the init
// ends here.
bool StartDiffusionInit(DiffusionHead* head, int16_t* errorRow, const BinParams* params, const HalftoneHandle* handle,
                        const PlaneFormat* format, const void* pattern, int16_t patternLength, int16_t* status);

// The line entry of the error-diffusion methods: continuity rule, the row
// routine the scan pattern picks for (line number mod 4), last line number.
void DiffusionLine(const LineArgs& args);

// Level counts the same-resolution methods accept, with the least bit width
// each needs: 2 levels 1 bit; 3, 4 levels 2 bits; 5, 9, 16 levels 4 bits.
// Widths above kMaxBitsPerPixel are refused.
bool LevelsAccepted(int levels, int bits);

// Output x resolution twice the input selects the doubling routines.
inline bool DoubledX(const BinParams* p) {
  return p->outputResX != p->inputResX && static_cast<int32_t>(p->outputResX) == 2 * static_cast<int32_t>(p->inputResX);
}

// How the share of the last pixel is parked in the cell beyond a span.
enum class Park { kShare, k127Of129, k79Of177 };

template <Park kPark>
inline int16_t ParkedShare(int32_t a) {
  if constexpr (kPark == Park::kShare) return static_cast<int16_t>(a);
  // div truncates towards zero.
  if constexpr (kPark == Park::k127Of129) return static_cast<int16_t>(127 * (a / 129));
  return static_cast<int16_t>(79 * (a / 177));
}

// One run of real pixels through the pipeline.
struct DiffuseRun {
  const uint16_t* tone;
  const QuantEntry* table;
  const uint8_t* input;  // input of the first processed pixel
  ptrdiff_t step;        // input bytes to the next processed pixel (signed)
  int16_t* cell;         // error cell of the first processed pixel
  uint8_t* output;
  int32_t first;           // position of the first processed pixel
  int32_t count;           // real pixels, at least 1
  int bits;                // the field width (for the run-time width writer)
  unsigned codeShift;      // the code is shifted left by this before masking
  const uint8_t* codeMap;  // when set, the field is codeMap[code] (coded levels)
  const RowKernels* kernels;
};

// kFrac: fraction bits of the sum (4 or 8). kBits: 1, 2, 4 or 0 (run-time
// width). kDir: +1 or -1.
template <int kFrac, Park kPark, int kBits, int kDir, bool kMapped>
inline void RunDiffusion(const DiffuseRun& r) {
  const uint16_t* const tone = r.tone;
  const QuantEntry* const table = r.table;
  const uint8_t* in = r.input;
  int16_t* cell = r.cell;
  const unsigned mask = FieldMask<kBits>(r.bits);
  FieldWriter<kBits, kDir> out(r.output, r.first, r.bits);
  int32_t carry = cell[-kDir];
  int32_t t = 0, u = 0, f1 = 0, f2 = 0;
  const QuantEntry* row = table;
  static_assert(kFrac >= 4);
  const auto* const rows = reinterpret_cast<const uint8_t*>(table);
  for (int32_t n = r.count; n > 0; --n) {
    // The carry comes last: it is the one term that waits on the previous
    // pixel's lookup.
    const int32_t base = static_cast<int32_t>(tone[*in]) + cell[0] + f1;
    const int32_t s = base + carry;
    in += r.step;
    f1 = f2;
    f2 = s & ((1 << kFrac) - 1);
    // Row (s >> kFrac) mod 512, as a byte offset of 16-byte rows.
    row = reinterpret_cast<const QuantEntry*>(rows + ((s >> (kFrac - 4)) & ((kQuantRows - 1) << 4)));
    cell[-2 * kDir] = static_cast<int16_t>(row->d + t);
    t = row->c + u;
    u = row->b;
    carry = row->a;
    unsigned code = row->code;
    if constexpr (kMapped) code = r.codeMap[code];
    out.put((code << r.codeShift) & mask);
    cell += kDir;
  }
  // cell is now the cell beyond the last pixel.
  cell[-2 * kDir] = static_cast<int16_t>(row->d + t);
  cell[-kDir] = static_cast<int16_t>(row->b + row->c + row->d);
  cell[0] = ParkedShare<kPark>(row->a);
  out.finish();
}

// Carry tables. With sums in sixteenths the next pixel's carry is the A
// share of row (s >> 4) mod 512, which depends only on s mod 8192. The rest
// of the sum is known ahead of the carry: tone and cell, taken mod 8192
// into 0..8191, plus the fraction (0..15); with the carries of the table in
// kCarryMin..kCarryMax every sum lies in kCarryMin..8191 + 15 + kCarryMax.
// A carry table has an entry for each of those sums, and the entry holds
// the sum's carry as a byte offset: 2 x (A - kCarryMin), never negative.
// The entry of the next pixel's sum, base + A, then lies at byte offset
// 2 x base + 2 x (A - kCarryMin) from the table's start: the address of a
// pointer known ahead (table + 2 x base) plus the entry just loaded. The
// lookup the next pixel waits on is that one zero-extending load, with no
// add, shift, mask or sign extension between.
static_assert(kSumWindow == kQuantRows << 4);
inline constexpr int32_t kCarryMin = -2048;
inline constexpr int32_t kCarryMax = 2047;
inline constexpr int32_t kCarryCells = ((kSumWindow + 15 + kCarryMax - kCarryMin + 1) + 7) & ~7;
using CarryCell = uint16_t;

// The entry of a carry.
inline constexpr CarryCell CellOfCarry(int32_t a) { return static_cast<CarryCell>(2 * (a - kCarryMin)); }

// Fills `carry` (kCarryCells entries, the first for the sum kCarryMin) from
// a quantise table. False, leaving it unfilled, when an A share lies outside
// kCarryMin..kCarryMax (the row routines then take the plain pipeline).
bool BuildCarryTable(const QuantEntry* table, CarryCell* carry);

// The shares B, C and D of a row packed for the running sums of the row
// pipeline: each plus kLaneBias, in lanes of kLane bits from bit 0 (D, C,
// B). A running value R whose lanes are (anything, T + 2 x bias, U + bias)
// becomes, by R = (R >> kLane) + shares, (D + T + 3 x bias, C + U +
// 2 x bias, B + bias): the new cell in its low 16 bits (3 x bias is 0
// mod 2^16), and the new T and U above it. Every lane stays positive and
// below 2^kLane for any 16-bit shares, so no lane borrows from the next.
// One shift, one add and one store stand for the pipeline's two adds, three
// loads and three moves.
inline constexpr int kLane = 21;
inline constexpr uint64_t kLaneMask = (uint64_t{1} << kLane) - 1u;
inline constexpr int64_t kLaneBias = 65536;
struct alignas(16) PackedRow {
  uint64_t shares;
  uint8_t code;
};
static_assert(sizeof(PackedRow) == 16);
inline constexpr uint64_t PackShares(int32_t b, int32_t c, int32_t d) {
  return static_cast<uint64_t>(d + kLaneBias) | (static_cast<uint64_t>(c + kLaneBias) << kLane) |
         (static_cast<uint64_t>(b + kLaneBias) << (2 * kLane));
}
// The running value of T and U, and T and U of a running value.
inline constexpr uint64_t RunOf(int32_t t, int32_t u) {
  return (static_cast<uint64_t>(t + 2 * kLaneBias) << kLane) | (static_cast<uint64_t>(u + kLaneBias) << (2 * kLane));
}
inline constexpr int32_t TOfRun(uint64_t run) {
  return static_cast<int32_t>(static_cast<int64_t>((run >> kLane) & kLaneMask) - 2 * kLaneBias);
}
inline constexpr int32_t UOfRun(uint64_t run) {
  return static_cast<int32_t>(static_cast<int64_t>((run >> (2 * kLane)) & kLaneMask) - kLaneBias);
}

// What the carry-table rows need of a quantise table: its carry table, and
// its rows packed, row j holding the row of sum j x 16 + kCarryMin (the
// rows turned by kCarryMin / 16), so that a row is found from the entry's
// byte offset in the carry table alone.
struct FastTable {
  PackedRow rows[kQuantRows];
  CarryCell carry[kCarryCells];
};
// False, leaving it unusable, where BuildCarryTable is.
bool BuildFastTable(const QuantEntry* table, FastTable* fast);

// One step of the chain through a carry table: the entry at `at` (the
// table's start plus twice the part of the sum known ahead) plus the byte
// offset `cell` (the previous carry's entry). `at` is made opaque so that
// the compiler cannot fold it and the offset into one sum first: the load
// then adds them in its address, and the next pixel waits on the load alone.
inline uintptr_t NextCarryCell(const uint8_t* at, uintptr_t cell) {
  QZ_OPAQUE(at);
  CarryCell next;
  std::memcpy(&next, at + cell, sizeof next);
  return next;
}

// RunDiffusion for sums in sixteenths, parked shares as they are, no code
// shift or map, 1, 2 or 4 bits and codes repeated over the byte (the
// Floyd-Steinberg tables), through the table's carry table: the same cells
// and output bits. The first pixel, whose carry comes from the
// error row and may lie outside the carry table, goes the plain way with
// the pixels up to the first whole output byte; then whole bytes of fields
// are built in a register and stored, and the last partial byte is merged
// field by field.
template <int kBits, int kDir>
inline void RunCarryDiffusion(const DiffuseRun& r, const FastTable* fast) {
  static_assert(kBits == 1 || kBits == 2 || kBits == 4);
  constexpr unsigned kMask = (1u << kBits) - 1u;
  constexpr int32_t kPerByte = 8 / kBits;
  const uint16_t* const tone = r.tone;
  const auto* const rows = reinterpret_cast<const uint8_t*>(r.table);
  const auto* const carries = reinterpret_cast<const uint8_t*>(fast->carry);
  const auto* const packed = reinterpret_cast<const uint8_t*>(fast->rows);
  const uint8_t* in = r.input;
  const ptrdiff_t step = r.step;
  int16_t* cell = r.cell;
  int32_t carry = cell[-kDir];
  int32_t t = 0, u = 0, f1 = 0, f2 = 0;
  const QuantEntry* row = r.table;

  // A pixel the plain way: any carry.
  auto plainPixel = [&]() {
    const int32_t s = static_cast<int32_t>(tone[*in]) + cell[0] + f1 + carry;
    in += step;
    f1 = f2;
    f2 = s & 15;
    row = reinterpret_cast<const QuantEntry*>(rows + (s & ((kQuantRows - 1) << 4)));
    cell[-2 * kDir] = static_cast<int16_t>(row->d + t);
    t = row->c + u;
    u = row->b;
    cell += kDir;
    carry = row->a;
    return static_cast<unsigned>(row->code) & kMask;
  };

  int32_t x = r.first;
  int32_t n = r.count;
  // Up to and with the last field of the first pixel's byte.
  int32_t head = kDir > 0 ? kPerByte - x % kPerByte : x % kPerByte + 1;
  if (head > n) head = n;
  {
    FieldWriter<kBits, kDir> out(r.output, x, kBits);
    for (int32_t k = 0; k < head; ++k) out.put(plainPixel());
    out.finish();
  }
  x += kDir * head;
  n -= head;
  if (n > 0) {
    // The table pixels. The carry is its entry (the plain pixels' last
    // carry is an A share of the table, so it has one); fractions are kept
    // doubled, as the entries' byte offsets hold them; T and U run in the
    // packed lanes.
    uintptr_t carryCell = CellOfCarry(carry);
    ptrdiff_t f1d = 2 * f1, f2d = 2 * f2;
    uint64_t run = RunOf(t, u);
    uintptr_t offset = 0;  // the last pixel's 2 x (s - kCarryMin)
    // Twice the pixel's sum less its carry and fraction, mod 8192.
    auto readBase = [&]() {
      const ptrdiff_t base = 2 * static_cast<ptrdiff_t>((static_cast<int32_t>(tone[*in]) + cell[0]) & (kSumWindow - 1));
      in += step;
      return base;
    };
    auto pixel = [&](ptrdiff_t base) {
      // With the fraction: the byte offset of the sum's entry for carry
      // kCarryMin.
      base += f1d;
      offset = static_cast<uintptr_t>(base) + carryCell;
      carryCell = NextCarryCell(carries + base, carryCell);
      // offset / 2 is s - kCarryMin: its fraction is s's, and its row in
      // the turned table is s's row.
      f1d = f2d;
      f2d = static_cast<ptrdiff_t>(offset & 30u);
      const auto* pr = reinterpret_cast<const PackedRow*>(packed + ((offset >> 1) & ((kQuantRows - 1) << 4)));
      run = (run >> kLane) + pr->shares;
      cell[-2 * kDir] = static_cast<int16_t>(run);
      cell += kDir;
      return static_cast<unsigned>(pr->code);
    };
    uint8_t* o = r.output + ((x * kBits) >> 3);
    // The code is the level repeated over the byte: each field is masked
    // out of it in place, high fields first left to right.
    auto byteOf = [&](auto&& nextBase) {
      unsigned byte = 0;
      for (int32_t k = 0; k < kPerByte; ++k) {
        const int shift = kDir > 0 ? 8 - kBits * (k + 1) : kBits * k;
        byte |= pixel(nextBase(k)) & (kMask << shift);
      }
      *o = static_cast<uint8_t>(byte);
      o += kDir;
    };
    const BaseFiller fill = step == kDir ? r.kernels->bases : nullptr;
    if (fill != nullptr) {
      // Whole bytes in chunks whose bases are filled ahead, in memory order
      // (right to left the chunk ends at the current pixel).
      constexpr int32_t kChunk = 256;
      alignas(64) uint16_t bases[kChunk];
      while (n >= kPerByte) {
        const int32_t m = n - n % kPerByte < kChunk ? n - n % kPerByte : kChunk;
        if constexpr (kDir > 0) {
          fill(tone, in, cell, m, bases);
        } else {
          fill(tone, in - (m - 1), cell - (m - 1), m, bases);
        }
        in += step * m;
        for (int32_t j = 0; j < m; j += kPerByte) {
          byteOf([&](int32_t k) { return static_cast<ptrdiff_t>(bases[kDir > 0 ? j + k : m - 1 - j - k]); });
        }
        n -= m;
      }
    } else {
      for (; n >= kPerByte; n -= kPerByte) byteOf([&](int32_t) { return readBase(); });
    }
    x = static_cast<int32_t>(x + kDir * ((r.count - head) - n));
    if (n > 0) {
      FieldWriter<kBits, kDir> out(r.output, x, kBits);
      for (; n > 0; --n) out.put(pixel(readBase()) & kMask);
      out.finish();
    }
    const int32_t s = static_cast<int32_t>(offset >> 1) + kCarryMin;
    row = reinterpret_cast<const QuantEntry*>(rows + (s & ((kQuantRows - 1) << 4)));
    t = TOfRun(run);
  }
  // cell is now the cell beyond the last pixel.
  cell[-2 * kDir] = static_cast<int16_t>(row->d + t);
  cell[-kDir] = static_cast<int16_t>(row->b + row->c + row->d);
  cell[0] = static_cast<int16_t>(row->a);
}

// Places a line's span for a row routine of direction kDir: left to right
// from the x offset; right to left ending at span end - tail (16-bit). Skip
// pixels are cleared to code 0 in fields of `bits` bits.
template <int kDir>
inline SpanLayout PlaceDiffusionSpan(const LineArgs& a, int32_t lineWidth, int bits) {
  int32_t start = a.xOffset;
  if constexpr (kDir < 0) {
    start = static_cast<int32_t>(static_cast<uint16_t>(a.spanEnd - a.tail)) - a.count;
  }
  SpanLayout s = LayoutSpan(start, a.count, a.leftSkip, a.rightSkip, lineWidth);
  ZeroPixelRun(a.output, s.leftSkip.first, s.leftSkip.count, bits);
  ZeroPixelRun(a.output, s.rightSkip.first, s.rightSkip.count, bits);
  return s;
}

// Fills a DiffuseRun for the real pixels of a placed span in direction kDir.
template <int kDir>
inline DiffuseRun RunOfSpan(const LineArgs& a, const SpanLayout& s, const DiffusionHead& head) {
  DiffuseRun r{};
  const ptrdiff_t stride = a.pixelStride;
  const int32_t first = kDir > 0 ? s.real.first : s.real.first + s.real.count - 1;
  r.tone = head.tone;
  r.input = a.input + static_cast<ptrdiff_t>(first - s.start) * stride;
  r.step = kDir * stride;
  r.cell = head.errorRow + 2 + first;
  r.output = a.output;
  r.first = first;
  r.count = s.real.count;
  r.bits = head.bits;
  r.kernels = head.kernels;
  return r;
}

// The work buffer of the table-driven methods (one quantise table, or the
// two doubling tables), followed by the error row.
struct TableWork {
  DiffusionHead head;
  QuantEntry table[kQuantRows];   // main table, or the two-dot doubling table
  QuantEntry table2[kQuantRows];  // the single-dot doubling table
  // The fast tables of table and table2 (null: none), after the error row
  // in the work buffers that have room for them.
  const FastTable* carry[2];
};

inline uint32_t TableWorkBytes(int16_t lineWidth) {
  return static_cast<uint32_t>(sizeof(TableWork) + (static_cast<uint32_t>(lineWidth) + 4u) * sizeof(int16_t));
}
inline int16_t* TableWorkErrorRow(TableWork* w) { return reinterpret_cast<int16_t*>(w + 1); }

// A work buffer with room for both fast tables after the error row, on a
// 64-byte boundary.
inline uint32_t TableWorkBytesWithCarries(int16_t lineWidth) {
  return TableWorkBytes(lineWidth) + 64u + 2u * sizeof(FastTable);
}
inline FastTable* TableWorkCarries(TableWork* w) {
  const auto end = reinterpret_cast<uintptr_t>(TableWorkErrorRow(w) + w->head.errorRowLength);
  return reinterpret_cast<FastTable*>((end + 63u) & ~uintptr_t{63});
}

// Same-resolution row routine of a table-driven method.
template <int kFrac, Park kPark, int kBits, int kDir>
void TableRow(void* work, const LineArgs& a) {
  auto* w = static_cast<TableWork*>(work);
  const SpanLayout s = PlaceDiffusionSpan<kDir>(a, w->head.lineWidth, kBits != 0 ? kBits : w->head.bits);
  if (s.real.count == 0) return;
  DiffuseRun r = RunOfSpan<kDir>(a, s, w->head);
  r.table = w->table;
  if constexpr (kFrac == 4 && kPark == Park::kShare && kBits != 0) {
    if (w->carry[0] != nullptr) return RunCarryDiffusion<kBits, kDir>(r, w->carry[0]);
  }
  RunDiffusion<kFrac, kPark, kBits, kDir, false>(r);
}

// Doubling row routine: two output bits per input pixel, the two-dot table
// for an even dot flag and the single-dot table for an odd one. With
// kShiftSingle the single-dot table's code 1 is moved to the pair's first
// bit.
template <int kFrac, Park kPark, bool kShiftSingle, int kDir>
void DoublingTableRow(void* work, const LineArgs& a) {
  auto* w = static_cast<TableWork*>(work);
  const SpanLayout s = PlaceDiffusionSpan<kDir>(a, w->head.lineWidth, 2);
  if (s.real.count == 0) return;
  DiffuseRun r = RunOfSpan<kDir>(a, s, w->head);
  const bool single = (a.dotFlag & 1) != 0;
  r.table = single ? w->table2 : w->table;
  r.codeShift = kShiftSingle && single ? 1 : 0;
  if constexpr (kFrac == 4 && kPark == Park::kShare && !kShiftSingle) {
    const FastTable* carry = w->carry[single ? 1 : 0];
    if (carry != nullptr) return RunCarryDiffusion<2, kDir>(r, carry);
  }
  RunDiffusion<kFrac, kPark, 2, kDir, false>(r);
}

// The init of a table-driven method: the common steps, then at doubled x
// resolution both doubling tables and the doubling pair; at equal
// resolutions the level test, the main table and the pair of the bit width
// (1, 2 or 4; with kAnyWidth any other accepted width too, packed a field
// at a time; without it -128). With kCarries (a buffer of
// TableWorkBytesWithCarries) the tables' carry tables too.
template <int kFrac, Park kPark, Park kDoubledPark, bool kShiftSingle, bool kAnyWidth, bool kCarries = false>
int16_t InitTableMethod(const BinParams* params, HalftoneHandle* handle, const PlaneFormat* format, void* work,
                        const void* pattern, int16_t patternLength, void (*build)(TableWork* w, int bits, int levels),
                        void (*buildDoubling)(TableWork* w, int levels)) {
  auto* w = static_cast<TableWork*>(work);
  w->carry[0] = w->carry[1] = nullptr;
  int16_t status;
  if (!StartDiffusionInit(&w->head, TableWorkErrorRow(w), params, handle, format, pattern, patternLength, &status)) {
    return status;
  }
  const int bits = format->bitsPerPixel;
  const int levels = format->levels;
  DiffusionHead& h = w->head;
  // Carry tables of the built tables, where every A share fits.
  auto carries = [&](int tables) {
    if constexpr (kCarries && kFrac == 4) {
      FastTable* at = TableWorkCarries(w);
      const QuantEntry* from[2] = {w->table, w->table2};
      for (int k = 0; k < tables; ++k) {
        FastTable* c = at + k;
        if (!BuildFastTable(from[k], c)) {
          w->carry[0] = w->carry[1] = nullptr;
          return;
        }
        w->carry[k] = c;
      }
    }
  };
  if (DoubledX(params)) {
    buildDoubling(w, levels);
    carries(2);
    h.rowRightToLeft = DoublingTableRow<kFrac, kDoubledPark, kShiftSingle, -1>;
    h.rowLeftToRight = DoublingTableRow<kFrac, kDoubledPark, kShiftSingle, +1>;
    return kOk;
  }
  if (!LevelsAccepted(levels, bits)) return kInvalid;
  switch (bits) {
    case 1:
      h.rowRightToLeft = TableRow<kFrac, kPark, 1, -1>;
      h.rowLeftToRight = TableRow<kFrac, kPark, 1, +1>;
      break;
    case 2:
      h.rowRightToLeft = TableRow<kFrac, kPark, 2, -1>;
      h.rowLeftToRight = TableRow<kFrac, kPark, 2, +1>;
      break;
    case 4:
      h.rowRightToLeft = TableRow<kFrac, kPark, 4, -1>;
      h.rowLeftToRight = TableRow<kFrac, kPark, 4, +1>;
      break;
    default:
      if (!kAnyWidth) return kInvalid;
      h.rowRightToLeft = TableRow<kFrac, kPark, 0, -1>;
      h.rowLeftToRight = TableRow<kFrac, kPark, 0, +1>;
      break;
  }
  build(w, bits, levels);
  carries(1);
  return kOk;
}

}  // namespace halftone
