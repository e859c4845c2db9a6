// Ordered dither: init (layer copies, row routine), the line entry and the
// three row routines (single threshold, multi-level, doubling), each
// specialised by bit width; the vector forms of the first two lie in
// dither_sse2.cpp and dither_avx2.cpp.
//
// For a span at x offset x0 on line y: matrix row y mod height; the pixel
// at output position x uses column x mod width (the doubling routine with
// two dots: 2x and 2x + 1); skipped pixels get code 0 and use no cell.
#include "halftone/engine/ordereddither.h"

#include <cstring>

#include "halftone/engine/diffusion.h"
#include "halftone/engine/ditherblocks.h"
#include "halftone/engine/kernels.h"
#include "halftone/engine/packing.h"
#include "halftone/engine/thresholdsets.h"

namespace halftone {

namespace {

struct DitherLine {
  SpanLayout span;
  const uint8_t* input;  // input of the first real pixel
  ptrdiff_t stride;
  uint32_t rowOffset;  // offset of the matrix row in each layer
};

// Places the span from the x offset, clears the skipped fields.
DitherLine PlaceDitherSpan(const DitherWork& w, const LineArgs& a, int bits) {
  DitherLine l;
  l.span = LayoutSpan(a.xOffset, a.count, a.leftSkip, a.rightSkip, w.lineWidth);
  ZeroPixelRun(a.output, l.span.leftSkip.first, l.span.leftSkip.count, bits);
  ZeroPixelRun(a.output, l.span.rightSkip.first, l.span.rightSkip.count, bits);
  l.stride = a.pixelStride;
  l.input = a.input + static_cast<ptrdiff_t>(l.span.real.first - l.span.start) * l.stride;
  l.rowOffset = static_cast<uint32_t>(a.lineNumber % w.height) * w.rowStride;
  return l;
}

const uint8_t* Layer(const DitherWork& w, int k) { return static_cast<const uint8_t*>(w.layers[k].pointer); }

// Two levels: a dot (1 in the low bit of the field) where the threshold is
// below the input.
template <int kBits>
void SingleThresholdRow(const DitherWork& w, const LineArgs& a) {
  const int bits = kBits != 0 ? kBits : w.bits;
  const DitherLine l = PlaceDitherSpan(w, a, bits);
  int32_t n = l.span.real.count;
  if (n == 0) return;
  const uint8_t* row = Layer(w, 0) + l.rowOffset;
  const uint32_t width = w.width;
  uint32_t col = static_cast<uint32_t>(l.span.real.first) % width;
  const uint8_t* in = l.input;
  int32_t x = l.span.real.first;
  if constexpr (kBits == 1) {
#if defined(QZ_X86_64_FORMS)
    if (l.stride == 1 && n >= 32) {
      // Up to the next byte boundary, then 32 pixels (four bytes) at a
      // time where the plane takes the AVX2 form, then 16 (two bytes).
      FieldWriter<1, +1> head(a.output, x, 1);
      for (; !head.aligned(); --n, ++x) {
        head.put(row[col] < *in ? 1u : 0u);
        ++in;
        if (++col == width) col = 0;
      }
      head.finish();
      uint8_t* out = a.output + (x >> 3);
      if (w.avx2 != 0) {
        const int32_t blocks = n / 32;
        col = DotBlocksAvx2(row, width, col, in, out, blocks);
        n -= blocks * 32;
        x += blocks * 32;
        in += blocks * 32;
        out += blocks * 4;
      }
      const int32_t blocks = n / 16;
      col = DotBlocksSse2(row, width, col, in, out, blocks);
      n -= blocks * 16;
      x += blocks * 16;
      in += blocks * 16;
    }
#endif
  }
  // A run the vector rows ended exactly leaves nothing: no byte past it is touched.
  if (n > 0) {
    FieldWriter<kBits, +1> out(a.output, x, bits);
    for (; n > 0; --n) {
      out.put(row[col] < *in ? 1u : 0u);
      in += l.stride;
      if (++col == width) col = 0;
    }
    out.finish();
  }
}

// The level: the number of layers whose threshold lies below v, found by
// bisection over the layers (lower 0, upper the layer count, probe the
// middle, while upper - lower > 1), then the final probe plus 1 when its
// threshold is below v. The steps are taken without branching on the
// thresholds: `steps` is the most any input needs (ceil(log2 layers)), and
// a step once the range is down to one layer changes nothing.
inline unsigned BisectLayers(const uint8_t* const* rows, int layerCount, int steps, uint32_t col, unsigned v) {
  int lower = 0, upper = layerCount, probe = layerCount / 2;
  for (int i = 0; i < steps; ++i) {
    const int open = upper - lower > 1 ? 1 : 0;
    const int below = rows[probe][col] < v ? 1 : 0;
    // Masks in place of branches: all ones where the bound moves.
    const int raise = -(open & below), drop = -(open & (below ^ 1));
    lower += (probe - lower) & raise;
    upper += (probe - upper) & drop;
    probe = lower + (upper - lower) / 2;
  }
  return static_cast<unsigned>(probe + (rows[probe][col] < v ? 1 : 0));
}

// The same bisection written out for two and three layers (the 3- and
// 4-level planes), reading every layer at once: with two layers the probe is
// layer 1, then layer 0; with three, layer 1, then layer 2 or layer 0.
template <int kLayers>
inline unsigned BisectFixed(const uint8_t* const* rows, uint32_t col, unsigned v) {
  const unsigned b0 = rows[0][col] < v ? 1u : 0u;
  const unsigned b1 = rows[1][col] < v ? 1u : 0u;
  if constexpr (kLayers == 2) {
    return b1 ? 2u : b0;
  } else {
    static_assert(kLayers == 3);
    const unsigned b2 = rows[2][col] < v ? 1u : 0u;
    return (b1 * (2u + b2)) | ((b1 ^ 1u) * b0);
  }
}

int BisectionSteps(int layerCount) {
  int steps = 0;
  for (int size = layerCount; size > 1; size -= size / 2) ++steps;
  return steps;
}

// kLayers 2 or 3: the written-out bisection; 0: any layer count.
template <int kBits, int kLayers>
void MultiLevelRow(const DitherWork& w, const LineArgs& a) {
  const int bits = kBits != 0 ? kBits : w.bits;
  const DitherLine l = PlaceDitherSpan(w, a, bits);
  if (l.span.real.count == 0) return;
  const uint8_t* rows[kMaxLayers];
  for (int k = 0; k < w.layerCount; ++k) rows[k] = Layer(w, k) + l.rowOffset;
  const uint32_t width = w.width;
  const unsigned mask = w.outputMask;
  const int steps = BisectionSteps(w.layerCount);
  uint32_t col = static_cast<uint32_t>(l.span.real.first) % width;
  const uint8_t* in = l.input;
  int32_t x = l.span.real.first;
  int32_t n = l.span.real.count;
  auto levelAt = [&](uint32_t c, unsigned v) {
    if constexpr (kLayers == 0) {
      return BisectLayers(rows, w.layerCount, steps, c, v);
    } else {
      return BisectFixed<kLayers>(rows, c, v);
    }
  };
  if constexpr (kBits == 2 || kBits == 4) {
#if defined(QZ_X86_64_FORMS)
    if (l.stride == 1 && n >= 32 && w.layersRise != 0) {
      FieldWriter<kBits, +1> head(a.output, x, kBits);
      for (; !head.aligned(); --n, ++x) {
        head.put(levelAt(col, *in) & mask);
        ++in;
        if (++col == width) col = 0;
      }
      head.finish();
      const int layerCount = kLayers != 0 ? kLayers : w.layerCount;
      const int32_t block = w.avx2 != 0 ? 32 : 16;
      const int32_t blocks = n / block;
      uint8_t* to = a.output + ((x * kBits) >> 3);
      col = w.avx2 != 0 ? LevelBlocksAvx2<kBits, kLayers>(rows, layerCount, width, col, in, to, blocks, mask)
                        : LevelBlocksSse2<kBits>(rows, layerCount, width, col, in, to, blocks, mask);
      n -= blocks * block;
      x += blocks * block;
      in += blocks * block;
    }
#endif
  }
  // A run the vector rows ended exactly leaves nothing: no byte past it is touched.
  if (n > 0) {
    FieldWriter<kBits, +1> out(a.output, x, bits);
    for (; n > 0; --n) {
      out.put(levelAt(col, *in) & mask);
      in += l.stride;
      if (++col == width) col = 0;
    }
    out.finish();
  }
}

// Doubled x resolution, layer 0, two output bits per input pixel: dot flag
// 0 compares each pixel with two successive columns (first dot in the high
// bit); any other dot flag compares it once and leaves the second bit 0.
void DoublingRow(const DitherWork& w, const LineArgs& a) {
  const DitherLine l = PlaceDitherSpan(w, a, 2);
  if (l.span.real.count == 0) return;
  const uint8_t* row = Layer(w, 0) + l.rowOffset;
  const uint32_t width = w.width;
  const uint8_t* in = l.input;
  FieldWriter<2, +1> out(a.output, l.span.real.first, 2);
  if (a.dotFlag == 0) {
    uint32_t col = (2u * static_cast<uint32_t>(l.span.real.first)) % width;
    for (int32_t n = l.span.real.count; n > 0; --n) {
      const unsigned v = *in;
      const unsigned first = row[col] < v ? 2u : 0u;
      if (++col == width) col = 0;
      const unsigned second = row[col] < v ? 1u : 0u;
      if (++col == width) col = 0;
      out.put(first | second);
      in += l.stride;
    }
  } else {
    uint32_t col = static_cast<uint32_t>(l.span.real.first) % width;
    for (int32_t n = l.span.real.count; n > 0; --n) {
      out.put(row[col] < *in ? 2u : 0u);
      if (++col == width) col = 0;
      in += l.stride;
    }
  }
  out.finish();
}

DitherRow SingleThresholdFor(int bits) {
  switch (bits) {
    case 1: return SingleThresholdRow<1>;
    case 2: return SingleThresholdRow<2>;
    case 4: return SingleThresholdRow<4>;
    default: return SingleThresholdRow<0>;
  }
}

template <int kLayers>
DitherRow MultiLevelOfLayers(int bits) {
  switch (bits) {
    case 2: return MultiLevelRow<2, kLayers>;
    case 4: return MultiLevelRow<4, kLayers>;
    default: return MultiLevelRow<0, kLayers>;
  }
}

DitherRow MultiLevelFor(int bits, int layers) {
  switch (layers) {
    case 2: return MultiLevelOfLayers<2>(bits);
    case 3: return MultiLevelOfLayers<3>(bits);
    default: return MultiLevelOfLayers<0>(bits);
  }
}

// Where the level the bisection finds never falls as the input rises (at
// every cell), the layers are replaced by rising ones that give the same
// level for every input both by the bisection and by a plain count of the
// compares: layer k's threshold becomes the largest input whose level is
// at most k. (The level of input 0 is 0, as no threshold lies below 0.)
// Otherwise the layers stay as they are and only the scalar rows run.
void MakeLayersRise(DitherWork* w) {
  const int layerCount = w->layerCount;
  const int steps = BisectionSteps(layerCount);
  w->layersRise = 0;
  for (int pass = 0; pass < 2; ++pass) {  // check every cell, then rewrite
    for (uint32_t y = 0; y < w->height; ++y) {
      const uint32_t offset = y * w->rowStride;
      uint8_t* rows[kMaxLayers];
      for (int k = 0; k < layerCount; ++k) rows[k] = static_cast<uint8_t*>(w->layers[k].pointer) + offset;
      for (uint32_t c = 0; c < w->width; ++c) {
        uint8_t rising[kMaxLayers];
        for (int k = 0; k < layerCount; ++k) rising[k] = 255;
        unsigned before = 0;
        for (unsigned v = 0; v < 256; ++v) {
          const unsigned level = layerCount == 2   ? BisectFixed<2>(rows, c, v)
                                 : layerCount == 3 ? BisectFixed<3>(rows, c, v)
                                                   : BisectLayers(rows, layerCount, steps, c, v);
          if (level < before || (v == 0 && level != 0)) return;  // keep the layers
          // The inputs below v had levels up to `before`: each layer from
          // there to below this level ends at v - 1.
          for (unsigned k = before; k < level; ++k) rising[k] = static_cast<uint8_t>(v - 1);
          before = level;
        }
        if (pass == 1) {
          for (int k = 0; k < layerCount; ++k) rows[k][c] = rising[k];
        }
      }
      if (pass == 1) {
        for (int k = 0; k < layerCount; ++k) {
          for (uint32_t p = 0; p < kDitherRowPad; ++p) rows[k][w->width + p] = rows[k][p % w->width];
        }
      }
    }
  }
  w->layersRise = 1;
}

void ReleaseLayers(DitherWork* w) {
  for (libbase::MemBlock& b : w->layers) libbase::MemBlockFree(&b);
}

}  // namespace

uint16_t DitherOutputMask(int levels) {
  switch (levels) {
    case 2: return 1;
    case 3:
    case 4: return 3;
    case 5: return 7;
    case 9:
    case 16: return 15;
    default: return 0;
  }
}

uint32_t OrderedDitherWorkBytes(int16_t) { return sizeof(DitherWork); }

int16_t OrderedDitherInit(const BinParams* params, HalftoneHandle* handle, const PlaneFormat* format, void* work,
                          const void* extra, int16_t) {
  auto* w = static_cast<DitherWork*>(work);
  const bool managerSetup = ManagerSetupInProgress(handle);
  w->bits = format->bitsPerPixel;
  w->levels = format->levels;
  w->outputMask = DitherOutputMask(format->levels);
  w->lineWidth = params->lineWidth;
  // A plane of 0 bits per pixel binarises nothing.
  if (w->bits == 0) return kOk;
  if (extra == nullptr) return kInvalid;
  const ThresholdRecord rec = ReadThresholdRecord(static_cast<const uint8_t*>(extra));
  w->width = rec.width;
  w->height = rec.height;
  w->layerCount = rec.layerCount;
  // A plane without a matrix binarises nothing while the manager sets up
  // (it gives such planes no line); anywhere else it is refused.
  if (rec.width == 0 || rec.height == 0) return managerSetup ? kOk : kInvalid;
  if (rec.layerCount == 0 || rec.layerCount > kMaxLayers) return kInvalid;
  for (int k = 0; k < rec.layerCount; ++k) {
    if (rec.layers[k] == nullptr) return kInvalid;
  }
  w->avx2 = ChosenRowKernels().ditherAvx2 ? 1 : 0;  // chosen once, for every line of the plane
  w->rowStride = static_cast<uint32_t>(rec.width) + kDitherRowPad;
  const uint64_t bytes = static_cast<uint64_t>(w->rowStride) * rec.height;
  if (bytes > 0x7FFFFFFFu) return kNoMemory;
  for (int k = 0; k < rec.layerCount; ++k) {
    if (libbase::MemBlockAlloc(static_cast<uint32_t>(bytes), &w->layers[k]) != 0) {
      ReleaseLayers(w);
      return kNoMemory;
    }
    auto* to = static_cast<uint8_t*>(w->layers[k].pointer);
    const uint8_t* from = rec.layers[k];
    for (uint32_t y = 0; y < rec.height; ++y, to += w->rowStride, from += rec.width) {
      std::memcpy(to, from, rec.width);
      for (uint32_t c = 0; c < kDitherRowPad; ++c) to[rec.width + c] = from[c % rec.width];
    }
  }
  if (DoubledX(params)) {
    w->row = DoublingRow;
    return kOk;
  }
  // Same resolution: the level count must be accepted; 0 levels only while
  // the manager sets up.
  const bool accepted = LevelsAccepted(w->levels, w->bits) ||
                        (managerSetup && w->levels == 0 && w->bits > 0 && w->bits <= kMaxBitsPerPixel);
  if (!accepted) return kInvalid;  // the layers go with the close routine
  w->row = w->levels == 2 ? SingleThresholdFor(w->bits) : MultiLevelFor(w->bits, w->layerCount);
  if (w->levels != 2) MakeLayersRise(w);
  return kOk;
}

void OrderedDitherLine(const LineArgs& a) {
  const auto* w = static_cast<const DitherWork*>(a.work);
  if (w->row == nullptr) return;
  w->row(*w, a);
}

void OrderedDitherClose(void* work) { ReleaseLayers(static_cast<DitherWork*>(work)); }

}  // namespace halftone
