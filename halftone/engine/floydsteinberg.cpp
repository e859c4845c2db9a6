// Floyd-Steinberg error diffusion on the shared machinery: the table, the
// row-routine pair of the bit width, and the doubling pair.
#include "halftone/engine/floydsteinberg.h"

#include "halftone/engine/diffusion.h"

namespace halftone {

namespace {

constexpr int kFsFraction = 4;  // sixteenths of an input step

template <int kBits>
void InstallFsPair(DiffusionHead* h) {
  h->rowRightToLeft = TableRow<kFsFraction, Park::kShare, kBits, -1>;
  h->rowLeftToRight = TableRow<kFsFraction, Park::kShare, kBits, +1>;
}

int16_t FsInit(bool tweaked, const BinParams* params, HalftoneHandle* handle,
               const PlaneFormat* format, void* work, const void* pattern, int16_t patternLength) {
  auto* w = static_cast<TableWork*>(work);
  int16_t status;
  if (!StartDiffusionInit(&w->head, TableWorkErrorRow(w), params, handle, format, pattern,
                          patternLength, &status)) {
    return status;
  }
  const int bits = format->bitsPerPixel;
  const int levels = format->levels;
  if (DoubledX(params)) {
    // Both doubling tables; the dot flag of each line picks one.
    BuildFsQuantTable2x(w->table, w->table2, levels);
    w->head.rowRightToLeft = DoublingTableRow<kFsFraction, Park::kShare, false, -1>;
    w->head.rowLeftToRight = DoublingTableRow<kFsFraction, Park::kShare, false, +1>;
    return kOk;
  }
  if (!LevelsAccepted(levels, bits)) return kInvalid;
  switch (bits) {
    case 1: InstallFsPair<1>(&w->head); break;
    case 2: InstallFsPair<2>(&w->head); break;
    case 4: InstallFsPair<4>(&w->head); break;
    default: return kInvalid;
  }
  if (tweaked) {
    BuildFsQuantTableTweaked(w->table, bits, levels);
  } else {
    BuildFsQuantTable(w->table, bits, levels);
  }
  return kOk;
}

}  // namespace

uint32_t FloydSteinbergWorkBytes(int16_t lineWidth) { return TableWorkBytes(lineWidth); }

int16_t FloydSteinbergInit(const BinParams* params, HalftoneHandle* handle,
                           const PlaneFormat* format, void* work, const void* pattern,
                           int16_t patternLength) {
  return FsInit(false, params, handle, format, work, pattern, patternLength);
}

int16_t TweakedFloydSteinbergInit(const BinParams* params, HalftoneHandle* handle,
                                  const PlaneFormat* format, void* work, const void* pattern,
                                  int16_t patternLength) {
  return FsInit(true, params, handle, format, work, pattern, patternLength);
}

void NothingToClose(void*) {}

}  // namespace halftone
