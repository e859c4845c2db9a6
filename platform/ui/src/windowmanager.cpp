// The layer's window manager: its state (the threads', the top-level
// z-order, the foreground window), windows' creation and destruction and
// the other hooks through which the core reaches the layer, with the
// layer's default window procedure; and calls run on a window's owner
// thread. Geometry, visibility, the z-order and the focus are in the files
// beside it (windowmanager.h has the seams).
#include "platform/ui/src/windowmanager.h"

#include <algorithm>
#include <mutex>

#include "platform/ui/controlsocket.h"
#include "platform/ui/src/drawingobjects.h"
#include "platform/ui/src/presenter.h"
#include "platform/ui/src/uistate.h"

namespace platform::ui::detail {

Global& TheWindowManager() {
  // The object is never deleted, so no destructor runs at exit.
  static Global* g = new Global;  // outlives threads that may use it at exit
  return *g;
}

uint32_t Me() { return GetCurrentThreadId(); }

namespace {

// Set around the WM_SETTEXT forwarding, so a DefProc reached from within that call returns false
// at once.
thread_local bool t_bypassDefault = false;  // the core's own default handling

// Zero when the core has no record of the handle.
uint32_t OwnerThread(HWND hwnd) {
  WindowCoreInfo info;
  return GetWindowCoreInfo(hwnd, &info) ? info.threadId : 0;
}

// ---- the core's hooks ----

void WindowCreated(HWND hwnd, const CREATESTRUCTA* cs) {
  auto w = std::make_unique<UiWindow>();
  w->hwnd = hwnd;
  w->tid = Me();
  uint32_t style = static_cast<uint32_t>(cs->style);
  w->topLevel = (style & WS_CHILD) == 0;
  // The style is written back to the core and kept locally. The default-size test and the flags
  // below both see the added WS_CAPTION.
  if (w->topLevel && (style & WS_POPUP) == 0) {
    // An overlapped window always has a caption and clips its siblings.
    style |= WS_CAPTION | WS_CLIPSIBLINGS;
    SetStyle(hwnd, style);
  }
  int x = cs->x, y = cs->y, cx = cs->cx, cy = cs->cy;
  if (w->topLevel && (style & WS_POPUP) == 0) {
    // Default position and size of overlapped windows.
    if (x == CW_USEDEFAULT) {
      // With a screen of 1024 by 768, CW_USEDEFAULT gives 640 by 480 at (32, 32). A screen 600
      // wide gives a width of 536.
      x = 32;
      y = 32;
    }
    if (cx == CW_USEDEFAULT) {
      cx = std::min(640, ScreenDimension(false) - 64);
      cy = std::min(480, ScreenDimension(true) - 64);
    }
  }
  // Popups and children have no default placement: CW_USEDEFAULT becomes 0.
  if (x == CW_USEDEFAULT) x = y = 0;
  if (cx == CW_USEDEFAULT) cx = cy = 0;
  // Negative sizes are clamped, e.g. x 10 with cx -5 gives left and right both 10.
  w->rect = RECT{x, y, x + std::max(cx, 0), y + std::max(cy, 0)};
  if (w->topLevel) w->menu = cs->hMenu;
  UiWindow* parent = w->topLevel ? nullptr : Get(cs->hwndParent);
  // zorder is top first, so a new child is appended at the bottom.
  if (parent != nullptr) parent->zorder.push_back(hwnd);
  const bool topmost = (static_cast<uint32_t>(cs->dwExStyle) & WS_EX_TOPMOST) != 0;
  SetWindowExtension(hwnd, std::move(w));
  // `w` has been moved into the core; the record is read back through Get.
  if (Get(hwnd) != nullptr && Get(hwnd)->topLevel) {
    std::lock_guard<std::recursive_mutex> guard(TheWindowManager().lock);
    auto& tops = TheWindowManager().tops;
    auto at = tops.begin();
    // Non-topmost windows go just below the run of topmost ones at the front. For example, [T, A,
    // B] with T topmost gives [T, C, A, B] for a new C.
    if (!topmost) {
      while (at != tops.end() && (ExStyleOf(*at) & WS_EX_TOPMOST) != 0) ++at;
    }
    tops.insert(at, hwnd);
  }
  ThePresenter().Created(hwnd);
  if (Get(hwnd) != nullptr && Get(hwnd)->topLevel) StartControlSocket();
}

// Runs once WM_CREATE has returned. Marks the window ready and sends the first WM_SIZE with the
// client size.
void WindowReady(HWND hwnd) {
  UiWindow* w = Get(hwnd);
  if (w == nullptr) return;
  w->ready = true;
  SendMessageA(hwnd, WM_SIZE, SIZE_RESTORED,
               MAKELPARAM(static_cast<uint16_t>(ClientWidth(*w)), static_cast<uint16_t>(ClientHeight(*w))));
  // The WM_SIZE handler may have destroyed the window.
  if (!IsWindow(hwnd)) return;
  const uint32_t style = StyleOf(hwnd);
  if ((style & WS_VISIBLE) != 0) {
    AfterVisibility(hwnd, true);
    // A top-level window made visible is activated, as ShowWindow does.
    if (w->topLevel && (style & WS_MINIMIZE) == 0 && IsWindow(hwnd)) Activate(hwnd, true);
  }
}

void WindowDestroyed(HWND hwnd) {
  UiWindow* w = Get(hwnd);
  if (w == nullptr) return;
  if (!w->topLevel) {
    HWND parent = ParentOf(hwnd);
    if (UiWindow* p = Get(parent)) {
      // The parent is repainted only when the child was visible and the parent shown.
      if ((StyleOf(hwnd) & WS_VISIBLE) != 0 && Shown(parent)) InvalidateParentArea(parent, w->rect);
      p->zorder.erase(std::remove(p->zorder.begin(), p->zorder.end(), hwnd), p->zorder.end());
    }
  }
  {
    // Every reference the process-wide and thread state holds to the handle is dropped, so none
    // outlives the window. ThreadOf re-takes the recursive lock.
    std::lock_guard<std::recursive_mutex> guard(TheWindowManager().lock);
    auto& tops = TheWindowManager().tops;
    tops.erase(std::remove(tops.begin(), tops.end(), hwnd), tops.end());
    if (TheWindowManager().foreground == hwnd) TheWindowManager().foreground = nullptr;
    ThreadState& t = ThreadOf(w->tid);
    if (t.focus == hwnd) t.focus = nullptr;
    if (t.active == hwnd) t.active = nullptr;
    if (t.capture == hwnd) t.capture = nullptr;
    if (t.lastDownWindow == hwnd) t.lastDownWindow = nullptr;
  }
  if (w->topLevel) DestroyWindowMenu(hwnd);
  if (w->ownedFont != nullptr) DeleteObject(w->ownedFont);
  ThePresenter().Destroyed(hwnd);
}

// Input is returned before paint. WM_PAINT is considered when no range is given (0, 0) or when the
// range contains it.
bool NextPaint(uint32_t tid, HWND filter, UINT first, UINT last, bool remove, MSG* msg) {
  ThePresenter().Poll(tid);
  if (NextInputMessage(tid, filter, first, last, remove, msg)) return true;
  if (first == 0 && last == 0) return NextPaintMessage(tid, filter, remove, msg);
  if (WM_PAINT >= first && WM_PAINT <= last) return NextPaintMessage(tid, filter, remove, msg);
  return false;
}

// A message box's terminal takes precedence over the presenter's descriptor.
int WaitDescriptor(uint32_t tid) {
  const int box = BoxWaitDescriptor(tid);
  return box >= 0 ? box : ThePresenter().WaitDescriptor(tid);
}
void DescriptorReady(uint32_t tid) {
  if (!BoxDescriptorReady(tid)) ThePresenter().DescriptorReady(tid);
}
bool Translate(const MSG* msg) { return TranslateKey(msg); }

HBRUSH ClassBrush(HWND hwnd) { return reinterpret_cast<HBRUSH>(GetClassLongPtrA(hwnd, GCL_HBRBACKGROUND)); }

bool DefProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (t_bypassDefault) return false;
  *result = 0;
  switch (message) {
    // lParam points to the std::function that OnOwnerThread keeps alive on the sending thread
    // while it waits.
    case kLayerCall: (*reinterpret_cast<const std::function<void()>*>(lParam))(); return true;
    case WM_SETTEXT: {
      // Forwards to DefWindowProcA with the flag set so the text is stored by the core. A
      // top-level window then marks its frame for redraw, wakes its thread's queue and gives the
      // presenter the new title.
      t_bypassDefault = true;
      *result = DefWindowProcA(hwnd, message, wParam, lParam);
      t_bypassDefault = false;
      if (UiWindow* w = Get(hwnd)) {
        if (w->topLevel) {
          w->ncDirty = true;
          WakeThreadQueue(w->tid);
          ThePresenter().Title(hwnd);
        }
      }
      return true;
    }
    case WM_ERASEBKGND: {
      HBRUSH brush = ClassBrush(hwnd);
      // With no class brush the result stays 0: not erased.
      if (brush == nullptr) return true;
      RECT r;
      GetClientRect(hwnd, &r);
      FillRect(reinterpret_cast<HDC>(wParam), &r, brush);
      *result = 1;
      return true;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // Begins and ends a paint so the pending update region is consumed even though nothing is
      // drawn.
      if (BeginPaint(hwnd, &ps) != nullptr) EndPaint(hwnd, &ps);
      return true;
    }
    case WM_SYSCOMMAND:
      // The low four bits are masked off, so e.g. SC_CLOSE | 2 still closes.
      switch (wParam & 0xFFF0) {
        case SC_CLOSE: SendMessageA(hwnd, WM_CLOSE, 0, 0); break;
        case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); break;
        case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); break;
        default: break;
      }
      return true;
    // The coordinates are read as signed, so points left of or above the screen stay negative.
    case WM_NCHITTEST: *result = NonClientHitTest(hwnd, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}); return true;
    case WM_SETCURSOR: {
      // The parent answers first; a nonzero reply ends the search with 1.
      HWND parent = ParentOf(hwnd);
      if (parent != nullptr && SendMessageA(parent, WM_SETCURSOR, wParam, lParam) != 0) {
        *result = 1;
        return true;
      }
      // The hit-test code is read as a signed 16-bit value so that the negative HTERROR and
      // HTTRANSPARENT can be compared.
      const int hit = static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam)));
      if (hit == HTCLIENT) {
        HCURSOR c = reinterpret_cast<HCURSOR>(GetClassLongPtrA(hwnd, GCL_HCURSOR));
        if (c != nullptr) {
          SetCursor(c);
          *result = 1;
        }
      } else if (hit != HTERROR && hit != HTTRANSPARENT) {
        SetCursor(LoadCursorA(nullptr, IDC_ARROW));
        *result = 1;
      }
      return true;
    }
    // Restoring is allowed unless a window procedure answers 0.
    case WM_QUERYOPEN: *result = 1; return true;
    case WM_WINDOWPOSCHANGED: {
      const auto* wp = reinterpret_cast<const WINDOWPOS*>(lParam);
      UiWindow* w = Get(hwnd);
      // Minimised windows get no WM_SIZE here; Minimise sends SIZE_MINIMIZED itself.
      if (wp != nullptr && w != nullptr && (wp->flags & SWP_NOSIZE) == 0 && (StyleOf(hwnd) & WS_MINIMIZE) == 0) {
        SendMessageA(hwnd, WM_SIZE, SIZE_RESTORED,
                     MAKELPARAM(static_cast<uint16_t>(ClientWidth(*w)), static_cast<uint16_t>(ClientHeight(*w))));
      }
      return true;
    }
    case WM_ACTIVATE:
      // On activation the window takes the focus unless it or a descendant already has it. This is
      // skipped when SetFocus caused the activation, or when the window is iconic.
      if (LOWORD(wParam) != 0 && !t_settingFocus && (StyleOf(hwnd) & WS_MINIMIZE) == 0) {
        HWND focus = GetFocus();
        if (focus != hwnd && !IsChild(hwnd, focus)) SetFocus(hwnd);
      }
      return true;
    default: return false;
  }
}

// Positional: the order must match UiLayerHooks' fields.
const UiLayerHooks kHooks = {
    DefProc, WindowCreated, WindowReady, WindowDestroyed, NextPaint, WaitDescriptor, DescriptorReady, Translate,
};

}  // namespace

// The classes are registered before the core is given the hooks.
void InstallLayer() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterDialogClass();
    RegisterStandardClasses();
    InstallUiLayer(&kHooks);
  });
}

// The result is null for windows whose extension is not a UiWindow.
UiWindow* Get(HWND hwnd) {
  if (hwnd == nullptr) return nullptr;
  return dynamic_cast<UiWindow*>(GetWindowExtension(hwnd));
}

std::recursive_mutex& LayerLock() { return TheWindowManager().lock; }

// The state lives behind a unique_ptr, so a returned reference stays valid when the map rehashes.
ThreadState& ThreadOf(uint32_t tid) {
  std::lock_guard<std::recursive_mutex> guard(TheWindowManager().lock);
  auto& slot = TheWindowManager().threads[tid];
  if (!slot) slot = std::make_unique<ThreadState>();
  return *slot;
}

ThreadState& Thread() { return ThreadOf(Me()); }

bool OnOwnerThread(HWND hwnd, const std::function<void()>& call) {
  const uint32_t owner = OwnerThread(hwnd);
  // A handle the core knows but without a UiWindow is treated as dead.
  if (owner == 0 || Get(hwnd) == nullptr) return false;
  if (owner == Me()) {
    call();
    return true;
  }
  // A copy on this thread's stack serves the owner thread; SendMessageA returns only after it has
  // run.
  std::function<void()> f = call;
  SendMessageA(hwnd, kLayerCall, 0, reinterpret_cast<LPARAM>(&f));
  return true;
}

}  // namespace platform::ui::detail
