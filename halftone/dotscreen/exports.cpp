// The exported entry points of dotscreen's binarisation engine.
#include "halftone/dotscreen/dotscreen.h"
#include "halftone/engine/engine.h"

using halftone::HalftoneHandle;

// Each export forwards its arguments to an engine function and returns its result unchanged, so
// validation, return codes and handle states all come from the engine.
QZ_EXPORT int16_t QZ_API BinOpen(HalftoneHandle** handle) { return halftone::OpenHandle(handle); }

// The reserved argument is dropped here; the others reach InitByResolutionCodes in the same order.
QZ_EXPORT int16_t QZ_API BinInit(int16_t inputCode, int16_t outputCode, int16_t method, int16_t /*reserved*/,
                                 int16_t lineWidth, int16_t planeCount, int16_t separatePlanes,
                                 const uint8_t* wordThresholdSet, HalftoneHandle* handle) {
  return halftone::InitByResolutionCodes(inputCode, outputCode, method, lineWidth, planeCount, separatePlanes,
                                         wordThresholdSet, handle);
}

QZ_EXPORT int16_t QZ_API BinInit2(const halftone::BinParams* params, HalftoneHandle* handle) {
  // Which init function is called decides how the threshold set in the parameters is read, so the
  // two BinInit2/BinInit3 routes are not interchangeable.
  return halftone::InitWithWordThresholds(params, handle);
}

QZ_EXPORT int16_t QZ_API BinInit3(const halftone::BinParams3* params, HalftoneHandle* handle) {
  return halftone::InitWithThresholds(params, handle);
}

QZ_EXPORT void QZ_API BinBinary(const uint8_t* input, uint8_t* output, int16_t plane, uint16_t dotFlag, uint16_t count,
                                uint16_t leftSkip, uint16_t rightSkip, uint16_t spanEnd, uint16_t xOffset,
                                uint16_t tail, uint16_t reserved, uint16_t lineNumber, HalftoneHandle* handle) {
  // BinarisePlane takes the handle first and the plane before the buffers; every other argument,
  // reserved included, keeps its order.
  halftone::BinarisePlane(handle, plane, input, output, dotFlag, count, leftSkip, rightSkip, spanEnd, xOffset, tail,
                          reserved, lineNumber);
}

QZ_EXPORT void QZ_API BinClose(HalftoneHandle* handle) { halftone::CloseHandle(handle); }
