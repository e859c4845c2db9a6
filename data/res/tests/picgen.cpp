// Test picture generator for qzres: writes to standard output
//   picgen bmp WIDTH HEIGHT BITS   a .bmp file (1, 4, 8 or 24 bits)
//   picgen ico                     an .ico file with 16 and 32 pixel images
// drawn by the rules of picgen.h.
#include "data/res/tests/picgen.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "data/res/dibfile.h"
#include "testsupport/bytes.h"

namespace {

using testsupport::AppendLe32;

// Rows bottom-up, of a picture or (bits 1, `mask`) of the icon mask.
void Rows(std::vector<uint8_t>& b, int w, int h, int bits, uint32_t colours, int iconSize) {
  const size_t stride = ((static_cast<size_t>(w) * bits + 31) / 32) * 4;
  for (int y = h - 1; y >= 0; --y) {
    std::vector<uint8_t> row(stride, 0);
    for (int x = 0; x < w; ++x) {
      if (iconSize > 0 && bits == 1) {  // the AND mask: right half set
        if (x >= w / 2) row[x / 8] |= static_cast<uint8_t>(1 << (7 - x % 8));
        continue;
      }
      uint32_t v = 0;
      if (iconSize > 0) {
        v = x < w / 2 ? picgen::IconColour(iconSize) : 0;
      } else if (bits == 24) {
        v = picgen::TrueColour(x, y);
      } else {
        v = picgen::Index(x, y, colours);
      }
      switch (bits) {
        case 1: row[x / 8] |= static_cast<uint8_t>((v & 1) << (7 - x % 8)); break;
        case 4: row[x / 2] |= static_cast<uint8_t>((v & 15) << (x % 2 ? 0 : 4)); break;
        case 8: row[x] = static_cast<uint8_t>(v); break;
        default:
          row[3 * x] = static_cast<uint8_t>(v);
          row[3 * x + 1] = static_cast<uint8_t>(v >> 8);
          row[3 * x + 2] = static_cast<uint8_t>(v >> 16);
      }
    }
    b.insert(b.end(), row.begin(), row.end());
  }
}

std::vector<uint8_t> Bmp(int w, int h, int bits) {
  const uint32_t colours = bits <= 8 ? (1u << bits) : 0;
  std::vector<uint8_t> dib;
  dibfile::AppendInfoHeader(dib, w, h, bits, colours);
  for (uint32_t i = 0; i < colours; ++i) AppendLe32(dib, picgen::PaletteColour(i));
  Rows(dib, w, h, bits, colours, 0);
  return dibfile::BmpFile(dib, colours);
}

std::vector<uint8_t> Icon(int size) {
  std::vector<uint8_t> b;
  dibfile::AppendInfoHeader(b, size, 2 * size, 24, 0);
  Rows(b, size, size, 24, 0, size);
  Rows(b, size, size, 1, 0, size);
  return b;
}

std::vector<uint8_t> Ico() { return dibfile::IcoFile({{16, Icon(16)}, {32, Icon(32)}}, 24); }

}  // namespace

int main(int argc, char** argv) {
  std::vector<uint8_t> out;
  if (argc == 5 && std::strcmp(argv[1], "bmp") == 0) {
    out = Bmp(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
  } else if (argc == 2 && std::strcmp(argv[1], "ico") == 0) {
    out = Ico();
  } else {
    std::fprintf(stderr, "usage: picgen bmp W H BITS | picgen ico\n");
    return 2;
  }
  return std::fwrite(out.data(), 1, out.size(), stdout) == out.size() ? 0 : 1;
}
