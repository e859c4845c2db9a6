// Class words the layer keeps beside the core's class records (the icon,
// cursor and background brush SetClassLongPtrA changes), and the cursors.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/text.h"
#include "platform/ui/src/drawingobjects.h"
#include "platform/ui/src/presenter.h"
#include "platform/ui/src/uistate.h"
#include "platform/ui/window.h"

namespace platform {

namespace {

using namespace ui::detail;

// Per-class overrides set by SetClassLongPtrA. A set has-flag makes GetClassLongPtrA return the
// stored handle, even a null one, instead of the core's class record.
struct ClassWords {
  bool hasIcon = false;
  HICON icon = nullptr;
  bool hasCursor = false;
  HCURSOR cursor = nullptr;
  bool hasBrush = false;
  HBRUSH brush = nullptr;
};

// Under LayerLock().
struct ClassState {
  std::map<std::string, ClassWords> classWords;  // by upper-case class name
  HCURSOR cursor = nullptr;
};

ClassState& Classes() {
  static ClassState* state = new ClassState;  // outlives threads that may use it at exit
  return *state;
}

// ASCII-only upper-casing, so "Edit" and "EDIT" share one map entry. Bytes outside a to z,
// including non-ASCII bytes, are left as they are.
std::string Upper(const std::string& s) {
  std::string out = s;
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Looks up the entry for the window's class. With create false, a class that was never set gives
// null. An empty class name gives null even when create is true.
ClassWords* WordsOf(HWND hwnd, bool create) {
  const std::string key = Upper(ClassOf(hwnd));
  if (key.empty()) return nullptr;
  auto& map = Classes().classWords;
  auto it = map.find(key);
  if (it != map.end()) return &it->second;
  if (!create) return nullptr;
  return &map[key];
}

}  // namespace

// A window the core does not know gives 0. For a known window, each of the three indexes returns
// the override when its flag is set and the core's class value otherwise. Any other index gives 0.
uintptr_t GetClassLongPtrA(HWND hwnd, int index) {
  WindowCoreInfo info;
  if (!GetWindowCoreInfo(hwnd, &info)) return 0;
  std::lock_guard<std::recursive_mutex> guard(LayerLock());
  ClassWords* words = WordsOf(hwnd, false);
  switch (index) {
    case GCL_HICON:
      return reinterpret_cast<uintptr_t>(words != nullptr && words->hasIcon ? words->icon : info.windowClass.hIcon);
    case GCL_HCURSOR:
      return reinterpret_cast<uintptr_t>(words != nullptr && words->hasCursor ? words->cursor
                                                                              : info.windowClass.hCursor);
    case GCL_HBRBACKGROUND:
      return reinterpret_cast<uintptr_t>(words != nullptr && words->hasBrush ? words->brush
                                                                             : info.windowClass.hbrBackground);
    default: return 0;
  }
}

uintptr_t SetClassLongPtrA(HWND hwnd, int index, intptr_t value) {
  // The old value is read first, through GetClassLongPtrA, which takes the recursive lock on its
  // own. The return value is therefore what was in effect before this change.
  const uintptr_t old = GetClassLongPtrA(hwnd, index);
  WindowCoreInfo info;
  if (!GetWindowCoreInfo(hwnd, &info)) return 0;
  std::vector<HWND> tops;
  {
    std::lock_guard<std::recursive_mutex> guard(LayerLock());
    ClassWords* words = WordsOf(hwnd, true);
    switch (index) {
      case GCL_HICON:
        words->hasIcon = true;
        words->icon = reinterpret_cast<HICON>(value);
        break;
      case GCL_HCURSOR:
        words->hasCursor = true;
        words->cursor = reinterpret_cast<HCURSOR>(value);
        break;
      case GCL_HBRBACKGROUND:
        words->hasBrush = true;
        words->brush = reinterpret_cast<HBRUSH>(value);
        break;
      // An unsupported index returns 0 without storing anything. The entry WordsOf may have just
      // made has every flag false, so it changes no later Get.
      default: return 0;
    }
    // The window list is copied under the lock, and each window is handled after the lock is
    // released.
    tops = TopLevelWindows();
  }
  if (index == GCL_HICON) {
    // Every window of the class shows the new icon (frame and presenter).
    for (HWND top : tops) {
      // The comparison ignores ASCII case, which matches the upper-case map keys.
      if (!common::EqualNoCaseAscii(ClassOf(top), info.className)) continue;
      OnOwnerThread(top, [top] {
        if (UiWindow* w = Get(top)) {
          // Marks the frame for redraw and wakes the owning thread's queue so the new icon gets
          // painted.
          w->ncDirty = true;
          WakeThreadQueue(w->tid);
        }
        ThePresenter().Icon(top);
      });
    }
  }
  return old;
}

// Both 32-bit forms truncate the pointer-sized value to its low 32 bits.
uint32_t GetClassLongA(HWND hwnd, int index) { return static_cast<uint32_t>(GetClassLongPtrA(hwnd, index)); }
uint32_t SetClassLongA(HWND hwnd, int index, int32_t value) {
  return static_cast<uint32_t>(SetClassLongPtrA(hwnd, index, value));
}

HCURSOR LoadCursorA(HINSTANCE instance, uint16_t id) {
  // Only the system arrow is available; any module handle or other cursor id gives null.
  if (instance != nullptr || id != IDC_ARROW) return nullptr;
  // Built once on the first request. The same handle is returned on every later call.
  static HCURSOR arrow = [] {
    // The arrow: a black outline with a white inside, top-left hot spot.
    auto icon = std::make_unique<ui::detail::Icon>();
    icon->stock = true;
    icon->shared = true;
    icon->colour.Resize(32, 32, 0);
    // Every pixel starts with mask 1; the loop sets it to 0 under the arrow's pixels.
    icon->mask.assign(32 * 32, 1);
    for (int y = 0; y < 17; ++y) {
      // Rows grow one pixel wider down to row 10, so row 10 is 11 pixels. From row 11 they shrink
      // as 22 - y, so row 11 is 11 pixels and row 16 is 6.
      const int width = y < 11 ? y + 1 : 11 - (y - 11);
      for (int x = 0; x < width && x < 12; ++x) {
        // The first and last pixel of each row, and all of row 16, are black; the pixels between
        // them are white.
        const bool edge = x == 0 || x == width - 1 || y == 16;
        icon->colour.row(y)[x] = edge ? 0x000000u : 0xFFFFFFu;
        icon->mask[static_cast<size_t>(y) * 32 + x] = 0;
      }
    }
    return reinterpret_cast<HCURSOR>(Add(std::move(icon)));
  }();
  return arrow;
}

// Only records the handle and returns the previous one; nothing is drawn here. It starts as null.
HCURSOR SetCursor(HCURSOR cursor) {
  std::lock_guard<std::recursive_mutex> guard(LayerLock());
  HCURSOR old = Classes().cursor;
  Classes().cursor = cursor;
  return old;
}

HCURSOR GetCursor() {
  std::lock_guard<std::recursive_mutex> guard(LayerLock());
  return Classes().cursor;
}

}  // namespace platform
