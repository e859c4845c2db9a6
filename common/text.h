// ASCII case folding for names that Windows compares without regard to
// case (files, registry keys, atoms, window classes, slot names): ASCII
// letters fold, every other byte compares exactly. Bytes as lower-case hex
// digits, two per byte, for logs and listings; a count with its noun for
// messages. Header-only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace common {

constexpr char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string FoldAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = UpperAscii(c);
  return out;
}

constexpr bool EqualNoCaseAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

// Copies `src` into a buffer of `size` bytes: at most size - 1 bytes of it
// and a NUL (a NUL inside `src` ends it). Returns the length copied; a
// buffer of size 0 gets nothing.
inline size_t CopyBounded(char* dst, size_t size, std::string_view src) {
  if (size == 0) return 0;
  size_t n = 0;
  while (n < src.size() && n + 1 < size && src[n] != '\0') ++n;
  if (n > 0) std::memcpy(dst, src.data(), n);
  dst[n] = '\0';
  return n;
}
// The same for a C string; null copies as empty.
inline size_t CopyBounded(char* dst, size_t size, const char* src) {
  return CopyBounded(dst, size, src != nullptr ? std::string_view(src) : std::string_view());
}
// The text of a fixed buffer: up to its first NUL, never past its end.
inline std::string_view BufferText(const char* buffer, size_t size) {
  size_t n = 0;
  while (n < size && buffer[n] != '\0') ++n;
  return std::string_view(buffer, n);
}

inline std::string HexLower(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// "1 band", "2 bands": the count and its noun, singular for 1, else the
// plural (the noun with an "s" unless another is given).
inline std::string Counted(uint64_t n, std::string_view singular, std::string_view plural = {}) {
  std::string out = std::to_string(n) + " ";
  if (n == 1) return out.append(singular);
  return plural.empty() ? out.append(singular).append("s") : out.append(plural);
}

}  // namespace common
