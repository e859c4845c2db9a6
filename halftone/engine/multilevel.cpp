// Multi-level and coded multi-level error diffusion on the shared
// machinery: eight fraction bits, shares 129/70/37/20 of 256, and at the end
// of a span the cell beyond the last pixel gets 127 x (A div 129) (the
// doubling routines 79 x (A div 177)), A being the last pixel's share.
#include "halftone/engine/multilevel.h"

#include "halftone/engine/codehints.h"
#include "halftone/engine/inline_x86_64.h"

namespace halftone {

namespace {

constexpr int kFraction = 8;  // 256ths of an input step

uint8_t LevelNumber(int level, int) { return static_cast<uint8_t>(level); }

// Wide tables. Every sum of a row routine lies in -65536..131324 (tone
// 0..65535, a 16-bit cell, the fraction 0..255 and a 16-bit carry, which the
// error row's first cell is too), so floor(s / 256) lies in
// kWideLow..kWideHigh. A wide table has an entry for each of those (index
// floor(s / 256) - kWideLow) holding what the row floor(s / 256) mod 512
// gives: its shares packed (PackShares), its code, and its A share split
// into the low byte and the rest.
//
// With the part of a sum known ahead, b = tone + cell + fraction, split the
// same way (b = 256 bh + bl), floor(s / 256) = bh + floor(A / 256) + the
// carry out of bl + (A mod 256), and s mod 256 is that byte sum's low byte.
// So the next pixel's entry is found from this one's by an 8-bit add and an
// add with carry: the loads of the two carry bytes and those two adds are
// all that lie on the path from pixel to pixel.
constexpr int32_t kWideLow = -256;
constexpr int32_t kWideHigh = 512;
constexpr int32_t kWideCells = ((kWideHigh - kWideLow + 1) + 31) & ~31;
// b is kept as tone + cell + fraction + kWideBase (AheadBase), never
// negative, so that its bytes split with an unsigned shift and mask.
constexpr int32_t kWideBase = kAheadBase;
constexpr int32_t kHighBias = 128;  // the carry's high byte is floor(A / 256) + 128

struct WideTable {
  uint64_t shares[kWideCells];
  uint8_t carryLow[kWideCells];   // A mod 256
  uint8_t carryHigh[kWideCells];  // floor(A / 256) + kHighBias
  uint8_t code[kWideCells];
};

// The wide tables after the error row, on a 64-byte boundary (room for two:
// the doubling routines have two quantise tables).
WideTable* WideTables(const DiffusionHead& head) {
  const auto end = reinterpret_cast<uintptr_t>(head.errorRow + head.errorRowLength);
  return reinterpret_cast<WideTable*>((end + 63u) & ~uintptr_t{63});
}
constexpr uint32_t kWideCarryBytes = 64u + 2u * sizeof(WideTable);

// The wide table of a quantise table (the k-th of the work buffer's two).
// One loop per array: with a single loop GCC 12 at -O3 folds the arrays'
// addresses into one induction variable whose base it then takes for a null
// pointer, and drops the whole build as a function without effect.
void BuildWideTables(const QuantEntry* table, const DiffusionHead& head, int k) {
  WideTable* w = WideTables(head) + k;
  auto row = [table](int32_t i) -> const QuantEntry& { return table[(i + kWideLow) & (kQuantRows - 1)]; };
  for (int32_t i = 0; i < kWideCells; ++i) w->shares[i] = PackShares(row(i).b, row(i).c, row(i).d);
  for (int32_t i = 0; i < kWideCells; ++i) w->carryLow[i] = static_cast<uint8_t>(row(i).a & 255);
  // floor(A / 256), -128..127, biased.
  for (int32_t i = 0; i < kWideCells; ++i) w->carryHigh[i] = static_cast<uint8_t>((row(i).a >> 8) + kHighBias);
  for (int32_t i = 0; i < kWideCells; ++i) w->code[i] = row(i).code;
}

// The entry index of a sum from its part known ahead, `ahead` = b +
// kWideBase (never negative), and the previous pixel's carry bytes; `low`
// becomes s mod 256.
inline uintptr_t NextWideIndex(uint32_t ahead, uint32_t carryLow, uintptr_t carryHigh, uint32_t* low) {
  // floor(s / 256) - kWideLow = (ahead >> 8) - kWideBase / 256 + floor(A / 256)
  // + carry - kWideLow, with floor(A / 256) = carryHigh - kHighBias: the
  // constants cancel.
  static_assert(kWideBase / 256 + kHighBias + kWideLow == 0);
#if defined(QZ_X86_64_FORMS)
  return x86_64::NextWideIndex(ahead, carryLow, carryHigh, low);
#else
  // Pointer-wide, so that the index needs no widening before its loads.
  uintptr_t index = ahead >> 8;
  const uint32_t sum = (ahead & 255u) + carryLow;
  index += carryHigh + (sum >> 8);
  *low = sum & 255u;
  return index;
#endif
}

// RunDiffusion with eight fraction bits and 1, 2 or 4 bits per field,
// through the wide table of r.table: the same cells and output bits. The
// carry's two bytes are the only values carried from one pixel's lookup to
// the next; the row's shares, the fraction and the field follow from the
// entry off that path. Input of stride 1 has the parts of its sums known
// ahead filled in vector chunks where the plane's kernels have a filler.
// kShift: the code's shift into its field (1 for the doubling rows' single
// dot, else 0). Unmapped codes fit their field as they are (level numbers
// of the plane's own width, doubling patterns), so only mapped ones are
// masked.
template <Park kPark, int kBits, int kDir, bool kMapped, unsigned kShift = 0>
void RunWideCarry(const DiffuseRun& r, const WideTable* wide) {
  static_assert(kBits == 1 || kBits == 2 || kBits == 4);
  constexpr unsigned kMask = (1u << kBits) - 1u;
  constexpr int32_t kPerByte = 8 / kBits;
  const uint16_t* const tone = r.tone;
  const QuantEntry* const table = r.table;
  const uint8_t* in = r.input;
  const ptrdiff_t step = r.step;
  int16_t* cell = r.cell;
  const uint8_t* const codeMap = r.codeMap;
  // The carry bytes' tables each in a register of its own: a load from a
  // register and the index alone is a cycle quicker than one with a
  // displacement as well.
  const uint8_t* lowOf = wide->carryLow;
  const uint8_t* highOf = wide->carryHigh;
  QZ_OPAQUE(lowOf, highOf);
  // The first carry is the cell before the span, any 16-bit value.
  const int32_t first = cell[-kDir];
  uint32_t carryLow = static_cast<uint32_t>(first & 255);
  uintptr_t carryHigh = static_cast<uintptr_t>((first >> 8) + kHighBias);
  uint32_t f1 = 0, f2 = 0;
  uint64_t run = RunOf(0, 0);  // T and U in the packed lanes
  uintptr_t index = 0;         // the last pixel's entry
  auto readAhead = [&]() {
    const uint32_t ahead = static_cast<uint32_t>(static_cast<int32_t>(tone[*in]) + cell[0] + kWideBase);
    in += step;
    return ahead;
  };
  auto pixel = [&](uint32_t ahead) {
    ahead += f1;
    f1 = f2;
    index = NextWideIndex(ahead, carryLow, carryHigh, &f2);
    carryLow = lowOf[index];
    carryHigh = highOf[index];
    run = (run >> kLane) + wide->shares[index];
    cell[-2 * kDir] = static_cast<int16_t>(run);
    cell += kDir;
    unsigned code = wide->code[index];
    if constexpr (kMapped) code = codeMap[code] & kMask;
    return code << kShift;
  };
  int32_t x = r.first;
  int32_t n = r.count;
  // Up to and with the last field of the first pixel's byte, whole bytes
  // built in a register, then the last partial byte.
  int32_t head = kDir > 0 ? kPerByte - x % kPerByte : x % kPerByte + 1;
  if (head > n) head = n;
  {
    FieldWriter<kBits, kDir> out(r.output, x, kBits);
    for (int32_t k = 0; k < head; ++k) out.put(pixel(readAhead()));
    out.finish();
  }
  x += kDir * head;
  n -= head;
  uint8_t* o = r.output + ((x * kBits) >> 3);
  auto byteOf = [&](auto&& nextAhead) {
    unsigned byte = 0;
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 8
#endif
    for (int32_t k = 0; k < kPerByte; ++k) {
      const int shift = kDir > 0 ? 8 - kBits * (k + 1) : kBits * k;
      byte |= pixel(nextAhead(k)) << shift;
    }
    *o = static_cast<uint8_t>(byte);
    o += kDir;
  };
  const AheadFiller fill = step == kDir ? r.kernels->ahead : nullptr;
#if defined(QZ_X86_64_FORMS)
  // Register placement, measured: the chain runs fastest with the values
  // live across the loops in the registers a call keeps (as when the filler
  // was fetched by a call here); an empty asm that clobbers the others puts
  // them there. The 1-bit rows lost 5-6 % without it.
  QZ_KEEP_IN_CALL_SAVED_REGISTERS(lowOf, highOf);
#endif
  const int32_t whole = n - n % kPerByte;
  if (fill != nullptr) {
    // In chunks whose parts known ahead are filled in memory order (right
    // to left the chunk ends at the current pixel).
    constexpr int32_t kChunk = 256;
    alignas(64) uint32_t ahead[kChunk];
    for (int32_t done = 0; done < whole;) {
      const int32_t m = whole - done < kChunk ? whole - done : kChunk;
      if constexpr (kDir > 0) {
        fill(tone, in, cell, m, ahead);
      } else {
        fill(tone, in - (m - 1), cell - (m - 1), m, ahead);
      }
      in += step * m;
      for (int32_t j = 0; j < m; j += kPerByte) {
        byteOf([&](int32_t k) { return ahead[kDir > 0 ? j + k : m - 1 - j - k]; });
      }
      done += m;
    }
  } else {
    for (int32_t done = 0; done < whole; done += kPerByte) byteOf([&](int32_t) { return readAhead(); });
  }
  x += kDir * whole;
  n -= whole;
  if (n > 0) {
    FieldWriter<kBits, kDir> out(r.output, x, kBits);
    for (; n > 0; --n) out.put(pixel(readAhead()));
    out.finish();
  }
  // cell is now the cell beyond the last pixel.
  const QuantEntry* row = table + ((static_cast<int32_t>(index) + kWideLow) & (kQuantRows - 1));
  cell[-2 * kDir] = static_cast<int16_t>(row->d + TOfRun(run));
  cell[-kDir] = static_cast<int16_t>(row->b + row->c + row->d);
  cell[0] = ParkedShare<kPark>(row->a);
}

// Same-resolution rows of 1, 2 or 4 bits.
template <int kBits, int kDir>
void MultiLevelRow(void* work, const LineArgs& a) {
  auto* w = static_cast<TableWork*>(work);
  const SpanLayout s = PlaceDiffusionSpan<kDir>(a, w->head.lineWidth, kBits);
  if (s.real.count == 0) return;
  DiffuseRun r = RunOfSpan<kDir>(a, s, w->head);
  r.table = w->table;
  RunWideCarry<Park::k127Of129, kBits, kDir, false>(r, WideTables(w->head));
}

// Doubling rows: the two-dot table for an even dot flag, the single-dot
// table for an odd one, whose code 1 moves to the pair's first bit.
template <int kDir>
void MultiLevelDoublingRow(void* work, const LineArgs& a) {
  auto* w = static_cast<TableWork*>(work);
  const SpanLayout s = PlaceDiffusionSpan<kDir>(a, w->head.lineWidth, 2);
  if (s.real.count == 0) return;
  DiffuseRun r = RunOfSpan<kDir>(a, s, w->head);
  const bool single = (a.dotFlag & 1) != 0;
  r.table = single ? w->table2 : w->table;
  if (single) return RunWideCarry<Park::k79Of177, 2, kDir, false, 1>(r, WideTables(w->head) + 1);
  RunWideCarry<Park::k79Of177, 2, kDir, false>(r, WideTables(w->head));
}

// Coded rows: the level's code word nibble of (line number mod 4).
template <int kBits, int kDir>
void CodedRow(void* work, const LineArgs& a) {
  auto* w = static_cast<CodedWork*>(work);
  const int bits = kBits != 0 ? kBits : w->head.bits;
  const SpanLayout s = PlaceDiffusionSpan<kDir>(a, w->head.lineWidth, bits);
  if (s.real.count == 0) return;
  DiffuseRun r = RunOfSpan<kDir>(a, s, w->head);
  r.table = w->table;
  uint8_t codes[5];
  const unsigned shift = 4u * (a.lineNumber & 3u);
  for (int k = 0; k < 5; ++k) codes[k] = static_cast<uint8_t>((w->codeWords[k] >> shift) & 15u);
  r.codeMap = codes;  // masked to the pixel's field when written
  if constexpr (kBits != 0) {
    RunWideCarry<Park::k127Of129, kBits, kDir, true>(r, WideTables(w->head));
  } else {
    RunDiffusion<kFraction, Park::k127Of129, kBits, kDir, true>(r);
  }
}

template <int kBits>
void InstallCodedPair(DiffusionHead* h) {
  h->rowRightToLeft = CodedRow<kBits, -1>;
  h->rowLeftToRight = CodedRow<kBits, +1>;
}

// The coded tables, by level count: rows up to `last` take `level` and the
// error i - value (none for the rows past full scale, i - 512 for the last
// rows, which stand for negative sums).
struct CodedRange {
  int last;
  int level;
  int value;  // -1: no error
};
constexpr CodedRange kCoded3[] = {{63, 0, 0}, {191, 1, 128}, {318, 2, 255}, {447, 0, -1}, {511, 0, 512}};
constexpr CodedRange kCoded4[] = {{42, 0, 0}, {127, 1, 85}, {212, 2, 170}, {297, 3, 255}, {469, 0, -1}, {511, 0, 512}};
// Level 3 of five stands for 191, not 192.
constexpr CodedRange kCoded5[] = {{32, 0, 0},    {96, 1, 64},  {159, 2, 128}, {223, 3, 191},
                                  {287, 4, 255}, {479, 0, -1}, {511, 0, 512}};
constexpr uint16_t kCodeWords3[5] = {0x0000, 0x6531, 0x4242, 0, 0};
constexpr uint16_t kCodeWords4[5] = {0x0000, 0x9741, 0x5252, 0xA863, 0};
constexpr uint16_t kCodeWords5[5] = {0x0000, 0xB951, 0x6262, 0xCA73, 0x8484};

}  // namespace

void BuildQuantTable(QuantEntry* table, QuantEntry*, int levels) {
  Ladder l;
  if (levels == 0 || !MakeLadder(levels, &l)) return;
  BuildLadderTable(table, l, kMultiLevelWeights, LevelNumber, 0);
}

void BuildQuantTable2x(QuantEntry* twoDot, QuantEntry* singleDot, int levels) {
  if (levels == 0) return;
  BuildDoublingTables(twoDot, singleDot, kMultiLevelWeights, 2, 3, 1);
}

void BuildMultiLevelTable(QuantEntry* table, int levels, uint16_t* codeWords) {
  if (levels == 0) return;
  const CodedRange* ranges = kCoded3;
  const uint16_t* words = kCodeWords3;
  if (levels == 4) ranges = kCoded4, words = kCodeWords4;
  if (levels == 5) ranges = kCoded5, words = kCodeWords5;
  for (int i = 0, r = 0; i < kQuantRows; ++i) {
    while (i > ranges[r].last) ++r;
    const int e = ranges[r].value < 0 ? 0 : i - ranges[r].value;
    table[i] = SharesOf(e, kMultiLevelWeights, static_cast<uint8_t>(ranges[r].level));
  }
  for (int k = 0; k < 5; ++k) codeWords[k] = words[k];
}

uint32_t MultiLevelWorkBytes(int16_t lineWidth) { return TableWorkBytes(lineWidth) + kWideCarryBytes; }

int16_t MultiLevelDiffusionInit(const BinParams* params, HalftoneHandle* handle, const PlaneFormat* format, void* work,
                                const void* pattern, int16_t patternLength) {
  // Every accepted width gets a pair; widths other than 1, 2 and 4 are
  // packed a field at a time.
  const int16_t status = InitTableMethod<kFraction, Park::k127Of129, Park::k79Of177, true, true>(
      params, handle, format, work, pattern, patternLength,
      [](TableWork* w, int, int levels) { BuildQuantTable(w->table, w->table2, levels); },
      [](TableWork* w, int levels) { BuildQuantTable2x(w->table, w->table2, levels); });
  auto* w = static_cast<TableWork*>(work);
  DiffusionHead& h = w->head;
  if (status != kOk || h.rowLeftToRight == nullptr) return status;
  // The widths of whole-byte fields go through the carry tables.
  if (DoubledX(params)) {
    BuildWideTables(w->table, h, 0);
    BuildWideTables(w->table2, h, 1);
    h.rowRightToLeft = MultiLevelDoublingRow<-1>;
    h.rowLeftToRight = MultiLevelDoublingRow<+1>;
    return kOk;
  }
  switch (format->bitsPerPixel) {
    case 1: h.rowRightToLeft = MultiLevelRow<1, -1>, h.rowLeftToRight = MultiLevelRow<1, +1>; break;
    case 2: h.rowRightToLeft = MultiLevelRow<2, -1>, h.rowLeftToRight = MultiLevelRow<2, +1>; break;
    case 4: h.rowRightToLeft = MultiLevelRow<4, -1>, h.rowLeftToRight = MultiLevelRow<4, +1>; break;
    default: return kOk;
  }
  BuildWideTables(w->table, h, 0);
  return kOk;
}

uint32_t CodedDiffusionWorkBytes(int16_t lineWidth) {
  return static_cast<uint32_t>(sizeof(CodedWork) + (static_cast<uint32_t>(lineWidth) + 4u) * sizeof(int16_t)) +
         kWideCarryBytes;
}

int16_t CodedDiffusionInit(const BinParams* params, HalftoneHandle* handle, const PlaneFormat* format, void* work,
                           const void* pattern, int16_t patternLength) {
  auto* w = static_cast<CodedWork*>(work);
  int16_t status;
  if (!StartDiffusionInit(&w->head, reinterpret_cast<int16_t*>(w + 1), params, handle, format, pattern, patternLength,
                          &status)) {
    return status;
  }
  // Equal resolutions only.
  if (params->outputResX != params->inputResX || params->outputResY != params->inputResY) {
    return kInvalid;
  }
  const int bits = format->bitsPerPixel;
  if (!LevelsAccepted(format->levels, bits)) return kInvalid;
  BuildMultiLevelTable(w->table, format->levels, w->codeWords);
  BuildWideTables(w->table, w->head, 0);
  switch (bits) {
    case 1: InstallCodedPair<1>(&w->head); break;
    case 2: InstallCodedPair<2>(&w->head); break;
    case 4: InstallCodedPair<4>(&w->head); break;
    default: InstallCodedPair<0>(&w->head); break;
  }
  return kOk;
}

}  // namespace halftone
