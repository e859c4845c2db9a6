#include "bmpfile.h"

#include <fstream>
#include <iterator>
#include <span>

#include "common/bytes.h"
#include "raster/bitmap.h"

namespace render {

const uint8_t* BmpFile::Row(int32_t y) const {
  const int32_t stored = topDown ? y : height - 1 - y;
  return bytes.data() + pixelOffset + static_cast<size_t>(stored) * rowBytes;
}

bool ReadBmp(const std::string& path, BmpFile* bmp, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot open " + path;
    return false;
  }
  bmp->bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  std::span<const uint8_t> b(bmp->bytes);
  if (b.size() < 14 + 40 || b[0] != 'B' || b[1] != 'M') {
    *error = path + " is not a bitmap file";
    return false;
  }
  // The file header's pixel offset, then the information header as the
  // bitmap readers read it.
  const uint32_t offset = common::LoadLe32(common::First<4>(b, 10));
  const raster::BitmapInfoHeader h =
      raster::ReadBitmapInfoHeader(common::First<raster::kBitmapInfoHeaderSize>(b, 14));
  const uint32_t headerSize = h.size;
  if (headerSize < 40 || 14 + static_cast<size_t>(headerSize) > b.size()) {
    *error = path + ": unsupported bitmap header";
    return false;
  }
  const int32_t width = h.width;
  const int32_t height = h.height;
  const uint16_t bits = h.bitCount;
  const uint32_t compression = h.compression;
  const uint32_t used = h.clrUsed;
  if (width <= 0 || width > 32767 || height == 0 || height < -32767 || height > 32767) {
    *error = path + ": picture size out of range";
    return false;
  }
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    *error = path + ": unsupported bits per pixel";
    return false;
  }
  // Plain rows, or 16/32-bit rows with the standard masks.
  if (compression != 0 && !(compression == 3 && (bits == 16 || bits == 32))) {
    *error = path + ": compressed bitmaps are not read by this command";
    return false;
  }
  bmp->width = width;
  bmp->height = height < 0 ? -height : height;
  bmp->topDown = height < 0;
  bmp->bitCount = bits;
  bmp->rowBytes = ((static_cast<uint32_t>(width) * bits + 31) / 32) * 4;
  bmp->pixelOffset = offset;
  if (offset > b.size() || static_cast<size_t>(bmp->rowBytes) * bmp->height > b.size() - offset) {
    *error = path + ": pixel data cut short";
    return false;
  }
  if (bits <= 8) {
    const size_t entries = used != 0 && used < (1u << bits) ? used : (1u << bits);
    const size_t at = 14 + headerSize;
    bmp->colourTable.assign(1u << bits << 2, 0);
    if (at + entries * 4 > offset) {
      *error = path + ": colour table cut short";
      return false;
    }
    for (size_t i = 0; i < entries * 4; ++i) bmp->colourTable[i] = b[at + i];
  }
  if (bits == 16) {
    // 5-5-5 unless the file gives other masks; shifts that widen each field
    // to 8 bits the way the 16-bit readers expect (red, green: left then
    // right shifts; blue: left and right).
    uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
    if (compression == 3 && 14 + headerSize + 12 <= offset) {
      for (int i = 0; i < 3; ++i) {
        masks[i] = common::LoadLe32(common::First<4>(b, 14 + headerSize + 4 * i));
      }
    }
    if (masks[0] == 0xF800 && masks[1] == 0x07E0 && masks[2] == 0x001F) {
      const uint16_t l[9] = {0xF800, 0x07E0, 0x001F, 8, 13, 3, 9, 3, 2};
      for (int i = 0; i < 9; ++i) bmp->layout16[i] = l[i];
    } else {
      const uint16_t l[9] = {0x7C00, 0x03E0, 0x001F, 7, 12, 2, 7, 3, 2};
      for (int i = 0; i < 9; ++i) bmp->layout16[i] = l[i];
    }
  }
  return true;
}

}  // namespace render
