// Logging: the debug channel and the debugger log.
//
// Callers rely on:
// - The debug channel is where programs, services and libraries say what
//   they decide (which build path, which table, which method, which port).
//   It is off unless QZ_DEBUG is set to something other than "" or "0";
//   QZ_DEBUG=1 (or any value not starting with '/') writes to standard
//   error, QZ_DEBUG=/some/file appends to that file. It never writes to
//   standard output. Each line is "<module>: <text>" and goes out in one
//   write, so lines of threads and processes do not mix. The switch is read
//   once per process.
// - QZ_LOG(module, fmt, ...) costs one predictable branch when the channel
//   is off; the arguments are not evaluated then.
// - OutputDebugStringA appends the text to the system root's debug.log
//   (created with mode 0600), adding a line end when the text does not
//   end in one ("\n" or "\r"), in
//   one append-mode write per call, so that lines of several processes never
//   mix. A text that holds several lines is written whole. Failures (no
//   root, unwritable file) are silent, as the debugger output call is.
// - hooks::CaptureDebuggerLines diverts debugger lines of this process into a
//   vector (each without its line end) instead of the file; null restores
//   the file.
#pragma once

#include <string>
#include <vector>

namespace platform {

bool DebugEnabled();
void DebugLine(const char* module, const char* format, ...) __attribute__((format(printf, 2, 3)));

#define QZ_LOG(module, ...)                                                     \
  do {                                                                          \
    if (::platform::DebugEnabled()) ::platform::DebugLine(module, __VA_ARGS__); \
  } while (0)

void OutputDebugStringA(const char* text);

namespace hooks {
void CaptureDebuggerLines(std::vector<std::string>* sink);
// Re-reads QZ_DEBUG (tests that change it in-process).
void ReloadDebugSwitch();
}  // namespace hooks

}  // namespace platform
