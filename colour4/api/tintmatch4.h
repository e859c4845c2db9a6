// Exports of tintmatch4, the generation-4 colour library of the table file.
//
// The definitions include this header, so the compiler checks every one
// against its declaration; tests include it instead of declaring the
// exports themselves. tintmatch exports the same names with its own context
// type, so a program that opens both libraries by file name takes the entry
// point types from tintmatch4_types.h (and tintmatch's *Fn aliases) and
// includes neither export header's declarations twice.
#pragma once

#include "colour4/api/tintmatch4_types.h"

extern "C" {

// Builds a context for the print mode from the table file the block names:
// 0, or 1 when colour adjustment is on, with the context stored through
// `handle`; a negative status with *handle null on failure (-128 for a null
// handle or block before any file is opened).
QZ_EXPORT int16_t QZ_API WC4Init(colour4::WC4Context** handle, const colour::WC4Params* params);
// Keeps the context when the block describes the same print mode (its init
// result with bit 1 set); otherwise closes it and initialises anew. -128,
// with the context kept, for a null handle, context or block.
QZ_EXPORT int16_t QZ_API WC4Reset(colour4::WC4Context** handle, const colour::WC4Params* params);
// Frees every block of the context; null does nothing.
QZ_EXPORT void QZ_API WC4Close(colour4::WC4Context* context);
// The output kind (1 black, 3 colour-matched RGB, 4, 6 or 7 inks); -128 for
// a colour space above 4 or a null context.
QZ_EXPORT int16_t QZ_API WC4InitColorConversion(colour4::WC4Context* context, uint32_t space, void* unused);
// Fills 8 bytes: the search signature most significant byte first, then the
// high and the low 16 bits of the search values, each little-endian.
// Returns the query word (0, writing nothing, for a null context).
QZ_EXPORT uint32_t QZ_API WC4GetSearchData(colour4::WC4Context* context, uint8_t* buffer, uint32_t unused);
// Copies the profile name up to and with its terminator, at most 24 bytes
// (a name that fills its field comes without one); returns the query word.
QZ_EXPORT uint32_t QZ_API WC4GetProfileName(colour4::WC4Context* context, char* buffer, uint32_t unused);

// --- conversion and correction -------------------------------------------------
// A run is the pixels from left to width - right - 1; source and output both
// start at pixel left. Refused calls answer -128 and write nothing; an input
// type a family does not list converts nothing and answers 0.

// One line into one plane per ink (C, M, Y, K, then the extra inks), by the
// context's output kind: black from gray input; four, six or seven planes
// from colour or gray input. Step 0 takes the input type's pixel size.
QZ_EXPORT int16_t QZ_API WC4LineColorConversion(const colour::LineBuffers* lines, int16_t width, int16_t left,
                                                int16_t right, int32_t step, colour4::WC4Context* context);
// One run into packed pixels of an output type: colour-matched RGB (0, 1,
// 3, 5), black (9, 11, 12), four (13, 15), six (16, 18) or seven inks (19,
// 21); the output advances by the output type's pixel size.
QZ_EXPORT int16_t QZ_API WC4BitmapColorConversion(int32_t inputType, int32_t outputType, const uint8_t* source,
                                                  uint8_t* destination, int16_t width, int16_t left, int16_t right,
                                                  int32_t step, colour4::WC4Context* context);
// One packed 32-bit value (output types 22 on black, 2 and 5 on
// colour-matched RGB, 13 and 15 on four-ink contexts).
QZ_EXPORT int16_t QZ_API WC4PixelColorConversion(int32_t inputType, int32_t outputType, uint32_t value,
                                                 uint32_t* result, colour4::WC4Context* context);
// Black processing of halftoned 1-bit planes (black-only and four-ink
// contexts).
QZ_EXPORT int16_t QZ_API WC4OnDotBlack(uint8_t* c, uint8_t* m, uint8_t* y, uint8_t* k, int16_t width, int16_t left,
                                       int16_t right, int32_t unused, colour4::WC4Context* context);
// RGB-to-RGB correction in place or into a second buffer.
QZ_EXPORT int16_t QZ_API WC4BitmapColorCorrection(int32_t pixelType, uint8_t* source, uint8_t* destination,
                                                  int16_t width, int16_t left, int16_t right,
                                                  colour4::WC4Context* context);
QZ_EXPORT int16_t QZ_API WC4PixelColorCorrection(int32_t pixelType, uint32_t value, uint32_t* result,
                                                 colour4::WC4Context* context);

}  // extern "C"

static_assert(std::is_same_v<decltype(&WC4Init), tintmatch4::WC4InitFn>);
static_assert(std::is_same_v<decltype(&WC4Reset), tintmatch4::WC4ResetFn>);
static_assert(std::is_same_v<decltype(&WC4Close), tintmatch4::WC4CloseFn>);
static_assert(std::is_same_v<decltype(&WC4InitColorConversion), tintmatch4::WC4InitColorConversionFn>);
static_assert(std::is_same_v<decltype(&WC4GetSearchData), tintmatch4::WC4GetSearchDataFn>);
static_assert(std::is_same_v<decltype(&WC4GetProfileName), tintmatch4::WC4GetProfileNameFn>);
static_assert(std::is_same_v<decltype(&WC4LineColorConversion), tintmatch4::WC4LineColorConversionFn>);
static_assert(std::is_same_v<decltype(&WC4BitmapColorConversion), tintmatch4::WC4BitmapColorConversionFn>);
static_assert(std::is_same_v<decltype(&WC4PixelColorConversion), tintmatch4::WC4PixelColorConversionFn>);
static_assert(std::is_same_v<decltype(&WC4OnDotBlack), tintmatch4::WC4OnDotBlackFn>);
static_assert(std::is_same_v<decltype(&WC4BitmapColorCorrection), tintmatch4::WC4BitmapColorCorrectionFn>);
static_assert(std::is_same_v<decltype(&WC4PixelColorCorrection), tintmatch4::WC4PixelColorCorrectionFn>);
