// Helpers of the dibfetch tests: guarded output buffers, exact-size input
// buffers and bitmap headers built byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace rastertest {

inline constexpr uint8_t kGuardByte = 0xC7;
inline constexpr size_t kGuardSize = 32;

// n usable bytes framed by guard bytes on both sides; the usable bytes start
// out as `fill`.
class Guarded {
 public:
  explicit Guarded(size_t n, uint8_t fill = 0x5A)
      : n_(n), bytes_(n + 2 * kGuardSize, kGuardByte) {
    for (size_t i = 0; i < n; ++i) bytes_[kGuardSize + i] = fill;
  }
  uint8_t* data() { return bytes_.data() + kGuardSize; }
  const uint8_t* data() const { return bytes_.data() + kGuardSize; }
  size_t size() const { return n_; }
  uint8_t& operator[](size_t i) { return data()[i]; }
  std::vector<uint8_t> Contents() const { return std::vector<uint8_t>(data(), data() + n_); }
  bool GuardsIntact() const {
    for (size_t i = 0; i < kGuardSize; ++i) {
      if (bytes_[i] != kGuardByte || bytes_[kGuardSize + n_ + i] != kGuardByte) return false;
    }
    return true;
  }

 private:
  size_t n_;
  std::vector<uint8_t> bytes_;
};

// A heap copy of exactly these bytes, so that the address sanitizer reports
// any read past either end.
class Exact {
 public:
  explicit Exact(const std::vector<uint8_t>& bytes)
      : n_(bytes.size()), p_(new uint8_t[bytes.empty() ? 1 : bytes.size()]) {
    for (size_t i = 0; i < n_; ++i) p_[i] = bytes[i];
  }
  uint8_t* data() { return n_ ? p_.get() : nullptr; }
  size_t size() const { return n_; }
  uint8_t& operator[](size_t i) { return p_[i]; }

 private:
  size_t n_;
  std::unique_ptr<uint8_t[]> p_;
};

inline void StoreLe16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

inline void StoreLe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

struct HeaderFields {
  uint32_t size = 40;
  int32_t width = 0;
  int32_t height = 0;
  uint16_t bitCount = 8;
  uint32_t compression = 0;
  uint32_t sizeImage = 0;
  uint32_t clrUsed = 0;
};

// The header's bytes followed by `entries` colour-table entries (4 bytes
// each, starting biSize bytes in), each entry's bytes set to `fill`.
inline std::vector<uint8_t> HeaderBytes(const HeaderFields& f, size_t entries, uint8_t fill = 0) {
  const size_t tableEnd = f.size + entries * 4;
  std::vector<uint8_t> b(tableEnd > 40 ? tableEnd : 40, 0);
  StoreLe32(b, 0, f.size);
  StoreLe32(b, 4, static_cast<uint32_t>(f.width));
  StoreLe32(b, 8, static_cast<uint32_t>(f.height));
  StoreLe16(b, 12, 1);
  StoreLe16(b, 14, f.bitCount);
  StoreLe32(b, 16, f.compression);
  StoreLe32(b, 20, f.sizeImage);
  StoreLe32(b, 32, f.clrUsed);
  for (size_t i = f.size; i < tableEnd; ++i) b[i] = fill;
  return b;
}

// Tiny deterministic generator (splitmix64), so every run sees the same cases.
class Rng {
 public:
  explicit Rng(uint64_t seed) : s_(seed) {}
  uint64_t Next() {
    uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); }
  uint8_t Byte() { return static_cast<uint8_t>(Next()); }

 private:
  uint64_t s_;
};

}  // namespace rastertest
