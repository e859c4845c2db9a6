/*
 * Decodes uncompressed device-independent bitmaps and icon images into Surface pixels, and reads
 * icon group directories. ReadHeader checks the info header and bounds the image size. It fills a
 * DibHeader with the colour table as 0x00RRGGBB values and with the offset of the pixel rows.
 * DecodeRows then turns each row, padded to four bytes, into a Surface row. An icon image stores a
 * height that covers its colour rows and the 1-bit mask below them, so ParseIconImage halves the
 * height, decodes bottom-up and then reads the mask.
 */
#include "platform/ui/dib.h"

#include <cstdlib>

namespace platform::ui {

namespace {

struct DibHeader {
  int width = 0;
  int height = 0;  // as stored (negative: top row first)
  int bits = 0;
  uint32_t colours = 0;   // entries of the colour table
  size_t bitsOffset = 0;  // where the rows start
  uint32_t palette[256] = {};
};

// Reads the header and colour table; `iconImage` doubles the height rule.
bool ReadHeader(common::Bytes b, bool iconImage, DibHeader* h) {
  common::ByteCursor c(b);
  const uint32_t size = c.U32();
  const int32_t width = c.S32();
  const int32_t height = c.S32();
  const uint16_t planes = c.U16();
  const uint16_t bits = c.U16();
  const uint32_t compression = c.U32();
  c.Skip(12);  // image size, resolution
  const uint32_t used = c.U32();
  c.Skip(4);  // important colours
  // Only uncompressed single-plane headers of at least 40 bytes pass. Any larger header size is
  // skipped by the Seek below.
  if (!c.ok() || size < 40 || planes != 1 || compression != 0) return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return false;
  if (iconImage && (height <= 0 || height % 2 != 0)) return false;
  // For a plain DIB a negative height means top-down, so its row count is the absolute value. An
  // icon's height must be positive and even: 64 gives 32 rows.
  const int64_t rows = iconImage ? height / 2 : std::llabs(static_cast<int64_t>(height));
  if (width < 1 || width > kMaxDibSide || rows < 1 || rows > kMaxDibSide ||
      static_cast<int64_t>(width) * rows > kMaxDibPixels) {
    return false;
  }
  h->width = width;
  h->height = iconImage ? static_cast<int>(rows) : height;
  h->bits = bits;
  if (bits <= 8) {
    if (used > (1u << bits)) return false;
    h->colours = used != 0 ? used : (1u << bits);
  } else {
    if (used > 256) return false;
    h->colours = 0;
  }
  // Above 8 bits no pixel uses the table, but up to 256 entries are still bounds-checked and
  // skipped, so bitsOffset lands past them.
  const uint32_t tableEntries = bits <= 8 ? h->colours : used;  // a table that only advises
  if (!c.Seek(size) || !common::Within(b.size(), size, static_cast<size_t>(tableEntries) * 4)) {
    return false;
  }
  for (uint32_t i = 0; i < h->colours; ++i) {
    const uint8_t blue = c.U8(), green = c.U8(), red = c.U8();
    c.Skip(1);
    h->palette[i] = (static_cast<uint32_t>(red) << 16) | (static_cast<uint32_t>(green) << 8) | blue;
  }
  h->bitsOffset = size + static_cast<size_t>(tableEntries) * 4;
  return c.ok();
}

// Rows are padded to whole 32-bit words. Width 10 at 4 bits is 40 bits, which rounds up to 64
// bits, or 8 bytes.
size_t Stride(int width, int bits) { return ((static_cast<size_t>(width) * bits + 31) / 32) * 4; }

// Decodes `rows` rows at `offset`; bottom-up unless `topDown`.
bool DecodeRows(common::Bytes b, const DibHeader& h, size_t offset, int rows, bool topDown, Surface* out) {
  const size_t stride = Stride(h.width, h.bits);
  if (!common::Within(b.size(), offset, stride * rows)) return false;
  out->Resize(h.width, rows);
  for (int r = 0; r < rows; ++r) {
    const uint8_t* in = b.data() + offset + stride * r;
    // Bottom-up data stores the last row first, so input row 0 fills the surface's bottom row.
    uint32_t* px = out->row(topDown ? r : rows - 1 - r);
    for (int x = 0; x < h.width; ++x) {
      uint32_t index = 0;
      switch (h.bits) {
        case 1: index = (in[x >> 3] >> (7 - (x & 7))) & 1; break;
        case 4: index = (in[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF; break;
        case 8: index = in[x]; break;
        case 24: {
          const uint8_t* p = in + 3 * x;
          px[x] = (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[0];
          continue;
        }
        default: {
          const uint8_t* p = in + 4 * x;
          px[x] = (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[0];
          continue;
        }
      }
      // An index past the colour table is possible when the used count is below what the bit depth
      // allows; such an index gives 0.
      px[x] = index < h.colours ? h.palette[index] : 0;
    }
  }
  return true;
}

}  // namespace

bool ParseDib(common::Bytes dib, Surface* out) {
  DibHeader h;
  if (!ReadHeader(dib, false, &h)) return false;
  const bool topDown = h.height < 0;
  const int rows = topDown ? -h.height : h.height;
  return DecodeRows(dib, h, h.bitsOffset, rows, topDown, out);
}

bool ParseIconImage(common::Bytes image, Surface* colour, std::vector<uint8_t>* mask) {
  DibHeader h;
  if (!ReadHeader(image, true, &h)) return false;
  const int rows = h.height;
  if (!DecodeRows(image, h, h.bitsOffset, rows, false, colour)) return false;
  const size_t maskOffset = h.bitsOffset + Stride(h.width, h.bits) * rows;
  const size_t maskStride = Stride(h.width, 1);
  if (!common::Within(image.size(), maskOffset, maskStride * rows)) return false;
  mask->assign(static_cast<size_t>(h.width) * rows, 0);
  for (int r = 0; r < rows; ++r) {
    const uint8_t* in = image.data() + maskOffset + maskStride * r;
    // The mask rows are stored bottom-up like the colour rows, so the first mask row fills the
    // last output row.
    uint8_t* m = mask->data() + static_cast<size_t>(rows - 1 - r) * h.width;
    for (int x = 0; x < h.width; ++x) m[x] = (in[x >> 3] >> (7 - (x & 7))) & 1;
  }
  return true;
}

bool ParseIconGroup(common::Bytes group, std::vector<IconGroupEntry>* out) {
  common::ByteCursor c(group);
  const uint16_t reserved = c.U16(), type = c.U16(), count = c.U16();
  if (!c.ok() || reserved != 0 || type != 1 || count == 0) return false;
  out->clear();
  for (uint16_t i = 0; i < count; ++i) {
    IconGroupEntry e;
    const uint8_t w = c.U8(), h = c.U8();
    c.Skip(2);  // colour count, reserved
    c.U16();    // planes
    e.bitCount = c.U16();
    e.bytes = c.U32();
    e.id = c.U16();
    // A stored width or height of 0 means 256.
    e.width = w == 0 ? 256 : w;
    e.height = h == 0 ? 256 : h;
    if (!c.ok()) return false;
    out->push_back(e);
  }
  return true;
}

}  // namespace platform::ui
