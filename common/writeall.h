// Writes a whole buffer to a descriptor at its offset, through short
// writes and signals. Header-only, so any module may include it.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace common {

// True when every byte went; false with errno set when a write failed (a
// write that takes no byte counts as a full disk: ENOSPC).
inline bool WriteAll(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace common
