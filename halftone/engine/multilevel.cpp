// Multi-level and coded multi-level error diffusion on the shared
// machinery: eight fraction bits, shares 129/70/37/20 of 256, and at the end
// of a span the cell beyond the last pixel gets 127 x (A div 129) (the
// doubling routines 79 x (A div 177)), A being the last pixel's share.
#include "halftone/engine/multilevel.h"

namespace halftone {

namespace {

constexpr int kFraction = 8;  // 256ths of an input step

uint8_t LevelNumber(int level, int) { return static_cast<uint8_t>(level); }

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
  RunDiffusion<kFraction, Park::k127Of129, kBits, kDir, true>(r);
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

uint32_t MultiLevelWorkBytes(int16_t lineWidth) { return TableWorkBytes(lineWidth); }

int16_t MultiLevelDiffusionInit(const BinParams* params, HalftoneHandle* handle,
                                const PlaneFormat* format, void* work, const void* pattern,
                                int16_t patternLength) {
  // Every accepted width gets a pair; widths other than 1, 2 and 4 are
  // packed a field at a time.
  return InitTableMethod<kFraction, Park::k127Of129, Park::k79Of177, true, true>(
      params, handle, format, work, pattern, patternLength,
      [](TableWork* w, int, int levels) { BuildQuantTable(w->table, w->table2, levels); },
      [](TableWork* w, int levels) { BuildQuantTable2x(w->table, w->table2, levels); });
}

uint32_t CodedDiffusionWorkBytes(int16_t lineWidth) {
  return static_cast<uint32_t>(sizeof(CodedWork) +
                               (static_cast<uint32_t>(lineWidth) + 4u) * sizeof(int16_t));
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
  switch (bits) {
    case 1: InstallCodedPair<1>(&w->head); break;
    case 2: InstallCodedPair<2>(&w->head); break;
    case 4: InstallCodedPair<4>(&w->head); break;
    default: InstallCodedPair<0>(&w->head); break;
  }
  return kOk;
}

}  // namespace halftone
