#include "raster/writers.h"

#include <array>
#include <cstddef>
#include <cstring>

#include "raster/bitmap.h"
#include "raster/tables.h"

namespace raster {

namespace {

// The dither's thresholds as used: the matrix's one threshold of 255 acts as
// 254, so that white (255) gives no black dot; every other gray compares the
// same against 254 as against 255.
constexpr auto kThresholds = [] {
  std::array<std::array<uint8_t, 8>, 8> t{};
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) t[r][c] = kDitherMatrix8[r][c] == 255 ? 254 : kDitherMatrix8[r][c];
  return t;
}();

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kWhite{255, 255, 255};
constexpr std::array<Rgb, 2> kBlackWhite = {kBlack, kWhite};

// What the writers take from the bitmap header.
struct Target {
  uint8_t* table;  // the colour table, biSize bytes after the header's start
  uint32_t width;  // low 16 bits of biWidth
  uint32_t bitCount;
};

Target ReadTarget(void* header) {
  const BitmapInfoHeader h = ReadBitmapInfoHeader(header);
  return Target{static_cast<uint8_t*>(header) + h.size, static_cast<uint32_t>(h.width) & 0xFFFFu, h.bitCount};
}

// Pixels of the width whose bytes all fit in a row of rowSize bytes.
uint32_t PixelsInRow(const Target& t, uint32_t rowSize) {
  uint32_t fit = 0;
  switch (t.bitCount) {
    case 1: fit = rowSize * 8; break;
    case 4: fit = rowSize * 2; break;
    case 8: fit = rowSize; break;
    case 24: fit = rowSize / 3; break;
    default: break;
  }
  return t.width < fit ? t.width : fit;
}

// Colour-table entries: blue, green, red, and either the reserved byte left
// as it is or set to 0.
template <size_t N>
void PutColours(uint8_t* table, const std::array<Rgb, N>& colours, bool clearReserved) {
  for (size_t i = 0; i < N; ++i) {
    uint8_t* e = table + i * kRgbQuadSize;
    e[0] = colours[i].blue;
    e[1] = colours[i].green;
    e[2] = colours[i].red;
    if (clearReserved) e[3] = 0;
  }
}

// Calls row(destinationRow, sourceOffset, rowsLeft) for each row of the band.
template <typename RowFn>
void StepRows(uint8_t* destination, const BandSteps& s, RowFn&& row) {
  size_t sourceOffset = 0;
  uint16_t phase = s.rowPhase;
  for (uint32_t k = 0; k < s.rowCount; ++k) {
    row(destination - static_cast<size_t>(k) * s.rowSize, sourceOffset, static_cast<uint32_t>(s.rowCount - k));
    phase = static_cast<uint16_t>(phase + 1);
    if (phase % s.repeatDivisor == 0) sourceOffset += s.repeatAdvance;
    sourceOffset += s.sourceAdvance;
  }
}

template <typename GrayAt>
void DitherBits(GrayAt grayAt, uint32_t rowPhase, uint32_t width, uint8_t* destination) {
  const auto& t = kThresholds[rowPhase & 7];
  uint32_t x = 0;
  for (; x + 8 <= width; x += 8) {
    uint32_t bits = 0;
    for (uint32_t j = 0; j < 8; ++j) bits = (bits << 1) | (grayAt(x + j) > t[j] ? 1u : 0u);
    destination[x / 8] = static_cast<uint8_t>(bits);
  }
  if (x < width) {
    uint32_t bits = 0;
    for (uint32_t j = 0; j < 8; ++j) {
      bits <<= 1;
      if (x + j < width && grayAt(x + j) > t[j]) bits |= 1;
    }
    destination[x / 8] = static_cast<uint8_t>(bits);
  }
}

template <size_t N>
uint32_t Nearest(const std::array<Rgb, N>& table, uint8_t red, uint8_t green, uint8_t blue) {
  int32_t best = 3 * 255 * 255;
  uint32_t answer = 0;
  for (uint32_t i = 0; i < N; ++i) {
    const int32_t db = int32_t{blue} - table[i].blue;
    const int32_t dg = int32_t{green} - table[i].green;
    const int32_t dr = int32_t{red} - table[i].red;
    const int32_t d = db * db + dg * dg + dr * dr;
    if (d < best) {
      best = d;
      answer = i;
      if (d == 0) break;  // nothing later can be strictly nearer
    }
  }
  return answer;
}

// The nearest index of the previous pixel, kept while the colour repeats.
template <uint32_t (*Search)(uint8_t, uint8_t, uint8_t)>
struct NearestCache {
  uint32_t key = 0xFFFFFFFFu;
  uint32_t index = 0;
  uint32_t Get(uint8_t red, uint8_t green, uint8_t blue) {
    const uint32_t k = (uint32_t{red} << 16) | (uint32_t{green} << 8) | blue;
    if (k != key) {
      key = k;
      index = Search(red, green, blue);
    }
    return index;
  }
};

// Stores 4-bit indexes two to a byte, the first in the high nibble; a last
// odd pixel gets a zero low nibble.
struct NibblePacker {
  uint8_t* row;
  uint32_t high = 0;
  void Put(uint32_t x, uint32_t index) {
    if ((x & 1) == 0) {
      high = index << 4;
    } else {
      row[x / 2] = static_cast<uint8_t>(high | index);
    }
  }
  void Finish(uint32_t n) {
    if (n & 1) row[n / 2] = static_cast<uint8_t>(high);
  }
};

// One row of 1-bit planes: plane i's bit is bit i of the code that
// indexOf maps to a colour index, stored at Bits bits per pixel (24: the
// colour's blue, green, red).
template <uint32_t Bits, size_t NPlanes>
void PlaneRow(uint8_t* row, uint32_t n, const std::array<const uint8_t*, NPlanes>& planes, size_t offset,
              const std::array<uint8_t, 16>& indexOf, const Rgb* colours) {
  NibblePacker nibbles{row};
  for (uint32_t x0 = 0; x0 < n; x0 += 8) {
    std::array<uint32_t, NPlanes> bytes;
    for (size_t i = 0; i < NPlanes; ++i) bytes[i] = planes[i][offset + x0 / 8];
    const uint32_t m = n - x0 < 8 ? n - x0 : 8;
    uint32_t mask = 0x80;
    for (uint32_t j = 0; j < m; ++j, mask >>= 1) {
      uint32_t code = 0;
      for (size_t i = 0; i < NPlanes; ++i) code |= (bytes[i] & mask) ? (1u << i) : 0u;
      const uint32_t index = indexOf[code];
      const uint32_t x = x0 + j;
      if constexpr (Bits == 4) {
        nibbles.Put(x, index);
      } else if constexpr (Bits == 8) {
        row[x] = static_cast<uint8_t>(index);
      } else {
        uint8_t* p = row + static_cast<size_t>(x) * 3;
        p[0] = colours[index].blue;
        p[1] = colours[index].green;
        p[2] = colours[index].red;
      }
    }
  }
  if constexpr (Bits == 4) nibbles.Finish(n);
}

template <size_t NPlanes>
void PlaneBand(uint8_t* destination, const Target& t, const BandSteps& s,
               const std::array<const uint8_t*, NPlanes>& planes, const std::array<uint8_t, 16>& indexOf,
               const Rgb* colours) {
  const uint32_t n = PixelsInRow(t, s.rowSize);
  auto band = [&](auto bits) {
    StepRows(destination, s, [&](uint8_t* row, size_t offset, uint32_t) {
      PlaneRow<decltype(bits)::value, NPlanes>(row, n, planes, offset, indexOf, colours);
    });
  };
  switch (t.bitCount) {
    case 4: band(std::integral_constant<uint32_t, 4>{}); break;
    case 8: band(std::integral_constant<uint32_t, 8>{}); break;
    case 24: band(std::integral_constant<uint32_t, 24>{}); break;
    default: break;  // the table alone
  }
}

// Lit light planes (red 1, green 2, blue 4) give the bright colours 9 to 15;
// all off gives black.
constexpr std::array<uint8_t, 16> kLightIndex = [] {
  std::array<uint8_t, 16> m{};
  for (uint32_t c = 1; c < 8; ++c) m[c] = static_cast<uint8_t>(c + 8);
  return m;
}();

// Ink planes (cyan 1, magenta 2, yellow 4, black 8) are taken off white;
// black ink alone and the three colour inks without black both print black.
constexpr std::array<uint8_t, 16> kInkIndex = [] {
  std::array<uint8_t, 16> m{};
  for (uint32_t c = 0; c < 16; ++c) {
    const uint32_t index = 15 - c;
    m[c] = static_cast<uint8_t>(index == 7 || index == 8 ? 0 : index);
  }
  return m;
}();

constexpr std::array<uint8_t, 16> kMonoIndex = {0, 1};

// Tables of the gray writers: the 16 gray levels, and gray i at index i.
constexpr std::array<Rgb, 16> kGrayTable16 = [] {
  std::array<Rgb, 16> t{};
  for (size_t i = 0; i < 16; ++i) t[i] = Rgb{kGrayLevels16[i], kGrayLevels16[i], kGrayLevels16[i]};
  return t;
}();

constexpr std::array<Rgb, 256> kGrayTable256 = [] {
  std::array<Rgb, 256> t{};
  for (size_t i = 0; i < 256; ++i) {
    const auto v = static_cast<uint8_t>(i);
    t[i] = Rgb{v, v, v};
  }
  return t;
}();

}  // namespace

uint32_t NearestColor16(uint8_t red, uint8_t green, uint8_t blue) {
  return Nearest(kStandardColours16, red, green, blue);
}

uint32_t NearestColor256(uint8_t red, uint8_t green, uint8_t blue) {
  return Nearest(kStandardColours256, red, green, blue);
}

void DitherRowToBits(const uint8_t* gray, uint32_t rowPhase, uint32_t width, uint8_t* destination) {
  DitherBits([gray](uint32_t x) { return gray[x]; }, rowPhase, width, destination);
}

void WritePlanes3(uint8_t* destination, void* header, const BandSteps& steps, const uint8_t* red, const uint8_t* green,
                  const uint8_t* blue) {
  if (steps.repeatDivisor == 0) return;
  const Target t = ReadTarget(header);
  PutColours(t.table, kPlaneColours, false);
  PlaneBand<3>(destination, t, steps, {red, green, blue}, kLightIndex, kPlaneColours.data());
}

void WritePlanes4(uint8_t* destination, void* header, const BandSteps& steps, const uint8_t* cyan,
                  const uint8_t* magenta, const uint8_t* yellow, const uint8_t* black) {
  if (steps.repeatDivisor == 0) return;
  const Target t = ReadTarget(header);
  PutColours(t.table, kPlaneColours, false);
  PlaneBand<4>(destination, t, steps, {cyan, magenta, yellow, black}, kInkIndex, kPlaneColours.data());
}

void WritePlaneMono(uint8_t* destination, void* header, const BandSteps& steps, const uint8_t* plane) {
  if (steps.repeatDivisor == 0) return;
  const Target t = ReadTarget(header);
  PutColours(t.table, kBlackWhite, false);
  if (t.bitCount == 1) {
    StepRows(destination, steps,
             [&](uint8_t* row, size_t offset, uint32_t) { std::memcpy(row, plane + offset, steps.rowSize); });
    return;
  }
  PlaneBand<1>(destination, t, steps, {plane}, kMonoIndex, kBlackWhite.data());
}

namespace {

// 1-bit rows of the row writers: rows already 1-bit are copied and padded
// with white; others are dithered, the row phase counting the rows still to
// write.
template <typename GrayAt>
void BitRows(uint8_t* destination, const Target& t, const BandSteps& s, const uint8_t* source, bool packedSource,
             GrayAt grayAt) {
  PutColours(t.table, kBlackWhite, false);
  if (packedSource) {
    const uint32_t copy = s.sourceAdvance < s.rowSize ? s.sourceAdvance : s.rowSize;
    StepRows(destination, s, [&](uint8_t* row, size_t offset, uint32_t) {
      std::memcpy(row, source + offset, copy);
      std::memset(row + copy, 0xFF, s.rowSize - copy);
    });
    return;
  }
  const uint32_t n = PixelsInRow(t, s.rowSize);
  StepRows(destination, s, [&](uint8_t* row, size_t offset, uint32_t rowsLeft) {
    const uint8_t* src = source + offset;
    DitherBits([&](uint32_t x) { return grayAt(src, x); }, rowsLeft, n, row);
  });
}

}  // namespace

void WriteRgbRows(uint8_t* destination, void* header, const BandSteps& steps, const uint8_t* source,
                  bool packedSource) {
  if (steps.repeatDivisor == 0) return;
  const Target t = ReadTarget(header);
  const uint32_t n = PixelsInRow(t, steps.rowSize);
  switch (t.bitCount) {
    case 1:
      BitRows(destination, t, steps, source, packedSource, [](const uint8_t* src, uint32_t x) {
        const uint8_t* p = src + static_cast<size_t>(x) * 3;
        return GrayOf(p[0], p[1], p[2]);
      });
      break;
    case 4:
      PutColours(t.table, kStandardColours16, true);
      StepRows(destination, steps, [&](uint8_t* row, size_t offset, uint32_t) {
        const uint8_t* src = source + offset;
        NearestCache<NearestColor16> nearest;
        NibblePacker nibbles{row};
        for (uint32_t x = 0; x < n; ++x, src += 3) nibbles.Put(x, nearest.Get(src[0], src[1], src[2]));
        nibbles.Finish(n);
      });
      break;
    case 8:
      PutColours(t.table, kStandardColours256, true);
      StepRows(destination, steps, [&](uint8_t* row, size_t offset, uint32_t) {
        const uint8_t* src = source + offset;
        NearestCache<NearestColor256> nearest;
        for (uint32_t x = 0; x < n; ++x, src += 3) row[x] = static_cast<uint8_t>(nearest.Get(src[0], src[1], src[2]));
      });
      break;
    case 24:
      StepRows(destination, steps, [&](uint8_t* row, size_t offset, uint32_t) {
        const uint8_t* src = source + offset;
        for (uint32_t x = 0; x < n; ++x, src += 3, row += 3) {
          row[0] = src[2];
          row[1] = src[1];
          row[2] = src[0];
        }
      });
      break;
    default: break;
  }
}

void WriteGrayRows(uint8_t* destination, void* header, const BandSteps& steps, const uint8_t* source,
                   bool packedSource) {
  if (steps.repeatDivisor == 0) return;
  const Target t = ReadTarget(header);
  const uint32_t n = PixelsInRow(t, steps.rowSize);
  switch (t.bitCount) {
    case 1:
      BitRows(destination, t, steps, source, packedSource, [](const uint8_t* src, uint32_t x) { return src[x]; });
      break;
    case 4: {
      PutColours(t.table, kGrayTable16, true);
      StepRows(destination, steps, [&](uint8_t* row, size_t offset, uint32_t) {
        const uint8_t* src = source + offset;
        NibblePacker nibbles{row};
        for (uint32_t x = 0; x < n; ++x) nibbles.Put(x, src[x] >> 4);
        nibbles.Finish(n);
      });
      break;
    }
    case 8: {
      PutColours(t.table, kGrayTable256, true);
      StepRows(destination, steps,
               [&](uint8_t* row, size_t offset, uint32_t) { std::memcpy(row, source + offset, n); });
      break;
    }
    case 24:
      StepRows(destination, steps, [&](uint8_t* row, size_t offset, uint32_t) {
        const uint8_t* src = source + offset;
        for (uint32_t x = 0; x < n; ++x, row += 3) row[0] = row[1] = row[2] = src[x];
      });
      break;
    default: break;
  }
}

}  // namespace raster
