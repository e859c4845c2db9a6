// What dotscreen6's error-diffusion methods share (curvediffusion.cpp has
// their line entry and close, declared in methods.h): the placement of a
// span as a run for the engine's pipeline, the row-routine pair of a bit
// width, the field width and the start of a state. The methods:
// Floyd-Steinberg plain and tweaked through the line's tone curve
// (curvefloydsteinberg.cpp), and the history- and matrix-modulated form
// (historydiffusion.cpp, with its fast row in historyfast.cpp).
//
// Both keep an error row of line width + 4 cells (the cell of position x is
// x + 2) across lines by the continuity rule, and choose the direction of a
// line by the scan pattern. A row works on all `count` pixels of the span
// from the x offset (clipped to the line width): carry = the cell before
// the first processed pixel, T = U = F1 = F2 = 0; per pixel the four
// shares go 7/16 to the next pixel, 5/16 below, 3/16 below and one behind,
// 1/16 below and two behind; at the end the cells below the last two
// pixels get what the two pixels beyond would have given them and the last
// pixel's 7/16 share is parked beyond the end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "halftone/dotscreen6/diffusionstate.h"
#include "halftone/engine/diffusion.h"
#include "halftone/engine/packing.h"
#include "libbase/memblock.h"

namespace dotscreen6 {

// The span's pixels on the line as a run for the pipeline: from the first
// processed pixel in direction kDir, the line's curve as tone. False when
// no pixel of the span lies on the line.
template <int kBits, int kDir>
inline bool PlaceRun(const DiffusionHead& h, const SpanCall& c, halftone::DiffuseRun* r) {
  const halftone::PixelRun run = halftone::ClipRun(c.xOffset, c.count, h.lineWidth);
  if (run.count == 0) return false;
  const int32_t first = kDir > 0 ? run.first : run.first + run.count - 1;
  *r = halftone::DiffuseRun{};
  r->tone = c.curve;
  r->input = c.input + static_cast<ptrdiff_t>(first - c.xOffset) * c.pixelStride;
  r->step = static_cast<ptrdiff_t>(kDir) * c.pixelStride;
  r->cell = h.errorRow + 2 + first;
  r->output = c.output;
  r->first = first;
  r->count = run.count;
  r->bits = kBits;
  r->kernels = h.kernels;
  return true;
}

// The row-routine pair of a bit width (the doubled forms use 2): Rows is
// a struct whose member template Row<bits, direction> is the row routine.
template <typename Rows>
inline bool InstallPair(DiffusionHead* h, int bits) {
  switch (bits) {
    case 1: h->rowRightToLeft = Rows::template Row<1, -1>, h->rowLeftToRight = Rows::template Row<1, +1>; return true;
    case 2: h->rowRightToLeft = Rows::template Row<2, -1>, h->rowLeftToRight = Rows::template Row<2, +1>; return true;
    case 4: h->rowRightToLeft = Rows::template Row<4, -1>, h->rowLeftToRight = Rows::template Row<4, +1>; return true;
    default: return false;
  }
}

// The field width of a plane: two bits in the doubled forms; without the
// class flag 1, 2 or 4 (else 0: refused).
inline int FieldBits(const MethodParams& p) {
  if (p.classFlag != 0) return 2;
  return p.bits == 1 || p.bits == 2 || p.bits == 4 ? p.bits : 0;
}

// Allocates a state of `bytes` followed by the error row and fills the
// head: keep errors from the export flag, the line period, last line 0,
// the scan pattern, a cleared row.
int16_t StartState(const MethodParams& p, uint32_t bytes, libbase::MemBlock* state,
                   uint32_t (*scratchBytes)(int32_t lineWidth) = nullptr);

}  // namespace dotscreen6
