// The line entry, close and state start of dotscreen6's error-diffusion
// methods (curvediffusion.h).
#include "halftone/dotscreen6/curvediffusion.h"

#include <cstring>

#include "halftone/dotscreen6/methods.h"
#include "halftone/engine/kernels.h"

namespace dotscreen6 {

int16_t StartState(const MethodParams& p, uint32_t bytes, libbase::MemBlock* state,
                   uint32_t (*scratchBytes)(int32_t lineWidth)) {
  // A width of at most 0xFFFF - 4 keeps the row length in the 16-bit errorRowLength.
  if (p.patternLength < 0 || p.patternLength > kScanPatternLength || p.lineWidth < 0 || p.lineWidth > 0xFFFF - 4) {
    return kInvalid;
  }
  // The two extra cells on each side let position x use cell x + 2 and its neighbours without
  // bounds checks.
  const uint32_t rowCells = static_cast<uint32_t>(p.lineWidth) + 4;
  const uint32_t scratch = scratchBytes != nullptr ? scratchBytes(p.lineWidth) : 0;
  // One block holds the head area of `bytes`, then the error row, then the optional scratch.
  if (libbase::MemBlockAlloc(bytes + 2 * rowCells + scratch, state) != 0) return kNoMemory;
  auto* h = static_cast<DiffusionHead*>(state->pointer);
  h->keepErrors = static_cast<uint16_t>(p.exportFlag);
  h->errorRowLength = static_cast<uint16_t>(rowCells);
  h->linePeriod = static_cast<uint16_t>(p.linePeriod);
  h->lastLine = 0;
  if (p.pattern != nullptr && p.patternLength > 0) {
    std::memcpy(h->pattern, p.pattern, static_cast<size_t>(p.patternLength) * sizeof(uint16_t));
  }
  h->lineWidth = p.lineWidth;
  // The error row begins right after the caller's `bytes`.
  h->errorRow = reinterpret_cast<int16_t*>(static_cast<uint8_t*>(state->pointer) + bytes);
  h->kernels = &halftone::ChosenRowKernels();
  return kOk;  // the block is zero-filled: the row starts cleared
}

void CurveDiffusionLine(const uint8_t* input, uint8_t* output, const uint16_t* curve, uint16_t count, uint16_t xOffset,
                        uint16_t lineNumber, uint16_t pixelStride, void* state) {
  auto* h = static_cast<DiffusionHead*>(state);
  // When errors do not carry over from the last line, the whole row is cleared before the span.
  if (!halftone::ErrorsContinue(lineNumber, h->lastLine, h->keepErrors, h->linePeriod)) {
    std::memset(h->errorRow, 0, static_cast<size_t>(h->errorRowLength) * sizeof(int16_t));
  }
  // The scan pattern repeats every four lines; a non-zero entry runs the line left to right.
  const RowFn row = h->pattern[lineNumber & 3] != 0 ? h->rowLeftToRight : h->rowRightToLeft;
  row(state, SpanCall{input, output, curve, count, xOffset, lineNumber, pixelStride});
  h->lastLine = lineNumber;
}

// Only the state's matrix block is freed here.
void CurveDiffusionClose(void* state) { libbase::MemBlockFree(&static_cast<DiffusionHead*>(state)->matrix); }

}  // namespace dotscreen6
