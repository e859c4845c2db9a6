// Seven-ink conversion modules: packed C, M, Y, K, extra 1, extra 2, extra 3
// (type 19) or K, Y, M, C, extra 3, extra 2, extra 1 (type 21), and seven
// byte planes in ink order. Each is a head that separates on the context's
// hue lattice when the conversion method is 7 (and the lattice is built), or
// interpolates its conversion table when the method is 8 (and the table is
// filled with at least seven channels); otherwise nothing is written. Pixels
// 0 to count - 1 are converted; the two skip words of the plane modules are
// not read.
#pragma once

#include <cstdint>

#include "colour/kernels/sixink.h"  // QZ_INKS_PACKED_MODULE
#include "colour/params/context.h"

namespace colour {

#define QZ_SEVEN_PLANES_MODULE(Name)                                                                         \
  void Name(const uint8_t* source, uint8_t* c, uint8_t* m, uint8_t* y, uint8_t* k, uint8_t* e1, uint8_t* e2, \
            uint8_t* e3, int16_t count, int32_t skip1, int32_t skip2, int32_t stride, WCContext* context)

// Packed seven inks, type 19.
QZ_INKS_PACKED_MODULE(XrgbToSevenInks);
QZ_INKS_PACKED_MODULE(GrayToSevenInks);
// Packed seven inks, type 21.
QZ_INKS_PACKED_MODULE(BgrToSevenInksRev);
QZ_INKS_PACKED_MODULE(BgrxToSevenInksRev);
QZ_INKS_PACKED_MODULE(RgbToSevenInksRev);
QZ_INKS_PACKED_MODULE(GrayToSevenInksRev);

// Seven planes C, M, Y, K, extra 1, extra 2, extra 3.
QZ_SEVEN_PLANES_MODULE(BgrLineTo7Planes);
QZ_SEVEN_PLANES_MODULE(BgrxLineTo7Planes);
QZ_SEVEN_PLANES_MODULE(RgbLineTo7Planes);
QZ_SEVEN_PLANES_MODULE(XrgbLineTo7Planes);
QZ_SEVEN_PLANES_MODULE(GrayLineTo7Planes);

}  // namespace colour
