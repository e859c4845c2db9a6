/*
 * Reference models of the dotscreen6 plane methods, each working one span of one line straight
 * from its rules. Dither compares each pixel's curve value with wrapped matrix cells and writes
 * one code per pixel. History runs an error diffusion whose threshold comes from tables indexed by
 * the last output codes, plus a matrix cell where those tables allow it. It keeps a row of errors
 * in cells_ and the value last_ between calls, and plain::BeginLine consults both at the start of
 * each line. Fill writes a fixed bit pattern; every model writes through plain::SetField or bit by
 * bit at the pixel's own position.
 */
#include "halftone/dotscreen6/tests/plain6.h"

#include <algorithm>
#include <utility>

#include "halftone/tests/plainmodel.h"

namespace plain6 {

namespace {

// Saturates to the signed 16-bit range held by the error cells.
int Sat(long v) { return static_cast<int>(std::clamp<long>(v, -32768, 32767)); }
// Rounds towards minus infinity for a positive divisor: FloorDiv(-17, 16) is -2, where plain
// division gives -1.
long FloorDiv(long a, long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
// Always in [0, b) for positive b: FloorMod(-17, 16) is 15, since -17 = -2 x 16 + 15.
long FloorMod(long a, long b) { return a - FloorDiv(a, b) * b; }

}  // namespace

void Dither::Line(const uint8_t* input, int stride, const std::vector<uint16_t>& curve, int count, int x, int line,
                  std::vector<uint8_t>& out) const {
  // The class forms write 2-bit fields whatever bits holds.
  const int fieldBits = classFlag ? 2 : bits;
  const int row = line % height;
  auto t = [&](int layer, int column) {
    // Columns wrap by the matrix width, so a span starting at any x reads the cells a whole line
    // would read there.
    return static_cast<int>(layers[static_cast<size_t>(layer)][static_cast<size_t>(row * width + column % width)]);
  };
  for (int i = 0; i < count; ++i) {
    const int px = x + i;
    // Pixels past the line width write nothing, but input stays indexed by i, so the next pixel
    // still reads its own sample.
    if (px >= lineWidth) continue;
    const int c = curve[input[static_cast<size_t>(i) * static_cast<size_t>(stride)]];
    unsigned code = 0;
    if (classFlag) {
      // Odd plane code: one threshold per pixel, code 0 or 2. Even: the matrix is read at double
      // width, columns 2px and 2px + 1 giving the high and low bit, codes 0 to 3.
      if (planeCode & 1) {
        code = t(0, px) < c ? 2u : 0u;
      } else {
        code = (t(0, 2 * px) < c ? 2u : 0u) | (t(0, 2 * px + 1) < c ? 1u : 0u);
      }
    } else if (bits == 1) {
      code = t(0, px) < c ? 1u : 0u;
    } else {
      // Example: thresholds 10, 20, 30 in layers 0 to 2 and c = 25 give level 2; a later layer
      // below c after the first failure is not counted.
      unsigned level = 0;
      for (size_t l = 0; l < layers.size(); ++l) {
        if (!(t(static_cast<int>(l), px) < c)) break;
        ++level;
      }
      // The count is masked to the field, so a level of 1 << bits or more wraps.
      code = level & ((1u << bits) - 1u);
    }
    plain::SetField(out, px, fieldBits, code);
  }
}

History::History(int bits, int levels, bool classFlag, int planeCode, int lineWidth, int keepErrors,
                 const uint16_t pattern[4], int matrixWidth, int matrixHeight, std::vector<uint16_t> matrix,
                 std::vector<int16_t> tableA, std::vector<uint16_t> tableB)
    : bits_(bits), levels_(levels), class_(classFlag), planeCode_(planeCode), width_(lineWidth), keep_(keepErrors),
      mw_(matrixWidth), mh_(matrixHeight), matrix_(std::move(matrix)), a_(std::move(tableA)), b_(std::move(tableB)),
      cells_(static_cast<size_t>(lineWidth) + 4, 0) {
  // The four pattern words are passed on to plain::BeginLine at the start of each line.
  for (int i = 0; i < 4; ++i) pattern_[i] = pattern[i];
  // b[i] = ((i - 1) x 255 + n - 1) / (2n - 2), truncating towards zero.
  for (int i = 0; i <= 2 * levels; ++i) bounds_.push_back(((i - 1) * 255 + (levels - 1)) / (2 * levels - 2));
}

void History::Quantise(int d, unsigned* code, int* value) const {
  if (class_) {
    if (planeCode_ & 1) {
      *code = d <= 127 ? 0u : 2u;
      *value = d <= 127 ? 0 : 255;
    } else {
      *code = d <= 63 ? 0u : (d <= 191 ? 2u : 3u);
      *value = d <= 63 ? 0 : (d <= 191 ? 128 : 255);
    }
    return;
  }
  // Level k: the thresholds b[2], b[4], ... b[2n - 2] at or below d.
  int k = 0;
  // With levels 3 the constructor gives bounds -63, 0, 64, 128, 191, 255, 319, so d = 100 passes
  // only b[2] = 64, k is 1 and value is b[3] = 128. Levels must be at least 2, or the divisor 2n -
  // 2 there is zero.
  for (int j = 1; j < levels_; ++j) k += bounds_[static_cast<size_t>(2 * j)] <= d ? 1 : 0;
  *code = static_cast<unsigned>(k);
  *value = bounds_[static_cast<size_t>(2 * k + 1)];
}

void History::Line(const uint8_t* input, int stride, const std::vector<uint16_t>& curve, int count, int x, int line,
                   int linePeriod, std::vector<uint8_t>& out) {
  // The sign of dir gives this line's direction of travel.
  const int dir = plain::BeginLine(line, &last_, keep_, linePeriod, pattern_, cells_);
  std::vector<int> real;
  for (int i = 0; i < count; ++i) {
    if (x + i < width_) real.push_back(x + i);
  }
  // Returning here still leaves the state that BeginLine changed for this line.
  if (real.empty()) return;
  // Pixels are visited in travel order, so carry and history follow the direction.
  if (dir < 0) std::reverse(real.begin(), real.end());
  const int fieldBits = class_ ? 2 : bits_;
  // Reads come from a snapshot and shares go into a separate sum, so no share from this line
  // reaches a pixel later on this line; both go to EndRun with cells_.
  const std::vector<int16_t> old = cells_;
  // The offset 2 matches the four spare cells: px from -2 to lineWidth + 1 has a cell, covering
  // shares two cells behind and the cell before the first pixel.
  auto oldCell = [&](int px) { return static_cast<long>(old[static_cast<size_t>(px + 2)]); };
  std::vector<long> added(cells_.size(), 0);
  auto add = [&](int px, long v) { added[static_cast<size_t>(px + 2)] += v; };
  // Each direction uses its own 256 entries of the 512-word tables, indexed by the 8-bit history
  // h.
  const int half = dir > 0 ? 0 : 256;
  // The first carry comes from the old cell just before the run's first pixel in travel order.
  long carry = oldCell(real[0] - dir);
  std::vector<long> fractions;
  unsigned h = 0;
  int m = x;
  int a = 0, c = 0, dd = 0;
  for (size_t k = 0; k < real.size(); ++k) {
    const int px = real[k];
    const int v = input[static_cast<size_t>(px - x) * static_cast<size_t>(stride)];
    // s is in sixteenths: the curve value plus this cell's error, the carry and the fraction left
    // two pixels back.
    const long s = curve[static_cast<size_t>(v)] + oldCell(px) + carry + (k >= 2 ? fractions[k - 2] : 0);
    fractions.push_back(FloorMod(s, 16));
    // Only the whole part is quantised; the FloorMod remainder re-enters at pixel k + 2.
    const long i = FloorDiv(s, 16);
    long e = a_[static_cast<size_t>(half) + h];
    // The matrix is added only where table B holds 0, and m counts only those pixels from x, so
    // its column follows the modulated pixels rather than px.
    if (b_[static_cast<size_t>(half) + h] == 0) {
      e += matrix_[static_cast<size_t>((line % mh_) * mw_ + m % mw_)];
      ++m;
    }
    // A zero sample forces the lowest level, while its error is still taken from i.
    const int d = v == 0 ? 0 : static_cast<int>(std::clamp<long>(i - e, -384, 639));
    unsigned code;
    int value;
    Quantise(d, &code, &value);
    const long error = std::clamp<long>(i - value, -256, 255);
    // Shares of 7, 5, 3 and 1 sixteenths: error 3 gives a 21, b 15, c 9 with its low bit cleared
    // to 8, and dd 3.
    a = Sat(7 * error);
    const int b = Sat(5 * error);
    c = Sat(3 * error) & ~1;
    dd = Sat(error);
    // a is carried to the next pixel; b goes to this pixel's cell, c and dd one and two cells
    // behind.
    carry = a;
    add(px, b);
    add(px - dir, c);
    add(px - 2 * dir, dd);
    plain::SetField(out, px, fieldBits, code);
    // h keeps the last 8 bits of codes: forward, new codes enter at the bottom (2-bit codes 1 then
    // 3 give 0b0111); backward, they enter at the top.
    h = dir > 0 ? ((h << fieldBits) | code) & 0xFFu : (h >> fieldBits) | (code << (8 - fieldBits));
  }
  // The last pixel's a, c and dd go to EndRun with the summed shares.
  plain::EndRun(real, dir, c, dd, a, added, cells_);
}

void Fill(int bits, int lineWidth, int count, int x, std::vector<uint8_t>& out) {
  // The span ends at the line width even when x + count runs past it.
  const long end = static_cast<long>(std::min(x + count, lineWidth)) * bits;
  for (long bit = static_cast<long>(x) * bits; bit < end; ++bit) {
    uint8_t& byte = out[static_cast<size_t>(bit / 8)];
    const uint8_t mask = static_cast<uint8_t>(0x80 >> (bit % 8));
    // Only bit 7 of each byte, mask 0x01, is set, so a fully covered byte becomes 0x01; with bits
    // 2 and x 3 the span starts at bit 6, clearing bit 6 and setting bit 7 of byte 0.
    byte = static_cast<uint8_t>(bit % 8 == 7 ? (byte | mask) : (byte & ~mask));
  }
}

}  // namespace plain6
