// Exports of tintmatch: the generation-2, -3 and -4 colour interface.
//
// The definitions include this header, so the compiler checks every one
// against its declaration here; tests, tools and benchmarks include it
// instead of declaring the exports themselves. A caller that opens the
// library by file name takes each entry point's type from the *Fn aliases.
//
// The context is the library's own record; callers other than the tests
// treat WCContext* as an opaque handle.
#pragma once

#include <cstdint>

#include "colour/api/linebuffers.h"
#include "colour/params/legacyparams.h"
#include "colour/params/wc4params.h"
#include "platform/qzapi.h"

namespace colour {
struct WCContext;
}

extern "C" {

// --- generation 4: initialise, reset, close --------------------------------

// Builds a context for the print mode: 0, or 1 when colour adjustment is on;
// a negative status with *handle null on failure.
QZ_EXPORT int16_t QZ_API WC4Init(colour::WCContext** handle, const colour::WC4Params* params);
// Keeps the context when the block is unchanged (its init result with bit 1
// set); otherwise closes it and initialises anew.
QZ_EXPORT int16_t QZ_API WC4Reset(colour::WCContext** handle, const colour::WC4Params* params);
QZ_EXPORT void QZ_API WC4Close(colour::WCContext* context);
// Stores the input colour space (0 RGB, 3 gray; at most 4) and answers the
// context's output kind (1 black, 3 colour-matched RGB, 4, 6 or 7 inks).
QZ_EXPORT int16_t QZ_API WC4InitColorConversion(colour::WCContext* context, int32_t space, void* unused);
// Kept for callers of the older interface; does nothing.
QZ_EXPORT void QZ_API WCInitFuncTable(void* table);

// --- generation 4: conversion and correction --------------------------------

// One line into one plane per ink (LineBuffers), pixels left to
// width - right - 1; step 0 takes the input type's pixel size.
QZ_EXPORT int16_t QZ_API WC4LineColorConversion(const colour::LineBuffers* lines, int16_t width, int16_t left,
                                                int16_t right, int32_t step, colour::WCContext* context);
// One run from input pixel type to packed output pixel type.
QZ_EXPORT int16_t QZ_API WC4BitmapColorConversion(int32_t inputType, int32_t outputType, const uint8_t* source,
                                                  uint8_t* destination, int16_t width, int16_t left, int16_t right,
                                                  int32_t step, colour::WCContext* context);
QZ_EXPORT int16_t QZ_API WC4PixelColorConversion(int32_t inputType, int32_t outputType, uint32_t value,
                                                 uint32_t* result, colour::WCContext* context);
// Black processing of halftoned 1-bit planes.
QZ_EXPORT int16_t QZ_API WC4OnDotBlack(uint8_t* c, uint8_t* m, uint8_t* y, uint8_t* k, int16_t width, int16_t left,
                                       int16_t right, int32_t unused, colour::WCContext* context);
QZ_EXPORT int16_t QZ_API WC4BitmapColorCorrection(int32_t pixelType, uint8_t* source, uint8_t* destination,
                                                  int16_t width, int16_t left, int16_t right,
                                                  colour::WCContext* context);
QZ_EXPORT int16_t QZ_API WC4PixelColorCorrection(int32_t pixelType, uint32_t value, uint32_t* result,
                                                 colour::WCContext* context);

// --- generations 2 and 3: initialise, reset, close --------------------------

QZ_EXPORT int16_t QZ_API WC2Init(colour::WCContext** handle, const colour::WC2Params* params);
QZ_EXPORT int16_t QZ_API WC2Reset(colour::WCContext** handle, const colour::WC2Params* params);
QZ_EXPORT void QZ_API WC2Close(colour::WCContext* context);
QZ_EXPORT int16_t QZ_API WC3Init(colour::WCContext** handle, const colour::WC3Params* params);
QZ_EXPORT int16_t QZ_API WC3Reset(colour::WCContext** handle, const colour::WC3Params* params);
QZ_EXPORT void QZ_API WC3Close(colour::WCContext* context);

// --- generation 2: conversion and correction --------------------------------

// One line by the context's generation-2 colour mode (on-dot black on the
// planes, gray or R, G, B to K, Y, M, C).
QZ_EXPORT int16_t QZ_API WC2ColorConversion(uint8_t* cPlane, uint8_t* mPlane, uint8_t* yPlane, uint8_t* kPlane,
                                            const uint8_t* source, uint8_t* destination, int16_t width, int16_t lead,
                                            int16_t trail, colour::WCContext* context);
QZ_EXPORT int16_t QZ_API WC2BGRBitmapColorConversion(const uint8_t* source, uint8_t* destination, int16_t width,
                                                     int16_t lead, int16_t trail, colour::WCContext* context);
QZ_EXPORT int16_t QZ_API WC2BGRXBitmapColorConversion(const uint8_t* source, uint8_t* destination, int16_t width,
                                                      int16_t lead, int16_t trail, colour::WCContext* context);
QZ_EXPORT int16_t QZ_API WC2XRGBtoCMYKBitmapColorConversion(const uint8_t* source, uint8_t* destination, int16_t width,
                                                            int16_t lead, int16_t trail, colour::WCContext* context);
QZ_EXPORT uint32_t QZ_API WC2BGRPixelColorConversion(uint32_t pixel, colour::WCContext* context);
QZ_EXPORT void QZ_API WC2BGRBitmapColorCorrection(uint8_t* source, uint8_t* destination, int16_t count, int16_t lead,
                                                  int16_t trail, colour::WCContext* context);
QZ_EXPORT void QZ_API WC2BGRXBitmapColorCorrection(uint8_t* source, uint8_t* destination, int16_t count, int16_t lead,
                                                   int16_t trail, colour::WCContext* context);
QZ_EXPORT void QZ_API WC2RGBBitmapColorCorrection(uint8_t* source, uint8_t* destination, int16_t count, int16_t lead,
                                                  int16_t trail, colour::WCContext* context);
QZ_EXPORT void QZ_API WC2XRGBBitmapColorCorrection(uint8_t* source, uint8_t* destination, int16_t count, int16_t lead,
                                                   int16_t trail, colour::WCContext* context);
QZ_EXPORT uint32_t QZ_API WC2BGRPixelColorCorrection(uint32_t pixel, colour::WCContext* context);
QZ_EXPORT uint32_t QZ_API WC2RGBPixelColorCorrection(uint32_t pixel, colour::WCContext* context);

// Six inks (reverse order) from input codes 0-4 (R,G,B; B,G,R; X,R,G,B;
// B,G,R,X; gray); output code 0 is the only layout.
QZ_EXPORT int16_t QZ_API WC2HexpBitmapColorConversion(const uint8_t* source, uint8_t* destination, int16_t width,
                                                      int16_t lead, int16_t trail, int16_t inputCode,
                                                      int16_t outputCode, int32_t stride, colour::WCContext* context);
// The same with seven inks.
QZ_EXPORT int16_t QZ_API WC2HexpBitmapColorConversion_7colors(const uint8_t* source, uint8_t* destination,
                                                              int16_t width, int16_t lead, int16_t trail,
                                                              int16_t inputCode, int16_t outputCode, int32_t stride,
                                                              colour::WCContext* context);

// --- dither matrices and index images of legacy contexts --------------------

QZ_EXPORT int32_t QZ_API WC2GetDitherMatrixSize(colour::WCContext* context);
QZ_EXPORT void QZ_API WC2GetDitherMatrix(uint16_t* destination, colour::WCContext* context);
QZ_EXPORT int32_t QZ_API WC2GetIndexImageSize(colour::WCContext* context);
QZ_EXPORT void QZ_API WC2GetIndexImage(void* destination, colour::WCContext* context);

}  // extern "C"

// Entry-point types, for callers that find the exports by name.
namespace tintmatch {
using WC4InitFn = decltype(&WC4Init);
using WC4ResetFn = decltype(&WC4Reset);
using WC4CloseFn = decltype(&WC4Close);
using WC4InitColorConversionFn = decltype(&WC4InitColorConversion);
using WCInitFuncTableFn = decltype(&WCInitFuncTable);
using WC4LineColorConversionFn = decltype(&WC4LineColorConversion);
using WC4BitmapColorConversionFn = decltype(&WC4BitmapColorConversion);
using WC4PixelColorConversionFn = decltype(&WC4PixelColorConversion);
using WC4OnDotBlackFn = decltype(&WC4OnDotBlack);
using WC4BitmapColorCorrectionFn = decltype(&WC4BitmapColorCorrection);
using WC4PixelColorCorrectionFn = decltype(&WC4PixelColorCorrection);
using WC2InitFn = decltype(&WC2Init);
using WC2ResetFn = decltype(&WC2Reset);
using WC2CloseFn = decltype(&WC2Close);
using WC3InitFn = decltype(&WC3Init);
using WC3ResetFn = decltype(&WC3Reset);
using WC3CloseFn = decltype(&WC3Close);
using WC2ColorConversionFn = decltype(&WC2ColorConversion);
using WC2BGRBitmapColorConversionFn = decltype(&WC2BGRBitmapColorConversion);
using WC2BGRXBitmapColorConversionFn = decltype(&WC2BGRXBitmapColorConversion);
using WC2XRGBtoCMYKBitmapColorConversionFn = decltype(&WC2XRGBtoCMYKBitmapColorConversion);
using WC2BGRPixelColorConversionFn = decltype(&WC2BGRPixelColorConversion);
using WC2BGRBitmapColorCorrectionFn = decltype(&WC2BGRBitmapColorCorrection);
using WC2BGRXBitmapColorCorrectionFn = decltype(&WC2BGRXBitmapColorCorrection);
using WC2RGBBitmapColorCorrectionFn = decltype(&WC2RGBBitmapColorCorrection);
using WC2XRGBBitmapColorCorrectionFn = decltype(&WC2XRGBBitmapColorCorrection);
using WC2BGRPixelColorCorrectionFn = decltype(&WC2BGRPixelColorCorrection);
using WC2RGBPixelColorCorrectionFn = decltype(&WC2RGBPixelColorCorrection);
using WC2HexpBitmapColorConversionFn = decltype(&WC2HexpBitmapColorConversion);
using WC2HexpBitmapColorConversion_7colorsFn = decltype(&WC2HexpBitmapColorConversion_7colors);
using WC2GetDitherMatrixSizeFn = decltype(&WC2GetDitherMatrixSize);
using WC2GetDitherMatrixFn = decltype(&WC2GetDitherMatrix);
using WC2GetIndexImageSizeFn = decltype(&WC2GetIndexImageSize);
using WC2GetIndexImageFn = decltype(&WC2GetIndexImage);
}  // namespace tintmatch
