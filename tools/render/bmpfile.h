// Windows bitmap files: the headers read with bounds-checked little-endian
// loads, the pixel rows located for the row readers of dibfetch.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace render {

struct BmpFile {
  std::vector<uint8_t> bytes;  // the whole file
  int32_t width = 0;
  int32_t height = 0;          // rows, always positive
  bool topDown = false;        // rows stored top row first
  uint16_t bitCount = 0;       // 1, 4, 8, 16, 24 or 32
  uint32_t rowBytes = 0;       // stored bytes per row (4-byte aligned)
  size_t pixelOffset = 0;      // first stored row
  std::vector<uint8_t> colourTable;  // B, G, R, reserved per entry
  uint16_t layout16[9] = {};   // 16-bit masks and shifts for the 16-bit readers

  // The stored bytes of picture row y, top row being 0.
  const uint8_t* Row(int32_t y) const;
};

// Reads an uncompressed bitmap of 1, 4, 8, 16, 24 or 32 bits per pixel.
// Returns false with a message for anything else or a truncated file.
bool ReadBmp(const std::string& path, BmpFile* bmp, std::string* error);

}  // namespace render
