// Windows bitmap files for the render command: the headers parsed with
// bounds-checked little-endian loads, then the picture read band by band
// (never the whole file at once) for the row readers of dibfetch.
//
// What is read: uncompressed rows of 1, 4, 8, 16, 24 or 32 bits per pixel,
// 16- and 32-bit bit-field rows with the masks of any header form (the
// 40-byte header followed by three masks, or the masks inside a 52-, 56-,
// 108- or 124-byte header), RLE8 and RLE4 streams (decoded by dibfetch's
// decoders, runlength.h), and the 12-byte core header of 1, 4, 8 or 24 bits
// per pixel with its 3-byte palette entries (taken as the 40-byte
// information header with 4-byte entries). Everything else is refused with
// a one-line reason: a file is never rendered with colours it does not hold.
#pragma once

#include <cstdint>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "raster/dibfetch.h"
#include "tools/render/runlength.h"

namespace render {

// The most a file's headers, masks and colour table can take: a 124-byte
// header, three masks and 256 entries after the 14-byte file header.
inline constexpr size_t kBmpHeadBytes = 14 + 124 + 12 + 256 * 4;

struct BmpInfo {
  int32_t width = 0;
  int32_t height = 0;                // rows, always positive
  bool topDown = false;              // rows stored top row first
  uint16_t bitCount = 0;             // 1, 4, 8, 16, 24 or 32
  uint32_t headerSize = 0;           // 12 (core), 40, 52, 56, 108 or 124
  uint32_t compression = 0;          // 0 plain, 1 RLE8, 2 RLE4, 3 bit fields
  uint32_t rowBytes = 0;             // bytes per uncompressed row (4-byte aligned)
  uint64_t streamBytes = 0;          // RLE8, RLE4: the stream's length
  uint64_t pixelOffset = 0;          // first stored row
  uint64_t headersEnd = 0;           // first byte after the headers, masks and colour table
  std::vector<uint8_t> colourTable;  // B, G, R, reserved; 2^bits entries for 1-8 bits
  // The 40-byte information header as dibfetch's decoders take it (the
  // core header's fields moved into it), followed by the colour table.
  std::vector<uint8_t> infoHeader;
  uint16_t layout16[9] = {};  // 16-bit masks and shifts for dibfetch's 16-bit readers
  // Bit-field rows whose masks no reader of dibfetch takes: the command
  // expands each pixel to B, G, R itself (ExpandBitFields) and hands the
  // 24-bit row to the 24-bit reader.
  bool expandMasks = false;
  uint32_t masks[3] = {};  // red, green, blue

  // The depth of the dibfetch reader the rows go to.
  uint16_t ReaderBits() const { return expandMasks ? 24 : bitCount; }
  bool RunLength() const { return compression == 1 || compression == 2; }
};

// dibfetch's run-length decoders, both of one entry type.
using RleDecodeFn = decltype(&DecodeRLE8DIB);

// Parses the start of a file of fileSize bytes (head: its first bytes, at
// most kBmpHeadBytes are looked at). Returns false with the reason for a
// file that is not read: not a bitmap, a header form, depth or compression
// not read, a size out of range (1 to 32767 pixels each way), masks that
// are missing, empty, not contiguous or overlapping, a run-length
// compression of another depth than its own (RLE8 8 bits, RLE4 4 bits) or
// top-down, a pixel offset inside the headers, or a file that ends before
// what its header says it holds (the reason names what is cut: file
// header, information header, masks, colour table or pixel data).
bool ParseBmp(std::span<const uint8_t> head, uint64_t fileSize, BmpInfo* info, std::string* error);

// Expands `width` bit-field pixels of 2 or 4 bytes to B, G, R bytes: each
// field shifted down and widened to 8 bits by repeating its bits (a 5-bit
// field v becomes v << 3 | v >> 2, as dibfetch's 16-bit readers widen
// theirs); a field wider than 8 bits keeps its top 8.
void ExpandBitFields(const uint8_t* row, int32_t width, uint16_t bitCount, const uint32_t masks[3], uint8_t* bgr);

// A bitmap file open for band reads.
class BmpReader {
 public:
  // Opens and parses; refuses a folder, a device or anything but a regular
  // file, and whatever ParseBmp refuses; walks a run-length stream and
  // refuses it when it is cut short or malformed (runlength.h).
  bool Open(const std::string& path, std::string* error);
  const BmpInfo& info() const { return info_; }
  // Before the first ReadRows of a run-length picture: the decoder of its
  // depth, and the rows per band. Its bands are decoded one at a time when
  // each band's first row (in stream order) is one the decoder can start
  // at; else the whole picture is decoded here, once, and held.
  bool PrepareDecoding(RleDecodeFn decoder, int32_t bandRows, std::string* error);
  // Reads picture rows [top, top + rows) into band (rows x rowBytes bytes),
  // top row first.
  bool ReadRows(int32_t top, int32_t rows, uint8_t* band, std::string* error);
  // How a run-length picture is decoded, for the summary ("" for others):
  // band by band, or whole with the bytes it holds.
  std::string DecodingNote() const;

 private:
  bool ReadStream(uint64_t from, uint64_t bytes, std::vector<uint8_t>* out, std::string* error);
  // Decodes `count` stream rows from stream row `first` into rows of out.
  bool DecodeRows(int32_t first, int32_t count, uint8_t* out, std::string* error);
  // Rows the stream does not write: white, by the decoder.
  void WhiteRows(int32_t count, uint8_t* out) const;
  std::vector<uint8_t> HeaderFor(int32_t rows, uint64_t streamBytes) const;

  std::ifstream in_;
  std::string path_;
  BmpInfo info_;
  RleRows rle_;
  RleDecodeFn decoder_ = nullptr;
  std::vector<uint8_t> whole_;  // the decoded picture, stream order, when held whole
  std::vector<uint8_t> slice_;  // one band's stream bytes
  std::vector<uint8_t> eol_;    // ends of line, one per row of a band
};

}  // namespace render
