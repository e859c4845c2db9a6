// Slow plain models of the binarisation methods, written from the rules
// with no tables and no specialisation: levels and errors are worked out
// per pixel, shares are distributed into a fresh copy of the error row, and
// output fields are set bit by bit. The tests compare them bit for bit with
// the library.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "halftone/tests/support.h"

namespace plain {

// Sets the field of `bits` bits at position x, bit by bit.
void SetField(std::vector<uint8_t>& line, int x, int bits, unsigned value);

// The level ladder of n levels: output values L0..Ln-1 and g, r.
struct Ladder {
  int g = 0;
  int r = 0;
  std::vector<int> values;
};
Ladder LadderOf(int levels);
// Level and error of quantise row i (0..511) by the ladder rule.
void LadderLevel(const Ladder& l, int i, int* level, int* error);

// The continuity rule on an error row, then the direction of the line (+1
// left to right) by the pattern's entry for (line mod 4); *last becomes
// the line.
int BeginLine(int line, int* last, int keep, int period, const uint16_t* pattern, std::vector<int16_t>& cells);
// The end of a run of real pixels `real` (in scan order, direction dir):
// the cells below the two pixels beyond the end get the last pixel's C and
// D shares (c, d), every cell from two behind the first pixel to the last
// one is rewritten from the shares distributed into it (`added`, indexed by
// cell), and the cell beyond the end gets `parked`.
void EndRun(const std::vector<int>& real, int dir, int c, int d, int parked, std::vector<long>& added,
            std::vector<int16_t>& cells);

// Ordered dither of one span. layers[k] is width x height, row by row.
struct DitherSetup {
  int width;
  int height;
  std::vector<std::vector<uint8_t>> layers;
  int bits;
  int levels;
  bool doubled;
  int lineWidth;
  // The level by bisection over the layers (probe the middle of the open
  // range, keep the upper half when its threshold lies below the input),
  // instead of the count of layers below; the same for rising layers.
  bool bisect = false;
};
void DitherLine(const DitherSetup& s, const halftone_test::Span& span, const uint8_t* input, int stride,
                std::vector<uint8_t>& out);

// An error-diffusion method as rules: the shares' weights, the fraction
// bits of the sum, the quantiser of a row (its output field and error), the
// share parked beyond the span, and the output field width.
struct DiffusionRules {
  int wa, wb, wc, wd;
  int fraction;
  std::function<void(int row, int dotFlag, int line, unsigned* field, int* error)> quantise;
  std::function<int(int a)> park;
  int fieldBits;
  std::function<int(int v)> tone;
};

// The error row and line state of one plane.
class Diffusion {
 public:
  Diffusion(DiffusionRules rules, int lineWidth, int keepErrors, const uint16_t pattern[4]);
  // One line of one plane: continuity rule, direction by the pattern,
  // skipped fields 0, the real pixels through the rules.
  void Line(const halftone_test::Span& span, const uint8_t* input, int stride, int linePeriod,
            std::vector<uint8_t>& out);
  // The tone of the lines that follow (a curve that changes by line).
  void SetTone(std::function<int(int)> tone) { rules_.tone = std::move(tone); }

 private:
  DiffusionRules rules_;
  int width_;
  int keep_;
  uint16_t pattern_[4];
  int last_ = 0;
  std::vector<int16_t> cells_;  // width + 4; position x at x + 2
};

// The Floyd-Steinberg rules (plain, tweaked or doubling).
DiffusionRules FloydSteinberg(int bits, int levels, bool tweaked, bool doubled);
// The multi-level rules (shares 129/70/37/20 of 256; level number as the
// field; at doubled resolution patterns 10 and 11).
DiffusionRules MultiLevel(int bits, int levels, bool doubled);
// The coded rules: fixed tables of 3, 4 or 5 levels, the code word nibble
// of (line mod 4) masked to the field.
DiffusionRules Coded(int bits, int levels);

// Noise-modulated error diffusion of one plane, from its rules: the level
// boundaries, the dot weight and regularity of the history, the noise table
// N (row by row, 40 x 40) scaled per level count.
class NoiseDiffusion {
 public:
  NoiseDiffusion(int bits, int levels, bool doubled, int lineWidth, int keepErrors, const uint16_t pattern[4],
                 const uint16_t* noise, std::function<int(int)> tone);
  void Line(const halftone_test::Span& span, const uint8_t* input, int stride, int linePeriod,
            std::vector<uint8_t>& out);
  std::vector<int16_t>& cells() { return cells_; }

 private:
  int Level(int d, int dotFlag) const;
  int ValueOf(int level, int dotFlag) const;
  int bits_, levels_;
  bool doubled_;
  int width_, keep_;
  uint16_t pattern_[4];
  const uint16_t* noise_;
  std::function<int(int)> tone_;
  std::vector<int> b_;
  int last_ = 0;
  std::vector<int16_t> cells_;
};

// The boundaries 2n + 1 of n levels.
std::vector<int> Boundaries(int levels);
// The dot weight s (0..255) of a history byte and whether it is regular.
int HistoryMean(unsigned h, int bits);
bool Regular(unsigned h, int bits);

}  // namespace plain
