// The halftoning handle: the binarisation engine's part (one method per
// plane, each with its work buffer) and, after it, the halftoning manager's
// part (halftone/engine/managerfields.h). State tags are 32-bit values
// stored little-endian. Callers hold only the handle's address; BinOpen
// allocates the whole handle as one zero-filled locked block.
#pragma once

#include <cstdint>

#include "halftone/engine/managerfields.h"
#include "halftone/engine/records.h"
#include "libbase/memblock.h"

namespace halftone {

struct HalftoneHandle;

// The arguments of one line of one plane, as BinBinary and the manager's
// line call hand them to the plane's line routine.
struct LineArgs {
  const uint8_t* input;  // first pixel of the span in this plane
  uint8_t* output;       // start of the line's packed output
  uint16_t dotFlag;      // doubling routines: 0 two dots per pixel, 1 one dot
  uint16_t count;        // pixels in the span, skipped pixels included
  uint16_t leftSkip;
  uint16_t rightSkip;
  uint16_t spanEnd;  // x offset + count + tail
  uint16_t xOffset;  // output position of the span's first pixel
  uint16_t tail;
  uint16_t reserved;
  uint16_t lineNumber;
  uint16_t linePeriod;
  uint16_t pixelStride;  // input bytes from one pixel to the next
  void* work;            // the plane's work buffer
};

// A plane's method entry points.
using MethodInit = int16_t (*)(const BinParams* params, HalftoneHandle* handle, const PlaneFormat* format, void* work,
                               const void* extra, int16_t extraCount);
using MethodLine = void (*)(const LineArgs& args);
using MethodClose = void (*)(void* work);

struct MethodSlot {
  MethodInit init;
  MethodLine line;
  MethodClose close;
};

// The engine's part of the handle.
struct BinState {
  int16_t method;
  int16_t lineWidth;
  int16_t inputResX;
  int16_t inputResY;
  int16_t outputResX;
  int16_t outputResY;
  uint16_t pixelStride;  // 1 with separate planes, else the plane count
  uint16_t planeCount;
  uint16_t linePeriod;  // line numbers run modulo this; 0 = no wrap
  uint16_t keepErrors;  // 1 = error rows are never cleared between lines
  uint16_t planeOffsets[kMaxPlanes];
  MethodSlot slots[kMaxPlanes];
  libbase::MemBlock work[kMaxPlanes];
  uint32_t openTag;
  uint32_t initTag;
};

// After the engine's part, the halftoning manager's part. The engine reads
// only the manager's init tag: while it holds kInitialisingTag a manager
// set-up is in progress, and the engine then uses the manager's scan
// patterns and leaves line period and keep errors as the manager set them.
struct HalftoneHandle {
  BinState bin;
  ManagerFields manager;
};

inline bool ManagerSetupInProgress(const HalftoneHandle* handle) { return handle->manager.initTag == kInitialisingTag; }

}  // namespace halftone
