#include "colour/kernels/ondot.h"

#include <cstring>

namespace colour {

namespace {

// The span as bytes: first and last byte index and the masks of the partial
// bytes at both ends (one byte when they coincide). Empty when end <= start.
struct ByteSpan {
  int32_t first;
  int32_t last;
  uint8_t firstMask;
  uint8_t lastMask;
};

bool SpanOf(int16_t width, int16_t lead, int16_t trail, ByteSpan* s) {
  const int32_t start = lead > 0 ? lead : 0;
  const int32_t end = static_cast<int32_t>(width) - (trail > 0 ? trail : 0);  // exclusive
  if (end <= start) return false;
  s->first = start >> 3;
  s->last = (end - 1) >> 3;
  s->firstMask = static_cast<uint8_t>(0xFFu >> (start & 7));
  s->lastMask = static_cast<uint8_t>(0xFFu << (7 - ((end - 1) & 7)));
  if (s->first == s->last) {
    s->firstMask = static_cast<uint8_t>(s->firstMask & s->lastMask);
    s->lastMask = s->firstMask;
  }
  return true;
}

// Applies op(byteIndex, mask) to each byte of the span: partial masks at the
// ends, 0xFF for the whole bytes between (a plain loop the compiler widens).
template <class Op>
inline void ForEachSpanByte(const ByteSpan& s, Op op) {
  op(s.first, s.firstMask);
  for (int32_t i = s.first + 1; i < s.last; ++i) op(i, static_cast<uint8_t>(0xFF));
  if (s.last != s.first) op(s.last, s.lastMask);
}

inline uint8_t Merge(uint8_t old, uint8_t fresh, uint8_t mask) {
  return static_cast<uint8_t>((old & ~mask) | (fresh & mask));
}

}  // namespace

void OnDotBlackInvert(uint8_t* plane, int16_t width, int16_t lead, int16_t trail) {
  ByteSpan s;
  if (plane == nullptr || !SpanOf(width, lead, trail, &s)) return;
  ForEachSpanByte(s, [plane](int32_t i, uint8_t mask) { plane[i] ^= mask; });
}

void OnDotBlackPlanes(uint8_t* c, uint8_t* m, uint8_t* y, uint8_t* k, int16_t width, int16_t lead, int16_t trail) {
  if (c == nullptr || m == nullptr || y == nullptr || k == nullptr) return;
  if (width > 0) std::memset(k, 0, (static_cast<size_t>(width) + 7) / 8);
  ByteSpan s;
  if (!SpanOf(width, lead, trail, &s)) return;
  ForEachSpanByte(s, [=](int32_t i, uint8_t mask) {
    const uint8_t cv = c[i], mv = m[i], yv = y[i];
    const uint8_t kv = static_cast<uint8_t>(~(cv | mv | yv) & mask);
    c[i] = Merge(cv, static_cast<uint8_t>(~(cv | kv)), mask);
    m[i] = Merge(mv, static_cast<uint8_t>(~(mv | kv)), mask);
    y[i] = Merge(yv, static_cast<uint8_t>(~(yv | kv)), mask);
    k[i] = kv;
  });
}

}  // namespace colour
