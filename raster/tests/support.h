// Helpers of the dibfetch tests: bitmap headers built byte by byte, on the
// shared buffers, byte builders and generator of testsupport/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "testsupport/buffers.h"
#include "testsupport/bytes.h"
#include "testsupport/random.h"

namespace rastertest {

using testsupport::Exact;
using testsupport::Guarded;
using testsupport::kGuardByte;
using testsupport::kGuardSize;
using testsupport::PutLe16;
using testsupport::PutLe32;
using testsupport::Rng;

struct HeaderFields {
  uint32_t size = 40;
  int32_t width = 0;
  int32_t height = 0;
  uint16_t bitCount = 8;
  uint32_t compression = 0;
  uint32_t sizeImage = 0;
  uint32_t clrUsed = 0;
};

// The header's bytes followed by `entries` colour-table entries (4 bytes
// each, starting biSize bytes in), each entry's bytes set to `fill`.
inline std::vector<uint8_t> HeaderBytes(const HeaderFields& f, size_t entries, uint8_t fill = 0) {
  const size_t tableEnd = f.size + entries * 4;
  std::vector<uint8_t> b(tableEnd > 40 ? tableEnd : 40, 0);
  PutLe32(b, 0, f.size);
  PutLe32(b, 4, static_cast<uint32_t>(f.width));
  PutLe32(b, 8, static_cast<uint32_t>(f.height));
  PutLe16(b, 12, 1);
  PutLe16(b, 14, f.bitCount);
  PutLe32(b, 16, f.compression);
  PutLe32(b, 20, f.sizeImage);
  PutLe32(b, 32, f.clrUsed);
  for (size_t i = f.size; i < tableEnd; ++i) b[i] = fill;
  return b;
}

}  // namespace rastertest
