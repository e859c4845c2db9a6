// Ordered dither of the tone curve: the value compared at a pixel is
// c = curve[v] of its input v; the matrix row is line number mod height and
// the column of the pixel at output position x is x mod width (the two-dot
// form compares columns 2x and 2x + 1).
#include <cstring>

#include "halftone/dotscreen6/methods.h"
#include "halftone/engine/packing.h"

namespace dotscreen6 {

namespace {

struct DitherState;
using DitherRow = void (*)(const DitherState& s, const uint8_t* input, uint8_t* output,
                           const uint16_t* curve, const halftone::PixelRun& run,
                           uint16_t lineNumber, uint16_t stride);

struct DitherState {
  DitherRow row;
  uint16_t width;
  uint16_t height;
  uint16_t layers;
  int32_t lineWidth;
  common::MemBlock layer[kMaxLayers];  // width x height u16 each
};

const uint16_t* MatrixRow(const DitherState& s, int layer, uint16_t lineNumber) {
  return static_cast<const uint16_t*>(s.layer[layer].pointer) +
         static_cast<size_t>(lineNumber % s.height) * s.width;
}

// One comparison per pixel with the layer-0 threshold of column x: one bit
// (kDot 1), or the single-dot doubled form, the dot in the higher bit of
// the pair (kBits 2, kDot 2).
template <int kBits, unsigned kDot>
void OneThresholdRow(const DitherState& s, const uint8_t* in, uint8_t* output, const uint16_t* curve,
                     const halftone::PixelRun& run, uint16_t line, uint16_t stride) {
  const uint16_t* t = MatrixRow(s, 0, line);
  uint32_t col = static_cast<uint32_t>(run.first) % s.width;
  halftone::FieldWriter<kBits, +1> out(output, run.first, kBits);
  for (int32_t n = run.count; n > 0; --n, in += stride) {
    out.put(t[col] < curve[*in] ? kDot : 0u);
    if (++col == s.width) col = 0;
  }
  out.finish();
}

// Two and four bits: the level is the number of layers, from layer 0
// upwards, whose threshold lies below the value, counting up to the first
// that does not (a running AND, so no branch on the thresholds; for layers
// that rise at every cell, as a bisection over them finds it too).
template <int kBits>
void LevelRow(const DitherState& s, const uint8_t* in, uint8_t* output, const uint16_t* curve,
              const halftone::PixelRun& run, uint16_t line, uint16_t stride) {
  const uint16_t* rows[kMaxLayers];
  for (int l = 0; l < s.layers; ++l) rows[l] = MatrixRow(s, l, line);
  const int layers = s.layers;
  uint32_t col = static_cast<uint32_t>(run.first) % s.width;
  halftone::FieldWriter<kBits, +1> out(output, run.first, kBits);
  for (int32_t n = run.count; n > 0; --n, in += stride) {
    const unsigned c = curve[*in];
    unsigned level = 0, below = 1;
    for (int l = 0; l < layers; ++l) {
      below &= rows[l][col] < c ? 1u : 0u;
      level += below;
    }
    out.put(level & ((1u << kBits) - 1u));
    if (++col == s.width) col = 0;
  }
  out.finish();
}

// The two-dot doubled form, layer 0: two dots per input pixel from columns
// 2x and 2x + 1, the first in the higher bit.
void TwoDotRow(const DitherState& s, const uint8_t* in, uint8_t* output, const uint16_t* curve,
               const halftone::PixelRun& run, uint16_t line, uint16_t stride) {
  const uint16_t* t = MatrixRow(s, 0, line);
  uint32_t col = (2u * static_cast<uint32_t>(run.first)) % s.width;
  halftone::FieldWriter<2, +1> out(output, run.first, 2);
  for (int32_t n = run.count; n > 0; --n, in += stride) {
    const unsigned c = curve[*in];
    const unsigned first = t[col] < c ? 2u : 0u;
    if (++col == s.width) col = 0;
    const unsigned second = t[col] < c ? 1u : 0u;
    if (++col == s.width) col = 0;
    out.put(first | second);
  }
  out.finish();
}

void ReleaseLayers(DitherState* s) {
  for (common::MemBlock& b : s->layer) common::MemBlockFree(&b);
}

}  // namespace

int16_t CurveDitherInit(const MethodParams& p, common::MemBlock* state) {
  // The refusals, before anything is allocated.
  const PlaneThresholdSet* set = p.thresholds;
  if (set == nullptr || set->width <= 0 || set->height <= 0) return kInvalid;
  if (set->layerCount < 1 || set->layerCount > kMaxLayers) return kInvalid;
  for (int l = 0; l < set->layerCount; ++l) {
    if (set->layers[l] == nullptr) return kInvalid;
  }
  if (p.lineWidth < 0) return kInvalid;
  DitherRow row = nullptr;
  if (p.classFlag != 0) {
    row = (p.planeCode & 1) != 0 ? OneThresholdRow<2, 2> : TwoDotRow;
  } else {
    if (set->layerCount != p.levels - 1) return kInvalid;
    switch (p.bits) {
      case 1: row = OneThresholdRow<1, 1>; break;
      case 2: row = LevelRow<2>; break;
      case 4: row = LevelRow<4>; break;
      default: return kInvalid;
    }
  }

  if (common::MemBlockAlloc(sizeof(DitherState), state) != 0) return kNoMemory;
  auto* s = static_cast<DitherState*>(state->pointer);
  s->row = row;
  s->width = static_cast<uint16_t>(set->width);
  s->height = static_cast<uint16_t>(set->height);
  s->layers = static_cast<uint16_t>(set->layerCount);
  s->lineWidth = p.lineWidth;
  const uint32_t bytes = 2u * s->width * s->height;
  for (int l = 0; l < set->layerCount; ++l) {
    if (common::MemBlockAlloc(bytes, &s->layer[l]) != 0) {
      ReleaseLayers(s);
      common::MemBlockFree(state);
      return kNoMemory;
    }
    std::memcpy(s->layer[l].pointer, set->layers[l], bytes);
  }
  return kOk;
}

void CurveDitherLine(const uint8_t* input, uint8_t* output, const uint16_t* curve, uint16_t count,
                     uint16_t xOffset, uint16_t lineNumber, uint16_t pixelStride, void* state) {
  const auto* s = static_cast<const DitherState*>(state);
  const halftone::PixelRun run = halftone::ClipRun(xOffset, count, s->lineWidth);
  if (run.count == 0) return;
  s->row(*s, input, output, curve, run, lineNumber, pixelStride);
}

void CurveDitherClose(void* state) { ReleaseLayers(static_cast<DitherState*>(state)); }

}  // namespace dotscreen6
