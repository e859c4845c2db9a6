// The argument record of the line conversion: the input pixel type, the
// source line and one destination plane per ink in ink order C, M, Y, K,
// extra 1, extra 2, extra 3 (unused planes may be null). 32-bit fields on the
// 32-bit target; the addresses are native pointers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace colour {

struct LineBuffers {
  int32_t inputType;
  const uint8_t* source;
  uint8_t* planes[7];
};
static_assert(offsetof(LineBuffers, inputType) == 0);
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(LineBuffers, source) == 4);
static_assert(offsetof(LineBuffers, planes) == 8);
static_assert(sizeof(LineBuffers) == 36);
#endif

}  // namespace colour
