// Slow plain models of dotscreen6's methods, written from their rules with
// no tables: thresholds compared cell by cell, levels found from the level
// boundaries, shares distributed into a fresh copy of the error row, output
// set bit by bit. (Floyd-Steinberg is the plain model of the halftone
// tests, with the line's curve as its tone.)
#pragma once

#include <cstdint>
#include <vector>

namespace plain6 {

// Ordered dither of one span: c = curve[v]; 1 bit: a dot where the layer-0
// threshold is below c; 2 and 4 bits: the layers from layer 0 up below c,
// counted to the first that is not; the doubled forms from layer 0.
struct Dither {
  int width, height;
  std::vector<std::vector<uint16_t>> layers;  // width x height each
  int bits;
  bool classFlag;
  int planeCode;
  int lineWidth;
  void Line(const uint8_t* input, int stride, const std::vector<uint16_t>& curve, int count, int x, int line,
            std::vector<uint8_t>& out) const;
};

// History- and matrix-modulated error diffusion of one plane.
class History {
 public:
  History(int bits, int levels, bool classFlag, int planeCode, int lineWidth, int keepErrors, const uint16_t pattern[4],
          int matrixWidth, int matrixHeight, std::vector<uint16_t> matrix, std::vector<int16_t> tableA,
          std::vector<uint16_t> tableB);
  void Line(const uint8_t* input, int stride, const std::vector<uint16_t>& curve, int count, int x, int line,
            int linePeriod, std::vector<uint8_t>& out);
  std::vector<int16_t>& cells() { return cells_; }

 private:
  // The level of quantiser input d and its output value.
  void Quantise(int d, unsigned* code, int* value) const;
  int bits_, levels_;
  bool class_;
  int planeCode_;
  int width_, keep_;
  uint16_t pattern_[4];
  int mw_, mh_;
  std::vector<uint16_t> matrix_;
  std::vector<int16_t> a_;
  std::vector<uint16_t> b_;
  std::vector<int> bounds_;
  int last_ = 0;
  std::vector<int16_t> cells_;
};

// Fill: every output bit of the span takes the byte pattern 0x01.
void Fill(int bits, int lineWidth, int count, int x, std::vector<uint8_t>& out);

}  // namespace plain6
