// Six-ink conversion modules: packed C, M, Y, K, extra 1, extra 2 (type 16)
// or K, Y, M, C, extra 2, extra 1 (type 18), and six byte planes in ink
// order. Each is a head that converts by the lookup table when the context's
// conversion method is 8 and its conversion table is filled with at least six
// channels; otherwise nothing is written. Pixels 0 to count - 1 are
// converted; the two reserved words of the plane modules are not read.
#pragma once

#include <cstdint>

#include "colour/params/context.h"

namespace colour {

#define QZ_INKS_PACKED_MODULE(Name) \
  void Name(const uint8_t* source, uint8_t* destination, int16_t count, int32_t stride, WCContext* context)
#define QZ_SIX_PLANES_MODULE(Name)                                                                           \
  void Name(const uint8_t* source, uint8_t* c, uint8_t* m, uint8_t* y, uint8_t* k, uint8_t* e1, uint8_t* e2, \
            int16_t count, int16_t reserved1, int16_t reserved2, int32_t stride, WCContext* context)

// Packed six inks, type 18.
QZ_INKS_PACKED_MODULE(BgrToSixInksRev);
QZ_INKS_PACKED_MODULE(BgrxToSixInksRev);
QZ_INKS_PACKED_MODULE(RgbToSixInksRev);
QZ_INKS_PACKED_MODULE(GrayToSixInksRev);
// Packed six inks, type 16.
QZ_INKS_PACKED_MODULE(XrgbToSixInks);
QZ_INKS_PACKED_MODULE(GrayToSixInks);

// Six planes C, M, Y, K, extra 1, extra 2.
QZ_SIX_PLANES_MODULE(BgrLineTo6Planes);
QZ_SIX_PLANES_MODULE(BgrxLineTo6Planes);
QZ_SIX_PLANES_MODULE(RgbLineTo6Planes);
QZ_SIX_PLANES_MODULE(XrgbLineTo6Planes);
QZ_SIX_PLANES_MODULE(GrayLineTo6Planes);

}  // namespace colour
