#include "colour4/kernels/convert.h"

#include "colour/kernels/ondot.h"
#include "colour4/kernels/kernels.h"
#include "platform/log.h"

namespace colour4 {

namespace {

using namespace kernels;

bool Usable(const WC4Context* c) { return c != nullptr && c->marker == kContextMarker; }

// The pixels of a run: from `lead` on, `count` of them.
struct Span {
  int32_t lead;
  int32_t count;
};
Span SpanOf(int16_t width, int16_t left, int16_t right) {
  const int32_t lead = left < 0 ? 0 : left;
  const int32_t trail = right < 0 ? 0 : right;
  return {lead, static_cast<int32_t>(width) - lead - trail};
}

int32_t StepOf(int32_t step, int32_t type) {
  if (step != 0) return step;
  const PixelTypeInfo* info = PixelTypeOf(type);
  return info != nullptr ? info->size : 0;
}

// True when the ink slot holds a filled table of D channels.
template <int D>
bool InkSlotHolds(const WC4Context& c) {
  const LookupSlot& s = c.slot[kInkSlot];
  return s.lut.pointer != nullptr && s.channels == D && (D <= 4 ? s.cache4 : s.cache8).pointer != nullptr;
}

// Black from gray: K = black balance curve[output curve[g]], or 255 - K.
void GrayToBlack(const uint8_t* src, int32_t step, uint8_t* dst, int32_t n, const WC4Context& c, bool invert) {
  const uint8_t* out = c.outputCurve;
  const uint8_t* black = c.balanceCurve[3];
  for (int32_t i = 0; i < n; ++i, src += step) {
    const uint8_t k = black[out[*src]];
    dst[i] = invert ? static_cast<uint8_t>(255 - k) : k;
  }
}

// One ink-slot run of any colour or gray input through a store; an input
// the family does not list converts nothing.
template <int D, class Store>
void InkRun(WC4Context& c, int32_t input, bool gray, const uint8_t* src, int32_t step, int32_t n, Store store,
            bool cached) {
  WithReader(input, gray, [&](auto reader) { InkSlotRun<D, decltype(reader)>(c, src, step, n, store, cached); });
}

bool ConvertsInput(int32_t input, bool gray) {
  return WithReader(input, gray, [](auto) {});
}

template <int D>
int16_t LinePlanes(const colour::LineBuffers& lines, Span s, int32_t step, WC4Context& c, bool cached) {
  if (!ConvertsInput(lines.inputType, true) || s.count <= 0) return kStatusOk;
  if (lines.source == nullptr || !InkSlotHolds<D>(c)) return kStatusBadArgument;
  StorePlanes<D> store;
  for (int j = 0; j < D; ++j) {
    if (lines.planes[j] == nullptr) return kStatusBadArgument;
    store.p[j] = lines.planes[j] + s.lead;
  }
  InkRun<D>(c, lines.inputType, true, lines.source + static_cast<intptr_t>(s.lead) * step, step, s.count, store,
            cached);
  return kStatusOk;
}

}  // namespace

int16_t LineConversion(const colour::LineBuffers* lines, int16_t width, int16_t left, int16_t right, int32_t step,
                       WC4Context* c, bool cached) {
  if (!Usable(c) || lines == nullptr) return kStatusBadArgument;
  const Span s = SpanOf(width, left, right);
  const int32_t st = StepOf(step, lines->inputType);
  switch (c->outputKind) {
    case kOutputBlack:
      if (lines->inputType != 9 || s.count <= 0) return kStatusOk;
      if (lines->source == nullptr || lines->planes[3] == nullptr) return kStatusBadArgument;
      GrayToBlack(lines->source + static_cast<intptr_t>(s.lead) * st, st, lines->planes[3] + s.lead, s.count, *c,
                  false);
      return kStatusOk;
    case kOutputFourInks: return LinePlanes<4>(*lines, s, st, *c, cached);
    case kOutputSixInks: return LinePlanes<6>(*lines, s, st, *c, cached);
    case kOutputSevenInks: return LinePlanes<7>(*lines, s, st, *c, cached);
    default: return kStatusBadArgument;
  }
}

namespace {

// The families of the bitmap call, by output type. Each returns -128 when
// the context's output kind does not serve the type; `run` is called with
// nothing but the store's first pixel to fill.
struct BitmapRun {
  WC4Context& c;
  int32_t input;
  const uint8_t* src;
  int32_t step;
  int32_t n;
  bool cached;

  template <int32_t Out>
  void Rgb(uint8_t* dst) {
    if (c.params.rgbOutput == 1) {
      // Curves-only colour-matched RGB: colour inputs only, no cache.
      WithReader(input, false,
                 [&](auto reader) { Run(reader, src, step, n, StoreRgb<Out>{dst}, CurveRgb{InkFront(c)}); });
    } else {
      InkRun<4>(c, input, true, src, step, n, StoreRgbFromInks<Out>{dst}, cached);
    }
  }
  template <int32_t Out, int N, int D>
  void Packed(uint8_t* dst) {
    InkRun<D>(c, input, true, src, step, n, StorePacked<Out, N>{dst}, cached);
  }
};

}  // namespace

int16_t BitmapConversion(int32_t input, int32_t output, const uint8_t* src, uint8_t* dst, int16_t width, int16_t left,
                         int16_t right, int32_t step, WC4Context* c, bool cached) {
  if (!Usable(c)) return kStatusBadArgument;
  const int16_t kind = c->outputKind;
  const bool cmyk = kind == kOutputRgb || kind == kOutputFourInks;
  // 1. The family and its requirement.
  int slotChannels = 0;  // 0: no table
  bool gray = true;
  switch (output) {
    case 0:
    case 1:
    case 3:
    case 5:
      if (!cmyk) return kStatusBadArgument;
      gray = c->params.rgbOutput != 1;
      slotChannels = c->params.rgbOutput == 1 ? 0 : 4;
      break;
    case 9:
    case 11:
    case 12: break;
    case 13:
    case 15:
      if (!cmyk) return kStatusBadArgument;
      slotChannels = 4;
      break;
    case 16:
    case 18:
      if (kind != kOutputSixInks && kind != kOutputSevenInks) return kStatusBadArgument;
      slotChannels = kind;
      break;
    case 19:
    case 21:
      if (kind != kOutputSevenInks) return kStatusBadArgument;
      slotChannels = 7;
      break;
    default: return kStatusBadArgument;
  }
  // 2. The input; the run.
  const bool black = output == 9 || output == 11 || output == 12;
  if (black ? input != 9 : !ConvertsInput(input, gray)) return kStatusOk;
  const Span s = SpanOf(width, left, right);
  if (s.count <= 0 || output == 12) return kStatusOk;  // 12: accepted, nothing written
  if (src == nullptr || dst == nullptr) return kStatusBadArgument;
  if ((slotChannels == 4 && !InkSlotHolds<4>(*c)) || (slotChannels == 6 && !InkSlotHolds<6>(*c)) ||
      (slotChannels == 7 && !InkSlotHolds<7>(*c))) {
    return kStatusBadArgument;
  }
  const int32_t st = StepOf(step, input);
  const uint8_t* first = src + static_cast<intptr_t>(s.lead) * st;
  uint8_t* out = dst + static_cast<intptr_t>(s.lead) * kPixelTypeInfo[output].size;
  BitmapRun run{*c, input, first, st, s.count, cached};
  switch (output) {
    case 0: run.Rgb<0>(out); break;
    case 1: run.Rgb<1>(out); break;
    case 3: run.Rgb<3>(out); break;
    case 5: run.Rgb<5>(out); break;
    case 9: GrayToBlack(first, st, out, s.count, *c, true); break;
    case 11: GrayToBlack(first, st, out, s.count, *c, false); break;
    case 13: run.Packed<13, 4, 4>(out); break;
    case 15: run.Packed<15, 4, 4>(out); break;
    case 16: slotChannels == 6 ? run.Packed<16, 6, 6>(out) : run.Packed<16, 6, 7>(out); break;
    case 18: slotChannels == 6 ? run.Packed<18, 6, 6>(out) : run.Packed<18, 6, 7>(out); break;
    case 19: run.Packed<19, 7, 7>(out); break;
    case 21: run.Packed<21, 7, 7>(out); break;
    default: break;
  }
  return kStatusOk;
}

int16_t PixelConversion(int32_t output, uint32_t value, uint32_t* result, WC4Context* c) {
  if (!Usable(c) || result == nullptr) return kStatusBadArgument;
  const int16_t kind = c->outputKind;
  const bool ok = (kind == kOutputBlack && output == 22) || (kind == kOutputRgb && (output == 2 || output == 5)) ||
                  (kind == kOutputFourInks && (output == 13 || output == 15));
  if (!ok) return kStatusBadArgument;
  // The value seen most significant byte first, as one pixel in place.
  uint8_t b[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                  static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  switch (output) {
    case 5:  // 0, R, G, B in and out; bits 24-31 of the result are 0
      BitmapConversion(5, 5, b, b, 1, 0, 0, 4, c, true);
      *result = (static_cast<uint32_t>(b[1]) << 16) | (static_cast<uint32_t>(b[2]) << 8) | b[3];
      break;
    case 13:  // 0, R, G, B in; K, Y, M, C out, K in the low byte
      BitmapConversion(5, 15, b, b, 1, 0, 0, 4, c, true);
      *result = b[0] | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
                (static_cast<uint32_t>(b[3]) << 24);
      break;
    case 15:  // 0, B, G, R in (R in the low byte); K, Y, M, C out, C in the low byte
      BitmapConversion(2, 15, b, b, 1, 0, 0, 4, c, true);
      *result = (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
                (static_cast<uint32_t>(b[2]) << 8) | b[3];
      break;
    case 22:  // gray in the high byte, 255 - K out there
      BitmapConversion(9, 9, b, b, 1, 0, 0, 1, c, true);
      *result = static_cast<uint32_t>(b[0]) << 24;
      break;
    default: {  // 2: R, G, B from the low byte up, colour-matched in place
      uint8_t rgb[3] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                        static_cast<uint8_t>(value >> 16)};
      BitmapConversion(3, 3, rgb, rgb, 1, 0, 0, 3, c, true);
      *result = rgb[0] | (static_cast<uint32_t>(rgb[1]) << 8) | (static_cast<uint32_t>(rgb[2]) << 16);
      break;
    }
  }
  return kStatusOk;
}

int16_t OnDotBlack(uint8_t* cPlane, uint8_t* mPlane, uint8_t* yPlane, uint8_t* kPlane, int16_t width, int16_t left,
                   int16_t right, WC4Context* c) {
  if (!Usable(c)) return kStatusBadArgument;
  switch (c->outputKind) {
    case kOutputBlack:
      if (kPlane == nullptr) return kStatusBadArgument;
      colour::OnDotBlackInvert(kPlane, width, left, right);
      return kStatusOk;
    case kOutputFourInks:
      if (cPlane == nullptr || mPlane == nullptr || yPlane == nullptr || kPlane == nullptr) {
        return kStatusBadArgument;
      }
      colour::OnDotBlackPlanes(cPlane, mPlane, yPlane, kPlane, width, left, right);
      return kStatusOk;
    default: return kStatusBadArgument;
  }
}

}  // namespace colour4
