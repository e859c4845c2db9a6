// A colour library that takes every print mode and answers every conversion
// with 0 without writing a byte, as a library does for a pair of pixel types
// that no module of it serves. Installed as tintmatch.dll in a test's root.
#include <cstdint>

#include "platform/qzapi.h"

namespace {
int g_context;
}

QZ_EXPORT int16_t QZ_API WC4Init(void** handle, const void*) {
  *handle = &g_context;
  return 0;
}
QZ_EXPORT int16_t QZ_API WC4InitColorConversion(void*, int32_t, void*) { return 3; }  // colour-matched RGB
QZ_EXPORT int16_t QZ_API WC4BitmapColorConversion(int32_t, int32_t, const uint8_t*, uint8_t*, int16_t,
                                                  int16_t, int16_t, int32_t, void*) {
  return 0;
}
QZ_EXPORT void QZ_API WC4Close(void*) {}
