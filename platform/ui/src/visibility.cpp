// Showing and hiding the layer's windows, minimising and restoring
// top-level ones (ShowWindow, with WM_QUERYOPEN and the WM_SIZE each
// sends), and what follows a change: the area repainted, the focus and
// activation moved, the presenter told.
#include "platform/ui/src/presenter.h"
#include "platform/ui/src/uistate.h"
#include "platform/ui/src/windowmanager.h"

namespace platform::ui::detail {

namespace {

// Clears the focus when the calling thread's focus is on the window or any descendant of it. It
// reads Thread(), so it must run on the window's owner thread.
void FocusAwayFrom(HWND hwnd) {
  HWND focus = Thread().focus;
  if (focus != nullptr && (focus == hwnd || IsChild(hwnd, focus))) SetFocus(nullptr);
}

}  // namespace

// A child's rectangle is in its parent's client coordinates, so the parent's area is repainted
// whether the child appeared or went. A top-level window instead repaints only itself, and only
// when shown.
void AfterVisibility(HWND hwnd, bool shown) {
  UiWindow* w = Get(hwnd);
  if (w == nullptr) return;
  if (w->topLevel) {
    if (shown) {
      InvalidateWhole(hwnd);
    } else {
      Deactivate(hwnd);
      FocusAwayFrom(hwnd);
    }
    // The presenter is told the window is up only when it is visible and not iconic. A window
    // shown minimised reports false here.
    ThePresenter().Shown(hwnd, shown && (StyleOf(hwnd) & WS_MINIMIZE) == 0);
    return;
  }
  HWND parent = ParentOf(hwnd);
  InvalidateParentArea(parent, w->rect);
  if (shown) {
    InvalidateWhole(hwnd);
  } else {
    FocusAwayFrom(hwnd);
  }
}

namespace {

void SendSize(HWND hwnd, WPARAM kind) {
  UiWindow* w = Get(hwnd);
  if (w == nullptr) return;
  // Minimised windows report a zero size. Otherwise the client size is packed low word then high,
  // e.g. 300 by 200 gives MAKELPARAM(300, 200).
  LPARAM size = kind == SIZE_MINIMIZED
                    ? 0
                    : MAKELPARAM(static_cast<uint16_t>(ClientWidth(*w)), static_cast<uint16_t>(ClientHeight(*w)));
  SendMessageA(hwnd, WM_SIZE, kind, size);
}

// Does nothing if the window is already iconic. The style changes before WM_SIZE so the handler
// sees WS_MINIMIZE.
void Minimise(HWND hwnd) {
  const uint32_t style = StyleOf(hwnd);
  if ((style & WS_MINIMIZE) != 0) return;
  SetStyle(hwnd, style | WS_MINIMIZE);
  SendSize(hwnd, SIZE_MINIMIZED);
  Deactivate(hwnd);
  FocusAwayFrom(hwnd);
  ThePresenter().Iconic(hwnd, true);
}

// Restores an iconic window unless WM_QUERYOPEN refuses; true when it is
// no longer iconic.
bool Restore(HWND hwnd) {
  // A window that is not iconic counts as restored without asking it.
  if ((StyleOf(hwnd) & WS_MINIMIZE) == 0) return true;
  if (SendMessageA(hwnd, WM_QUERYOPEN, 0, 0) == 0) {
    if (IsWindow(hwnd)) ThePresenter().Iconic(hwnd, true);  // the desktop may have restored it already
    return false;
  }
  // The WM_QUERYOPEN handler may have destroyed the window.
  if (!IsWindow(hwnd)) return false;
  SetStyle(hwnd, StyleOf(hwnd) & ~WS_MINIMIZE);
  SendSize(hwnd, SIZE_RESTORED);
  InvalidateWhole(hwnd);
  ThePresenter().Iconic(hwnd, false);
  return true;
}

// Returns the previous visibility. SW_HIDE on a hidden window returns false.
bool ShowOnOwner(HWND hwnd, int command) {
  UiWindow* w = Get(hwnd);
  const uint32_t style = StyleOf(hwnd);
  const bool was = (style & WS_VISIBLE) != 0;
  if (command == SW_HIDE) {
    if (!was) return false;
    SetStyle(hwnd, style & ~WS_VISIBLE);
    AfterVisibility(hwnd, false);
    return true;
  }
  if (!was) {
    SetStyle(hwnd, style | WS_VISIBLE);
    if (!(w->topLevel && (command == SW_MINIMIZE || command == SW_SHOWMINIMIZED || command == SW_SHOWMINNOACTIVE))) {
      AfterVisibility(hwnd, true);
    }
  }
  if (!w->topLevel) return was;
  switch (command) {
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
      if (!was) ThePresenter().Shown(hwnd, false);
      Minimise(hwnd);
      break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
      // SW_SHOWNORMAL and SW_RESTORE activate only if the restore was allowed. SW_SHOWNOACTIVATE
      // restores without activating.
      if (Restore(hwnd)) Activate(hwnd, true);
      break;
    case SW_SHOWNOACTIVATE: Restore(hwnd); break;
    case SW_SHOW:
      // SW_SHOW never activates a window that is still iconic.
      if ((StyleOf(hwnd) & WS_MINIMIZE) == 0) Activate(hwnd, true);
      break;
    default:  // SW_SHOWNA and anything else: as it is
      break;
  }
  return was;
}

}  // namespace

}  // namespace platform::ui::detail

namespace platform {

using namespace ui::detail;

// The work runs on the owner thread; a dead window gives false.
bool ShowWindow(HWND hwnd, int command) {
  return Owned(hwnd, false, [&] { return ShowOnOwner(hwnd, command); });
}

bool IsWindowVisible(HWND hwnd) {
  HWND h = hwnd;
  // Walks up through WS_CHILD parents. The first non-child that is visible ends it with true; a
  // chain deeper than 64 answers false.
  for (int depth = 0; h != nullptr && depth < 64; ++depth) {
    WindowCoreInfo info;
    if (!GetWindowCoreInfo(h, &info) || (info.style & WS_VISIBLE) == 0) return false;
    if ((info.style & WS_CHILD) == 0) return true;
    h = info.parent;
  }
  return false;
}

bool IsIconic(HWND hwnd) {
  WindowCoreInfo info;
  return GetWindowCoreInfo(hwnd, &info) && (info.style & WS_CHILD) == 0 && (info.style & WS_MINIMIZE) != 0;
}

}  // namespace platform
