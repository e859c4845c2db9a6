/*
 * Serialises bitmap and icon containers in little-endian order. AppendInfoHeader writes the
 * 40-byte header that callers put at the front of each DIB, BmpFile puts the file header before a
 * DIB, and IcoFile lays out a directory followed by the images.
 */
#include "data/res/dibfile.h"

#include "common/bytes.h"

namespace dibfile {

using common::AppendLe16;
using common::AppendLe32;

void AppendInfoHeader(std::vector<uint8_t>& b, int width, int height, int bits, uint32_t colours) {
  AppendLe32(b, 40);
  AppendLe32(b, static_cast<uint32_t>(width));
  AppendLe32(b, static_cast<uint32_t>(height));
  AppendLe16(b, 1);
  AppendLe16(b, static_cast<uint16_t>(bits));
  for (int i = 0; i < 4; ++i) AppendLe32(b, 0);  // compression, image size, resolutions
  AppendLe32(b, colours);
  AppendLe32(b, 0);  // colours important: all
}

std::vector<uint8_t> BmpFile(const std::vector<uint8_t>& dib, uint32_t colours) {
  std::vector<uint8_t> file = {'B', 'M'};
  AppendLe32(file, static_cast<uint32_t>(14 + dib.size()));
  AppendLe32(file, 0);
  // The pixel offset assumes a 40-byte info header followed directly by the palette.
  AppendLe32(file, 14 + 40 + colours * 4);
  file.insert(file.end(), dib.begin(), dib.end());
  return file;
}

std::vector<uint8_t> IcoFile(const std::vector<IcoImage>& images, int bits) {
  std::vector<uint8_t> file;
  AppendLe16(file, 0);
  AppendLe16(file, 1);  // an icon
  AppendLe16(file, static_cast<uint16_t>(images.size()));
  // Image data starts after the 6-byte header and one 16-byte entry per image. With two images,
  // the first begins at 38 and the second at 38 plus the first's size.
  uint32_t at = static_cast<uint32_t>(6 + 16 * images.size());
  for (const IcoImage& img : images) {
    file.push_back(static_cast<uint8_t>(img.size));  // 256 is stored as 0
    file.push_back(static_cast<uint8_t>(img.size));
    file.push_back(0);  // no palette
    file.push_back(0);
    AppendLe16(file, 1);
    AppendLe16(file, static_cast<uint16_t>(bits));
    AppendLe32(file, static_cast<uint32_t>(img.dib.size()));
    AppendLe32(file, at);
    at += static_cast<uint32_t>(img.dib.size());
  }
  for (const IcoImage& img : images) file.insert(file.end(), img.dib.begin(), img.dib.end());
  return file;
}

}  // namespace dibfile
