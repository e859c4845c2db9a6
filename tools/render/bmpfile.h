// Windows bitmap files for the render command: the headers parsed with
// bounds-checked little-endian loads, then the picture read band by band
// (never the whole file at once) for the row readers of dibfetch.
//
// What is read: uncompressed rows of 1, 4, 8, 16, 24 or 32 bits per pixel,
// and 16- and 32-bit bit-field rows with the masks of any header form (the
// 40-byte header followed by three masks, or the masks inside a 52-, 56-,
// 108- or 124-byte header). Everything else is refused with a one-line
// reason: a file is never rendered with colours it does not hold.
#pragma once

#include <cstdint>
#include <fstream>
#include <span>
#include <string>
#include <vector>

namespace render {

// The most a file's headers, masks and colour table can take: a 124-byte
// header, three masks and 256 entries after the 14-byte file header.
inline constexpr size_t kBmpHeadBytes = 14 + 124 + 12 + 256 * 4;

struct BmpInfo {
  int32_t width = 0;
  int32_t height = 0;          // rows, always positive
  bool topDown = false;        // rows stored top row first
  uint16_t bitCount = 0;       // 1, 4, 8, 16, 24 or 32
  uint32_t headerSize = 0;     // 40, 52, 56, 108 or 124
  uint32_t compression = 0;    // 0 plain, 3 bit fields
  uint32_t rowBytes = 0;       // stored bytes per row (4-byte aligned)
  uint64_t pixelOffset = 0;    // first stored row
  uint64_t headersEnd = 0;     // first byte after the headers, masks and colour table
  std::vector<uint8_t> colourTable;  // B, G, R, reserved; 2^bits entries for 1-8 bits
  uint16_t layout16[9] = {};   // 16-bit masks and shifts for dibfetch's 16-bit readers
  // Bit-field rows whose masks no reader of dibfetch takes: the command
  // expands each pixel to B, G, R itself (ExpandBitFields) and hands the
  // 24-bit row to the 24-bit reader.
  bool expandMasks = false;
  uint32_t masks[3] = {};      // red, green, blue

  // The depth of the dibfetch reader the rows go to.
  uint16_t ReaderBits() const { return expandMasks ? 24 : bitCount; }
};

// Parses the start of a file of fileSize bytes (head: its first bytes, at
// most kBmpHeadBytes are looked at). Returns false with the reason for a
// file that is not read: not a bitmap, a header form, depth or compression
// not read, a size out of range (1 to 32767 pixels each way), masks that
// are missing, empty, not contiguous or overlapping, a pixel offset inside
// the headers, or a file that ends before what its header says it holds
// (the reason names what is cut: file header, information header, masks,
// colour table or pixel data).
bool ParseBmp(std::span<const uint8_t> head, uint64_t fileSize, BmpInfo* info,
              std::string* error);

// Expands `width` bit-field pixels of 2 or 4 bytes to B, G, R bytes: each
// field shifted down and widened to 8 bits by repeating its bits (a 5-bit
// field v becomes v << 3 | v >> 2, as dibfetch's 16-bit readers widen
// theirs); a field wider than 8 bits keeps its top 8.
void ExpandBitFields(const uint8_t* row, int32_t width, uint16_t bitCount,
                     const uint32_t masks[3], uint8_t* bgr);

// A bitmap file open for band reads.
class BmpReader {
 public:
  // Opens and parses; refuses a folder, a device or anything but a regular
  // file, and whatever ParseBmp refuses.
  bool Open(const std::string& path, std::string* error);
  const BmpInfo& info() const { return info_; }
  // Reads picture rows [top, top + rows) into band (rows x rowBytes bytes),
  // top row first.
  bool ReadRows(int32_t top, int32_t rows, uint8_t* band, std::string* error);

 private:
  std::ifstream in_;
  std::string path_;
  BmpInfo info_;
};

}  // namespace render
