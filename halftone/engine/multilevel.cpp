// Multi-level and coded multi-level error diffusion on the shared
// machinery: eight fraction bits, shares 129/70/37/20 of 256, and at the end
// of a span the cell beyond the last pixel gets 127 x (A div 129) (the
// doubling routines 79 x (A div 177)), A being the last pixel's share.
#include "halftone/engine/multilevel.h"

namespace halftone {

namespace {

constexpr int kFraction = 8;  // 256ths of an input step

uint8_t LevelNumber(int level, int) { return static_cast<uint8_t>(level); }

// Carry tables. The next pixel's carry is the A share of row
// floor(s / 256) mod 512. Every sum of a row routine lies in
// -65536..131324 (tone 0..65535, a 16-bit cell, the fraction 0..255 and a
// 16-bit carry, which the error row's first cell is too), so floor(s / 256)
// lies in kWideLow..kWideHigh. A carry table holds the A share for each of
// those, so the lookup the next pixel waits on is an add, a shift and one
// load: no mask and no row scaling between. The shares are kept offset by
// kWideBias, as unsigned 16-bit entries: the load then zero-extends, which
// is a cycle quicker than a sign extension, and the bias is taken off with
// the rest of the sum, ahead of the carry.
constexpr int32_t kWideLow = -256;
constexpr int32_t kWideHigh = 512;
constexpr int32_t kWideCells = ((kWideHigh - kWideLow + 1) + 31) & ~31;
constexpr int32_t kWideBias = 32768;

void BuildWideCarryTable(const QuantEntry* table, uint16_t* carry) {
  for (int32_t k = 0; k < kWideCells; ++k) {
    carry[k] = static_cast<uint16_t>(table[(k + kWideLow) & (kQuantRows - 1)].a + kWideBias);
  }
}

// The carry tables after the error row, on a 64-byte boundary (room for
// two: the doubling routines have two quantise tables).
uint16_t* WideCarries(const DiffusionHead& head) {
  const auto end = reinterpret_cast<uintptr_t>(head.errorRow + head.errorRowLength);
  return reinterpret_cast<uint16_t*>((end + 63u) & ~uintptr_t{63});
}
// Each carry table's quantise table packed (PackShares), after the two carry
// tables.
PackedRow* WidePacked(const DiffusionHead& head) {
  return reinterpret_cast<PackedRow*>(WideCarries(head) + 2 * kWideCells);
}
static_assert((2 * kWideCells * sizeof(uint16_t)) % alignof(PackedRow) == 0);
constexpr uint32_t kWideCarryBytes =
    64u + 2u * kWideCells * sizeof(uint16_t) + 2u * kQuantRows * sizeof(PackedRow);

// The wide carry table and the packed rows of a quantise table (the k-th of
// the work buffer's two).
void BuildWideTables(const QuantEntry* table, const DiffusionHead& head, int k) {
  BuildWideCarryTable(table, WideCarries(head) + k * kWideCells);
  PackedRow* packed = WidePacked(head) + k * kQuantRows;
  for (int i = 0; i < kQuantRows; ++i) packed[i] = PackedRow{PackShares(table[i].b, table[i].c, table[i].d), table[i].code};
}

// RunDiffusion with eight fraction bits and 1, 2 or 4 bits per field,
// through the carry table of r.table: the same cells and output bits. The
// carry is the only value carried from one pixel's lookup to the next; the
// row's other shares, the fraction and the field follow from the shifted
// sum off that path.
template <Park kPark, int kBits, int kDir, bool kMapped>
void RunWideCarry(const DiffuseRun& r, const uint16_t* carryTable, const PackedRow* packed) {
  static_assert(kBits == 1 || kBits == 2 || kBits == 4);
  constexpr unsigned kMask = (1u << kBits) - 1u;
  const uint16_t* const tone = r.tone;
  const QuantEntry* const table = r.table;
  const uint16_t* const carryOf = carryTable - kWideLow;  // the entry of floor(s / 256) = 0
  const uint8_t* in = r.input;
  const ptrdiff_t step = r.step;
  int16_t* cell = r.cell;
  const unsigned codeShift = r.codeShift;
  const uint8_t* const codeMap = r.codeMap;
  FieldWriter<kBits, kDir> out(r.output, r.first, kBits);
  ptrdiff_t carry = cell[-kDir] + kWideBias;  // biased as the table's entries
  ptrdiff_t f1 = 0, f2 = 0;
  uint64_t run = RunOf(0, 0);  // T and U in the packed lanes
  ptrdiff_t k = 0;             // the last pixel's floor(s / 256)
  // Unrolled, so that the fractions trade places without moves and the
  // loop's own work is shared by four pixels.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 4
#endif
  for (int32_t n = r.count; n > 0; --n) {
    // The carry comes last: it is the one term that waits on the previous
    // pixel's lookup.
    const ptrdiff_t base = static_cast<ptrdiff_t>(tone[*in]) + cell[0] + f1 - kWideBias;
    in += step;
    const ptrdiff_t s = base + carry;
    k = s >> kFraction;  // floor(s / 256)
    carry = carryOf[k];
    f1 = f2;
    f2 = s & ((1 << kFraction) - 1);
    const PackedRow& pr = packed[k & (kQuantRows - 1)];
    run = (run >> kLane) + pr.shares;
    cell[-2 * kDir] = static_cast<int16_t>(run);
    unsigned code = pr.code;
    if constexpr (kMapped) code = codeMap[code];
    out.put((code << codeShift) & kMask);
    cell += kDir;
  }
  // cell is now the cell beyond the last pixel.
  const QuantEntry* row = table + (k & (kQuantRows - 1));
  cell[-2 * kDir] = static_cast<int16_t>(row->d + TOfRun(run));
  cell[-kDir] = static_cast<int16_t>(row->b + row->c + row->d);
  cell[0] = ParkedShare<kPark>(row->a);
  out.finish();
}

// Same-resolution rows of 1, 2 or 4 bits.
template <int kBits, int kDir>
void MultiLevelRow(void* work, const LineArgs& a) {
  auto* w = static_cast<TableWork*>(work);
  const SpanLayout s = PlaceDiffusionSpan<kDir>(a, w->head.lineWidth, kBits);
  if (s.real.count == 0) return;
  DiffuseRun r = RunOfSpan<kDir>(a, s, w->head);
  r.table = w->table;
  RunWideCarry<Park::k127Of129, kBits, kDir, false>(r, WideCarries(w->head), WidePacked(w->head));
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
  r.codeShift = single ? 1 : 0;
  const int t = single ? 1 : 0;
  RunWideCarry<Park::k79Of177, 2, kDir, false>(r, WideCarries(w->head) + t * kWideCells,
                                              WidePacked(w->head) + t * kQuantRows);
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
    RunWideCarry<Park::k127Of129, kBits, kDir, true>(r, WideCarries(w->head), WidePacked(w->head));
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
constexpr CodedRange kCoded4[] = {{42, 0, 0},   {127, 1, 85}, {212, 2, 170},
                                  {297, 3, 255}, {469, 0, -1}, {511, 0, 512}};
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

int16_t MultiLevelDiffusionInit(const BinParams* params, HalftoneHandle* handle,
                                const PlaneFormat* format, void* work, const void* pattern,
                                int16_t patternLength) {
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
  return static_cast<uint32_t>(sizeof(CodedWork) +
                               (static_cast<uint32_t>(lineWidth) + 4u) * sizeof(int16_t)) +
         kWideCarryBytes;
}

int16_t CodedDiffusionInit(const BinParams* params, HalftoneHandle* handle,
                           const PlaneFormat* format, void* work, const void* pattern,
                           int16_t patternLength) {
  auto* w = static_cast<CodedWork*>(work);
  int16_t status;
  if (!StartDiffusionInit(&w->head, reinterpret_cast<int16_t*>(w + 1), params, handle, format,
                          pattern, patternLength, &status)) {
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
