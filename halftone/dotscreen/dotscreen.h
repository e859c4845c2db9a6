// Exports of dotscreen: the binarisation engine (Bin). A caller opens a
// handle, sets it up for its planes and methods, binarises each line of
// each plane, and closes the handle. Set-up calls return 0, -128 (invalid
// argument, unsupported combination or a handle in the wrong state) or -108
// (out of memory); BinBinary and BinClose return nothing.
//
// Methods: the codes of kDotscreenMethodCodes (halftone/engine/methodcodes.h),
// with their names: ordered dither, multi-level and coded multi-level error
// diffusion, Floyd-Steinberg error diffusion plain and with level-transition
// adjustments, noise-modulated error diffusion.
//
// Every span is clipped to the line width of the set-up. BinBinary allocates
// nothing, and writes only the span's pixel fields of the output line.
//
// The noise-modulated method (kNoiseDiffusion) starts each span's dot
// history from the bits already in the output line next to the span (left
// to right: the bits before its first pixel in that byte; right to left: the
// bits after its end): clear the output line before a line's spans for
// reproducible dots.
#pragma once

#include <cstdint>

#include "colour/params/wc4params.h"
#include "halftone/engine/methodcodes.h"
#include "halftone/engine/records.h"
#include "platform/qzapi.h"

namespace halftone {
struct HalftoneHandle;
}

// Allocates a handle; stores null and returns -108 when out of memory.
QZ_EXPORT int16_t QZ_API BinOpen(halftone::HalftoneHandle** handle);
// Resolution codes 0 = 360 x 360, 1 = 720 x 720, 2 = 720 x 360 dpi: equal
// codes give every plane 1 bit and 2 levels, input 0 with output 2 gives
// 2 bits and 2 levels (x doubled). At most four planes. The word threshold
// set is a WordThresholdSet (records of 16-bit thresholds 0 to 256).
QZ_EXPORT int16_t QZ_API BinInit(int16_t inputCode, int16_t outputCode, int16_t method, int16_t reserved,
                                 int16_t lineWidth, int16_t planeCount, int16_t separatePlanes,
                                 const uint8_t* wordThresholdSet, halftone::HalftoneHandle* handle);
// params->thresholdSet is a WordThresholdSet; the tone table is not read.
QZ_EXPORT int16_t QZ_API BinInit2(const halftone::BinParams* params, halftone::HalftoneHandle* handle);
// params->params.thresholdSet is a ThresholdSet (its thresholds are taken
// as b - 1 modulo 256); the tone table is used.
QZ_EXPORT int16_t QZ_API BinInit3(const halftone::BinParams3* params, halftone::HalftoneHandle* handle);
// One span of one line of one plane; nothing unless the handle is set up.
QZ_EXPORT void QZ_API BinBinary(const uint8_t* input, uint8_t* output, int16_t plane, uint16_t dotFlag, uint16_t count,
                                uint16_t leftSkip, uint16_t rightSkip, uint16_t spanEnd, uint16_t xOffset,
                                uint16_t tail, uint16_t reserved, uint16_t lineNumber,
                                halftone::HalftoneHandle* handle);
QZ_EXPORT void QZ_API BinClose(halftone::HalftoneHandle* handle);

// The halftoning manager (HT2). A printer driver opens a handle, initialises
// it with its print-mode block, then either binarises every line of every
// plane (halftoning modes) or fetches the prepared matrices (export modes),
// and closes it. HT2Init returns the configuration's result word (high byte
// the K plane's output bits per input pixel, low byte the plane count), 0
// after an export initialisation, or -128 (wrong state, no configuration, a
// falling linearisation curve), -108 (out of memory), -118 (own table
// missing).
QZ_EXPORT int16_t QZ_API HT2Open(halftone::HalftoneHandle** handle);
QZ_EXPORT int16_t QZ_API HT2Init(const colour::WC4Params* params, halftone::HalftoneHandle* handle);
// Layout codes 11, 12 (K only), 13, 15, 16, 18, 19, 21 (packed pixels) and
// 128 (one plane per buffer); planes 0 C, 1 M, 2 Y, 3 K, 4-6 extra inks.
QZ_EXPORT int16_t QZ_API HT2Binary(const uint8_t* input, uint8_t* output, int16_t layoutCode, int16_t plane,
                                   uint16_t count, uint16_t leftSkip, uint16_t rightSkip, uint16_t xOffset,
                                   uint16_t tail, uint16_t reserved, uint16_t lineNumber,
                                   halftone::HalftoneHandle* handle);
QZ_EXPORT void QZ_API HT2Close(halftone::HalftoneHandle* handle);
// The HS answer: u16 count, then records of width, height, record length and
// width x height u16 thresholds. 0 when the handle holds none.
QZ_EXPORT int32_t QZ_API HT2GetHSDitherMatrixSize(halftone::HalftoneHandle* handle);
QZ_EXPORT void QZ_API HT2GetHSDitherMatrix(uint8_t* buffer, halftone::HalftoneHandle* handle);
// The dither answer: u16 count, then records of width, height, record length,
// layer count and one native pointer per layer (written as null). 0 when the
// handle holds none.
QZ_EXPORT int32_t QZ_API HT2GetDitherMatrixSize(halftone::HalftoneHandle* handle);
QZ_EXPORT void QZ_API HT2GetDitherMatrix(uint8_t* buffer, halftone::HalftoneHandle* handle);
// Copies the thresholds into the buffers the caller named in its dither
// answer, when the guard is the library's (kDitherMatrixGuard).
QZ_EXPORT void QZ_API HT2GetDitherMatrixThresholdArray(uint8_t* buffer, uint32_t guard,
                                                       halftone::HalftoneHandle* handle);

namespace halftone {
// The guard of HT2GetDitherMatrixThresholdArray.
inline constexpr uint32_t kDitherMatrixGuard = 0xA5C3;
}  // namespace halftone
