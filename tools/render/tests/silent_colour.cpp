// A colour library that takes every print mode and answers every conversion
// with 0 without writing a byte, as a library does for a pair of pixel types
// that no module of it serves. Installed as tintmatch.dll in a test's root,
// with tintmatch's own export types.
#include <cstdint>

#include "colour/api/tintmatch.h"

namespace {
int g_context;
}

QZ_EXPORT int16_t QZ_API WC4Init(colour::WCContext** handle, const colour::WC4Params*) {
  *handle = reinterpret_cast<colour::WCContext*>(&g_context);
  return 0;
}
// Colour-matched RGB.
QZ_EXPORT int16_t QZ_API WC4InitColorConversion(colour::WCContext*, int32_t, void*) { return 3; }
QZ_EXPORT int16_t QZ_API WC4BitmapColorConversion(int32_t, int32_t, const uint8_t*, uint8_t*, int16_t, int16_t, int16_t,
                                                  int32_t, colour::WCContext*) {
  return 0;
}
QZ_EXPORT void QZ_API WC4Close(colour::WCContext*) {}
