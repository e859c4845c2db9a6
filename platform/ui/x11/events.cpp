// The desktop presenter's X events to the layer's input: the X connection
// read inside the message wait of the threads that ask for it; buttons,
// motion and keys (keysym to virtual key) queued as input; exposure, the
// close button, iconify and restore, focus and moves from outside turned
// into the layer's messages and calls on the windows' owner threads; the
// popup menu's and the tray icons' events handed on; where the pointer is.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/ui/src/uistate.h"
#include "platform/ui/x11/x11presenter.h"

namespace platform::ui::detail {

// Events Xlib has already read (during another call) wake the wait at
// once: the descriptor would not show them.
int X11Presenter::WaitDescriptor(uint32_t tid) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (XEventsQueued(dpy_, QueuedAlready) > 0) WakeThreadQueue(tid);
  return ConnectionNumber(dpy_);
}

void X11Presenter::DescriptorReady(uint32_t) { Drain(); }

void X11Presenter::Poll(uint32_t) {
  bool queued;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    queued = XEventsQueued(dpy_, QueuedAlready) > 0;
  }
  if (queued) Drain();
}

bool X11Presenter::CursorPos(POINT* point) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  ::Window r, c;
  int rx, ry, wx, wy;
  unsigned mask;
  if (!XQueryPointer(dpy_, root_, &r, &c, &rx, &ry, &wx, &wy, &mask)) return false;
  *point = POINT{rx, ry};
  return true;
}

// Where a point of an X window of the layer is on the layer's screen.
POINT X11Presenter::ScreenPoint(const XWin& w, int x, int y) { return POINT{w.origin.x + x, w.origin.y + y}; }

int X11Presenter::VirtualKey(KeySym k) {
  if (k >= XK_a && k <= XK_z) return static_cast<int>('A' + (k - XK_a));
  if (k >= XK_A && k <= XK_Z) return static_cast<int>('A' + (k - XK_A));
  if (k >= XK_0 && k <= XK_9) return static_cast<int>('0' + (k - XK_0));
  if (k >= XK_F1 && k <= XK_F12) return VK_F1 + static_cast<int>(k - XK_F1);
  switch (k) {
    case XK_Tab:
    case XK_ISO_Left_Tab: return VK_TAB;
    case XK_Return:
    case XK_KP_Enter: return VK_RETURN;
    case XK_Escape: return VK_ESCAPE;
    case XK_space: return VK_SPACE;
    case XK_BackSpace: return VK_BACK;
    case XK_Delete: return VK_DELETE;
    case XK_Left: return VK_LEFT;
    case XK_Right: return VK_RIGHT;
    case XK_Up: return VK_UP;
    case XK_Down: return VK_DOWN;
    case XK_Home: return VK_HOME;
    case XK_End: return VK_END;
    case XK_Prior: return VK_PRIOR;
    case XK_Next: return VK_NEXT;
    case XK_Shift_L:
    case XK_Shift_R: return VK_SHIFT;
    case XK_Control_L:
    case XK_Control_R: return VK_CONTROL;
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L:
    case XK_Meta_R: return VK_MENU;
    case XK_semicolon: return 0xBA;
    case XK_equal: return 0xBB;
    case XK_comma: return 0xBC;
    case XK_minus: return 0xBD;
    case XK_period: return 0xBE;
    case XK_slash: return 0xBF;
    case XK_grave: return 0xC0;
    case XK_bracketleft: return 0xDB;
    case XK_backslash: return 0xDC;
    case XK_bracketright: return 0xDD;
    case XK_apostrophe: return 0xDE;
    default: return 0;
  }
}

void X11Presenter::WindowEvent(XWin& w, const XEvent& e) {
  switch (e.type) {
    case Expose: {
      RECT r{w.content.left + e.xexpose.x, w.content.top + e.xexpose.y, w.content.left + e.xexpose.x + e.xexpose.width,
             w.content.top + e.xexpose.y + e.xexpose.height};
      if (IsRectEmpty(&w.expose)) {
        w.expose = r;
      } else {
        UnionRect(&w.expose, &w.expose, &r);
      }
      if (e.xexpose.count == 0) WakeThreadQueue(w.tid);
      break;
    }
    case ButtonPress:
    case ButtonRelease: {
      const unsigned b = e.xbutton.button;
      if (b != Button1 && b != Button3) break;
      InputEvent in{};
      in.key = false;
      in.m.screen = ScreenPoint(w, e.xbutton.x, e.xbutton.y);
      const bool right = b == Button3, down = e.type == ButtonPress;
      in.m.message = right ? (down ? WM_RBUTTONDOWN : WM_RBUTTONUP) : (down ? WM_LBUTTONDOWN : WM_LBUTTONUP);
      QueueInput(w.tid, in);
      break;
    }
    case MotionNotify: {
      InputEvent in{};
      in.key = false;
      in.m.screen = ScreenPoint(w, e.xmotion.x, e.xmotion.y);
      in.m.message = WM_MOUSEMOVE;
      QueueInput(w.tid, in);
      break;
    }
    case KeyPress:
    case KeyRelease: {
      const KeySym k = XLookupKeysym(const_cast<XKeyEvent*>(&e.xkey), 0);
      const int vk = VirtualKey(k);
      if (vk == 0) break;
      InputEvent in{};
      in.key = true;
      in.k = KeyEvent{vk, e.type == KeyPress};
      QueueInput(w.tid, in);
      break;
    }
    case FocusIn:
      if (e.xfocus.mode == NotifyNormal || e.xfocus.mode == NotifyWhileGrabbed) {
        // The window with the X focus has the keyboard: the layer's active one.
        pendingActivate_ = w.hwnd;
        WakeThreadQueue(w.tid);
      }
      break;
    case ClientMessage:
      if (static_cast<Atom>(e.xclient.message_type) == wmProtocols_ &&
          static_cast<Atom>(e.xclient.data.l[0]) == wmDelete_ && Enabled(w.hwnd)) {
        PostMessageA(w.hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
      }
      break;
    case MapNotify:
      if (w.iconic && !w.mapped) {
        // Restored from outside (the window manager, a tool): the layer asks
        // WM_QUERYOPEN; a refusal iconifies it again.
        w.mapped = true;
        PostMessageA(w.hwnd, WM_SYSCOMMAND, SC_RESTORE, 0);
      } else {
        w.mapped = true;
      }
      if (w.wantFocus) {
        w.wantFocus = false;
        Focus(w);
      }
      w.expose = w.content;
      WakeThreadQueue(w.tid);
      break;
    case UnmapNotify: break;
    case PropertyNotify:
      if (e.xproperty.atom == wmState_ && WmIconic(w.xw) && !w.iconic) {
        w.iconic = true;
        w.mapped = false;
        PostMessageA(w.hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
      }
      break;
    case ConfigureNotify: {
      if (!w.managed) break;
      int x = e.xconfigure.x, y = e.xconfigure.y;
      if (!e.xconfigure.send_event) {
        ::Window child;
        XTranslateCoordinates(dpy_, w.xw, root_, 0, 0, &x, &y, &child);
      }
      if (x != w.origin.x || y != w.origin.y) {
        // A move from outside: the layer's rectangles follow it.
        w.origin = POINT{x, y};
        const HWND h = w.hwnd;
        const int left = x - w.content.left, top = y - w.content.top;
        moves_.push_back(std::make_pair(h, POINT{left, top}));
        WakeThreadQueue(w.tid);
      }
      break;
    }
    default: break;
  }
}

bool X11Presenter::WmIconic(::Window xw) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  bool iconic = false;
  if (XGetWindowProperty(dpy_, xw, wmState_, 0, 2, False, wmState_, &type, &format, &count, &after, &data) == Success &&
      data != nullptr && count >= 1) {
    iconic = reinterpret_cast<const long*>(data)[0] == IconicState;
  }
  if (data != nullptr) XFree(data);
  return iconic;
}

void X11Presenter::Drain() {
  std::vector<std::pair<HWND, POINT>> moves;
  HWND activate = nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    while (XPending(dpy_) > 0) {
      XEvent e;
      XNextEvent(dpy_, &e);
      const ::Window xw = e.xany.window;
      if (popup_.active && xw == popup_.xw) {
        PopupEvent(e);
        continue;
      }
      if (tip_ != 0 && xw == tip_ && e.type == Expose) {
        XSetForeground(dpy_, gc_, 0);
        XDrawString(dpy_, tip_, gc_, 4, 13, tipText_.c_str(), static_cast<int>(tipText_.size()));
        continue;
      }
      if (e.type == ClientMessage && static_cast<Atom>(e.xclient.message_type) == manager_ &&
          static_cast<Atom>(e.xclient.data.l[1]) == traySelection_) {
        // A tray host appeared: dock again.
        for (XTray& t : trays_) {
          t.docked = false;
          Dock(t);
        }
        continue;
      }
      if (e.type == ClientMessage && static_cast<Atom>(e.xclient.message_type) == wmChangeState_ &&
          e.xclient.data.l[0] == IconicState && !WindowManager()) {
        // No window manager: iconify as one would.
        auto it = byX_.find(e.xclient.window);
        if (it != byX_.end()) {
          XWin& w = wins_[it->second];
          XUnmapWindow(dpy_, w.xw);
          w.mapped = false;
          if (!w.iconic) {
            w.iconic = true;
            PostMessageA(w.hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
          }
        }
        continue;
      }
      auto tray = std::find_if(trays_.begin(), trays_.end(), [&](const XTray& t) { return t.xw == xw; });
      if (tray != trays_.end()) {
        TrayEvent(*tray, e);
        continue;
      }
      auto it = byX_.find(xw);
      if (it == byX_.end()) continue;
      WindowEvent(wins_[it->second], e);
    }
    moves.swap(moves_);
    activate = pendingActivate_;
    pendingActivate_ = nullptr;
    XFlush(dpy_);
  }
  // Changes to the model run on the windows' owner threads.
  for (const auto& move : moves) {
    const HWND h = move.first;
    const POINT p = move.second;
    OnOwnerThread(h, [h, p] {
      RECT r;
      if (GetWindowRect(h, &r) && (r.left != p.x || r.top != p.y)) {
        SetWindowPos(h, nullptr, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      }
    });
  }
  if (activate != nullptr) {
    OnOwnerThread(activate, [activate] {
      if (Enabled(activate) && GetActiveWindow() != activate) Activate(activate, true);
    });
  }
}

}  // namespace platform::ui::detail
