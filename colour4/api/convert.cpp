// The conversion and correction exports: each hands its arguments to the
// call of colour4/kernels/convert.h with the result caches in use.
#include "colour4/kernels/convert.h"

#include "colour4/api/tintmatch4.h"

using colour4::WC4Context;

// Each export returns the kernel's status unchanged; this one and the bitmap conversion and
// correction pass true as their last argument, while the pixel calls and OnDotBlack take no such
// flag.
QZ_EXPORT int16_t QZ_API WC4LineColorConversion(const colour::LineBuffers* lines, int16_t width, int16_t left,
                                                int16_t right, int32_t step, WC4Context* context) {
  return colour4::LineConversion(lines, width, left, right, step, context, true);
}

// Every argument reaches the kernel in the same order and unchanged.
QZ_EXPORT int16_t QZ_API WC4BitmapColorConversion(int32_t inputType, int32_t outputType, const uint8_t* source,
                                                  uint8_t* destination, int16_t width, int16_t left, int16_t right,
                                                  int32_t step, WC4Context* context) {
  return colour4::BitmapConversion(inputType, outputType, source, destination, width, left, right, step, context, true);
}

// The input type is dropped here, so any value is accepted and only outputType chooses the
// conversion.
QZ_EXPORT int16_t QZ_API WC4PixelColorConversion(int32_t /*inputType*/, int32_t outputType, uint32_t value,
                                                 uint32_t* result, WC4Context* context) {
  return colour4::PixelConversion(outputType, value, result, context);
}

// The fourth int32 is dropped; the four planes and the run reach the kernel as given.
QZ_EXPORT int16_t QZ_API WC4OnDotBlack(uint8_t* c, uint8_t* m, uint8_t* y, uint8_t* k, int16_t width, int16_t left,
                                       int16_t right, int32_t /*unused*/, WC4Context* context) {
  return colour4::OnDotBlack(c, m, y, k, width, left, right, context);
}

QZ_EXPORT int16_t QZ_API WC4BitmapColorCorrection(int32_t pixelType, uint8_t* source, uint8_t* destination,
                                                  int16_t width, int16_t left, int16_t right, WC4Context* context) {
  return colour4::BitmapCorrection(pixelType, source, destination, width, left, right, context, true);
}

// Single-pixel correction passes no flag, unlike the bitmap form above.
QZ_EXPORT int16_t QZ_API WC4PixelColorCorrection(int32_t pixelType, uint32_t value, uint32_t* result,
                                                 WC4Context* context) {
  return colour4::PixelCorrection(pixelType, value, result, context);
}
