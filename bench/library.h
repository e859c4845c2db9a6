// A colour library as the printer driver uses it: opened by file name from
// the system directory of the build's system root, the four exports a
// bitmap conversion needs found by name (null when missing).
#pragma once

#include <stdlib.h>

#include "platform/module.h"

namespace bench {

template <class InitFn, class CloseFn, class AnnounceFn, class ConvertFn>
struct ColourLibrary {
  InitFn init = nullptr;
  CloseFn close = nullptr;
  AnnounceFn announce = nullptr;
  ConvertFn convert = nullptr;
  ColourLibrary(const char* root, const char* fileName) {
    setenv("QZ_ROOT", root, 1);
    platform::HMODULE m = platform::LoadLibraryA(fileName);
    if (m == nullptr) return;
    init = reinterpret_cast<InitFn>(platform::GetProcAddress(m, "WC4Init"));
    close = reinterpret_cast<CloseFn>(platform::GetProcAddress(m, "WC4Close"));
    announce = reinterpret_cast<AnnounceFn>(platform::GetProcAddress(m, "WC4InitColorConversion"));
    convert = reinterpret_cast<ConvertFn>(platform::GetProcAddress(m, "WC4BitmapColorConversion"));
  }
};

}  // namespace bench
