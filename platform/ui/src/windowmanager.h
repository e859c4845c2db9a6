// What the window manager's sources share (not for the layer's other
// sources, which reach it through uistate.h): the process-wide state of
// the layer's windows, under LayerLock(), and the seams between
// windowmanager.cpp (the core's hooks, the threads' state, calls on a
// window's owner thread), geometry.cpp (styles, the window tree,
// rectangles and points), visibility.cpp (showing, hiding, minimising and
// restoring), windowpos.cpp (moving, sizing and the z-order) and focus.cpp
// (enabling, focus and activation).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/ui/src/uistate.h"

namespace platform::ui::detail {

struct Global {
  std::recursive_mutex lock;
  std::unordered_map<uint32_t, std::unique_ptr<ThreadState>> threads;
  std::vector<HWND> tops;  // every non-child window, z-order, top first
  HWND foreground = nullptr;
};

Global& TheWindowManager();

extern thread_local bool t_settingFocus;  // activation from SetFocus

uint32_t Me();

// After a window was made visible or hidden: repaints its area, moves the
// focus (and a top-level window's activation) off a hidden one, and tells
// the presenter of a top-level window.
void AfterVisibility(HWND hwnd, bool shown);

// Runs `body` on the owner thread and returns its result (`fallback` for a
// dead window).
template <typename T, typename F>
T Owned(HWND hwnd, T fallback, F body) {
  T result = fallback;
  if (!OnOwnerThread(hwnd, [&] { result = body(); })) return fallback;
  return result;
}

}  // namespace platform::ui::detail
