/*
 * Rectangle helpers on RECT, with left and top inside and right and bottom just outside; a
 * rectangle with right <= left or bottom <= top is empty. Calls that write through a pointer do
 * nothing and return false on null, and IsRectEmpty counts a null rectangle as empty.
 */
#include "platform/rect.h"

#include <algorithm>

namespace platform {

bool SetRect(RECT* r, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (r == nullptr) return false;
  *r = RECT{left, top, right, bottom};
  return true;
}

bool SetRectEmpty(RECT* r) { return SetRect(r, 0, 0, 0, 0); }

// {5, 0, 5, 10} has zero width and is empty.
bool IsRectEmpty(const RECT* r) { return r == nullptr || r->right <= r->left || r->bottom <= r->top; }

bool OffsetRect(RECT* r, int32_t dx, int32_t dy) {
  if (r == nullptr) return false;
  r->left += dx;
  r->right += dx;
  r->top += dy;
  r->bottom += dy;
  return true;
}

// Negative amounts shrink: dx -2 turns {0, 0, 10, 10} into {2, 0, 8, 10}.
bool InflateRect(RECT* r, int32_t dx, int32_t dy) {
  if (r == nullptr) return false;
  r->left -= dx;
  r->right += dx;
  r->top -= dy;
  r->bottom += dy;
  return true;
}

bool IntersectRect(RECT* out, const RECT* a, const RECT* b) {
  if (out == nullptr || a == nullptr || b == nullptr) return false;
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
         std::min(a->bottom, b->bottom)};
  // {0,0,10,10} with {5,5,20,20} gives {5,5,10,10}; disjoint rectangles give a zeroed result and
  // false.
  if (IsRectEmpty(&r)) {
    *out = RECT{0, 0, 0, 0};
    return false;
  }
  *out = r;
  return true;
}

bool UnionRect(RECT* out, const RECT* a, const RECT* b) {
  if (out == nullptr || a == nullptr || b == nullptr) return false;
  // Empty inputs are ignored rather than stretching the union: {0,0,0,0} with {1,1,2,2} gives
  // {1,1,2,2}.
  if (IsRectEmpty(a) && IsRectEmpty(b)) {
    *out = RECT{0, 0, 0, 0};
    return false;
  }
  if (IsRectEmpty(a)) {
    *out = *b;
  } else if (IsRectEmpty(b)) {
    *out = *a;
  } else {
    *out = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                std::max(a->bottom, b->bottom)};
  }
  return true;
}

bool PtInRect(const RECT* r, POINT p) {
  // The right and bottom edges are outside: (10, 5) is not in {0, 0, 10, 10}.
  return r != nullptr && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom;
}

bool EqualRect(const RECT* a, const RECT* b) {
  return a != nullptr && b != nullptr && a->left == b->left && a->top == b->top && a->right == b->right &&
         a->bottom == b->bottom;
}

}  // namespace platform
