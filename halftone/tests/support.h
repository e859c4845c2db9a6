// Test support for the halftoning tests: threshold sets in both formats,
// set-up records, an opened handle, and output lines framed by guard bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "halftone/dotscreen.h"
#include "halftone/engine/records.h"

namespace halftone_test {

using halftone::BinParams;
using halftone::BinParams3;
using halftone::HalftoneHandle;
using halftone::PlaneFormat;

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
    Put16(0, static_cast<uint16_t>(records_.size()));
    size_t at = 2;
    for (const Matrix& m : records_) {
      const size_t length = 8 + m.layers.size() * sizeof(void*);
      Put16(at, static_cast<uint16_t>(m.width));
      Put16(at + 2, static_cast<uint16_t>(m.height));
      Put16(at + 4, static_cast<uint16_t>(length));
      Put16(at + 6, static_cast<uint16_t>(m.layers.size()));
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
  void Put16(size_t at, uint16_t v) {
    bytes_[at] = static_cast<uint8_t>(v);
    bytes_[at + 1] = static_cast<uint8_t>(v >> 8);
  }
  std::vector<Matrix> records_;
  std::vector<uint8_t> bytes_;
};

// A WordThresholdSet: records of width x height 16-bit thresholds.
inline std::vector<uint8_t> WordSet(const std::vector<std::vector<uint16_t>>& records,
                                    const std::vector<std::pair<int, int>>& shapes) {
  std::vector<uint8_t> b;
  auto put = [&b](uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  };
  put(static_cast<uint16_t>(records.size()));
  for (size_t i = 0; i < records.size(); ++i) {
    put(static_cast<uint16_t>(shapes[i].first));
    put(static_cast<uint16_t>(shapes[i].second));
    put(static_cast<uint16_t>(6 + 2 * records[i].size()));
    for (uint16_t v : records[i]) put(v);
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

// An output line with guard bytes on both sides; the line starts filled
// with a pattern so that untouched bits can be told apart.
class GuardedLine {
 public:
  static constexpr size_t kGuard = 16;
  static constexpr uint8_t kGuardByte = 0xA5;
  GuardedLine(size_t bytes, uint8_t fill) : buffer_(bytes + 2 * kGuard, kGuardByte), bytes_(bytes) {
    std::memset(line(), fill, bytes);
  }
  uint8_t* line() { return buffer_.data() + kGuard; }
  const uint8_t* line() const { return buffer_.data() + kGuard; }
  std::vector<uint8_t> bytes() const { return {line(), line() + bytes_}; }
  bool GuardsIntact() const {
    for (size_t i = 0; i < kGuard; ++i) {
      if (buffer_[i] != kGuardByte || buffer_[kGuard + bytes_ + i] != kGuardByte) return false;
    }
    return true;
  }

 private:
  std::vector<uint8_t> buffer_;
  size_t bytes_;
};

// Binarises one span of plane `plane` into a guarded line of `bytes` bytes
// filled with `fill`; checks the guards and returns the line.
inline std::vector<uint8_t> Binarise(HalftoneHandle* h, const std::vector<uint8_t>& in,
                                     const Span& s, size_t bytes, uint8_t fill = 0, int plane = 0) {
  GuardedLine out(bytes, fill);
  BinBinary(in.data(), out.line(), static_cast<int16_t>(plane), static_cast<uint16_t>(s.dotFlag),
            static_cast<uint16_t>(s.count), static_cast<uint16_t>(s.leftSkip),
            static_cast<uint16_t>(s.rightSkip), static_cast<uint16_t>(s.End()),
            static_cast<uint16_t>(s.xOffset), static_cast<uint16_t>(s.tail), 0,
            static_cast<uint16_t>(s.lineNumber), h);
  EXPECT_TRUE(out.GuardsIntact());
  return out.bytes();
}

// A span of the whole line from position 0.
inline Span Whole(int count, int line = 0) {
  Span s;
  s.count = count;
  s.lineNumber = line;
  return s;
}

}  // namespace halftone_test
