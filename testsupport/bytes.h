// Building stored bytes in tests: little-endian words into a growing vector
// or at an offset of one, with the stores of common/bytes.h.
#pragma once

#include <cstddef>
#include <cstdint>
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

// Appends at the end.
inline void AppendLe16(std::vector<uint8_t>& b, uint32_t v) {
  b.resize(b.size() + 2);
  PutLe16(b, b.size() - 2, v);
}
inline void AppendLe32(std::vector<uint8_t>& b, uint32_t v) {
  b.resize(b.size() + 4);
  PutLe32(b, b.size() - 4, v);
}

}  // namespace testsupport
