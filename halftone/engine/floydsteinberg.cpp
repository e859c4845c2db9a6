// Floyd-Steinberg error diffusion on the shared machinery: the table, the
// row-routine pair of the bit width, and the doubling pair.
#include "halftone/engine/floydsteinberg.h"

#include "halftone/engine/diffusion.h"

namespace halftone {

namespace {

constexpr int kFsFraction = 4;  // sixteenths of an input step

void BuildPlain(TableWork* w, int bits, int levels) { BuildFsQuantTable(w->table, bits, levels); }
void BuildTweaked(TableWork* w, int bits, int levels) { BuildFsQuantTableTweaked(w->table, bits, levels); }
// Both doubling tables; the dot flag of each line picks one.
void BuildDoubling(TableWork* w, int levels) { BuildFsQuantTable2x(w->table, w->table2, levels); }

}  // namespace

// Room for the carry tables after the error row.
uint32_t FloydSteinbergWorkBytes(int16_t lineWidth) { return TableWorkBytesWithCarries(lineWidth); }

int16_t FloydSteinbergInit(const BinParams* params, HalftoneHandle* handle, const PlaneFormat* format, void* work,
                           const void* pattern, int16_t patternLength) {
  return InitTableMethod<kFsFraction, Park::kShare, Park::kShare, false, false, true>(
      params, handle, format, work, pattern, patternLength, BuildPlain, BuildDoubling);
}

int16_t TweakedFloydSteinbergInit(const BinParams* params, HalftoneHandle* handle, const PlaneFormat* format,
                                  void* work, const void* pattern, int16_t patternLength) {
  return InitTableMethod<kFsFraction, Park::kShare, Park::kShare, false, false, true>(
      params, handle, format, work, pattern, patternLength, BuildTweaked, BuildDoubling);
}

void NothingToClose(void*) {}

}  // namespace halftone
