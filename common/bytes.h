// Little-endian (and, for the few big-endian wire fields, big-endian) loads
// and stores over bounds-checked spans: the one way every reader of stored
// bytes (resources, table files, slot records, frames, bitmap headers) gets
// at a field. Header-only, so any module may include it without linking.
//
// Callers rely on:
// - The fixed-extent loads take exactly the bytes of the field, so the
//   bounds are checked where the span is made (span.subspan<at, 2>() or
//   First<2>(span, at)).
// - The checked loads at an offset (LoadLe16At ...) return false and leave
//   *out untouched when [at, at + width) does not lie inside the span; no
//   offset arithmetic can wrap.
// - ByteCursor reads forward through a span; once a read would pass the end
//   it fails, returns 0 (or an empty span) and stays failed, so a parser may
//   read a whole record and check ok() once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace common {

using Bytes = std::span<const uint8_t>;
using MutableBytes = std::span<uint8_t>;

// True when [at, at + count) lies inside a span of `size` bytes.
constexpr bool Within(size_t size, size_t at, size_t count) { return at <= size && count <= size - at; }

constexpr uint16_t LoadLe16(std::span<const uint8_t, 2> b) { return static_cast<uint16_t>(b[0] | (b[1] << 8)); }
constexpr uint32_t LoadLe32(std::span<const uint8_t, 4> b) {
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
         (static_cast<uint32_t>(b[3]) << 24);
}
constexpr int16_t LoadLeS16(std::span<const uint8_t, 2> b) { return static_cast<int16_t>(LoadLe16(b)); }
constexpr int32_t LoadLeS32(std::span<const uint8_t, 4> b) { return static_cast<int32_t>(LoadLe32(b)); }
constexpr uint16_t LoadBe16(std::span<const uint8_t, 2> b) { return static_cast<uint16_t>((b[0] << 8) | b[1]); }
constexpr uint32_t LoadBe32(std::span<const uint8_t, 4> b) {
  return (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
         (static_cast<uint32_t>(b[2]) << 8) | static_cast<uint32_t>(b[3]);
}

constexpr void StoreLe16(std::span<uint8_t, 2> b, uint16_t v) {
  b[0] = static_cast<uint8_t>(v);
  b[1] = static_cast<uint8_t>(v >> 8);
}
constexpr void StoreLe32(std::span<uint8_t, 4> b, uint32_t v) {
  b[0] = static_cast<uint8_t>(v);
  b[1] = static_cast<uint8_t>(v >> 8);
  b[2] = static_cast<uint8_t>(v >> 16);
  b[3] = static_cast<uint8_t>(v >> 24);
}
constexpr void StoreBe16(std::span<uint8_t, 2> b, uint16_t v) {
  b[0] = static_cast<uint8_t>(v >> 8);
  b[1] = static_cast<uint8_t>(v);
}

// Appends a little-endian field to a growing buffer (writers of stored
// layouts: resource compilers, generators, test builders).
inline void AppendLe16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void AppendLe32(std::vector<uint8_t>& out, uint32_t v) {
  AppendLe16(out, static_cast<uint16_t>(v));
  AppendLe16(out, static_cast<uint16_t>(v >> 16));
}

// Fixed-extent view of `N` bytes at `at`. The caller has checked Within();
// std::span's own precondition makes a wrong offset a debug-build failure.
template <size_t N>
constexpr std::span<const uint8_t, N> First(Bytes b, size_t at) {
  return b.subspan(at).template first<N>();
}
template <size_t N>
constexpr std::span<uint8_t, N> FirstMut(MutableBytes b, size_t at) {
  return b.subspan(at).template first<N>();
}

// Checked loads at an offset.
inline bool LoadLe16At(Bytes b, size_t at, uint16_t* out) {
  if (!Within(b.size(), at, 2)) return false;
  *out = LoadLe16(First<2>(b, at));
  return true;
}
inline bool LoadLe32At(Bytes b, size_t at, uint32_t* out) {
  if (!Within(b.size(), at, 4)) return false;
  *out = LoadLe32(First<4>(b, at));
  return true;
}
inline bool LoadLeS16At(Bytes b, size_t at, int16_t* out) {
  uint16_t v;
  if (!LoadLe16At(b, at, &v)) return false;
  *out = static_cast<int16_t>(v);
  return true;
}
inline bool LoadLeS32At(Bytes b, size_t at, int32_t* out) {
  uint32_t v;
  if (!LoadLe32At(b, at, &v)) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

// Forward reader with a sticky failure.
class ByteCursor {
 public:
  constexpr explicit ByteCursor(Bytes bytes, size_t at = 0) : bytes_(bytes), pos_(at), ok_(at <= bytes.size()) {}

  constexpr bool ok() const { return ok_; }
  constexpr size_t position() const { return pos_; }
  constexpr size_t remaining() const { return ok_ ? bytes_.size() - pos_ : 0; }

  constexpr uint8_t U8() { return Take(1) ? bytes_[pos_ - 1] : 0; }
  constexpr uint16_t U16() { return Take(2) ? LoadLe16(First<2>(bytes_, pos_ - 2)) : 0; }
  constexpr uint32_t U32() { return Take(4) ? LoadLe32(First<4>(bytes_, pos_ - 4)) : 0; }
  constexpr int16_t S16() { return static_cast<int16_t>(U16()); }
  constexpr int32_t S32() { return static_cast<int32_t>(U32()); }
  constexpr uint16_t Be16() { return Take(2) ? LoadBe16(First<2>(bytes_, pos_ - 2)) : 0; }
  // The next `count` bytes, or an empty span (and failure) when fewer remain.
  constexpr Bytes Take(size_t count, Bytes* out) {
    if (!Take(count)) return *out = Bytes{};
    return *out = bytes_.subspan(pos_ - count, count);
  }
  constexpr Bytes Span(size_t count) {
    Bytes out;
    return Take(count, &out);
  }
  constexpr bool Skip(size_t count) { return Take(count); }
  // Moves to an absolute offset inside the span (the end included).
  constexpr bool Seek(size_t at) {
    if (!ok_ || at > bytes_.size()) return ok_ = false;
    pos_ = at;
    return true;
  }

 private:
  constexpr bool Take(size_t count) {
    if (!ok_ || !Within(bytes_.size(), pos_, count)) return ok_ = false;
    pos_ += count;
    return true;
  }

  Bytes bytes_;
  size_t pos_;
  bool ok_;
};

}  // namespace common
