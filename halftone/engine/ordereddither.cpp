// Ordered dither: init (layer copies, row routine), the line entry and the
// three row routines (single threshold, multi-level, doubling), each
// specialised by bit width.
//
// For a span at x offset x0 on line y: matrix row y mod height; the pixel
// at output position x uses column x mod width (the doubling routine with
// two dots: 2x and 2x + 1); skipped pixels get code 0 and use no cell.
#include "halftone/engine/ordereddither.h"

#include <array>
#include <cstring>

#include "halftone/engine/diffusion.h"
#include "halftone/engine/packing.h"
#include "halftone/engine/thresholds.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace halftone {

namespace {

struct DitherLine {
  SpanLayout span;
  const uint8_t* input;  // input of the first real pixel
  ptrdiff_t stride;
  uint32_t rowOffset;    // offset of the matrix row in each layer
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

const uint8_t* Layer(const DitherWork& w, int k) {
  return static_cast<const uint8_t*>(w.layers[k].pointer);
}

// Bit order of a byte reversed (the compare masks hold the leftmost pixel
// in bit 0, output bytes in bit 7).
constexpr std::array<uint8_t, 256> MakeReversed() {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    int r = 0;
    for (int b = 0; b < 8; ++b) r |= ((i >> b) & 1) << (7 - b);
    t[i] = static_cast<uint8_t>(r);
  }
  return t;
}
constexpr std::array<uint8_t, 256> kReversed = MakeReversed();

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
#if defined(__SSE2__)
    if (l.stride == 1 && n >= 32) {
      // Up to the next byte boundary, then 16 pixels (two bytes) at a time.
      FieldWriter<1, +1> head(a.output, x, 1);
      for (; !head.aligned(); --n, ++x) {
        head.put(row[col] < *in ? 1u : 0u);
        ++in;
        if (++col == width) col = 0;
      }
      head.finish();
      uint8_t* out = a.output + (x >> 3);
      const uint32_t step = 16 % width;
      const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
      for (; n >= 16; n -= 16, x += 16, in += 16, out += 2) {
        const __m128i v = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), bias);
        const __m128i t = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + col)), bias);
        const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(v, t)));
        out[0] = kReversed[m & 0xFF];
        out[1] = kReversed[m >> 8];
        col += step;
        if (col >= width) col -= width;
      }
    }
#endif
  }
  FieldWriter<kBits, +1> out(a.output, x, bits);
  for (; n > 0; --n) {
    out.put(row[col] < *in ? 1u : 0u);
    in += l.stride;
    if (++col == width) col = 0;
  }
  out.finish();
}

// The level: the number of layers whose threshold lies below v, found by
// bisection over the layers (lower 0, upper the layer count, probe the
// middle, while upper - lower > 1), then the final probe plus 1 when its
// threshold is below v. The steps are taken without branching on the
// thresholds: `steps` is the most any input needs (ceil(log2 layers)), and
// a step once the range is down to one layer changes nothing.
inline unsigned BisectLayers(const uint8_t* const* rows, int layerCount, int steps, uint32_t col,
                             unsigned v) {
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
  FieldWriter<kBits, +1> out(a.output, l.span.real.first, bits);
  for (int32_t n = l.span.real.count; n > 0; --n) {
    unsigned level;
    if constexpr (kLayers == 0) {
      level = BisectLayers(rows, w.layerCount, steps, col, *in);
    } else {
      level = BisectFixed<kLayers>(rows, col, *in);
    }
    out.put(level & mask);
    in += l.stride;
    if (++col == width) col = 0;
  }
  out.finish();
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

void ReleaseLayers(DitherWork* w) {
  for (common::MemBlock& b : w->layers) common::MemBlockFree(&b);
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

int16_t OrderedDitherInit(const BinParams* params, HalftoneHandle* handle,
                          const PlaneFormat* format, void* work, const void* extra, int16_t) {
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
  w->rowStride = static_cast<uint32_t>(rec.width) + kDitherRowPad;
  const uint64_t bytes = static_cast<uint64_t>(w->rowStride) * rec.height;
  if (bytes > 0x7FFFFFFFu) return kNoMemory;
  for (int k = 0; k < rec.layerCount; ++k) {
    if (common::MemBlockAlloc(static_cast<uint32_t>(bytes), &w->layers[k]) != 0) {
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
  return kOk;
}

void OrderedDitherLine(const LineArgs& a) {
  const auto* w = static_cast<const DitherWork*>(a.work);
  if (w->row == nullptr) return;
  w->row(*w, a);
}

void OrderedDitherClose(void* work) { ReleaseLayers(static_cast<DitherWork*>(work)); }

}  // namespace halftone
