#include "raster/rle.h"

#include <cstddef>
#include <cstring>
#include <limits>
#include <utility>

#include "raster/bitmap.h"

namespace raster {

namespace {

// The compressed bytes, bounded by the stream's length when known.
class Stream {
 public:
  Stream(const uint8_t* p, size_t length) : p_(p), left_(length) {}

  size_t Left() const { return left_; }

  bool Take(uint8_t& b) {
    if (left_ == 0) return false;
    b = *p_++;
    --left_;
    return true;
  }

  bool Take2(uint8_t& a, uint8_t& b) {
    if (left_ < 2) return false;
    a = p_[0];
    b = p_[1];
    p_ += 2;
    left_ -= 2;
    return true;
  }

  bool Peek(uint8_t& b) const {
    if (left_ == 0) return false;
    b = *p_;
    return true;
  }

  // True when the next two bytes are 0, v.
  bool NextIsEscape(uint8_t v) const { return left_ >= 2 && p_[0] == 0 && p_[1] == v; }

  void Skip(size_t n) {
    if (n > left_) n = left_;
    p_ += n;
    left_ -= n;
  }

 private:
  const uint8_t* p_;
  size_t left_;
};

// A row of the output at 8 or 4 bits per pixel (4: high nibble first).
template <uint32_t Bits>
struct Row {
  uint8_t* bytes;

  void Put(uint32_t x, uint32_t v) const {
    if constexpr (Bits == 8) {
      bytes[x] = static_cast<uint8_t>(v);
    } else {
      uint8_t& b = bytes[x / 2];
      b = (x & 1) ? static_cast<uint8_t>((b & 0xF0) | v) : static_cast<uint8_t>((b & 0x0F) | (v << 4));
    }
  }

  // Pixels [from, to) set to v (a 4-bit v fills either nibble).
  void Fill(uint32_t from, uint32_t to, uint32_t v) const { FillPair(from, to, v, v); }

  // Pixels [from, to) alternately first and second, starting with first
  // (8-bit runs repeat one value: first and second are the same there).
  void FillPair(uint32_t from, uint32_t to, uint32_t first, uint32_t second) const {
    if (from >= to) return;
    if constexpr (Bits == 8) {
      std::memset(bytes + from, static_cast<int>(first), to - from);
    } else {
      if (from & 1) {
        Put(from++, first);
        std::swap(first, second);
      }
      std::memset(bytes + from / 2, static_cast<int>((first << 4) | second), (to - from) / 2);
      if ((to - from) & 1) Put(to - 1, first);
    }
  }
};

template <uint32_t Bits>
void Decode(const uint8_t* stream, uint8_t* destination, const void* header, uint32_t rowSizeArg) {
  const BitmapInfoHeader h = ReadBitmapInfoHeader(header);
  const uint32_t rowSize = rowSizeArg & 0xFFFF;
  if (h.height <= 0 || rowSize == 0) return;
  const auto height = static_cast<uint32_t>(h.height);
  const uint32_t rowPixels = Bits == 8 ? rowSize : rowSize * 2;
  const uint32_t white = FindWhiteIndex(static_cast<const uint8_t*>(header) + h.size, WhiteSearchEntries(header, Bits));
  // Without a stored length the stream is trusted to end with an end of
  // bitmap or to cover every row.
  Stream in(stream, h.sizeImage != 0 ? h.sizeImage : std::numeric_limits<size_t>::max());

  uint32_t y = 0;
  uint32_t x = 0;
  bool endedByEol = false;  // the current row was finished by an end of line
  auto row = [&](uint32_t r) { return Row<Bits>{destination + static_cast<size_t>(r) * rowSize}; };
  auto fillRest = [&] {
    row(y).Fill(x, rowPixels, white);
    x = rowPixels;
  };

  for (;;) {
    if (x >= rowPixels) {
      if (++y >= height) return;
      x = 0;
      // An end of bitmap right after a full row ends decoding; an end of
      // line right after a row filled by its own data only closes that row.
      if (in.Left() < 2 || in.NextIsEscape(1)) return;
      if (!endedByEol && in.NextIsEscape(0)) in.Skip(2);
      endedByEol = false;
      continue;
    }
    uint8_t n = 0, v = 0;
    if (!in.Take2(n, v)) {  // the stream's end acts as an end of bitmap
      fillRest();
      return;
    }
    const Row<Bits> out = row(y);
    const uint32_t room = rowPixels - x;
    if (n > 0) {  // encoded run; what passes the row's end is dropped
      const uint32_t m = n < room ? n : room;
      if constexpr (Bits == 8) {
        out.Fill(x, x + m, v);
      } else {
        out.FillPair(x, x + m, v >> 4, v & 0x0Fu);
      }
      x += m;
      continue;
    }
    switch (v) {
      case 0:  // end of line
        fillRest();
        endedByEol = true;
        break;
      case 1:  // end of bitmap
        fillRest();
        return;
      case 2: {  // delta: dx pixels right and dy rows on, the pixels passed white
        uint8_t dx = 0, dy = 0;
        if (!in.Take2(dx, dy)) {
          fillRest();
          return;
        }
        if (dy == 0) {
          const uint32_t m = dx < room ? dx : room;
          out.Fill(x, x + m, white);
          x += m;
          break;
        }
        const uint32_t column = x + dx;
        fillRest();
        for (uint32_t i = 1; i < dy; ++i) {
          if (++y >= height) return;
          row(y).Fill(0, rowPixels, white);
        }
        if (++y >= height) return;
        x = column < rowPixels ? column : rowPixels;
        row(y).Fill(0, x, white);
        break;
      }
      default: {  // absolute run of v stored values, padded to a 16-bit word
        const uint32_t m = v < room ? v : room;
        for (uint32_t i = 0; i < m; ++i) {
          uint8_t b = 0;
          if constexpr (Bits == 8) {
            if (!in.Take(b)) {
              fillRest();
              return;
            }
            out.Put(x++, b);
          } else {
            if (!in.Peek(b)) {
              fillRest();
              return;
            }
            if (i & 1) {
              out.Put(x++, b & 0x0Fu);
              in.Skip(1);
            } else {
              out.Put(x++, b >> 4);
            }
          }
        }
        if (m == v) {
          // Bytes of the run: Bits == 8 v, else ceil(v / 2); rounded up to
          // even. Those stepped over so far: v, or floor(v / 2).
          if constexpr (Bits == 8) {
            in.Skip(v & 1u);
          } else {
            const uint32_t bytes = (v + 1) / 2;
            in.Skip(((bytes + 1) & ~1u) - v / 2);
          }
        }
        // A cut run leaves the stream at its next value byte.
        break;
      }
    }
  }
}

}  // namespace

uint32_t FindWhiteIndex(const uint8_t* table, uint32_t entries) {
  for (uint32_t i = 0; i < entries; ++i) {
    const uint8_t* e = table + static_cast<size_t>(i) * kRgbQuadSize;
    if (e[0] == 255 && e[1] == 255 && e[2] == 255) return i;
  }
  return 0;
}

uint32_t WhiteSearchEntries(const void* header, uint32_t bits) {
  const BitmapInfoHeader h = ReadBitmapInfoHeader(header);
  uint32_t entries = 1u << bits;
  if (h.bitCount < bits) entries = 1u << h.bitCount;
  if (h.clrUsed != 0 && h.clrUsed < entries) entries = h.clrUsed;
  return entries;
}

void DecodeRle8(const uint8_t* stream, uint8_t* destination, const void* header, uint32_t rowSize) {
  Decode<8>(stream, destination, header, rowSize);
}

void DecodeRle4(const uint8_t* stream, uint8_t* destination, const void* header, uint32_t rowSize) {
  Decode<4>(stream, destination, header, rowSize);
}

}  // namespace raster
