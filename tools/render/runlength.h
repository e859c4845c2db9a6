// Run-length (RLE8, RLE4) bitmaps for the render command: their stream is
// decoded by dibfetch's own decoders (DecodeRLE8DIB, DecodeRLE4DIB), which
// trust it. So the command first walks the stream once by the decoder's
// rules, without decoding it, and learns where each row's data begins and
// whether a band can be decoded on its own; a stream the decoder would read
// past its end, or one that says more than its picture holds, is refused
// before anything is written.
//
// The decoder's rules, as the walk takes them (rows in stream order, the
// picture's bottom row first; a row holds the row size's pixels):
// - a unit of two bytes n, v: n > 0 an encoded run of n pixels; 0, 0 end of
//   line (the rest of the row white); 0, 1 end of bitmap (the rest of the
//   row white, and no further row is written); 0, 2 a delta dx, dy (dx
//   white pixels; with dy > 0 the rest of the row and dy - 1 rows white,
//   then row + dy from column + dx); 0, v >= 3 an absolute run of v stored
//   values padded to a 16-bit word;
// - a row filled by its own data moves on to the next row; an end of line
//   that comes right then is taken as that row's own, and an end of bitmap
//   ends the decoding;
// - the stream's end acts as an end of bitmap.
// Refused, with the byte of the file and the row where it happens:
// - cut short: the stream ends inside a unit, a delta or an absolute run,
//   or before the picture's last row without an end of bitmap (a last row
//   whose every pixel came may end with the stream);
// - malformed: a run, absolute run or delta that passes the row's last
//   pixel (for RLE4 the row's last whole byte), a delta past the last row,
//   or data after the last row (only ends of line and an end of bitmap may
//   follow it).
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace render {

struct RleLayout {
  uint32_t bits = 8;         // 8 (RLE8) or 4 (RLE4)
  int32_t width = 0;         // pixels
  int32_t height = 0;        // rows
  uint32_t rowBytes = 0;     // bytes of a decoded row
  uint64_t streamAt = 0;     // the stream's first byte in the file (for messages)
  uint64_t streamBytes = 0;  // the stream's length
};

// What the walk learns, per row in stream order.
struct RleRows {
  std::vector<uint64_t> start;  // stream offset where the row's data begin
  std::vector<uint64_t> end;    // stream offset after the row's last byte
  // The decoder can start at the row: entered at its first pixel from a
  // fresh unit (after the row below, or a delta landing at column 0).
  std::vector<uint8_t> clean;
  int32_t decodedRows = 0;  // rows the stream writes; those above are not written
};

// Walks `layout.streamBytes` bytes of `in` (standing at the stream's start).
// "" with the rows, or the reason the stream is refused.
std::string ScanRle(std::istream& in, const RleLayout& layout, RleRows* rows);

// True when every band of `bandRows` picture rows (from the top, the last
// one holding what is left) starts, in stream order, at a row the decoder
// can start at, or above the rows the stream writes.
bool BandsDecodeAlone(const RleRows& rows, int32_t height, int32_t bandRows);

}  // namespace render
