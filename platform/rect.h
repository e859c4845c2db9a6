// Points, sizes and rectangles, as the window and drawing calls take them.
//
// Callers rely on: a RECT covers left <= x < right, top <= y < bottom (the
// right and bottom edges are outside); a rectangle whose right is not
// greater than its left, or whose bottom is not greater than its top, is
// empty.
#pragma once

#include <cstdint>

namespace platform {

struct POINT {
  int32_t x;
  int32_t y;
};

struct SIZE {
  int32_t cx;
  int32_t cy;
};

struct RECT {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

static_assert(sizeof(POINT) == 8 && sizeof(SIZE) == 8 && sizeof(RECT) == 16);

bool SetRect(RECT* r, int32_t left, int32_t top, int32_t right, int32_t bottom);
bool SetRectEmpty(RECT* r);
bool IsRectEmpty(const RECT* r);
bool OffsetRect(RECT* r, int32_t dx, int32_t dy);
bool InflateRect(RECT* r, int32_t dx, int32_t dy);
// The common part; an empty result (all zero) returns false.
bool IntersectRect(RECT* out, const RECT* a, const RECT* b);
// The smallest rectangle holding both; an empty operand is ignored.
bool UnionRect(RECT* out, const RECT* a, const RECT* b);
bool PtInRect(const RECT* r, POINT p);
bool EqualRect(const RECT* a, const RECT* b);

}  // namespace platform
