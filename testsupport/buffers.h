// Test buffers: guard-framed output buffers (bytes outside the converted
// range must stay untouched) and exact-size heap copies of input (so the
// address sanitizer reports any read past either end).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

namespace testsupport {

inline constexpr uint8_t kGuardByte = 0xC7;
inline constexpr size_t kGuardSize = 32;

// n usable bytes framed on both sides by kGuardSize guard bytes; the usable
// bytes start out as `fill`.
class Guarded {
 public:
  explicit Guarded(size_t n, uint8_t fill = 0x5A, uint8_t guard = kGuardByte)
      : n_(n), guard_(guard), bytes_(n + 2 * kGuardSize, guard) {
    std::memset(bytes_.data() + kGuardSize, fill, n);
  }
  uint8_t* data() { return bytes_.data() + kGuardSize; }
  const uint8_t* data() const { return bytes_.data() + kGuardSize; }
  size_t size() const { return n_; }
  uint8_t& operator[](size_t i) { return data()[i]; }
  uint8_t operator[](size_t i) const { return data()[i]; }
  std::span<uint8_t> span() { return {data(), n_}; }
  std::vector<uint8_t> Contents() const { return std::vector<uint8_t>(data(), data() + n_); }
  // True while no byte of either frame was written.
  bool GuardsIntact() const {
    for (size_t i = 0; i < kGuardSize; ++i) {
      if (bytes_[i] != guard_ || bytes_[kGuardSize + n_ + i] != guard_) return false;
    }
    return true;
  }

 private:
  size_t n_;
  uint8_t guard_;
  std::vector<uint8_t> bytes_;
};

// A heap copy of exactly these bytes. data() is null for an empty copy.
class Exact {
 public:
  explicit Exact(std::span<const uint8_t> bytes) : n_(bytes.size()), p_(new uint8_t[bytes.empty() ? 1 : bytes.size()]) {
    if (n_ != 0) std::memcpy(p_.get(), bytes.data(), n_);
  }
  explicit Exact(const std::vector<uint8_t>& bytes) : Exact(std::span<const uint8_t>(bytes)) {}
  uint8_t* data() { return n_ ? p_.get() : nullptr; }
  const uint8_t* data() const { return n_ ? p_.get() : nullptr; }
  size_t size() const { return n_; }
  uint8_t& operator[](size_t i) { return p_[i]; }

 private:
  size_t n_;
  std::unique_ptr<uint8_t[]> p_;
};

}  // namespace testsupport
