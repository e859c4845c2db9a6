// Run-length decoding of 8- and 4-bit bitmaps into their uncompressed pixel
// arrays, rows at increasing addresses in the stream's order.
//
// Pixels the stream skips (end of line, delta, end of bitmap) get the colour
// table's white index. A run that would pass the row's end is cut there.
// Nothing is read past the stream's length when the header gives one
// (biSizeImage), nor outside the header's colour table, nor written outside
// biHeight rows of the row size; a height of 0 or less decodes nothing.
#pragma once

#include <cstdint>

namespace raster {

// Index of the first entry whose blue, green and red are all 255 among the
// first `entries` entries of the table; 0 when there is none.
uint32_t FindWhiteIndex(const uint8_t* table, uint32_t entries);

// Entries of the header's colour table the decoder of `bits` (8 or 4) looks
// at: 2^bits, fewer when biBitCount or a non-zero biClrUsed says so.
uint32_t WhiteSearchEntries(const void* header, uint32_t bits);

void DecodeRle8(const uint8_t* stream, uint8_t* destination, const void* header, uint32_t rowSize);
void DecodeRle4(const uint8_t* stream, uint8_t* destination, const void* header, uint32_t rowSize);

}  // namespace raster
