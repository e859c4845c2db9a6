// Ordered dither of the tone curve: the value compared at a pixel is
// c = curve[v] of its input v; the matrix row is line number mod height and
// the column of the pixel at output position x is x mod width (the two-dot
// form compares columns 2x and 2x + 1).
#include <algorithm>
#include <cstring>

#include "halftone/dotscreen6/foldedblocks.h"
#include "halftone/dotscreen6/methods.h"
#include "halftone/engine/kernels.h"
#include "halftone/engine/ordereddither.h"
#include "halftone/engine/packing.h"

namespace dotscreen6 {

namespace {

struct DitherState;
using DitherRow = void (*)(const DitherState& s, const uint8_t* input, uint8_t* output, const uint16_t* curve,
                           const halftone::PixelRun& run, uint16_t lineNumber, uint16_t stride);

// The thresholds folded into input space for one rising curve. With the
// curve non-decreasing, t < curve[v] holds exactly when v >= m(t), the
// smallest v whose curve value exceeds t (256 when none does). A folded
// row keeps, per layer, min(m, 255) and a mask that is 0 where m is 256,
// each padded past the width so that 16 columns from any start lie side
// by side; the rows are folded the first time a line needs them.
inline constexpr int kFoldSlots = 4;
inline constexpr uint32_t kFoldPad = 31;
inline constexpr uint32_t kFoldBytesMost = 1u << 22;  // above this: no folding

// kFolded: some cell of the row never dots (m = 256), so the mask rows
// take part; kFoldedEvery: every cell dots for some input.
enum RowFold : uint8_t { kNotFolded = 0, kFolded = 1, kFoldedEvery = 2, kNotFoldable = 3 };

struct FoldSlot {
  uint16_t curve[256];
  uint32_t used;      // line count at the last use (the oldest slot is refolded)
  uint8_t holds;      // a curve is copied in
  uint8_t rising;     // it does not fall anywhere
  uint8_t* rowState;  // per matrix row: RowFold
  uint8_t* data;      // per matrix row, per layer: folded row, then its mask row
};

struct DitherState {
  DitherRow row;
  uint16_t width;
  uint16_t height;
  uint16_t layers;
  int32_t lineWidth;
  int16_t foldKind;                     // 1: one bit, 2 or 4: level rows; 0: no folded path
  int16_t avx2;                         // 1: the folded rows take 32 pixels at a time
  uint32_t foldStride;                  // width + pad
  uint32_t lines;                       // lines run, for the slots' ages
  libbase::MemBlock layer[kMaxLayers];  // width x height u16 each
  libbase::MemBlock fold;               // kFoldSlots slots' row states and data
  FoldSlot slot[kFoldSlots];
};

uint32_t FoldRowBytes(const DitherState& s) { return 2u * s.layers * s.foldStride; }
uint32_t FoldSlotBytes(const DitherState& s) { return s.height + FoldRowBytes(s) * s.height; }

// The slot of this curve: a slot holding the same 256 values, or the
// oldest one refilled with them.
FoldSlot& SlotOf(DitherState& s, const uint16_t* curve) {
  FoldSlot* oldest = &s.slot[0];
  for (FoldSlot& f : s.slot) {
    if (f.holds != 0 && std::memcmp(f.curve, curve, sizeof f.curve) == 0) return f;
    if (f.holds == 0 || (oldest->holds != 0 && f.used < oldest->used)) oldest = &f;
  }
  FoldSlot& f = *oldest;
  std::memcpy(f.curve, curve, sizeof f.curve);
  f.holds = 1;
  f.rising = 1;
  for (int v = 1; v < 256; ++v) {
    if (curve[v] < curve[v - 1]) f.rising = 0;
  }
  std::memset(f.rowState, kNotFolded, s.height);
  return f;
}

// Folds matrix row r into the slot; kNotFoldable when the folded layers
// fall somewhere (the level would then not be a plain count).
void FoldRow(const DitherState& s, FoldSlot& f, uint32_t r) {
  uint8_t* rowData = f.data + static_cast<size_t>(r) * FoldRowBytes(s);
  bool rises = true, never = false;
  for (uint32_t c = 0; c < s.width; ++c) {
    int before = 0;
    for (int l = 0; l < s.layers; ++l) {
      const uint16_t t = static_cast<const uint16_t*>(s.layer[l].pointer)[r * s.width + c];
      const int m = static_cast<int>(std::upper_bound(f.curve, f.curve + 256, t) - f.curve);
      if (m < before) rises = false;
      before = m;
      uint8_t* folded = rowData + static_cast<size_t>(2 * l) * s.foldStride;
      uint8_t* mask = folded + s.foldStride;
      folded[c] = static_cast<uint8_t>(m > 255 ? 255 : m);
      mask[c] = m > 255 ? 0 : 0xFF;
      if (m > 255) never = true;
    }
  }
  for (int l = 0; l < 2 * s.layers; ++l) {
    uint8_t* row = rowData + static_cast<size_t>(l) * s.foldStride;
    for (uint32_t c = 0; c < kFoldPad; ++c) row[s.width + c] = row[c % s.width];
  }
  f.rowState[r] = !rises ? kNotFoldable : never ? kFolded : kFoldedEvery;
}

// The folded layer rows of this line's matrix row for this curve, or null
// when the curve or the row does not fold; *every: no cell that never dots.
const uint8_t* FoldedRow(DitherState& s, const uint16_t* curve, uint16_t line, bool* every) {
  FoldSlot& f = SlotOf(s, curve);
  f.used = ++s.lines;
  if (f.rising == 0) return nullptr;
  const uint32_t r = line % s.height;
  if (f.rowState[r] == kNotFolded) FoldRow(s, f, r);
  if (f.rowState[r] == kNotFoldable) return nullptr;
  *every = f.rowState[r] == kFoldedEvery;
  return f.data + static_cast<size_t>(r) * FoldRowBytes(s);
}

// Dot of folded layer l at column c for input v.
inline unsigned FoldedBelow(const uint8_t* rowData, uint32_t stride, int l, uint32_t c, unsigned v) {
  const uint8_t* folded = rowData + static_cast<size_t>(2 * l) * stride;
  return (v >= folded[c] && folded[c + stride] != 0) ? 1u : 0u;
}

inline unsigned FoldedLevel(const uint8_t* rowData, uint32_t stride, int layers, uint32_t c, unsigned v) {
  unsigned level = 0;
  for (int l = 0; l < layers; ++l) level += FoldedBelow(rowData, stride, l, c, v);
  return level;
}

// A span of unit stride through folded rows: 1 bit (kBits 1, one layer)
// or levels of 2 or 4 bits; scalar to the first whole output byte, then
// 16 pixels at a time, then scalar to the end.
template <int kBits>
void FoldedSpan(const DitherState& s, const uint8_t* rowData, [[maybe_unused]] bool every, const uint8_t* in,
                uint8_t* output, const halftone::PixelRun& run) {
  const uint32_t width = s.width, stride = s.foldStride;
  const int layers = kBits == 1 ? 1 : s.layers;
  const unsigned fieldMask = (1u << kBits) - 1u;
  uint32_t col = static_cast<uint32_t>(run.first) % width;
  int32_t x = run.first, n = run.count;
  {
    halftone::FieldWriter<kBits, +1> head(output, x, kBits);
    for (; n > 0 && !head.aligned(); --n, ++x, ++in) {
      head.put(FoldedLevel(rowData, stride, layers, col, *in) & fieldMask);
      if (++col == width) col = 0;
    }
    head.finish();
  }
#if defined(QZ_X86_64_FORMS)
  const int32_t block = s.avx2 != 0 ? 32 : 16;
  const int32_t blocks = n / block;
  uint8_t* out = output + ((x * kBits) >> 3);
  if (s.avx2 != 0) {
    FoldedBlocksAvx2<kBits>(rowData, stride, layers, width, col, in, out, blocks, every);
  } else {
    FoldedBlocksSse2<kBits>(rowData, stride, layers, width, col, in, out, blocks, every);
  }
  n -= blocks * block;
  x += blocks * block;
  in += blocks * block;
  col = static_cast<uint32_t>((col + static_cast<uint64_t>(blocks) * static_cast<uint32_t>(block)) % width);
#endif
  // A run the vector rows ended exactly leaves nothing: no byte past it is touched.
  if (n > 0) {
    halftone::FieldWriter<kBits, +1> tail(output, x, kBits);
    for (; n > 0; --n, ++in) {
      tail.put(FoldedLevel(rowData, stride, layers, col, *in) & fieldMask);
      if (++col == width) col = 0;
    }
    tail.finish();
  }
}

const uint16_t* MatrixRow(const DitherState& s, int layer, uint16_t lineNumber) {
  return static_cast<const uint16_t*>(s.layer[layer].pointer) + static_cast<size_t>(lineNumber % s.height) * s.width;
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
  for (libbase::MemBlock& b : s->layer) libbase::MemBlockFree(&b);
  libbase::MemBlockFree(&s->fold);
}

// Room for the folded rows of kFoldSlots curves; none (the plain rows
// only) when the matrix is too large for it or memory is short.
void AllocateFolds(DitherState* s) {
  s->foldStride = s->width + kFoldPad;
  const uint64_t slotBytes = FoldSlotBytes(*s);
  if (s->foldKind == 0 || slotBytes * kFoldSlots > kFoldBytesMost ||
      libbase::MemBlockAlloc(static_cast<uint32_t>(slotBytes * kFoldSlots), &s->fold) != 0) {
    s->foldKind = 0;
    return;
  }
  auto* at = static_cast<uint8_t*>(s->fold.pointer);
  for (FoldSlot& f : s->slot) {
    f.holds = 0;
    f.rowState = at;
    f.data = at + s->height;
    at += slotBytes;
  }
}

}  // namespace

int16_t CurveDitherInit(const MethodParams& p, libbase::MemBlock* state) {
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

  if (libbase::MemBlockAlloc(sizeof(DitherState), state) != 0) return kNoMemory;
  auto* s = static_cast<DitherState*>(state->pointer);
  s->row = row;
  s->width = static_cast<uint16_t>(set->width);
  s->height = static_cast<uint16_t>(set->height);
  s->layers = static_cast<uint16_t>(set->layerCount);
  s->lineWidth = p.lineWidth;
  const uint32_t bytes = 2u * s->width * s->height;
  for (int l = 0; l < set->layerCount; ++l) {
    if (libbase::MemBlockAlloc(bytes, &s->layer[l]) != 0) {
      ReleaseLayers(s);
      libbase::MemBlockFree(state);
      return kNoMemory;
    }
    std::memcpy(s->layer[l].pointer, set->layers[l], bytes);
  }
  s->foldKind = p.classFlag != 0 ? 0 : p.bits;
  AllocateFolds(s);
  s->avx2 = halftone::ChosenRowKernels().ditherAvx2 ? 1 : 0;  // chosen once, for every line of the plane
  return kOk;
}

void CurveDitherLine(const uint8_t* input, uint8_t* output, const uint16_t* curve, uint16_t count, uint16_t xOffset,
                     uint16_t lineNumber, uint16_t pixelStride, void* state) {
  auto* s = static_cast<DitherState*>(state);
  const halftone::PixelRun run = halftone::ClipRun(xOffset, count, s->lineWidth);
  if (run.count == 0) return;
  if (s->foldKind != 0 && pixelStride == 1 && run.count >= 32) {
    bool every = false;
    if (const uint8_t* rowData = FoldedRow(*s, curve, lineNumber, &every)) {
      switch (s->foldKind) {
        case 1: FoldedSpan<1>(*s, rowData, every, input, output, run); return;
        case 2: FoldedSpan<2>(*s, rowData, every, input, output, run); return;
        case 4: FoldedSpan<4>(*s, rowData, every, input, output, run); return;
        default: break;
      }
    }
  }
  s->row(*s, input, output, curve, run, lineNumber, pixelStride);
}

void CurveDitherClose(void* state) { ReleaseLayers(static_cast<DitherState*>(state)); }

}  // namespace dotscreen6
