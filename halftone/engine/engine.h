// The binarisation engine: opening and closing handles, the per-plane
// method set-up, the three Bin set-up forms and the per-line call.
//
// Callers rely on:
// - A handle starts open (BinOpen). A set-up (BinSetupMethods, or one of the
//   Bin set-up calls around it) that passes its first checks (open tag,
//   resolutions, threshold set, plane count) releases the planes of an
//   earlier set-up, and marks the handle initialised only when every
//   plane's method is in place; a failed set-up releases what it built.
//   Only an initialised handle binarises. Planes are released by whatever
//   set-up or close comes next, whatever state the handle is in.
// - Nothing is allocated per line: BinarisePlane calls the plane's line
//   routine, which works in the plane's work buffer.
// - Every line is clipped to the line width of the set-up, so a span never
//   reads or writes outside the caller's line.
// - The halftoning manager uses BinSetupMethods while its own init tag holds
//   kInitialisingTag (its scan patterns, its line period and keep-errors
//   flag), and calls a plane's line with CallPlaneLine.
#pragma once

#include <cstdint>

#include "halftone/engine/handle.h"

namespace halftone {

// Allocates a zero-filled handle with its open tag; -108 and null when out
// of memory.
int16_t OpenHandle(HalftoneHandle** out);
// Releases every plane and the handle; nothing for a handle that is not open.
void CloseHandle(HalftoneHandle* handle);

// Installs and initialises one method per plane (see the header comment).
// params->thresholdSet is a ThresholdSet (method 0). Returns 0, -128 or
// -108.
int16_t BinSetupMethods(const BinParams* params, HalftoneHandle* handle);

// Releases the planes of the current set-up (close routine, work buffer)
// and marks the handle as not initialised.
void ClosePlanes(HalftoneHandle* handle);

// The set-up by resolution codes (0 = 360 x 360, 1 = 720 x 720,
// 2 = 720 x 360 dpi) for at most four planes, with a word threshold set.
int16_t InitByResolutionCodes(int16_t inputCode, int16_t outputCode, int16_t method, int16_t lineWidth,
                              int16_t planeCount, int16_t separatePlanes, const uint8_t* wordThresholdSet,
                              HalftoneHandle* handle);
// The set-up with a word threshold set and a linear tone.
int16_t InitWithWordThresholds(const BinParams* params, HalftoneHandle* handle);
// The set-up with a caller's ThresholdSet and tone table.
int16_t InitWithThresholds(const BinParams3* params, HalftoneHandle* handle);

// True when the handle is initialised and `plane` has a method in place.
bool PlaneReady(const HalftoneHandle* handle, int plane);
// Calls the plane's line routine with args (its work buffer filled in);
// nothing unless PlaneReady.
void CallPlaneLine(HalftoneHandle* handle, int plane, LineArgs args);

// One span of one line of one plane, with the handle's plane offset, line
// period and pixel stride.
void BinarisePlane(HalftoneHandle* handle, int16_t plane, const uint8_t* input, uint8_t* output, uint16_t dotFlag,
                   uint16_t count, uint16_t leftSkip, uint16_t rightSkip, uint16_t spanEnd, uint16_t xOffset,
                   uint16_t tail, uint16_t reserved, uint16_t lineNumber);

}  // namespace halftone
