// Test support for dotscreen6's records and methods: method parameters,
// threshold sets, a method instance that is closed and freed at the end,
// lines run into guard-framed buffers, and curves.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "halftone/dotscreen6/methods.h"
#include "halftone/dotscreen6/records.h"
#include "platform/memory.h"
#include "testsupport/buffers.h"

namespace dotscreen6_test {

using dotscreen6::MethodParams;
using dotscreen6::PlaneThresholdSet;

// The identity curve on the 12-bit scale: 16 x level.
inline std::vector<uint16_t> IdentityCurve() {
  std::vector<uint16_t> c(256);
  for (int v = 0; v < 256; ++v) c[static_cast<size_t>(v)] = static_cast<uint16_t>(16 * v);
  return c;
}

// Threshold layers of width x height words, with the set pointing at them.
struct Thresholds {
  int width = 0, height = 0;
  std::vector<std::vector<uint16_t>> layers;
  PlaneThresholdSet set{};
  const PlaneThresholdSet* Set() {
    set = PlaneThresholdSet{};
    set.width = static_cast<int16_t>(width);
    set.height = static_cast<int16_t>(height);
    set.layerCount = static_cast<int16_t>(layers.size());
    for (size_t l = 0; l < layers.size() && l < dotscreen6::kMaxLayers; ++l) set.layers[l] = layers[l].data();
    return &set;
  }
};

// Scan patterns: 1 runs a line left to right, 0 right to left.
inline const uint16_t kLeftToRight[4] = {1, 1, 1, 1};
inline const uint16_t kRightToLeft[4] = {0, 0, 0, 0};
inline const uint16_t kAlternate[4] = {0, 1, 0, 1};

inline MethodParams Params(int method, int bits, int levels, int lineWidth, bool classFlag = false, int planeCode = 0) {
  MethodParams p{};
  p.method = static_cast<int16_t>(method);
  p.classFlag = classFlag ? 1 : 0;
  p.bits = static_cast<int16_t>(bits);
  p.levels = static_cast<int16_t>(levels);
  p.lineWidth = lineWidth;
  p.planeCode = static_cast<int16_t>(planeCode);
  p.patternLength = 4;
  p.pattern = kLeftToRight;
  return p;
}

// The parameters with a threshold set.
inline MethodParams WithSet(MethodParams p, Thresholds& t) {
  p.thresholds = t.Set();
  return p;
}

// One method's state, made by its init and released by its close and a
// free at the end.
class Method {
 public:
  Method(int code, const MethodParams& p) : entry_(dotscreen6::FindMethod(static_cast<int16_t>(code))) {
    if (entry_ == nullptr) {
      status_ = dotscreen6::kInvalid;
      return;
    }
    status_ = entry_->init(p, &state_);
  }
  ~Method() {
    if (state_.pointer != nullptr) {
      entry_->close(state_.pointer);
      libbase::MemBlockFree(&state_);
    }
  }
  Method(const Method&) = delete;
  Method& operator=(const Method&) = delete;
  int16_t status() const { return status_; }
  bool ready() const { return state_.pointer != nullptr; }
  // One span into `out`.
  void Line(const uint8_t* input, uint8_t* out, const std::vector<uint16_t>& curve, int count, int xOffset, int line,
            int stride = 1) {
    entry_->line(input, out, curve.data(), static_cast<uint16_t>(count), static_cast<uint16_t>(xOffset),
                 static_cast<uint16_t>(line), static_cast<uint16_t>(stride), state_.pointer);
  }

 private:
  const dotscreen6::MethodEntry* entry_;
  libbase::MemBlock state_ = libbase::kEmptyMemBlock;
  int16_t status_ = 0;
};

// Bytes of a line of `width` pixels of `bits` bits.
inline size_t LineBytes(int width, int bits) { return (static_cast<size_t>(width) * bits + 7) / 8; }

// Runs one span of constant input into a fresh guard-framed line of `fill`
// and returns the line.
inline std::vector<uint8_t> ConstantLine(Method& m, uint8_t value, int width, int bits, int count, int xOffset,
                                         int line, const std::vector<uint16_t>& curve, uint8_t fill = 0x00) {
  testsupport::Guarded out(LineBytes(width, bits), fill);
  const std::vector<uint8_t> in(static_cast<size_t>(count), value);
  testsupport::Exact input(in);
  m.Line(input.data(), out.data(), curve, count, xOffset, line);
  EXPECT_TRUE(out.GuardsIntact());
  return out.Contents();
}

}  // namespace dotscreen6_test
