// Floyd-Steinberg error diffusion of dotscreen6, plain and tweaked, through
// the line's tone curve: the engine's four-share pipeline and its
// Floyd-Steinberg tables (curvediffusion.h has the rules both methods
// share).
#include "halftone/dotscreen6/curvediffusion.h"
#include "halftone/dotscreen6/methods.h"
#include "halftone/engine/diffusion.h"

namespace dotscreen6 {

namespace {

using halftone::QuantEntry;

constexpr int kFraction = 4;  // sums in sixteenths of an input step

struct FsState {
  DiffusionHead head;
  QuantEntry table[halftone::kQuantRows];  // main table, or the doubling table of the plane code
  bool hasCarry;                           // fast holds the table's fast table
  halftone::FastTable fast;
};

// Floyd-Steinberg row: the shared pipeline with the line's curve as tone,
// through the table's carry table where it has one.
template <int kBits, int kDir>
void FsRow(void* state, const SpanCall& c) {
  auto* w = static_cast<FsState*>(state);
  halftone::DiffuseRun r;
  if (!PlaceRun<kBits, kDir>(w->head, c, &r)) return;
  r.table = w->table;
  if (w->hasCarry) return halftone::RunCarryDiffusion<kBits, kDir>(r, &w->fast);
  halftone::RunDiffusion<kFraction, halftone::Park::kShare, kBits, kDir, false>(r);
}

struct FsRows {
  template <int kBits, int kDir>
  static void Row(void* state, const SpanCall& c) {
    FsRow<kBits, kDir>(state, c);
  }
};

int16_t FloydSteinbergInit(const MethodParams& p, libbase::MemBlock* state, bool tweaked) {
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
  w->hasCarry = halftone::BuildFastTable(w->table, &w->fast);
  InstallPair<FsRows>(&w->head, bits);
  return kOk;
}

}  // namespace

int16_t CurveFloydSteinbergInit(const MethodParams& params, libbase::MemBlock* state) {
  return FloydSteinbergInit(params, state, false);
}

int16_t CurveTweakedFloydSteinbergInit(const MethodParams& params, libbase::MemBlock* state) {
  return FloydSteinbergInit(params, state, true);
}

}  // namespace dotscreen6
