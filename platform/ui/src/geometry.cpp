// Where the layer's windows are: their styles, the window tree (parents,
// top-level windows, paint order, classes and texts), their rectangles in
// window, client and screen coordinates, and the window under a point.
#include <algorithm>
#include <string>
#include <vector>

#include "common/text.h"
#include "platform/ui/src/uistate.h"
#include "platform/ui/src/windowmanager.h"

namespace platform::ui::detail {

// Styles are kept in the window longs; these functions cast between the signed long and the
// unsigned style bits.
uint32_t StyleOf(HWND hwnd) { return static_cast<uint32_t>(GetWindowLongA(hwnd, GWL_STYLE)); }
uint32_t ExStyleOf(HWND hwnd) { return static_cast<uint32_t>(GetWindowLongA(hwnd, GWL_EXSTYLE)); }
void SetStyle(HWND hwnd, uint32_t style) { SetWindowLongA(hwnd, GWL_STYLE, static_cast<int32_t>(style)); }
void SetExStyle(HWND hwnd, uint32_t exStyle) { SetWindowLongA(hwnd, GWL_EXSTYLE, static_cast<int32_t>(exStyle)); }

// Top-level windows report no parent here, whatever GetParent returns for them.
HWND ParentOf(HWND hwnd) {
  UiWindow* w = Get(hwnd);
  if (w == nullptr || w->topLevel) return nullptr;
  return GetParent(hwnd);
}

// Walks up through GetParent for at most 64 levels; an unknown window or a deeper chain gives
// nullptr.
HWND TopLevelOf(HWND hwnd) {
  HWND h = hwnd;
  for (int depth = 0; h != nullptr && depth < 64; ++depth) {
    UiWindow* w = Get(h);
    if (w == nullptr) return nullptr;
    if (w->topLevel) return h;
    h = GetParent(h);
  }
  return nullptr;
}

// A menu enlarges the insets only for top-level windows.
RECT InsetsOf(const UiWindow& w) { return Insets(StyleOf(w.hwnd), ExStyleOf(w.hwnd), w.topLevel && w.menu != nullptr); }

// Returns the window-relative client rectangle. The max calls keep it from inverting: a window 10
// wide with a left inset of 4 and a right inset of 8 gets a zero-width client at x 4.
RECT ClientInWindow(const UiWindow& w) {
  const RECT in = InsetsOf(w);
  const int width = w.rect.right - w.rect.left, height = w.rect.bottom - w.rect.top;
  RECT r{in.left, in.top, std::max(in.left, width - in.right), std::max(in.top, height - in.bottom)};
  return r;
}

int ClientWidth(const UiWindow& w) {
  RECT r = ClientInWindow(w);
  return r.right - r.left;
}
int ClientHeight(const UiWindow& w) {
  RECT r = ClientInWindow(w);
  return r.bottom - r.top;
}

// Adds up, along the chain, each window's position plus its parent's client offset, because child
// rectangles are relative to the parent's client area. A child at (10, 5) in a parent whose client
// area starts at (3, 22) adds (13, 27). The total is relative to the top-level window's outer
// corner.
POINT OriginInTop(HWND hwnd) {
  POINT p{0, 0};
  HWND h = hwnd;
  for (int depth = 0; depth < 64; ++depth) {
    UiWindow* w = Get(h);
    if (w == nullptr || w->topLevel) break;
    HWND parent = GetParent(h);
    UiWindow* pw = Get(parent);
    if (pw == nullptr) break;
    RECT c = ClientInWindow(*pw);
    p.x += w->rect.left + c.left;
    p.y += w->rect.top + c.top;
    h = parent;
  }
  return p;
}

// A top-level window's rect is taken as screen coordinates, and every descendant is placed from it
// plus OriginInTop.
RECT ScreenRectOf(HWND hwnd) {
  UiWindow* w = Get(hwnd);
  if (w == nullptr) return RECT{0, 0, 0, 0};
  HWND top = TopLevelOf(hwnd);
  UiWindow* tw = Get(top);
  if (tw == nullptr) return RECT{0, 0, 0, 0};
  const POINT o = OriginInTop(hwnd);
  const int x = tw->rect.left + o.x, y = tw->rect.top + o.y;
  return RECT{x, y, x + (w->rect.right - w->rect.left), y + (w->rect.bottom - w->rect.top)};
}

POINT ClientOriginOnScreen(HWND hwnd) {
  UiWindow* w = Get(hwnd);
  if (w == nullptr) return POINT{0, 0};
  RECT r = ScreenRectOf(hwnd);
  RECT c = ClientInWindow(*w);
  return POINT{r.left + c.left, r.top + c.top};
}

// True only when every window up to the top level has WS_VISIBLE and the top-level window is not
// minimised; a broken or over-deep chain counts as hidden.
bool Shown(HWND hwnd) {
  HWND h = hwnd;
  for (int depth = 0; h != nullptr && depth < 64; ++depth) {
    UiWindow* w = Get(h);
    if (w == nullptr) return false;
    const uint32_t style = StyleOf(h);
    if ((style & WS_VISIBLE) == 0) return false;
    if (w->topLevel) return (style & WS_MINIMIZE) == 0;
    h = GetParent(h);
  }
  return false;
}

// Any disabled ancestor disables the window.
bool Enabled(HWND hwnd) {
  HWND h = hwnd;
  for (int depth = 0; h != nullptr && depth < 64; ++depth) {
    UiWindow* w = Get(h);
    if (w == nullptr) return false;
    if ((StyleOf(h) & WS_DISABLED) != 0) return false;
    if (w->topLevel) return true;
    h = GetParent(h);
  }
  return false;
}

// Returns a copy taken under the manager's lock, so callers can iterate without holding it.
std::vector<HWND> TopLevelWindows() {
  std::lock_guard<std::recursive_mutex> guard(TheWindowManager().lock);
  return TheWindowManager().tops;
}

// Depth-first, with the parent before its children and each child list walked from its back. The
// front of zorder is therefore painted last and ends up on top.
void PaintOrder(HWND hwnd, std::vector<HWND>& out) {
  UiWindow* w = Get(hwnd);
  if (w == nullptr) return;
  out.push_back(hwnd);
  const std::vector<HWND> children = w->zorder;
  for (auto it = children.rbegin(); it != children.rend(); ++it) PaintOrder(*it, out);
}

std::string ClassOf(HWND hwnd) {
  WindowCoreInfo info;
  return GetWindowCoreInfo(hwnd, &info) ? info.className : std::string();
}

bool IsClass(HWND hwnd, const char* name) { return common::EqualNoCaseAscii(ClassOf(hwnd), name); }

// The buffer has room for the terminator, and a negative count from GetWindowTextA leaves an empty
// string.
std::string TextOf(HWND hwnd) {
  const int n = GetWindowTextLengthA(hwnd);
  std::string s(static_cast<size_t>(n) + 1, '\0');
  const int got = GetWindowTextA(hwnd, s.data(), n + 1);
  s.resize(static_cast<size_t>(std::max(got, 0)));
  return s;
}

}  // namespace platform::ui::detail

namespace platform {

using namespace ui::detail;

bool GetWindowRect(HWND hwnd, RECT* rect) {
  if (rect == nullptr) return false;
  return Owned(hwnd, false, [&] {
    *rect = ScreenRectOf(hwnd);
    return true;
  });
}

bool GetClientRect(HWND hwnd, RECT* rect) {
  if (rect == nullptr) return false;
  return Owned(hwnd, false, [&] {
    UiWindow* w = Get(hwnd);
    *rect = RECT{0, 0, ClientWidth(*w), ClientHeight(*w)};
    return true;
  });
}

bool ClientToScreen(HWND hwnd, POINT* point) {
  if (point == nullptr) return false;
  return Owned(hwnd, false, [&] {
    POINT o = ClientOriginOnScreen(hwnd);
    point->x += o.x;
    point->y += o.y;
    return true;
  });
}

bool ScreenToClient(HWND hwnd, POINT* point) {
  if (point == nullptr) return false;
  return Owned(hwnd, false, [&] {
    POINT o = ClientOriginOnScreen(hwnd);
    point->x -= o.x;
    point->y -= o.y;
    return true;
  });
}

// A null window stands for screen coordinates. The return value packs dx in the low word and dy in
// the high word. Mapping from a client origin at (100, 50) to one at (40, 20) shifts every point
// by (60, 30).
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
  POINT a{0, 0}, b{0, 0};
  if (from != nullptr && !ClientToScreen(from, &a)) return 0;
  if (to != nullptr && !ClientToScreen(to, &b)) return 0;
  const int dx = a.x - b.x, dy = a.y - b.y;
  for (UINT i = 0; points != nullptr && i < count; ++i) {
    points[i].x += dx;
    points[i].y += dy;
  }
  return static_cast<int>(MAKELONG(static_cast<uint16_t>(dx), static_cast<uint16_t>(dy)));
}

int GetDlgCtrlID(HWND hwnd) { return GetWindowLongA(hwnd, GWL_ID); }

// Follows the parent chain only while each window has WS_CHILD, so a window reached through a
// non-child link does not count; the walk stops after 64 levels.
bool IsChild(HWND parent, HWND hwnd) {
  if (parent == nullptr || hwnd == nullptr) return false;
  HWND h = hwnd;
  for (int depth = 0; depth < 64; ++depth) {
    WindowCoreInfo info;
    if (!GetWindowCoreInfo(h, &info) || (info.style & WS_CHILD) == 0) return false;
    if (info.parent == parent) return true;
    h = info.parent;
  }
  return false;
}

namespace {
// Searches only when the point lies inside the parent's client area, taking the first visible
// child in zorder that contains it. A disabled child ends the search with nullptr, so the caller
// returns the parent instead.
HWND Descend(HWND parent, POINT screen) {
  UiWindow* p = Get(parent);
  if (p == nullptr) return nullptr;
  POINT o = ClientOriginOnScreen(parent);
  RECT client{o.x, o.y, o.x + ClientWidth(*p), o.y + ClientHeight(*p)};
  if (!PtInRect(&client, screen)) return nullptr;
  for (HWND child : p->zorder) {
    if ((StyleOf(child) & WS_VISIBLE) == 0) continue;
    RECT r = ScreenRectOf(child);
    if (!PtInRect(&r, screen)) continue;
    if ((StyleOf(child) & WS_DISABLED) != 0) return nullptr;
    HWND deeper = Descend(child, screen);
    return deeper != nullptr ? deeper : child;
  }
  return nullptr;
}
}  // namespace

// Top-level windows are tried in list order, skipping hidden ones. The first one that contains the
// point answers with its deepest child under the point, or with itself.
HWND WindowFromPoint(POINT point) {
  for (HWND top : TopLevelWindows()) {
    if (Get(top) == nullptr || !Shown(top)) continue;
    RECT r = ScreenRectOf(top);
    if (!PtInRect(&r, point)) continue;
    HWND child = Descend(top, point);
    return child != nullptr ? child : top;
  }
  return nullptr;
}

}  // namespace platform
