// The layer's window manager: its windows' creation and destruction,
// geometry, visibility, z-order, enabling, focus and activation, and the
// hooks through which the core reaches the layer.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "common/text.h"
#include "platform/clock.h"
#include "platform/handle.h"
#include "platform/log.h"
#include "platform/ui/controlsocket.h"
#include "platform/ui/src/drawingobjects.h"
#include "platform/ui/src/presenter.h"
#include "platform/ui/src/uistate.h"

namespace platform::ui::detail {

namespace {

struct Global {
  std::recursive_mutex lock;
  std::unordered_map<uint32_t, std::unique_ptr<ThreadState>> threads;
  std::vector<HWND> tops;  // every non-child window, z-order, top first
  HWND foreground = nullptr;
};

Global& TheWindowManager() {
  static Global* g = new Global;  // outlives threads that may use it at exit
  return *g;
}

thread_local bool t_bypassDefault = false;  // the core's own default handling
thread_local bool t_settingFocus = false;   // activation from SetFocus

uint32_t Me() { return GetCurrentThreadId(); }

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
  if (w->topLevel && (style & WS_POPUP) == 0) {
    // An overlapped window always has a caption and clips its siblings.
    style |= WS_CAPTION | WS_CLIPSIBLINGS;
    SetStyle(hwnd, style);
  }
  int x = cs->x, y = cs->y, cx = cs->cx, cy = cs->cy;
  if (w->topLevel && (style & WS_POPUP) == 0) {
    // Default position and size of overlapped windows.
    if (x == CW_USEDEFAULT) {
      x = 32;
      y = 32;
    }
    if (cx == CW_USEDEFAULT) {
      cx = std::min(640, ScreenDimension(false) - 64);
      cy = std::min(480, ScreenDimension(true) - 64);
    }
  }
  if (x == CW_USEDEFAULT) x = y = 0;
  if (cx == CW_USEDEFAULT) cx = cy = 0;
  w->rect = RECT{x, y, x + std::max(cx, 0), y + std::max(cy, 0)};
  if (w->topLevel) w->menu = cs->hMenu;
  UiWindow* parent = w->topLevel ? nullptr : Get(cs->hwndParent);
  if (parent != nullptr) parent->zorder.push_back(hwnd);
  const bool topmost = (static_cast<uint32_t>(cs->dwExStyle) & WS_EX_TOPMOST) != 0;
  SetWindowExtension(hwnd, std::move(w));
  if (Get(hwnd) != nullptr && Get(hwnd)->topLevel) {
    std::lock_guard<std::recursive_mutex> guard(TheWindowManager().lock);
    auto& tops = TheWindowManager().tops;
    auto at = tops.begin();
    if (!topmost) {
      while (at != tops.end() && (ExStyleOf(*at) & WS_EX_TOPMOST) != 0) ++at;
    }
    tops.insert(at, hwnd);
  }
  ThePresenter().Created(hwnd);
  if (Get(hwnd) != nullptr && Get(hwnd)->topLevel) StartControlSocket();
}

void AfterVisibility(HWND hwnd, bool shown);

void WindowReady(HWND hwnd) {
  UiWindow* w = Get(hwnd);
  if (w == nullptr) return;
  w->ready = true;
  SendMessageA(hwnd, WM_SIZE, SIZE_RESTORED,
               MAKELPARAM(static_cast<uint16_t>(ClientWidth(*w)), static_cast<uint16_t>(ClientHeight(*w))));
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
      if ((StyleOf(hwnd) & WS_VISIBLE) != 0 && Shown(parent)) InvalidateParentArea(parent, w->rect);
      p->zorder.erase(std::remove(p->zorder.begin(), p->zorder.end(), hwnd), p->zorder.end());
    }
  }
  {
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

bool NextPaint(uint32_t tid, HWND filter, UINT first, UINT last, bool remove, MSG* msg) {
  ThePresenter().Poll(tid);
  if (NextInputMessage(tid, filter, first, last, remove, msg)) return true;
  if (first == 0 && last == 0) return NextPaintMessage(tid, filter, remove, msg);
  if (WM_PAINT >= first && WM_PAINT <= last) return NextPaintMessage(tid, filter, remove, msg);
  return false;
}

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
    case kLayerCall:
      (*reinterpret_cast<const std::function<void()>*>(lParam))();
      return true;
    case WM_SETTEXT: {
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
      if (brush == nullptr) return true;
      RECT r;
      GetClientRect(hwnd, &r);
      FillRect(reinterpret_cast<HDC>(wParam), &r, brush);
      *result = 1;
      return true;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      if (BeginPaint(hwnd, &ps) != nullptr) EndPaint(hwnd, &ps);
      return true;
    }
    case WM_SYSCOMMAND:
      switch (wParam & 0xFFF0) {
        case SC_CLOSE: SendMessageA(hwnd, WM_CLOSE, 0, 0); break;
        case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); break;
        case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); break;
        default: break;
      }
      return true;
    case WM_NCHITTEST:
      *result = NonClientHitTest(hwnd, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      return true;
    case WM_SETCURSOR: {
      HWND parent = ParentOf(hwnd);
      if (parent != nullptr && SendMessageA(parent, WM_SETCURSOR, wParam, lParam) != 0) {
        *result = 1;
        return true;
      }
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
    case WM_QUERYOPEN:
      *result = 1;
      return true;
    case WM_WINDOWPOSCHANGED: {
      const auto* wp = reinterpret_cast<const WINDOWPOS*>(lParam);
      UiWindow* w = Get(hwnd);
      if (wp != nullptr && w != nullptr && (wp->flags & SWP_NOSIZE) == 0 && (StyleOf(hwnd) & WS_MINIMIZE) == 0) {
        SendMessageA(hwnd, WM_SIZE, SIZE_RESTORED,
                     MAKELPARAM(static_cast<uint16_t>(ClientWidth(*w)), static_cast<uint16_t>(ClientHeight(*w))));
      }
      return true;
    }
    case WM_ACTIVATE:
      if (LOWORD(wParam) != 0 && !t_settingFocus && (StyleOf(hwnd) & WS_MINIMIZE) == 0) {
        HWND focus = GetFocus();
        if (focus != hwnd && !IsChild(hwnd, focus)) SetFocus(hwnd);
      }
      return true;
    default:
      return false;
  }
}

const UiLayerHooks kHooks = {
    DefProc, WindowCreated, WindowReady, WindowDestroyed, NextPaint, WaitDescriptor, DescriptorReady, Translate,
};

}  // namespace

void InstallLayer() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterStandardClasses();
    InstallUiLayer(&kHooks);
  });
}

UiWindow* Get(HWND hwnd) {
  if (hwnd == nullptr) return nullptr;
  return dynamic_cast<UiWindow*>(GetWindowExtension(hwnd));
}

std::recursive_mutex& LayerLock() { return TheWindowManager().lock; }

ThreadState& ThreadOf(uint32_t tid) {
  std::lock_guard<std::recursive_mutex> guard(TheWindowManager().lock);
  auto& slot = TheWindowManager().threads[tid];
  if (!slot) slot = std::make_unique<ThreadState>();
  return *slot;
}

ThreadState& Thread() { return ThreadOf(Me()); }

bool OnOwnerThread(HWND hwnd, const std::function<void()>& call) {
  const uint32_t owner = OwnerThread(hwnd);
  if (owner == 0 || Get(hwnd) == nullptr) return false;
  if (owner == Me()) {
    call();
    return true;
  }
  std::function<void()> f = call;
  SendMessageA(hwnd, kLayerCall, 0, reinterpret_cast<LPARAM>(&f));
  return true;
}

namespace {
// Runs `body` on the owner thread and returns its result (`fallback` for a
// dead window).
template <typename T, typename F>
T Owned(HWND hwnd, T fallback, F body) {
  T result = fallback;
  if (!OnOwnerThread(hwnd, [&] { result = body(); })) return fallback;
  return result;
}
}  // namespace

// ---- styles and geometry ----

uint32_t StyleOf(HWND hwnd) { return static_cast<uint32_t>(GetWindowLongA(hwnd, GWL_STYLE)); }
uint32_t ExStyleOf(HWND hwnd) { return static_cast<uint32_t>(GetWindowLongA(hwnd, GWL_EXSTYLE)); }
void SetStyle(HWND hwnd, uint32_t style) { SetWindowLongA(hwnd, GWL_STYLE, static_cast<int32_t>(style)); }
void SetExStyle(HWND hwnd, uint32_t exStyle) { SetWindowLongA(hwnd, GWL_EXSTYLE, static_cast<int32_t>(exStyle)); }

HWND ParentOf(HWND hwnd) {
  UiWindow* w = Get(hwnd);
  if (w == nullptr || w->topLevel) return nullptr;
  return GetParent(hwnd);
}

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

RECT InsetsOf(const UiWindow& w) {
  return Insets(StyleOf(w.hwnd), ExStyleOf(w.hwnd), w.topLevel && w.menu != nullptr);
}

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

std::vector<HWND> TopLevelWindows() {
  std::lock_guard<std::recursive_mutex> guard(TheWindowManager().lock);
  return TheWindowManager().tops;
}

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

std::string TextOf(HWND hwnd) {
  const int n = GetWindowTextLengthA(hwnd);
  std::string s(static_cast<size_t>(n) + 1, '\0');
  const int got = GetWindowTextA(hwnd, s.data(), n + 1);
  s.resize(static_cast<size_t>(std::max(got, 0)));
  return s;
}

// ---- visibility ----

namespace {

void FocusAwayFrom(HWND hwnd) {
  HWND focus = Thread().focus;
  if (focus != nullptr && (focus == hwnd || IsChild(hwnd, focus))) SetFocus(nullptr);
}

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

void SendSize(HWND hwnd, WPARAM kind) {
  UiWindow* w = Get(hwnd);
  if (w == nullptr) return;
  LPARAM size = kind == SIZE_MINIMIZED
                    ? 0
                    : MAKELPARAM(static_cast<uint16_t>(ClientWidth(*w)), static_cast<uint16_t>(ClientHeight(*w)));
  SendMessageA(hwnd, WM_SIZE, kind, size);
}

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
  if ((StyleOf(hwnd) & WS_MINIMIZE) == 0) return true;
  if (SendMessageA(hwnd, WM_QUERYOPEN, 0, 0) == 0) {
    if (IsWindow(hwnd)) ThePresenter().Iconic(hwnd, true);  // the desktop may have restored it already
    return false;
  }
  if (!IsWindow(hwnd)) return false;
  SetStyle(hwnd, StyleOf(hwnd) & ~WS_MINIMIZE);
  SendSize(hwnd, SIZE_RESTORED);
  InvalidateWhole(hwnd);
  ThePresenter().Iconic(hwnd, false);
  return true;
}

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
      if (Restore(hwnd)) Activate(hwnd, true);
      break;
    case SW_SHOWNOACTIVATE:
      Restore(hwnd);
      break;
    case SW_SHOW:
      if ((StyleOf(hwnd) & WS_MINIMIZE) == 0) Activate(hwnd, true);
      break;
    default:  // SW_SHOWNA and anything else: as it is
      break;
  }
  return was;
}

// Moves a window in its z-order; true when the order or the topmost state
// changed.
bool Restack(UiWindow& w, HWND after) {
  if (!w.topLevel) {
    UiWindow* p = Get(ParentOf(w.hwnd));
    if (p == nullptr) return false;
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
  if (after == HWND_NOTOPMOST || after == HWND_BOTTOM) topmost = false;
  if (topmost != wasTopmost) SetExStyle(w.hwnd, topmost ? ex | WS_EX_TOPMOST : ex & ~WS_EX_TOPMOST);
  bool changed = topmost != wasTopmost;
  {
    std::lock_guard<std::recursive_mutex> guard(TheWindowManager().lock);
    std::vector<HWND> order = TheWindowManager().tops;
    order.erase(std::remove(order.begin(), order.end(), w.hwnd), order.end());
    auto bandEnd = order.begin();
    while (bandEnd != order.end() && (ExStyleOf(*bandEnd) & WS_EX_TOPMOST) != 0) ++bandEnd;
    if (after == HWND_BOTTOM) {
      order.push_back(w.hwnd);
    } else if (topmost || after == HWND_NOTOPMOST || after == HWND_TOP) {
      order.insert(topmost ? order.begin() : bandEnd, w.hwnd);
    } else {
      auto at = std::find(order.begin(), order.end(), after);
      order.insert(at == order.end() ? bandEnd : at + 1, w.hwnd);
    }
    changed = changed || order != TheWindowManager().tops;
    TheWindowManager().tops = order;
  }
  if (changed) ThePresenter().Topmost(w.hwnd);
  return changed;
}

bool SetPosOnOwner(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags) {
  UiWindow* w = Get(hwnd);
  const RECT old = w->rect;
  RECT nr = old;
  if ((flags & SWP_NOMOVE) == 0) OffsetRect(&nr, x - old.left, y - old.top);
  if ((flags & SWP_NOSIZE) == 0) {
    nr.right = nr.left + std::max(cx, 0);
    nr.bottom = nr.top + std::max(cy, 0);
  }
  const bool moved = nr.left != old.left || nr.top != old.top;
  const bool sized = (nr.right - nr.left) != (old.right - old.left) || (nr.bottom - nr.top) != (old.bottom - old.top);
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
      if (!visible) w->rect = old;
      AfterVisibility(hwnd, visible);
      w->rect = nr;
      if (!visible && (moved || sized)) InvalidateParentArea(parent, nr);
    }
    if (visible && wasVisible && redraw && (moved || sized)) {
      InvalidateParentArea(parent, old);
      InvalidateParentArea(parent, nr);
      InvalidateWhole(hwnd);
    } else if (visible && wasVisible && redraw && restacked) {
      InvalidateWhole(hwnd);
    }
  }
  WINDOWPOS wp{hwnd, after, nr.left, nr.top, nr.right - nr.left, nr.bottom - nr.top,
               flags | (moved ? 0 : SWP_NOMOVE) | (sized ? 0 : SWP_NOSIZE)};
  SendMessageA(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
  return true;
}

}  // namespace

// ---- focus and activation ----

void Activate(HWND top, bool focus) {
  ThreadState& t = Thread();
  HWND old = t.active;
  if (old != top) {
    t.active = top;
    {
      std::lock_guard<std::recursive_mutex> guard(TheWindowManager().lock);
      TheWindowManager().foreground = top;
    }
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

void SetCapture(HWND hwnd) { Thread().capture = hwnd; }
void ReleaseCapture() { Thread().capture = nullptr; }
HWND GetCapture() { return Thread().capture; }

}  // namespace platform::ui::detail

namespace platform {

using namespace ui::detail;

bool ShowWindow(HWND hwnd, int command) {
  return Owned(hwnd, false, [&] { return ShowOnOwner(hwnd, command); });
}

bool IsWindowVisible(HWND hwnd) {
  HWND h = hwnd;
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

bool EnableWindow(HWND hwnd, bool enable) {
  return Owned(hwnd, false, [&] {
    const uint32_t style = StyleOf(hwnd);
    const bool wasDisabled = (style & WS_DISABLED) != 0;
    if (enable == !wasDisabled) return wasDisabled;
    SetStyle(hwnd, enable ? style & ~WS_DISABLED : style | WS_DISABLED);
    if (!enable) {
      HWND focus = Thread().focus;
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

bool SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
  return Owned(hwnd, false, [&] { return SetPosOnOwner(hwnd, insertAfter, x, y, width, height, flags); });
}

bool MoveWindow(HWND hwnd, int x, int y, int width, int height, bool repaint) {
  return SetWindowPos(hwnd, nullptr, x, y, width, height,
                      SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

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

int16_t GetKeyState(int virtualKey) {
  if (virtualKey < 0 || virtualKey > 255) return 0;
  const uint8_t k = Thread().keys[virtualKey];
  int16_t v = (k & 0x80) != 0 ? static_cast<int16_t>(0xFF80) : 0;
  if ((k & 0x01) != 0) v = static_cast<int16_t>(v | 1);
  return v;
}

}  // namespace platform
