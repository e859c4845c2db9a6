// Test support for the binarisation tests: threshold sets in both formats,
// set-up records, an opened handle, and a line binarised into a
// guard-framed buffer.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "halftone/dotscreen/dotscreen.h"
#include "halftone/engine/diffusion.h"
#include "halftone/engine/methodcodes.h"
#include "halftone/engine/records.h"
#include "testsupport/buffers.h"
#include "testsupport/bytes.h"

namespace halftone_test {

using halftone::BinParams;
using halftone::BinParams3;
using halftone::HalftoneHandle;
using halftone::PlaneFormat;

// dotscreen's method codes, every one or those of its error-diffusion
// methods, from its methods table.
inline std::vector<int> MethodCodes() {
  std::vector<int> codes;
  for (const halftone::MethodCode& m : halftone::kDotscreenMethodCodes) codes.push_back(m.code);
  return codes;
}
inline std::vector<int> DiffusionMethodCodes() {
  std::vector<int> codes;
  for (const halftone::MethodCode& m : halftone::kDotscreenMethodCodes) {
    if (m.diffusion) codes.push_back(m.code);
  }
  return codes;
}

// The line arguments of one span, as BinBinary takes them.
struct Span {
  int xOffset = 0;
  int count = 0;
  int leftSkip = 0;
  int rightSkip = 0;
  int tail = 0;
  int spanEnd = -1;  // -1: xOffset + count + tail
  int lineNumber = 0;
  int dotFlag = 0;
  int End() const { return spanEnd >= 0 ? spanEnd : xOffset + count + tail; }
};

// One matrix: width x height cells per layer, row by row.
struct Matrix {
  int width;
  int height;
  std::vector<std::vector<uint8_t>> layers;
};

// A ThresholdSet in its byte form, with the layer bytes it points at.
class ThresholdSetBytes {
 public:
  explicit ThresholdSetBytes(const std::vector<Matrix>& records) : records_(records) {
    size_t size = 2;
    for (const Matrix& m : records_) size += 8 + m.layers.size() * sizeof(void*);
    bytes_.assign(size, 0);
    testsupport::PutLe16(bytes_, 0, static_cast<uint32_t>(records_.size()));
    size_t at = 2;
    for (const Matrix& m : records_) {
      const size_t length = 8 + m.layers.size() * sizeof(void*);
      testsupport::PutLe16(bytes_, at, static_cast<uint32_t>(m.width));
      testsupport::PutLe16(bytes_, at + 2, static_cast<uint32_t>(m.height));
      testsupport::PutLe16(bytes_, at + 4, static_cast<uint32_t>(length));
      testsupport::PutLe16(bytes_, at + 6, static_cast<uint32_t>(m.layers.size()));
      for (size_t k = 0; k < m.layers.size(); ++k) {
        const uint8_t* p = m.layers[k].data();
        std::memcpy(&bytes_[at + 8 + k * sizeof(void*)], &p, sizeof p);
      }
      at += length;
    }
  }
  ThresholdSetBytes(const ThresholdSetBytes&) = delete;
  ThresholdSetBytes& operator=(const ThresholdSetBytes&) = delete;
  const uint8_t* data() const { return bytes_.data(); }
  uint8_t* mutableData() { return bytes_.data(); }

 private:
  std::vector<Matrix> records_;
  std::vector<uint8_t> bytes_;
};

// A WordThresholdSet: records of width x height 16-bit thresholds.
inline std::vector<uint8_t> WordSet(const std::vector<std::vector<uint16_t>>& records,
                                    const std::vector<std::pair<int, int>>& shapes) {
  std::vector<uint8_t> b;
  testsupport::AppendLe16(b, static_cast<uint32_t>(records.size()));
  for (size_t i = 0; i < records.size(); ++i) {
    testsupport::AppendLe16(b, static_cast<uint32_t>(shapes[i].first));
    testsupport::AppendLe16(b, static_cast<uint32_t>(shapes[i].second));
    testsupport::AppendLe16(b, static_cast<uint32_t>(6 + 2 * records[i].size()));
    for (uint16_t v : records[i]) testsupport::AppendLe16(b, v);
  }
  return b;
}

// An opened handle, closed at the end of the test.
struct HandleCloser {
  void operator()(HalftoneHandle* h) const { BinClose(h); }
};
using Handle = std::unique_ptr<HalftoneHandle, HandleCloser>;
inline Handle OpenHandle() {
  HalftoneHandle* h = nullptr;
  EXPECT_EQ(BinOpen(&h), 0);
  return Handle(h);
}

// A set-up record with the given method, formats and line width.
inline BinParams Params(int method, const std::vector<PlaneFormat>& formats, int lineWidth,
                        const uint8_t* thresholdSet = nullptr, bool doubled = false) {
  BinParams p{};
  p.inputResX = 360;
  p.inputResY = 360;
  p.outputResX = doubled ? 720 : 360;
  p.outputResY = 360;
  p.method = static_cast<int16_t>(method);
  p.planeFormats = formats.data();
  p.lineWidth = static_cast<int16_t>(lineWidth);
  p.planeCount = static_cast<int16_t>(formats.size());
  p.separatePlanes = 1;
  p.thresholdSet = thresholdSet;
  p.linePeriod = 0;
  p.toneTable = nullptr;
  return p;
}
inline BinParams3 Params3(const BinParams& p) {
  BinParams3 q{};
  q.params = p;
  return q;
}

// Binarises one span of plane `plane` into a guarded line of `bytes` bytes
// filled with `fill`; checks the guards and returns the line.
inline std::vector<uint8_t> Binarise(HalftoneHandle* h, const std::vector<uint8_t>& in, const Span& s, size_t bytes,
                                     uint8_t fill = 0, int plane = 0) {
  testsupport::Guarded out(bytes, fill);
  BinBinary(in.data(), out.data(), static_cast<int16_t>(plane), static_cast<uint16_t>(s.dotFlag),
            static_cast<uint16_t>(s.count), static_cast<uint16_t>(s.leftSkip), static_cast<uint16_t>(s.rightSkip),
            static_cast<uint16_t>(s.End()), static_cast<uint16_t>(s.xOffset), static_cast<uint16_t>(s.tail), 0,
            static_cast<uint16_t>(s.lineNumber), h);
  EXPECT_TRUE(out.GuardsIntact());
  return out.Contents();
}

// A handle set up through BinInit2 with one method for every plane and no
// threshold set (the error-diffusion methods).
inline Handle SetUpMethod(int method, const std::vector<PlaneFormat>& f, int width, bool doubled = false,
                          int period = 0) {
  Handle h = OpenHandle();
  BinParams p = Params(method, f, width, nullptr, doubled);
  p.linePeriod = static_cast<int16_t>(period);
  EXPECT_EQ(BinInit2(&p, h.get()), 0);
  return h;
}

// The error row of an error-diffusion plane; the cell of position x is x + 2.
inline int16_t* ErrorCells(HalftoneHandle* h, int plane = 0) {
  return static_cast<halftone::DiffusionHead*>(h->bin.work[plane].pointer)->errorRow;
}

// Bytes of a line of `width` pixels of `bits` bits.
inline size_t LineBytes(int width, int bits) {
  return (static_cast<size_t>(static_cast<unsigned>(width)) * static_cast<unsigned>(bits) + 7u) / 8u;
}

// A span of the whole line from position 0.
inline Span Whole(int count, int line = 0) {
  Span s;
  s.count = count;
  s.lineNumber = line;
  return s;
}

}  // namespace halftone_test
