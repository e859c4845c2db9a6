// Ordered dither: each pixel of an 8-bit plane is compared with the
// thresholds of a matrix that tiles the page, giving one dot, a multi-level
// code, or two dots at doubled x resolution. No tone table: callers fold
// the tone into the thresholds.
#pragma once

#include <cstdint>

#include "halftone/engine/handle.h"
#include "libbase/memblock.h"

namespace halftone {

struct DitherWork;
using DitherRow = void (*)(const DitherWork& work, const LineArgs& args);

// Work buffer of a plane. Each layer is stored row by row with a row
// stride of width + 31: every row repeats its first thresholds (wrapping
// round the width) after its end, so that 32 successive columns from any
// starting column lie side by side.
struct DitherWork {
  DitherRow row;  // null: the plane binarises nothing
  int16_t bits;
  int16_t levels;
  uint16_t outputMask;
  uint16_t width;
  uint16_t height;
  uint16_t layerCount;
  int16_t lineWidth;
  uint32_t rowStride;
  // 1 when the thresholds do not fall from one layer to the next at any
  // cell: the layers below a value then form a run from layer 0, so the
  // level is also the plain count of compares, as the vector rows take it.
  uint16_t layersRise;
  uint16_t avx2;  // 1: the vector rows take 32 pixels at a time (the set-up's RowKernels)
  libbase::MemBlock layers[kMaxLayers];
};

inline constexpr uint32_t kDitherRowPad = 31;

uint32_t OrderedDitherWorkBytes(int16_t lineWidth);
// extra: the plane's ThresholdSet record; extraCount 0.
int16_t OrderedDitherInit(const BinParams* params, HalftoneHandle* handle, const PlaneFormat* format, void* work,
                          const void* extra, int16_t extraCount);
void OrderedDitherLine(const LineArgs& args);
void OrderedDitherClose(void* work);

// Output mask of a level count: 1 for 2 levels; 3 for 3 and 4; 7 for 5; 15
// for 9 and 16; 0 otherwise.
uint16_t DitherOutputMask(int levels);

}  // namespace halftone
