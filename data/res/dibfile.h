// Writing Windows bitmap and icon files: the bitmap info header, the .bmp
// file around a device-independent bitmap, and the .ico container of
// square icon images. The picture generators of the build and of the tests
// share them.
#pragma once

#include <cstdint>
#include <vector>

namespace dibfile {

// Appends the 40-byte info header: width, height, one plane, `bits` per
// pixel, no compression, `colours` palette entries used (0: none or all).
void AppendInfoHeader(std::vector<uint8_t>& out, int width, int height, int bits, uint32_t colours);

// A .bmp file: the 14-byte file header, then `dib` (info header, `colours`
// palette entries, rows); the rows start right after the palette.
std::vector<uint8_t> BmpFile(const std::vector<uint8_t>& dib, uint32_t colours);

// One image of an icon: `size` x `size` pixels; `dib` is its info header
// (of twice the height), colour rows and AND mask.
struct IcoImage {
  int size;
  std::vector<uint8_t> dib;
};

// An .ico file: the directory of the images (each of `bits` per pixel, no
// palette), then the images in that order.
std::vector<uint8_t> IcoFile(const std::vector<IcoImage>& images, int bits);

}  // namespace dibfile
