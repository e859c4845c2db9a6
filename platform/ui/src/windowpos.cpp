// Moving, sizing and restacking the layer's windows (SetWindowPos,
// MoveWindow): the z-order of a parent's children and of the top-level
// windows with their topmost band, the repaints a move needs and
// WM_WINDOWPOSCHANGED.
#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/ui/src/presenter.h"
#include "platform/ui/src/uistate.h"
#include "platform/ui/src/windowmanager.h"

namespace platform::ui::detail {

namespace {

// Moves a window in its z-order; true when the order or the topmost state
// changed.
bool Restack(UiWindow& w, HWND after) {
  // Child windows are stacked in their parent's zorder list and top-level windows in the window
  // manager's tops list, front first in both: HWND_TOP inserts at the start and HWND_BOTTOM
  // appends.
  if (!w.topLevel) {
    UiWindow* p = Get(ParentOf(w.hwnd));
    if (p == nullptr) return false;
    // The list is edited as a copy so the result can be compared with the old order; a missing
    // parent or an `after` that is not a sibling returns false and leaves the order alone.
    std::vector<HWND> order = p->zorder;
    order.erase(std::remove(order.begin(), order.end(), w.hwnd), order.end());
    if (after == HWND_BOTTOM) {
      order.push_back(w.hwnd);
    } else if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
      order.insert(order.begin(), w.hwnd);
    } else {
      auto at = std::find(order.begin(), order.end(), after);
      if (at == order.end()) return false;
      order.insert(at + 1, w.hwnd);
    }
    const bool changed = order != p->zorder;
    p->zorder = order;
    return changed;
  }
  uint32_t ex = ExStyleOf(w.hwnd);
  bool topmost = (ex & WS_EX_TOPMOST) != 0;
  const bool wasTopmost = topmost;
  if (after == HWND_TOPMOST) topmost = true;
  // HWND_BOTTOM also clears the topmost style, so a window sent to the bottom leaves the topmost
  // band.
  if (after == HWND_NOTOPMOST || after == HWND_BOTTOM) topmost = false;
  if (topmost != wasTopmost) SetExStyle(w.hwnd, topmost ? ex | WS_EX_TOPMOST : ex & ~WS_EX_TOPMOST);
  bool changed = topmost != wasTopmost;
  {
    std::lock_guard<std::recursive_mutex> guard(TheWindowManager().lock);
    std::vector<HWND> order = TheWindowManager().tops;
    order.erase(std::remove(order.begin(), order.end(), w.hwnd), order.end());
    // The band is measured after the window is removed, so bandEnd is the first non-topmost window
    // among the others.
    auto bandEnd = order.begin();
    while (bandEnd != order.end() && (ExStyleOf(*bandEnd) & WS_EX_TOPMOST) != 0) ++bandEnd;
    if (after == HWND_BOTTOM) {
      order.push_back(w.hwnd);
    } else if (topmost || after == HWND_NOTOPMOST || after == HWND_TOP) {
      // A topmost window goes to the very front; a plain one under HWND_TOP or HWND_NOTOPMOST goes
      // just below the band.
      order.insert(topmost ? order.begin() : bandEnd, w.hwnd);
    } else {
      auto at = std::find(order.begin(), order.end(), after);
      // An `after` not in the list places the window just below the band, as for HWND_TOP.
      order.insert(at == order.end() ? bandEnd : at + 1, w.hwnd);
    }
    changed = changed || order != TheWindowManager().tops;
    TheWindowManager().tops = order;
  }
  // The presenter hears of the restack only when the order or the topmost state changed.
  if (changed) ThePresenter().Topmost(w.hwnd);
  return changed;
}

// Computes the new rectangle, restacks, applies SWP_SHOWWINDOW and SWP_HIDEWINDOW, repaints what
// the change uncovered, then sends WM_WINDOWPOSCHANGED.
bool SetPosOnOwner(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags) {
  UiWindow* w = Get(hwnd);
  const RECT old = w->rect;
  RECT nr = old;
  // Moving keeps the size: old (10,10,60,40) moved to (20,5) gives (20,5,70,35).
  if ((flags & SWP_NOMOVE) == 0) OffsetRect(&nr, x - old.left, y - old.top);
  if ((flags & SWP_NOSIZE) == 0) {
    // Negative sizes count as 0, so the rectangle never inverts.
    nr.right = nr.left + std::max(cx, 0);
    nr.bottom = nr.top + std::max(cy, 0);
  }
  const bool moved = nr.left != old.left || nr.top != old.top;
  const bool sized = (nr.right - nr.left) != (old.right - old.left) || (nr.bottom - nr.top) != (old.bottom - old.top);
  // With SWP_NOZORDER, Restack is never called; it runs before w->rect takes the new value.
  const bool restacked = (flags & SWP_NOZORDER) == 0 && Restack(*w, after);
  w->rect = nr;
  const uint32_t style = StyleOf(hwnd);
  const bool wasVisible = (style & WS_VISIBLE) != 0;
  bool visible = wasVisible;
  if ((flags & SWP_SHOWWINDOW) != 0) visible = true;
  if ((flags & SWP_HIDEWINDOW) != 0) visible = false;
  if (visible != wasVisible) SetStyle(hwnd, visible ? style | WS_VISIBLE : style & ~WS_VISIBLE);
  const bool redraw = (flags & SWP_NOREDRAW) == 0;
  if (w->topLevel) {
    if (sized) InvalidateWhole(hwnd);
    if (moved || sized) ThePresenter().Moved(hwnd);
    if (visible != wasVisible) AfterVisibility(hwnd, visible);
    if (visible && !wasVisible && (flags & SWP_NOACTIVATE) == 0) Activate(hwnd, true);
  } else {
    HWND parent = ParentOf(hwnd);
    if (visible != wasVisible) {
      // When hiding, AfterVisibility sees the old rectangle, where the window was drawn; the new
      // area is invalidated separately if it moved or grew.
      if (!visible) w->rect = old;
      AfterVisibility(hwnd, visible);
      w->rect = nr;
      if (!visible && (moved || sized)) InvalidateParentArea(parent, nr);
    }
    // A visible window that moves repaints the parent at both the uncovered old area and the new
    // one, plus the window itself.
    if (visible && wasVisible && redraw && (moved || sized)) {
      InvalidateParentArea(parent, old);
      InvalidateParentArea(parent, nr);
      InvalidateWhole(hwnd);
    } else if (visible && wasVisible && redraw && restacked) {
      InvalidateWhole(hwnd);
    }
  }
  // SWP_NOMOVE and SWP_NOSIZE are added when the position or size did not actually change,
  // whatever the caller passed.
  WINDOWPOS wp{hwnd,
               after,
               nr.left,
               nr.top,
               nr.right - nr.left,
               nr.bottom - nr.top,
               flags | (moved ? 0 : SWP_NOMOVE) | (sized ? 0 : SWP_NOSIZE)};
  SendMessageA(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
  return true;
}

}  // namespace

}  // namespace platform::ui::detail

namespace platform {

using namespace ui::detail;

bool SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
  return Owned(hwnd, false, [&] { return SetPosOnOwner(hwnd, insertAfter, x, y, width, height, flags); });
}

bool MoveWindow(HWND hwnd, int x, int y, int width, int height, bool repaint) {
  // Never restacks or activates; repaint false only stops the child repaints in the
  // visible-to-visible case.
  return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

}  // namespace platform
