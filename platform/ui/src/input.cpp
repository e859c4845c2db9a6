// Mouse and key input: events queued per thread, turned into messages when
// the thread takes them (after posted messages, before paints), as the
// window under the point, the capture and the focus are then; the key state
// of GetKeyState follows the messages taken; TranslateMessage's characters.
#include <cstdlib>
#include <mutex>

#include "platform/clock.h"
#include "platform/ui/src/presenter.h"
#include "platform/ui/src/uistate.h"

namespace platform::ui::detail {

namespace {

// A second press makes a double-click only within this many milliseconds and within this many
// screen pixels on each axis of the first.
constexpr uint32_t kDoubleClickMs = 500;
constexpr int kDoubleClickSlop = 2;

POINT g_cursor{0, 0};  // under LayerLock()

// 0 for a window that no longer exists.
uint32_t Owner(HWND hwnd) {
  UiWindow* w = Get(hwnd);
  return w != nullptr ? w->tid : 0;
}

// Walks the children front to back in `zorder`, skipping hidden and disabled ones, and returns the
// deepest one whose hit test is not HTTRANSPARENT. The list is copied because the WM_NCHITTEST
// sends can run code that changes it.
HWND HitDescend(HWND parent, POINT pt, int* hit) {
  UiWindow* p = Get(parent);
  if (p == nullptr) return nullptr;
  const POINT o = ClientOriginOnScreen(parent);
  RECT client{o.x, o.y, o.x + ClientWidth(*p), o.y + ClientHeight(*p)};
  if (!PtInRect(&client, pt)) return nullptr;
  const std::vector<HWND> children = p->zorder;
  for (HWND child : children) {
    const uint32_t style = StyleOf(child);
    if ((style & WS_VISIBLE) == 0 || (style & WS_DISABLED) != 0) continue;
    RECT r = ScreenRectOf(child);
    if (!PtInRect(&r, pt)) continue;
    if (HWND deeper = HitDescend(child, pt, hit)) return deeper;
    const int h = static_cast<int>(
        SendMessageA(child, WM_NCHITTEST, 0, MAKELPARAM(static_cast<uint16_t>(pt.x), static_cast<uint16_t>(pt.y))));
    if (h == HTTRANSPARENT) continue;
    *hit = h;
    return child;
  }
  return nullptr;
}

// The window of thread `tid` that takes a mouse event at `pt`; null when
// none (or a disabled window is there).
HWND HitWindow(uint32_t tid, POINT pt, int* hit) {
  // Top-level windows are tried in TopLevelWindows() order; a disabled one under the point stops
  // the search, while an HTTRANSPARENT one lets it go on.
  for (HWND top : TopLevelWindows()) {
    if (Owner(top) != tid || !Shown(top)) continue;
    RECT r = ScreenRectOf(top);
    if (!PtInRect(&r, pt)) continue;
    if (!Enabled(top)) return nullptr;
    if (HWND child = HitDescend(top, pt, hit)) return child;
    const int h = static_cast<int>(
        SendMessageA(top, WM_NCHITTEST, 0, MAKELPARAM(static_cast<uint16_t>(pt.x), static_cast<uint16_t>(pt.y))));
    if (h == HTTRANSPARENT) continue;
    *hit = h;
    return top;
  }
  return nullptr;
}

// The high bit of a key byte is "down", the low bit the toggle.
bool Down(const ThreadState& t, int vk) { return (t.keys[vk] & 0x80) != 0; }

// Key bytes change only when a message is removed, so the button bits are set to what they will be
// after this message; a WM_LBUTTONUP reports no MK_LBUTTON though the key byte still shows it
// down.
WPARAM MouseKeys(const ThreadState& t, UINT message) {
  WPARAM k = 0;
  bool left = Down(t, VK_LBUTTON), right = Down(t, VK_RBUTTON);
  if (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK) left = true;
  if (message == WM_LBUTTONUP) left = false;
  if (message == WM_RBUTTONDOWN || message == WM_RBUTTONDBLCLK) right = true;
  if (message == WM_RBUTTONUP) right = false;
  if (left) k |= MK_LBUTTON;
  if (right) k |= MK_RBUTTON;
  if (Down(t, VK_SHIFT)) k |= MK_SHIFT;
  if (Down(t, VK_CONTROL)) k |= MK_CONTROL;
  return k;
}

// A filter range of 0 to 0 matches every message.
bool Matches(const MSG& m, HWND filter, UINT first, UINT last) {
  if (filter != nullptr && m.hwnd != filter) return false;
  if (first == 0 && last == 0) return true;
  return m.message >= first && m.message <= last;
}

// The message of a mouse event, or false when it makes none (it then acts
// on the frame, or there is no window to take it).
bool MouseMessage(uint32_t tid, const MouseEvent& e, MSG* out, HWND* top) {
  ThreadState& t = ThreadOf(tid);
  HWND target = nullptr;
  int hit = HTCLIENT;
  // A live capture window takes every mouse event wherever it is, and `hit` stays HTCLIENT, so
  // captured events always become client messages.
  if (t.capture != nullptr && IsWindow(t.capture)) {
    target = t.capture;
  } else {
    target = HitWindow(tid, e.screen, &hit);
  }
  if (target == nullptr) return false;
  *top = TopLevelOf(target);
  const bool press = e.message == WM_LBUTTONDOWN || e.message == WM_RBUTTONDOWN;
  // The low word carries the hit code and the high word the mouse message.
  if (e.message == WM_MOUSEMOVE || press) {
    SendMessageA(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target),
                 MAKELPARAM(static_cast<uint16_t>(static_cast<int16_t>(hit)), static_cast<uint16_t>(e.message)));
  }
  // Non-client events make no message; a left press there activates the top-level window and
  // handles the close, minimize and menu areas.
  if (hit != HTCLIENT) {
    if (e.message == WM_LBUTTONDOWN) {
      if (*top != nullptr && GetActiveWindow() != *top && Enabled(*top)) Activate(*top, true);
      if (hit == HTCLOSE) PostMessageA(target, WM_SYSCOMMAND, SC_CLOSE, 0);
      if (hit == HTMINBUTTON) PostMessageA(target, WM_SYSCOMMAND, SC_MINIMIZE, 0);
      if (hit == HTMENU) MenuBarClick(target, e.screen);
    }
    return false;
  }
  const POINT o = ClientOriginOnScreen(target);
  const int x = e.screen.x - o.x, y = e.screen.y - o.y;
  UINT message = e.message;
  // A press becomes a double-click only for classes with CS_DBLCLKS, the same window and button as
  // the last recorded plain press, within 500 ms and 2 pixels; NextInputMessage clears the record
  // after a double-click, so a third quick press starts over.
  if (press) {
    WindowCoreInfo info;
    const bool dbl = GetWindowCoreInfo(target, &info) && (info.windowClass.style & CS_DBLCLKS) != 0;
    if (dbl && t.lastDownWindow == target && t.lastDownMessage == message &&
        GetTickCount() - t.lastDownTick <= kDoubleClickMs &&
        std::abs(t.lastDownPoint.x - e.screen.x) <= kDoubleClickSlop &&
        std::abs(t.lastDownPoint.y - e.screen.y) <= kDoubleClickSlop) {
      message = message == WM_LBUTTONDOWN ? WM_LBUTTONDBLCLK : WM_RBUTTONDBLCLK;
    }
  }
  *out = MSG{
      target,         message, MouseKeys(t, message), MAKELPARAM(static_cast<uint16_t>(x), static_cast<uint16_t>(y)),
      GetTickCount(), e.screen};
  return true;
}

// Keys go to the focus window, or to the active window as system keys when nothing has focus. Alt
// held, Alt itself or F10 also make system keys. The lParam has repeat count 1, bit 29 for Alt,
// bit 30 when the key was already down and bits 30 and 31 on release; Alt held with a first press
// of F gives 0x20000001 and WM_SYSKEYDOWN.
bool KeyMessage(uint32_t tid, const KeyEvent& e, MSG* out) {
  ThreadState& t = ThreadOf(tid);
  HWND target = t.focus != nullptr && IsWindow(t.focus) ? t.focus : nullptr;
  bool system = false;
  if (target == nullptr) {
    target = t.active != nullptr && IsWindow(t.active) ? t.active : nullptr;
    system = true;
  }
  if (target == nullptr || !Enabled(target)) return false;
  const bool alt = Down(t, VK_MENU) || e.vk == VK_MENU;
  system = system || alt || e.vk == VK_F10;
  UINT message = e.down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
  uint32_t lp = 1;
  if (alt && e.vk != VK_MENU) lp |= 1u << 29;
  if (e.vk == VK_MENU && e.down) lp |= 1u << 29;
  if (e.down) {
    if (Down(t, e.vk)) lp |= 1u << 30;
  } else {
    lp |= 3u << 30;
  }
  POINT pt;
  {
    std::lock_guard<std::recursive_mutex> guard(LayerLock());
    pt = g_cursor;
  }
  *out = MSG{target,         message, static_cast<WPARAM>(e.vk), static_cast<LPARAM>(static_cast<int32_t>(lp)),
             GetTickCount(), pt};
  return true;
}

// The toggle bit flips only on a fresh press, not on repeats while the key is held.
void Press(ThreadState& t, int vk, bool down) {
  uint8_t& k = t.keys[vk & 0xFF];
  if (down) {
    if ((k & 0x80) == 0) k ^= 0x01;
    k |= 0x80;
  } else {
    k &= static_cast<uint8_t>(~0x80);
  }
}

}  // namespace

void SetCursorPosition(POINT screen) {
  std::lock_guard<std::recursive_mutex> guard(LayerLock());
  g_cursor = screen;
}

// Mouse events move the stored cursor as they are queued; the thread is woken after the lock is
// released.
void QueueInput(uint32_t tid, const InputEvent& event) {
  {
    std::lock_guard<std::recursive_mutex> guard(LayerLock());
    ThreadOf(tid).input.push_back(event);
    if (!event.key) g_cursor = event.m.screen;
  }
  WakeThreadQueue(tid);
}

// Looks only at the front event, so input stays in order: when its message does not match the
// filter, the call returns false without looking further. The message is built outside the lock
// because building it sends messages. Events that make no message are dropped even when peeking.
bool NextInputMessage(uint32_t tid, HWND filter, UINT first, UINT last, bool remove, MSG* msg) {
  for (;;) {
    InputEvent e;
    {
      std::lock_guard<std::recursive_mutex> guard(LayerLock());
      ThreadState& t = ThreadOf(tid);
      if (t.input.empty()) return false;
      e = t.input.front();
    }
    auto pop = [tid] {
      std::lock_guard<std::recursive_mutex> guard(LayerLock());
      ThreadState& t = ThreadOf(tid);
      if (!t.input.empty()) t.input.pop_front();
    };
    MSG m{};
    HWND top = nullptr;
    const bool made = e.key ? KeyMessage(tid, e.k, &m) : MouseMessage(tid, e.m, &m, &top);
    if (!made) {
      pop();
      continue;
    }
    if (!Matches(m, filter, first, last)) return false;
    // Key state, double-click tracking and activation change only when a message is removed, so
    // peeking leaves GetKeyState as it was.
    if (remove) {
      pop();
      ThreadState& t = ThreadOf(tid);
      if (e.key) {
        Press(t, e.k.vk, e.k.down);
      } else {
        switch (m.message) {
          case WM_LBUTTONDOWN:
          case WM_LBUTTONDBLCLK: Press(t, VK_LBUTTON, true); break;
          case WM_LBUTTONUP: Press(t, VK_LBUTTON, false); break;
          case WM_RBUTTONDOWN:
          case WM_RBUTTONDBLCLK: Press(t, VK_RBUTTON, true); break;
          case WM_RBUTTONUP: Press(t, VK_RBUTTON, false); break;
          default: break;
        }
        if (m.message == WM_LBUTTONDOWN || m.message == WM_RBUTTONDOWN) {
          t.lastDownWindow = m.hwnd;
          t.lastDownMessage = m.message;
          t.lastDownTick = m.time;
          t.lastDownPoint = m.pt;
        } else if (m.message == WM_LBUTTONDBLCLK || m.message == WM_RBUTTONDBLCLK) {
          t.lastDownWindow = nullptr;
        }
        const bool press = m.message == WM_LBUTTONDOWN || m.message == WM_RBUTTONDOWN ||
                           m.message == WM_LBUTTONDBLCLK || m.message == WM_RBUTTONDBLCLK;
        if (press && top != nullptr && GetActiveWindow() != top) Activate(top, true);
      }
    }
    *msg = m;
    return true;
  }
}

namespace {
// Maps keys to characters by a fixed table: letters lower case unless shift is down, the digit row
// and punctuation keys to their shifted or plain symbols, and 0 for keys with no character. Caps
// lock is not read.
char CharOf(int vk, bool shift) {
  if (vk >= 'A' && vk <= 'Z') return static_cast<char>(shift ? vk : vk - 'A' + 'a');
  if (vk >= '0' && vk <= '9') {
    static const char kShifted[] = ")!@#$%^&*(";
    return shift ? kShifted[vk - '0'] : static_cast<char>(vk);
  }
  switch (vk) {
    case VK_SPACE: return ' ';
    case VK_TAB: return '\t';
    case VK_RETURN: return '\r';
    case VK_ESCAPE: return 27;
    case VK_BACK: return 8;
    case 0xBA: return shift ? ':' : ';';
    case 0xBB: return shift ? '+' : '=';
    case 0xBC: return shift ? '<' : ',';
    case 0xBD: return shift ? '_' : '-';
    case 0xBE: return shift ? '>' : '.';
    case 0xBF: return shift ? '?' : '/';
    case 0xC0: return shift ? '~' : '`';
    case 0xDB: return shift ? '{' : '[';
    case 0xDC: return shift ? '|' : '\\';
    case 0xDD: return shift ? '}' : ']';
    case 0xDE: return shift ? '"' : '\'';
    default: return 0;
  }
}
}  // namespace

// Uses the shift state of the messages taken so far and posts WM_CHAR or WM_SYSCHAR with the key
// message's lParam. Modifier keys and F10 make no character.
bool TranslateKey(const MSG* msg) {
  if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN) return false;
  const int vk = static_cast<int>(msg->wParam & 0xFF);
  if (vk == VK_MENU || vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_F10) return false;
  const char c = CharOf(vk, (GetKeyState(VK_SHIFT) & 0x8000) != 0);
  if (c == 0) return false;
  return PostMessageA(msg->hwnd, msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR,
                      static_cast<WPARAM>(static_cast<uint8_t>(c)), msg->lParam);
}

// Capture is per thread and not checked here; MouseMessage ignores a capture window that no longer
// exists.
void SetCapture(HWND hwnd) { Thread().capture = hwnd; }
void ReleaseCapture() { Thread().capture = nullptr; }
HWND GetCapture() { return Thread().capture; }

}  // namespace platform::ui::detail

namespace platform {

// The presenter's position wins; otherwise the last position set or queued is reported.
bool GetCursorPos(POINT* point) {
  if (point == nullptr) return false;
  if (ui::detail::ThePresenter().CursorPos(point)) return true;
  std::lock_guard<std::recursive_mutex> guard(ui::detail::LayerLock());
  *point = ui::detail::g_cursor;
  return true;
}

// A down key gives a negative value (0xFF80) and a toggled one the low bit, so down and toggled is
// 0xFF81; out-of-range keys give 0.
int16_t GetKeyState(int virtualKey) {
  if (virtualKey < 0 || virtualKey > 255) return 0;
  const uint8_t k = ui::detail::Thread().keys[virtualKey];
  int16_t v = (k & 0x80) != 0 ? static_cast<int16_t>(0xFF80) : 0;
  if ((k & 0x01) != 0) v = static_cast<int16_t>(v | 1);
  return v;
}

}  // namespace platform
