// Slow plain models of the binarisation methods, written from the rules
// with no tables and no specialisation: levels and errors are worked out
// per pixel, shares are distributed into a fresh copy of the error row, and
// output fields are set bit by bit. The tests compare them bit for bit with
// the library.
#pragma once

#include <cstdint>
#include <functional>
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

// Ordered dither of one span. layers[k] is width x height, row by row.
struct DitherSetup {
  int width;
  int height;
  std::vector<std::vector<uint8_t>> layers;
  int bits;
  int levels;
  bool doubled;
  int lineWidth;
};
void DitherLine(const DitherSetup& s, const halftone_test::Span& span, const uint8_t* input,
                int stride, std::vector<uint8_t>& out);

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

}  // namespace plain
