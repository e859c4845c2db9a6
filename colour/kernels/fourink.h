// Four-ink conversion modules: packed C,M,Y,K or K,Y,M,C, four byte planes,
// and colour-matched RGB. Each is a head that dispatches on the context's
// conversion method (1, 3, 4 or 8; any other value writes nothing) to one run
// kernel. Arguments: source, destination(s), signed 16-bit count, lead skip
// and trail skip, source stride in bytes, context. Pixels lead to
// count - trail - 1 are converted; nothing else is touched.
#pragma once

#include <cstdint>

#include "colour/params/context.h"

namespace colour {

#define QZ_PACKED_MODULE(Name)                                                                                       \
  void Name(const uint8_t* source, uint8_t* destination, int16_t count, int16_t lead, int16_t trail, int32_t stride, \
            WCContext* context)
#define QZ_PLANES_MODULE(Name)                                                                                  \
  void Name(const uint8_t* source, uint8_t* c, uint8_t* m, uint8_t* y, uint8_t* k, int16_t count, int16_t lead, \
            int16_t trail, int32_t stride, WCContext* context)

// Packed four inks.
QZ_PACKED_MODULE(BgrToKymc);
QZ_PACKED_MODULE(BgrxToKymc);
QZ_PACKED_MODULE(RgbToKymc);
QZ_PACKED_MODULE(GrayToKymc);
QZ_PACKED_MODULE(XrgbToCmyk);
QZ_PACKED_MODULE(GrayToCmyk);

// Four planes C, M, Y, K.
QZ_PLANES_MODULE(BgrLineTo4Planes);
QZ_PLANES_MODULE(BgrxLineTo4Planes);
QZ_PLANES_MODULE(RgbLineTo4Planes);
QZ_PLANES_MODULE(XrgbLineTo4Planes);
QZ_PLANES_MODULE(GrayLineTo4Planes);

// Colour-matched RGB.
QZ_PACKED_MODULE(BgrToRgbOut);
QZ_PACKED_MODULE(BgrxToRgbOut);
QZ_PACKED_MODULE(RgbToRgbOut);
QZ_PACKED_MODULE(XrgbToRgbOut);
QZ_PACKED_MODULE(GrayToRgbOut);
// XRGB through the input curve and hue tables alone (no inks, no cache).
QZ_PACKED_MODULE(XrgbToRgbOutFast);

}  // namespace colour
