// A colour library that converts to colour-matched RGB (x, R, G, B in, the
// same bytes out) and refuses every conversion after its first 40, so a
// run fails in the middle of its page. Installed as tintmatch.dll in a
// test's root, with tintmatch's own export types.
#include <cstdint>
#include <cstring>

#include "colour/api/tintmatch.h"

namespace {
int g_context;
int g_calls;
}  // namespace

QZ_EXPORT int16_t QZ_API WC4Init(colour::WCContext** handle, const colour::WC4Params*) {
  *handle = reinterpret_cast<colour::WCContext*>(&g_context);
  return 0;
}
QZ_EXPORT int16_t QZ_API WC4InitColorConversion(colour::WCContext*, int32_t, void*) { return 3; }
QZ_EXPORT int16_t QZ_API WC4BitmapColorConversion(int32_t, int32_t, const uint8_t* source, uint8_t* destination,
                                                  int16_t width, int16_t, int16_t, int32_t, colour::WCContext*) {
  if (++g_calls > 40) return -128;
  std::memcpy(destination, source, static_cast<size_t>(width) * 4);
  return 0;
}
QZ_EXPORT void QZ_API WC4Close(colour::WCContext*) {}
