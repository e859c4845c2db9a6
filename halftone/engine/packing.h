// Span placement and output packing, shared by every row routine.
//
// A pixel occupies `bits` output bits (two in the doubling routines), packed
// most significant bits first: pixel position x lies at bit offset x * bits
// of the output line. Bits outside what a routine writes keep their values.
//
// Spans are clipped to the line width, so that no routine reads or writes
// outside the caller's line, whatever the offsets and counts say.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace halftone {

// Positions [first, first + count) of the output line.
struct PixelRun {
  int32_t first;
  int32_t count;
};

// Where a span's pieces lie after clipping: the left-skip and right-skip
// pixels (code 0, no part in diffusion) and the real pixels between them.
// `start` is the unclipped position of the span's first pixel, so the
// input of position x is input + (x - start) * stride.
struct SpanLayout {
  int32_t start;
  PixelRun leftSkip;
  PixelRun real;
  PixelRun rightSkip;
};

inline PixelRun ClipRun(int32_t first, int32_t count, int32_t lineWidth) {
  const int32_t a = std::max<int32_t>(first, 0);
  const int32_t b = std::min<int32_t>(first + count, lineWidth);
  return PixelRun{a, b > a ? b - a : 0};
}

// A span of `count` pixels starting at `start`, of which the first
// `leftSkip` and the last `rightSkip` are skipped (skips longer than the
// span cover it and no more).
inline SpanLayout LayoutSpan(int32_t start, uint16_t count, uint16_t leftSkip, uint16_t rightSkip, int32_t lineWidth) {
  const int32_t n = count;
  const int32_t ls = std::min<int32_t>(leftSkip, n);
  const int32_t rs = std::min<int32_t>(rightSkip, n - ls);
  SpanLayout s;
  s.start = start;
  s.leftSkip = ClipRun(start, ls, lineWidth);
  s.real = ClipRun(start + ls, n - ls - rs, lineWidth);
  s.rightSkip = ClipRun(start + n - rs, rs, lineWidth);
  return s;
}

// Clears count * bits bits from bit position * bits of the output line and
// keeps every other bit.
void ZeroPixelRun(uint8_t* output, int32_t position, int32_t count, int bits);

// Writes one field of `bits` bits (1 to 8) at pixel position x.
inline void PutField(uint8_t* output, int32_t x, int bits, unsigned field) {
  size_t bit = static_cast<size_t>(x) * static_cast<size_t>(bits);
  for (int k = bits - 1; k >= 0; --k, ++bit) {
    const uint8_t m = static_cast<uint8_t>(0x80u >> (bit & 7));
    uint8_t& b = output[bit >> 3];
    b = static_cast<uint8_t>(((field >> k) & 1u) ? (b | m) : (b & ~m));
  }
}

// Reads the field of `bits` bits at pixel position x.
inline unsigned GetField(const uint8_t* output, int32_t x, int bits) {
  size_t bit = static_cast<size_t>(x) * static_cast<size_t>(bits);
  unsigned f = 0;
  for (int k = 0; k < bits; ++k, ++bit) f = (f << 1) | ((output[bit >> 3] >> (7 - (bit & 7))) & 1u);
  return f;
}

// Packs fields of kBits bits (1, 2 or 4) into whole bytes, in the direction
// kDir (+1 left to right, -1 right to left), starting at pixel position x.
// A byte the run covers only in part is merged with the bits it held, so
// nothing outside the run changes. finish() stores the last partial byte.
//
// kBits 0 stands for any width from 1 to 8 given at run time; those fields
// may straddle bytes and are written one at a time.
template <int kBits, int kDir>
class FieldWriter {
  static_assert(kBits == 1 || kBits == 2 || kBits == 4);

 public:
  FieldWriter(uint8_t* output, int32_t x, int /*bits*/) : out_(output) {
    const int32_t bit = x * kBits;
    index_ = bit >> 3;
    const int off = bit & 7;  // bits of this byte before the field of x
    shift_ = 8 - kBits - off;
    const unsigned existing = out_[index_];
    // Keep what lies on the side the run has not reached yet.
    acc_ = kDir > 0 ? existing & ~(0xFFu >> off) & 0xFFu : existing & ((1u << shift_) - 1u);
  }

  inline void put(unsigned field) {
    acc_ |= field << shift_;
    if constexpr (kDir > 0) {
      shift_ -= kBits;
      if (shift_ < 0) {
        out_[index_++] = static_cast<uint8_t>(acc_);
        acc_ = 0;
        shift_ = 8 - kBits;
      }
    } else {
      shift_ += kBits;
      if (shift_ > 8 - kBits) {
        out_[index_--] = static_cast<uint8_t>(acc_);
        acc_ = 0;
        shift_ = 0;
      }
    }
  }

  inline void finish() {
    if constexpr (kDir > 0) {
      if (shift_ == 8 - kBits) return;
      const unsigned keep = out_[index_] & ((1u << (shift_ + kBits)) - 1u);
      out_[index_] = static_cast<uint8_t>(acc_ | keep);
    } else {
      if (shift_ == 0) return;
      const unsigned keep = out_[index_] & ~((1u << shift_) - 1u) & 0xFFu;
      out_[index_] = static_cast<uint8_t>(acc_ | keep);
    }
  }

  // Forward runs only: true when the next field starts a byte.
  bool aligned() const { return shift_ == 8 - kBits; }
  int32_t byteIndex() const { return index_; }

 private:
  uint8_t* out_;
  int32_t index_;  // byte being filled (an index, so it may step before the line)
  int shift_;      // bit position of the next field's lowest bit in that byte
  unsigned acc_;
};

template <int kDir>
class FieldWriter<0, kDir> {
 public:
  FieldWriter(uint8_t* output, int32_t x, int bits) : out_(output), x_(x), bits_(bits) {}
  inline void put(unsigned field) {
    PutField(out_, x_, bits_, field);
    x_ += kDir;
  }
  inline void finish() {}

 private:
  uint8_t* out_;
  int32_t x_;
  int bits_;
};

// Field mask of a width (kBits 0: the run-time width).
template <int kBits>
inline unsigned FieldMask(int bits) {
  if constexpr (kBits != 0) return (1u << kBits) - 1u;
  return (1u << bits) - 1u;
}

// Mathematical remainder (0 to divisor - 1) of a possibly negative value.
inline int32_t FloorMod(int32_t value, int32_t divisor) {
  const int32_t r = value % divisor;
  return r < 0 ? r + divisor : r;
}

}  // namespace halftone
