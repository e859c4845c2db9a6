// Painting: invalid rectangles, the WM_PAINT the queue synthesises, the
// contexts of BeginPaint and GetDC with child and sibling clipping, and the
// bursts of paints after which the pictures reach the screen.
#include <algorithm>
#include <map>
#include <mutex>

#include "platform/clock.h"
#include "platform/ui/src/presenter.h"
#include "platform/ui/src/uistate.h"

namespace platform::ui::detail {

namespace {

// Kept for each context made by WindowDC. It holds the top-level window whose surface is drawn,
// the clip in that window's coordinates, and the pixels saved under excluded children and
// siblings, which are restored on release.
struct DcInfo {
  HWND top = nullptr;
  RECT clip{0, 0, 0, 0};
  std::vector<SavedBlock> saved;
};

// Keyed by HDC, read and changed under LayerLock, and never freed.
std::map<HDC, DcInfo>& Contexts() {
  static auto* map = new std::map<HDC, DcInfo>;
  return *map;
}

RECT Offset(RECT r, int dx, int dy) {
  OffsetRect(&r, dx, dy);
  return r;
}

// Copies, row by row, the part of r that lies on the surface; when they do not overlap, nothing is
// saved.
void Save(Surface& s, const RECT& r, std::vector<SavedBlock>& out) {
  RECT c;
  const RECT bounds = s.bounds();
  if (!IntersectRect(&c, &r, &bounds)) return;
  SavedBlock b;
  b.rect = c;
  const int w = c.right - c.left;
  b.pixels.resize(static_cast<size_t>(w) * (c.bottom - c.top));
  for (int y = c.top; y < c.bottom; ++y) {
    std::copy_n(s.row(y) + c.left, w, b.pixels.data() + static_cast<size_t>(y - c.top) * w);
  }
  out.push_back(std::move(b));
}

// Blocks go back in reverse order of saving. A block that no longer fits a surface resized in the
// meantime is skipped.
void Restore(Surface& s, const std::vector<SavedBlock>& blocks) {
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) {
    const RECT& c = it->rect;
    const int w = c.right - c.left;
    if (c.right > s.width() || c.bottom > s.height()) continue;
    for (int y = c.top; y < c.bottom; ++y) {
      std::copy_n(it->pixels.data() + static_cast<size_t>(y - c.top) * w, w, s.row(y) + c.left);
    }
  }
}

// A window's rectangle in its top-level window's window coordinates.
RECT RectInTop(HWND hwnd) {
  UiWindow* w = Get(hwnd);
  if (w == nullptr) return RECT{0, 0, 0, 0};
  // A top-level window's own rectangle starts at 0,0; a child is offset by its origin within the
  // top-level window.
  if (w->topLevel) return RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  POINT o = OriginInTop(hwnd);
  return RECT{o.x, o.y, o.x + (w->rect.right - w->rect.left), o.y + (w->rect.bottom - w->rect.top)};
}

// The part of the top-level surface a window may draw on: its rectangle
// (client or whole), cut by every ancestor's client area.
RECT VisibleInTop(HWND hwnd, bool client) {
  UiWindow* w = Get(hwnd);
  if (w == nullptr) return RECT{0, 0, 0, 0};
  RECT r = RectInTop(hwnd);
  if (client) {
    RECT c = ClientInWindow(*w);
    r = RECT{r.left + c.left, r.top + c.top, r.left + c.right, r.top + c.bottom};
  }
  // Each ancestor's client area, in turn, cuts the rectangle; an empty cut returns an empty
  // rectangle at once.
  HWND h = hwnd;
  while (!Get(h)->topLevel) {
    HWND parent = GetParent(h);
    UiWindow* p = Get(parent);
    if (p == nullptr) break;
    RECT pr = RectInTop(parent);
    RECT pc = ClientInWindow(*p);
    RECT area{pr.left + pc.left, pr.top + pc.top, pr.left + pc.right, pr.top + pc.bottom};
    if (!IntersectRect(&r, &r, &area)) return RECT{0, 0, 0, 0};
    h = parent;
  }
  return r;
}

}  // namespace

// Made lazily for each top-level window at its window size, filled with COLOR_BTNFACE, and resized
// whenever the rectangle changes size.
Surface& SurfaceOf(UiWindow& top) {
  const int w = top.rect.right - top.rect.left, h = top.rect.bottom - top.rect.top;
  if (!top.surface) top.surface = std::make_unique<Surface>(w, h, SysPixel(COLOR_BTNFACE));
  if (top.surface->width() != w || top.surface->height() != h) top.surface->Resize(w, h, SysPixel(COLOR_BTNFACE));
  return *top.surface;
}

// dirty accumulates the union of drawn areas in top-level coordinates. The thread's painted flag
// makes NextPaintMessage write snapshots after presenting.
void MarkDirty(HWND top, const RECT& r) {
  UiWindow* w = Get(top);
  if (w == nullptr || IsRectEmpty(&r)) return;
  if (IsRectEmpty(&w->dirty)) {
    w->dirty = r;
  } else {
    UnionRect(&w->dirty, &w->dirty, &r);
  }
  ThreadOf(w->tid).painted = true;
}

// The context's origin is the client origin in top-level coordinates. Its clip is the visible
// client area, cut further by clientClip (given in client coordinates) and by the surface bounds.
// Children and siblings are protected by saving their pixels here and restoring them at release,
// so any drawing over them is undone rather than clipped.
HDC WindowDC(HWND hwnd, const RECT* clientClip, bool clipChildren) {
  UiWindow* w = Get(hwnd);
  HWND top = TopLevelOf(hwnd);
  UiWindow* tw = Get(top);
  if (w == nullptr || tw == nullptr) return nullptr;
  Surface& s = SurfaceOf(*tw);
  const RECT inTop = RectInTop(hwnd);
  const RECT c = ClientInWindow(*w);
  const POINT origin{inTop.left + c.left, inTop.top + c.top};
  RECT clip = VisibleInTop(hwnd, true);
  if (clientClip != nullptr) {
    RECT asked = Offset(*clientClip, origin.x, origin.y);
    if (!IntersectRect(&clip, &clip, &asked)) clip = RECT{0, 0, 0, 0};
  }
  RECT bounds = s.bounds();
  if (!IntersectRect(&clip, &clip, &bounds)) clip = RECT{0, 0, 0, 0};
  HDC dc = CreateSurfaceDC(&s, origin, clip);
  if (dc == nullptr) return nullptr;
  DcInfo info;
  info.top = top;
  info.clip = clip;
  if (!IsRectEmpty(&clip)) {
    auto exclude = [&](HWND other) {
      if ((StyleOf(other) & WS_VISIBLE) == 0) return;
      RECT r = RectInTop(other);
      if (IntersectRect(&r, &r, &clip)) Save(s, r, info.saved);
    };
    // Children are excluded only when the caller asks and the window has WS_CLIPCHILDREN.
    if (clipChildren && (StyleOf(hwnd) & WS_CLIPCHILDREN) != 0) {
      for (HWND child : w->zorder) exclude(child);
    }
    // Each level up to the top-level window is checked, so siblings of an ancestor that has
    // WS_CLIPSIBLINGS are protected too.
    for (HWND h = hwnd; Get(h) != nullptr && !Get(h)->topLevel; h = GetParent(h)) {
      if ((StyleOf(h) & WS_CLIPSIBLINGS) == 0) continue;
      UiWindow* p = Get(GetParent(h));
      if (p == nullptr) break;
      for (HWND sibling : p->zorder) {
        if (sibling == h) break;  // the ones above come first
        exclude(sibling);
      }
    }
  }
  std::lock_guard<std::recursive_mutex> guard(LayerLock());
  Contexts()[dc] = std::move(info);
  return dc;
}

// The record is taken out under the lock. Restoring pixels and marking the clip dirty happen after
// it is released. An unknown context is ignored.
void ReleaseWindowDC(HDC dc) {
  DcInfo info;
  {
    std::lock_guard<std::recursive_mutex> guard(LayerLock());
    auto it = Contexts().find(dc);
    if (it == Contexts().end()) return;
    info = std::move(it->second);
    Contexts().erase(it);
  }
  if (UiWindow* tw = Get(info.top)) {
    if (tw->surface) Restore(*tw->surface, info.saved);
    MarkDirty(info.top, info.clip);
  }
  ReleaseSurfaceDC(dc);
}

// Windows with zero insets are skipped. The frame is drawn through a context whose origin is the
// window's top-left corner, clipped by the ancestors, and that area is marked dirty.
void DrawNonClient(HWND hwnd) {
  UiWindow* w = Get(hwnd);
  HWND top = TopLevelOf(hwnd);
  UiWindow* tw = Get(top);
  if (w == nullptr || tw == nullptr) return;
  const RECT in = InsetsOf(*w);
  if (in.left == 0 && in.top == 0 && in.right == 0 && in.bottom == 0) return;
  Surface& s = SurfaceOf(*tw);
  RECT clip = VisibleInTop(hwnd, false);
  RECT bounds = s.bounds();
  if (!IntersectRect(&clip, &clip, &bounds)) return;
  const RECT inTop = RectInTop(hwnd);
  HDC dc = CreateSurfaceDC(&s, POINT{inTop.left, inTop.top}, clip);
  if (dc == nullptr) return;
  PaintFrame(hwnd, dc);
  ReleaseSurfaceDC(dc);
  MarkDirty(top, clip);
}

// Keeps the union of invalid client rectangles, and the erase flag stays set until a paint clears
// it. Without WS_CLIPCHILDREN, the area also reaches overlapping visible children in their client
// coordinates. Parent area (0,0,100,100) over a child at (50,50,150,150) with client inset (2,2)
// gives (-2,-2,48,48), which the child's own call cuts to (0,0,48,48).
void Invalidate(HWND hwnd, const RECT* clientRect, bool erase) {
  UiWindow* w = Get(hwnd);
  if (w == nullptr) return;
  RECT client{0, 0, ClientWidth(*w), ClientHeight(*w)};
  RECT r = client;
  if (clientRect != nullptr && !IntersectRect(&r, clientRect, &client)) return;
  if (IsRectEmpty(&r)) return;
  if (IsRectEmpty(&w->invalid)) {
    w->invalid = r;
  } else {
    UnionRect(&w->invalid, &w->invalid, &r);
  }
  w->erase = w->erase || erase;
  if ((StyleOf(hwnd) & WS_CLIPCHILDREN) == 0) {
    for (HWND child : w->zorder) {
      UiWindow* cw = Get(child);
      if (cw == nullptr || (StyleOf(child) & WS_VISIBLE) == 0) continue;
      RECT over;
      if (!IntersectRect(&over, &r, &cw->rect)) continue;
      cw->ncDirty = true;
      RECT cc = ClientInWindow(*cw);
      RECT sub = Offset(over, -(cw->rect.left + cc.left), -(cw->rect.top + cc.top));
      Invalidate(child, &sub, erase);
    }
  }
  WakeThreadQueue(w->tid);
}

// Unlike Invalidate, this ignores WS_CLIPCHILDREN, always asks for erase and goes down every
// level; BeginPaint uses it for the area it is about to paint.
void InvalidateCovered(HWND hwnd, const RECT& area) {
  UiWindow* w = Get(hwnd);
  if (w == nullptr || IsRectEmpty(&area)) return;
  for (HWND child : w->zorder) {
    UiWindow* cw = Get(child);
    if (cw == nullptr || (StyleOf(child) & WS_VISIBLE) == 0) continue;
    RECT over;
    if (!IntersectRect(&over, &area, &cw->rect)) continue;
    cw->ncDirty = true;
    const RECT cc = ClientInWindow(*cw);
    RECT sub = Offset(over, -(cw->rect.left + cc.left), -(cw->rect.top + cc.top));
    const RECT client{0, 0, ClientWidth(*cw), ClientHeight(*cw)};
    if (!IntersectRect(&sub, &sub, &client)) continue;
    Invalidate(child, &sub, true);
    InvalidateCovered(child, sub);
  }
}

void InvalidateWhole(HWND hwnd) {
  UiWindow* w = Get(hwnd);
  if (w == nullptr) return;
  w->ncDirty = true;
  Invalidate(hwnd, nullptr, true);
  WakeThreadQueue(w->tid);
}

void InvalidateParentArea(HWND parent, const RECT& area) {
  if (parent != nullptr) Invalidate(parent, &area, true);
}

// Walks a window and its children in paint order, drawing the frames that
// are due, and calls `paint` for each shown window with an invalid
// rectangle until it answers false.
template <typename F>
void ForEachToPaint(HWND hwnd, F paint) {
  std::vector<HWND> order;
  PaintOrder(hwnd, order);
  for (HWND h : order) {
    UiWindow* w = Get(h);
    if (w == nullptr || !Shown(h)) continue;
    if (w->ncDirty) {
      w->ncDirty = false;
      DrawNonClient(h);
    }
    if (!IsRectEmpty(&w->invalid) && !paint(h)) return;
  }
}

// Top-level windows are scanned in reverse order. The first due window in paint order gets a
// synthesised WM_PAINT that is not queued, so the same message comes again until BeginPaint
// validates the window. When nothing is due for the thread, the presenter presents, and snapshots
// are written if anything was drawn.
bool NextPaintMessage(uint32_t tid, HWND filter, bool remove, MSG* msg) {
  (void)remove;
  std::vector<HWND> tops = TopLevelWindows();
  for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
    UiWindow* tw = Get(*it);
    if (tw == nullptr || tw->tid != tid || !Shown(*it)) continue;
    HWND due = nullptr;
    ForEachToPaint(*it, [&](HWND h) {
      if (filter != nullptr && filter != h) return true;
      due = h;
      return false;
    });
    if (due != nullptr) {
      POINT pt{0, 0};
      GetCursorPos(&pt);
      *msg = MSG{due, WM_PAINT, 0, 0, GetTickCount(), pt};
      return true;
    }
  }
  ThreadState& t = ThreadOf(tid);
  ThePresenter().Present(tid);
  if (t.painted) {
    t.painted = false;
    WriteSnapshots();
  }
  return false;
}

}  // namespace platform::ui::detail

namespace platform {

using namespace ui::detail;

bool InvalidateRect(HWND hwnd, const RECT* rect, bool erase) {
  RECT copy{};
  const bool has = rect != nullptr;
  if (has) copy = *rect;
  return OnOwnerThread(hwnd, [&] { Invalidate(hwnd, has ? &copy : nullptr, erase); });
}

bool ValidateRect(HWND hwnd, const RECT* rect) {
  RECT copy{};
  const bool has = rect != nullptr;
  if (has) copy = *rect;
  return OnOwnerThread(hwnd, [&] {
    UiWindow* w = Get(hwnd);
    RECT over;
    // Cleared only when the given rectangle covers the whole invalid area; partial validation
    // changes nothing, and a null rectangle clears everything.
    if (!has || (IntersectRect(&over, &w->invalid, &copy) && EqualRect(&over, &w->invalid))) {
      w->invalid = RECT{0, 0, 0, 0};
      w->erase = false;
    }
  });
}

bool GetUpdateRect(HWND hwnd, RECT* rect, bool erase) {
  bool any = false;
  OnOwnerThread(hwnd, [&] {
    UiWindow* w = Get(hwnd);
    if (rect != nullptr) *rect = w->invalid;
    any = !IsRectEmpty(&w->invalid);
  });
  if (any && erase) {
    // Erasing now, as asked: the background goes at once.
    if (UiWindow* w = Get(hwnd)) {
      if (w->erase) {
        w->erase = false;
        HDC dc = WindowDC(hwnd, &w->invalid, true);
        SendMessageA(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
        ReleaseWindowDC(dc);
      }
    }
  }
  return any;
}

bool UpdateWindow(HWND hwnd) {
  return OnOwnerThread(hwnd, [&] {
    ForEachToPaint(hwnd, [](HWND h) {
      SendMessageA(h, WM_PAINT, 0, 0);
      return true;
    });
  });
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint) {
  UiWindow* w = Get(hwnd);
  // Only the owner thread may paint. The invalid area and the erase flag are taken and cleared
  // first, so an invalidation made during the paint asks for a new paint.
  if (w == nullptr || paint == nullptr || w->tid != GetCurrentThreadId()) return nullptr;
  const RECT area = w->invalid;
  const bool erase = w->erase;
  w->invalid = RECT{0, 0, 0, 0};
  w->erase = false;
  // Without WS_CLIPCHILDREN this paint covers the children under its area:
  // they draw again after it, even those that painted just before (a
  // control repainted at once while its parent's paint was still due).
  if ((StyleOf(hwnd) & WS_CLIPCHILDREN) == 0) InvalidateCovered(hwnd, area);
  HDC dc = WindowDC(hwnd, &area, true);
  if (dc == nullptr) return nullptr;
  // The draw record is cleared here; GetDC attaches the same record without clearing it.
  w->paintRecord.clear();
  SetDrawRecord(dc, &w->paintRecord);
  *paint = PAINTSTRUCT{};
  paint->hdc = dc;
  paint->rcPaint = area;
  // fErase is 1 when WM_ERASEBKGND returned 0, meaning the background was not erased.
  if (erase) paint->fErase = SendMessageA(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) == 0 ? 1 : 0;
  return dc;
}

bool EndPaint(HWND, const PAINTSTRUCT* paint) {
  if (paint == nullptr || paint->hdc == nullptr) return false;
  ReleaseWindowDC(paint->hdc);
  return true;
}

HDC GetDC(HWND hwnd) {
  if (hwnd == nullptr) {
    // The screen's context: nothing to draw on, but its capabilities.
    static ui::Surface* screen = new ui::Surface(1, 1, 0);
    return ui::CreateSurfaceDC(screen, POINT{0, 0}, RECT{0, 0, 0, 0});
  }
  UiWindow* w = Get(hwnd);
  if (w == nullptr || w->tid != GetCurrentThreadId()) return nullptr;
  HDC dc = WindowDC(hwnd, nullptr, true);
  if (dc != nullptr) SetDrawRecord(dc, &w->paintRecord);
  return dc;
}

// A context from WindowDC is released with its pixels restored. An unknown context with a null
// hwnd is treated as the screen context. Anything else returns 0.
int ReleaseDC(HWND hwnd, HDC dc) {
  if (dc == nullptr) return 0;
  bool known = false;
  {
    std::lock_guard<std::recursive_mutex> guard(LayerLock());
    known = Contexts().count(dc) != 0;
  }
  if (known) {
    ReleaseWindowDC(dc);
  } else if (hwnd == nullptr) {
    ui::ReleaseSurfaceDC(dc);
  } else {
    return 0;
  }
  return 1;
}

}  // namespace platform
