/*
 * Formats one printf-style line into a string sized to fit it exactly and hands it to the
 * platform's debugger output; a format that fails to measure writes nothing.
 */
#include <cstdarg>
#include <cstdio>
#include <string>

#include "install/uninst/uninst.h"
#include "platform/log.h"

namespace uninst {

void DebugTrace(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // The measuring call uses up args, so the writing call needs its own copy.
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (length < 0) {
    va_end(again);
    return;
  }
  // One more byte holds the NUL that vsnprintf writes; it is popped before output.
  std::string line(static_cast<size_t>(length) + 1, '\0');
  std::vsnprintf(line.data(), line.size(), format, again);
  va_end(again);
  line.pop_back();
  platform::OutputDebugStringA(line.c_str());
}

}  // namespace uninst
