// Which of the layer's windows takes the keys: activation of top-level
// windows (WM_ACTIVATE, the foreground window), the keyboard focus
// (WM_SETFOCUS, WM_KILLFOCUS) and enabling windows (EnableWindow, which
// takes the focus off a window it disables).
#include <mutex>

#include "platform/ui/src/presenter.h"
#include "platform/ui/src/uistate.h"
#include "platform/ui/src/windowmanager.h"

namespace platform::ui::detail {

// True while Activate delivers WM_ACTIVATE for an activation that was not asked to move the focus,
// including the activation done by SetFocus. It is saved and restored around each change, so
// nested calls leave the outer value in place.
thread_local bool t_settingFocus = false;

// Makes top the calling thread's active window and the process-wide foreground window, and marks
// both frames for non-client repaint. It tells the old window it lost activation (lParam is the
// new window) and the new window it gained it (lParam is the old window). It then informs the
// presenter and wakes this thread's queue. Nothing happens when top is already active.
void Activate(HWND top, bool focus) {
  ThreadState& t = Thread();
  HWND old = t.active;
  if (old != top) {
    t.active = top;
    {
      std::lock_guard<std::recursive_mutex> guard(TheWindowManager().lock);
      TheWindowManager().foreground = top;
    }
    // The old window may have been destroyed since it became active, so it is checked before it is
    // sent a message.
    if (old != nullptr && IsWindow(old)) {
      if (UiWindow* ow = Get(old)) ow->ncDirty = true;
      SendMessageA(old, WM_ACTIVATE, 0, reinterpret_cast<LPARAM>(top));
    }
    if (UiWindow* w = Get(top)) w->ncDirty = true;
    const bool was = t_settingFocus;
    t_settingFocus = !focus;
    SendMessageA(top, WM_ACTIVATE, 1, reinterpret_cast<LPARAM>(old));
    t_settingFocus = was;
    ThePresenter().Foreground(top);
    WakeThreadQueue(Me());
  }
}

void Deactivate(HWND top) {
  ThreadState& t = Thread();
  if (t.active != top) return;
  t.active = nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(TheWindowManager().lock);
    if (TheWindowManager().foreground == top) TheWindowManager().foreground = nullptr;
  }
  if (UiWindow* w = Get(top)) w->ncDirty = true;
  SendMessageA(top, WM_ACTIVATE, 0, 0);
}

}  // namespace platform::ui::detail

namespace platform {

using namespace ui::detail;

bool EnableWindow(HWND hwnd, bool enable) {
  return Owned(hwnd, false, [&] {
    const uint32_t style = StyleOf(hwnd);
    const bool wasDisabled = (style & WS_DISABLED) != 0;
    // When the window is already in the asked state nothing changes. The return value is whether
    // the window was disabled before the call.
    if (enable == !wasDisabled) return wasDisabled;
    SetStyle(hwnd, enable ? style & ~WS_DISABLED : style | WS_DISABLED);
    if (!enable) {
      HWND focus = Thread().focus;
      // Neither a disabled window nor any of its descendants may keep the keyboard focus.
      if (focus != nullptr && (focus == hwnd || IsChild(hwnd, focus))) SetFocus(nullptr);
    }
    UiWindow* w = Get(hwnd);
    if (w != nullptr && !w->topLevel) InvalidateWhole(hwnd);
    if (w != nullptr && w->topLevel) w->ncDirty = true;
    SendMessageA(hwnd, WM_ENABLE, enable ? 1 : 0, 0);
    return wasDisabled;
  });
}

bool IsWindowEnabled(HWND hwnd) {
  WindowCoreInfo info;
  return GetWindowCoreInfo(hwnd, &info) && (info.style & WS_DISABLED) == 0;
}

HWND SetFocus(HWND hwnd) {
  ThreadState& t = Thread();
  if (hwnd != nullptr) {
    UiWindow* w = Get(hwnd);
    if (w == nullptr || w->tid != GetCurrentThreadId() || !IsWindow(hwnd)) return nullptr;
  }
  HWND old = t.focus;
  if (hwnd == old) return old;
  if (hwnd != nullptr) {
    HWND top = TopLevelOf(hwnd);
    if (top != nullptr && t.active != top) {
      const bool was = t_settingFocus;
      t_settingFocus = true;
      Activate(top, false);
      t_settingFocus = was;
    }
  }
  t.focus = hwnd;
  if (old != nullptr && IsWindow(old)) SendMessageA(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  // The WM_KILLFOCUS handler may move the focus elsewhere, so WM_SETFOCUS is sent only if the
  // focus is still this window.
  if (hwnd != nullptr && t.focus == hwnd && IsWindow(hwnd)) {
    SendMessageA(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  }
  return old;
}

HWND GetFocus() { return Thread().focus; }
HWND GetActiveWindow() { return Thread().active; }

bool SetForegroundWindow(HWND hwnd) {
  return Owned(hwnd, false, [&] {
    HWND top = TopLevelOf(hwnd);
    if (top == nullptr) return false;
    Activate(top, true);
    return true;
  });
}

HWND GetForegroundWindow() {
  std::lock_guard<std::recursive_mutex> guard(TheWindowManager().lock);
  return TheWindowManager().foreground;
}

}  // namespace platform
