// The fast form of dotscreen6's history- and matrix-modulated row
// (historyfast.cpp): a line in blocks, each a chain from pixel to pixel
// with the passes behind it, that gives the plain row's bytes
// (historydiffusion.cpp) for the spans and lines whose bounds it proves.
#pragma once

#include <cstdint>

#include "halftone/dotscreen6/diffusionstate.h"
#include "halftone/engine/diffusion.h"

namespace dotscreen6 {

// The errors of a line (line width entries), after the error row: the
// fast row writes the error row from them once the line is known to lie in
// the model.
inline uint32_t HistoryScratchBytes(int32_t lineWidth) { return 64u + 2u * static_cast<uint32_t>(lineWidth); }
inline int16_t* ErrorsOf(const DiffusionHead& h) {
  const auto end = reinterpret_cast<uintptr_t>(h.errorRow + h.errorRowLength);
  return reinterpret_cast<int16_t*>((end + 63u) & ~uintptr_t{63});
}

// The span of the run r (placed by PlaceRun) in direction kDir, kBits 1, 2
// or 4: true when the fast row binarised it, false when the plain row must
// (which then rewrites every field of the span).
template <int kBits, int kDir>
bool HistoryFastRow(HistoryState* w, const SpanCall& c, const halftone::DiffuseRun& r);

}  // namespace dotscreen6
