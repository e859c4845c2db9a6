// One fuzz input for the run-length decoders: a few bytes that choose the
// header (bit count, height, row size, header size, colours used, the white
// entry), the rest the compressed stream. Every buffer is its exact size on
// the heap (the address sanitizer reports any read or write past it), and
// the destination is also framed by guard bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "raster/rle.h"
#include "raster/tests/support.h"

namespace rastertest {

inline constexpr size_t kFuzzParamBytes = 8;

// Entries of the colour table the decoder of `bits` may read: 2^bits, 2^
// biBitCount when smaller, a non-zero biClrUsed when smaller still.
inline uint32_t TableEntriesFor(uint32_t bits, uint16_t bitCount, uint32_t clrUsed) {
  uint32_t n = 1u << bits;
  if (bitCount < bits) n = 1u << bitCount;
  if (clrUsed != 0 && clrUsed < n) n = clrUsed;
  return n;
}

// Runs one decoder on the input; false when a guard byte was overwritten.
inline bool RunDecoder(uint32_t bits, const uint8_t* data, size_t size) {
  if (size < kFuzzParamBytes) return true;
  static const uint16_t kBitCounts[8] = {0, 1, 4, 8, 16, 24, 32, 2};
  HeaderFields f;
  f.bitCount = (data[0] & 0x80) ? data[0] : kBitCounts[data[0] & 7];
  f.height = static_cast<int8_t>(data[1]) % 24;
  uint32_t rowSize = data[2] % 48;
  if (data[3] & 1) rowSize |= 0x10000u * (1u + (data[3] >> 1));  // high bits are ignored
  f.size = data[4] % 64;
  f.clrUsed = data[5] == 255 ? 0xFFFFFFFFu : data[5] < 128 ? 0 : data[5] - 128u;
  const size_t streamSize = size - kFuzzParamBytes;
  // A zero length would leave the stream unbounded: not for arbitrary bytes.
  const uint32_t shorter = data[6] & 3;
  if (streamSize <= shorter) return true;
  f.sizeImage = static_cast<uint32_t>(streamSize - shorter);
  f.width = static_cast<int32_t>(data[6]) - 100;

  const uint32_t entries = TableEntriesFor(bits, f.bitCount, f.clrUsed);
  std::vector<uint8_t> header = HeaderBytes(f, entries, 0);
  for (size_t i = 0; i < static_cast<size_t>(entries) * 4; ++i)
    header[f.size + i] = static_cast<uint8_t>(data[7] * (i + 1));
  if (data[7] < entries) {  // now and then a white entry
    for (int c = 0; c < 3; ++c) header[f.size + 4 * data[7] + c] = 255;
  }
  // The header fields win where a short biSize lets the table overlap them.
  {
    const std::vector<uint8_t> fields = HeaderBytes(f, 0);
    for (size_t i = 0; i < 40; ++i) header[i] = fields[i];
  }
  Exact h(header);
  Exact stream(std::vector<uint8_t>(data + kFuzzParamBytes, data + size));
  const size_t rows = f.height > 0 ? static_cast<size_t>(f.height) : 0;
  Guarded out(rows * (rowSize & 0xFFFF), 0x5A);
  (bits == 8 ? raster::DecodeRle8 : raster::DecodeRle4)(stream.data(), out.data(), h.data(), rowSize);
  return out.GuardsIntact();
}

inline bool RunDecoders(const uint8_t* data, size_t size) {
  const bool a = RunDecoder(8, data, size);
  const bool b = RunDecoder(4, data, size);
  return a && b;
}

}  // namespace rastertest
