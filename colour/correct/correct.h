// RGB-to-RGB correction modules, one per pixel layout. Each is a head that
// picks its kernel by the context's correction method (1 and 3: a 3x5 matrix
// on densities after the tone curve; 5: the correction lookup table), by the
// generation-2 flag together with the print mode's outputBits and
// callerHalftones (the generation-2 colour-matching stage), and by whether
// the run is corrected in place.
//
// Arguments: source (pixel 0 of the run), destination (pixel 0 of the output
// run; equal to the source for in-place correction), signed 16-bit count,
// lead skip and trail skip (a negative skip counts as 0), the context, and
// the generation-2 flag. Pixels lead to count - trail - 1 are corrected,
// only their R, G and B bytes are written, and nothing else is touched. A
// method the chosen branch has no kernel for (0 and 4 mean no correction),
// and method 5 on a context without a usable correction table, write
// nothing.
#pragma once

#include <cstdint>

#include "colour/params/context.h"

namespace colour {

#define QZ_CORRECT_MODULE(Name)                                                                                    \
  void Name(uint8_t* source, uint8_t* destination, int16_t count, int16_t lead, int16_t trail, WCContext* context, \
            int16_t generation2)

QZ_CORRECT_MODULE(CorrectBgr);   // B, G, R
QZ_CORRECT_MODULE(CorrectBgrx);  // B, G, R, X: byte 3 never written
QZ_CORRECT_MODULE(CorrectRgb);   // R, G, B
QZ_CORRECT_MODULE(CorrectXrgb);  // X, R, G, B: byte 0 never written

using CorrectModule = void (*)(uint8_t*, uint8_t*, int16_t, int16_t, int16_t, WCContext*, int16_t);

// The module of a run's pixel type: 0 CorrectBgr, 1 CorrectBgrx, 3 CorrectRgb,
// 5 CorrectXrgb; null for every other type.
CorrectModule CorrectionModuleFor(int32_t pixelType);

}  // namespace colour
