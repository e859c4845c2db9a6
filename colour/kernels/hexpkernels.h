// The generation-2 six- and seven-ink run kernels, one per input layout
// (R,G,B; B,G,R; X,R,G,B; B,G,R,X; gray). Every kernel writes six (or
// seven) bytes a pixel in the reverse order K, Y, M, C, extra 2, extra 1
// (K, Y, M, C, extra 3, extra 2, extra 1), whatever the layout, and shares
// the context's six-ink (seven-ink) result cache with the other modules of
// that ink count.
//
// The six-ink kernels interpolate the conversion table, the seven-ink
// kernels separate on the hue lattice, whatever the context's conversion
// method. They convert only on a context that holds what they read: a
// filled conversion table of at least six channels and the six-ink cache,
// or a built lattice and the seven-ink cache; on any other context they
// write nothing. Arguments: source (first pixel), destination (first output
// pixel), count (0 or less: nothing), source stride in bytes, context.
#pragma once

#include <cstdint>

#include "colour/params/context.h"

namespace colour {

#define QZ_HEXP_KERNEL(Name) \
  void Name(const uint8_t* source, uint8_t* destination, int32_t count, int32_t stride, WCContext* context)

QZ_HEXP_KERNEL(HexpRgbKernel);
QZ_HEXP_KERNEL(HexpBgrKernel);
QZ_HEXP_KERNEL(HexpXrgbKernel);
QZ_HEXP_KERNEL(HexpBgrxKernel);
QZ_HEXP_KERNEL(HexpGrayKernel);

QZ_HEXP_KERNEL(Hexp7RgbKernel);
QZ_HEXP_KERNEL(Hexp7BgrKernel);
QZ_HEXP_KERNEL(Hexp7XrgbKernel);
QZ_HEXP_KERNEL(Hexp7BgrxKernel);
QZ_HEXP_KERNEL(Hexp7GrayKernel);

}  // namespace colour
