// Bitmap files built byte by byte for the render command's tests, with
// every field that a malformed file may lie about open to the test.
#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "testsupport/bytes.h"

namespace rendertest {

struct BmpSpec {
  int32_t width = 4;
  int32_t height = 2;  // negative: top-down
  uint16_t bits = 24;
  uint32_t compression = 0;
  uint32_t headerSize = 40;
  uint32_t clrUsed = 0;
  std::vector<uint32_t> masks;  // written after a 40-byte header, or inside a larger one
  std::vector<uint32_t> table;  // colour-table entries 0x00RRGGBB
  int64_t offset = -1;          // pixel offset; -1: right after the headers
  // Pixel bytes of picture row y (top row 0), or all zero.
  std::function<std::vector<uint8_t>(int32_t y)> row;
  // Compression 1 or 2: the run-length stream, in place of the rows.
  std::vector<uint8_t> stream;
  int64_t sizeImage = -1;  // -1: the stream's length (0 without one)
};

inline uint32_t RowBytes(int32_t width, uint16_t bits) { return ((static_cast<uint32_t>(width) * bits + 31) / 32) * 4; }

inline std::vector<uint8_t> BuildBmp(const BmpSpec& s) {
  using testsupport::AppendLe16;
  using testsupport::AppendLe32;
  std::vector<uint8_t> b = {'B', 'M'};
  AppendLe32(b, 0);  // file size, filled at the end
  AppendLe32(b, 0);
  AppendLe32(b, 0);  // pixel offset, filled below
  AppendLe32(b, s.headerSize);
  AppendLe32(b, static_cast<uint32_t>(s.width));
  AppendLe32(b, static_cast<uint32_t>(s.height));
  AppendLe16(b, 1);
  AppendLe16(b, s.bits);
  AppendLe32(b, s.compression);
  AppendLe32(b, static_cast<uint32_t>(s.sizeImage >= 0 ? s.sizeImage : static_cast<int64_t>(s.stream.size())));
  AppendLe32(b, 2835);
  AppendLe32(b, 2835);
  AppendLe32(b, s.clrUsed);
  AppendLe32(b, 0);
  // Masks inside a larger header, then the rest of the header as zeros.
  size_t inHeader = 0;
  if (s.headerSize > 40) {
    for (uint32_t m : s.masks) {
      if (40 + 4 * (inHeader + 1) > s.headerSize) break;
      AppendLe32(b, m);
      ++inHeader;
    }
    b.resize(14 + s.headerSize, 0);
  }
  for (size_t i = inHeader; i < s.masks.size(); ++i) AppendLe32(b, s.masks[i]);
  for (uint32_t e : s.table) AppendLe32(b, e);
  const size_t offset = s.offset < 0 ? b.size() : static_cast<size_t>(s.offset);
  testsupport::PutLe32(b, 10, static_cast<uint32_t>(offset));
  b.resize(std::max(b.size(), offset), 0);
  const int32_t rows = s.height < 0 ? -s.height : s.height;
  const uint32_t rowBytes = s.width > 0 ? RowBytes(s.width, s.bits) : 0;
  b.insert(b.end(), s.stream.begin(), s.stream.end());
  for (int32_t i = 0; i < rows && s.stream.empty(); ++i) {
    const int32_t y = s.height < 0 ? i : rows - 1 - i;
    std::vector<uint8_t> r = s.row ? s.row(y) : std::vector<uint8_t>();
    r.resize(rowBytes, 0);
    b.insert(b.end(), r.begin(), r.end());
  }
  testsupport::PutLe32(b, 2, static_cast<uint32_t>(b.size()));
  return b;
}

// A bitmap with the 12-byte core header: 16-bit width and height (rows
// bottom-up), 3-byte palette entries (0x00RRGGBB each), then the rows.
inline std::vector<uint8_t> BuildCoreBmp(uint16_t width, uint16_t height, uint16_t bits,
                                         const std::vector<uint32_t>& table,
                                         const std::function<std::vector<uint8_t>(int32_t y)>& row) {
  using testsupport::AppendLe16;
  using testsupport::AppendLe32;
  std::vector<uint8_t> b = {'B', 'M'};
  AppendLe32(b, 0);
  AppendLe32(b, 0);
  AppendLe32(b, 0);
  AppendLe32(b, 12);
  AppendLe16(b, width);
  AppendLe16(b, height);
  AppendLe16(b, 1);
  AppendLe16(b, bits);
  for (uint32_t e : table) {
    b.insert(b.end(), {static_cast<uint8_t>(e), static_cast<uint8_t>(e >> 8), static_cast<uint8_t>(e >> 16)});
  }
  testsupport::PutLe32(b, 10, static_cast<uint32_t>(b.size()));
  const uint32_t rowBytes = RowBytes(width, bits);
  for (int32_t i = 0; i < height; ++i) {
    std::vector<uint8_t> r = row ? row(height - 1 - i) : std::vector<uint8_t>();
    r.resize(rowBytes, 0);
    b.insert(b.end(), r.begin(), r.end());
  }
  testsupport::PutLe32(b, 2, static_cast<uint32_t>(b.size()));
  return b;
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace rendertest
