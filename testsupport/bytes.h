// Building stored bytes in tests: little-endian words into a growing vector
// or at an offset of one, with the stores and appends of common/bytes.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "common/bytes.h"

namespace testsupport {

// Stores at `at`; the vector must already hold the bytes.
inline void PutLe16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  common::StoreLe16(common::FirstMut<2>(b, at), static_cast<uint16_t>(v));
}
inline void PutLe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  common::StoreLe32(common::FirstMut<4>(b, at), v);
}

// Appends at the end (the writers' helpers of common/bytes.h).
using common::AppendLe16;
using common::AppendLe32;

// Byte lists written out in tests: values, text, and runs of them joined.
inline std::vector<uint8_t> ByteList(std::initializer_list<int> values) {
  std::vector<uint8_t> b;
  for (int v : values) b.push_back(static_cast<uint8_t>(v));
  return b;
}
inline std::vector<uint8_t> TextBytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}
inline std::vector<uint8_t> Joined(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A status command in the printer's framing: ESC "[K", n = 4 + text length
// (little-endian), 00 1E, n - 2 (big-endian), the text.
inline std::vector<uint8_t> StatusCommandBytes(const std::string& text) {
  const uint16_t n = static_cast<uint16_t>(4 + text.size());
  std::vector<uint8_t> c;
  c.reserve(9 + text.size());
  for (int v : {0x1B, int{'['}, int{'K'}, n & 0xFF, n >> 8, 0x00, 0x1E, (n - 2) >> 8, (n - 2) & 0xFF}) {
    c.push_back(static_cast<uint8_t>(v));
  }
  for (char ch : text) c.push_back(static_cast<uint8_t>(ch));
  return c;
}

}  // namespace testsupport
