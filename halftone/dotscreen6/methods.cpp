// dotscreen6's method table and the fill method.
#include "halftone/dotscreen6/methods.h"

#include <cstddef>
#include <cstring>
#include <iterator>

#include "halftone/engine/packing.h"

namespace dotscreen6 {

namespace {

constexpr MethodEntry kMethods[] = {
    {kCurveDither, CurveDitherInit, CurveDitherLine, CurveDitherClose},
    {kCurveFloydSteinberg, CurveFloydSteinbergInit, CurveDiffusionLine, CurveDiffusionClose},
    {kCurveTweakedFloydSteinberg, CurveTweakedFloydSteinbergInit, CurveDiffusionLine, CurveDiffusionClose},
    {kHistoryMatrixDiffusion, HistoryMatrixDiffusionInit, CurveDiffusionLine, CurveDiffusionClose},
    {kFill, FillInit, FillLine, NothingToClose},
};

// One row per code, in the codes' order.
constexpr bool RowsFollowTheCodes() {
  if (std::size(kMethods) != std::size(kMethodCodes)) return false;
  for (size_t k = 0; k < std::size(kMethods); ++k) {
    if (kMethods[k].id.code != kMethodCodes[k].code) return false;
  }
  return true;
}
static_assert(RowsFollowTheCodes());

// The fill state: the plane's bits, and the line width the spans are
// clipped to.
struct FillState {
  int16_t bits;
  int32_t lineWidth;
};

constexpr uint8_t kFillPattern = 0x01;

}  // namespace

const MethodEntry* FindMethod(int16_t code) {
  for (const MethodEntry& m : kMethods) {
    if (m.id.code == code) return &m;
  }
  return nullptr;
}

int16_t FillInit(const MethodParams& params, libbase::MemBlock* state) {
  if (params.lineWidth < 0 || params.bits < 1 || params.bits > kMaxBits) return kInvalid;
  if (libbase::MemBlockAlloc(sizeof(FillState), state) != 0) return kNoMemory;
  auto* s = static_cast<FillState*>(state->pointer);
  s->bits = params.bits;
  s->lineWidth = params.lineWidth;
  return kOk;
}

void FillLine(const uint8_t*, uint8_t* output, const uint16_t*, uint16_t count, uint16_t xOffset, uint16_t, uint16_t,
              void* state) {
  const auto* s = static_cast<const FillState*>(state);
  const halftone::PixelRun run = halftone::ClipRun(xOffset, count, s->lineWidth);
  if (run.count == 0) return;
  size_t bit = static_cast<size_t>(run.first) * static_cast<size_t>(s->bits);
  const size_t end = bit + static_cast<size_t>(run.count) * static_cast<size_t>(s->bits);
  // Bit b of the line (most significant first) takes the pattern's bit of
  // its place in the byte: 1 only in a byte's lowest bit.
  auto put = [&](size_t b) {
    const uint8_t m = static_cast<uint8_t>(0x80u >> (b & 7));
    uint8_t& byte = output[b >> 3];
    byte = static_cast<uint8_t>((byte & ~m) | (kFillPattern & m));
  };
  for (; bit < end && (bit & 7) != 0; ++bit) put(bit);
  if (end - bit >= 8) {
    const size_t bytes = (end - bit) >> 3;
    std::memset(output + (bit >> 3), kFillPattern, bytes);
    bit += bytes << 3;
  }
  for (; bit < end; ++bit) put(bit);
}

void NothingToClose(void*) {}

}  // namespace dotscreen6
