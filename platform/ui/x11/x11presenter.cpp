// The desktop presenter (Xlib): each shown top-level window of the layer is
// an X window of its client area and menu bar (the window manager draws the
// frame; a window without a caption is an override-redirect X window of its
// whole rectangle). Pixels go to the screen by XPutImage of the dirty
// rectangles of the windows' surfaces; X events become the layer's input.
// Popup menus are override-redirect windows drawn by the layer; tray icons
// are XEmbed system-tray icons. The X connection is read inside the message
// wait of the threads that ask for it.
#include "platform/ui/src/presenter.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/log.h"
#include "platform/ui/codepage.h"
#include "platform/ui/controlsocket.h"
#include "platform/ui/icon.h"
#include "platform/ui/menu.h"
#include "platform/ui/src/tray.h"
#include "platform/ui/src/uistate.h"

namespace platform::ui::detail {

namespace {

constexpr long kEvents = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                         KeyReleaseMask | StructureNotifyMask | FocusChangeMask | PropertyChangeMask;
constexpr int kTraySize = 24;
constexpr uint32_t kTrayDoubleClickMs = 500;

struct XWin {
  HWND hwnd = nullptr;
  ::Window xw = 0;
  uint32_t tid = 0;
  bool managed = true;   // has a caption: the window manager's
  RECT content{};        // the part shown, in the layer window's coordinates
  POINT origin{};        // where the content's top-left is on the screen
  bool mapped = false;
  bool iconic = false;   // iconic as the layer wants it
  bool wantFocus = false;
  RECT expose{};         // to push again (surface coordinates)
};

struct XTray {
  UINT id = 0;
  HWND owner = nullptr;
  ::Window xw = 0;
  bool docked = false;
  HICON icon = nullptr;
  std::string tip;
  uint32_t lastPress = 0;
  bool pressed = false;
};

struct Popup {
  bool active = false;
  ::Window xw = 0;
  HMENU menu = nullptr;
  Surface surface;
  int highlight = -1;
  UINT chosen = 0;
  bool done = false;
  POINT at{};
  bool ignoreFirstRelease = false;
  uint32_t thread = 0;  // the thread whose modal loop runs the menu
};

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

class X11Presenter : public Presenter {
 public:
  explicit X11Presenter(Display* d) : dpy_(d) {
    screen_ = DefaultScreen(dpy_);
    root_ = RootWindow(dpy_, screen_);
    visual_ = DefaultVisual(dpy_, screen_);
    depth_ = DefaultDepth(dpy_, screen_);
    XSetErrorHandler(IgnoreErrors);
    auto atom = [&](const char* name) { return XInternAtom(dpy_, name, False); };
    wmProtocols_ = atom("WM_PROTOCOLS");
    wmDelete_ = atom("WM_DELETE_WINDOW");
    wmState_ = atom("WM_STATE");
    wmChangeState_ = atom("WM_CHANGE_STATE");
    netWmName_ = atom("_NET_WM_NAME");
    netWmIcon_ = atom("_NET_WM_ICON");
    netWmState_ = atom("_NET_WM_STATE");
    netWmStateAbove_ = atom("_NET_WM_STATE_ABOVE");
    netActive_ = atom("_NET_ACTIVE_WINDOW");
    netWorkArea_ = atom("_NET_WORKAREA");
    netSupportingCheck_ = atom("_NET_SUPPORTING_WM_CHECK");
    netWmType_ = atom("_NET_WM_WINDOW_TYPE");
    netWmTypeDialog_ = atom("_NET_WM_WINDOW_TYPE_DIALOG");
    netWmTypeNormal_ = atom("_NET_WM_WINDOW_TYPE_NORMAL");
    netWmPid_ = atom("_NET_WM_PID");
    utf8_ = atom("UTF8_STRING");
    manager_ = atom("MANAGER");
    trayOpcode_ = atom("_NET_SYSTEM_TRAY_OPCODE");
    xembedInfo_ = atom("_XEMBED_INFO");
    traySelection_ = atom(("_NET_SYSTEM_TRAY_S" + std::to_string(screen_)).c_str());
    XSelectInput(dpy_, root_, StructureNotifyMask | SubstructureNotifyMask);
    gc_ = XCreateGC(dpy_, root_, 0, nullptr);
    XFlush(dpy_);
  }

  const char* Name() const override { return "x11"; }
  bool Desktop() const override { return true; }

  void Shown(HWND hwnd, bool shown) override {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (shown) {
      XWin& w = Ensure(hwnd);
      if (!w.mapped && !w.iconic) Map(w);
    } else if (XWin* w = Find(hwnd)) {
      if (w->mapped || w->iconic) {
        XWithdrawWindow(dpy_, w->xw, screen_);
        w->mapped = false;
        w->iconic = false;
      }
    }
    XFlush(dpy_);
  }

  void Iconic(HWND hwnd, bool iconic) override {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    XWin& w = Ensure(hwnd);
    w.iconic = iconic;
    if (iconic) {
      if (WindowManager()) {
        XIconifyWindow(dpy_, w.xw, screen_);
      } else {
        XUnmapWindow(dpy_, w.xw);
      }
      w.mapped = false;
    } else if ((StyleOf(hwnd) & WS_VISIBLE) != 0) {
      Map(w);
    }
    XFlush(dpy_);
  }

  void Destroyed(HWND hwnd) override {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    auto it = wins_.find(hwnd);
    if (it == wins_.end()) return;
    byX_.erase(it->second.xw);
    XDestroyWindow(dpy_, it->second.xw);
    wins_.erase(it);
    XFlush(dpy_);
  }

  void Moved(HWND hwnd) override {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    XWin* w = Find(hwnd);
    if (w == nullptr) return;
    const POINT was = w->origin;
    Layout(*w);
    const int width = std::max(1, static_cast<int>(w->content.right - w->content.left));
    const int height = std::max(1, static_cast<int>(w->content.bottom - w->content.top));
    SizeHints(*w, width, height);
    if (was.x == w->origin.x && was.y == w->origin.y) {
      // Where the X window already is (a move from outside, followed): the
      // size alone, so that no request goes back to the window manager.
      XResizeWindow(dpy_, w->xw, static_cast<unsigned>(width), static_cast<unsigned>(height));
    } else {
      XMoveResizeWindow(dpy_, w->xw, w->origin.x, w->origin.y, static_cast<unsigned>(width),
                        static_cast<unsigned>(height));
    }
    XFlush(dpy_);
  }

  void Title(HWND hwnd) override {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (XWin* w = Find(hwnd)) SetTitle(*w);
    XFlush(dpy_);
  }

  void Icon(HWND hwnd) override {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (XWin* w = Find(hwnd)) SetIcon(*w);
    XFlush(dpy_);
  }

  void Topmost(HWND hwnd) override {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    XWin* w = Find(hwnd);
    if (w == nullptr) return;
    const bool above = (ExStyleOf(hwnd) & WS_EX_TOPMOST) != 0;
    if (!w->managed || !w->mapped) {
      SetStateProperty(*w);
      if (above && w->mapped) XRaiseWindow(dpy_, w->xw);
    } else {
      XEvent e{};
      e.xclient.type = ClientMessage;
      e.xclient.window = w->xw;
      e.xclient.message_type = netWmState_;
      e.xclient.format = 32;
      e.xclient.data.l[0] = above ? 1 : 0;
      e.xclient.data.l[1] = static_cast<long>(netWmStateAbove_);
      e.xclient.data.l[3] = 1;
      XSendEvent(dpy_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    }
    XFlush(dpy_);
  }

  void Foreground(HWND hwnd) override {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    XWin* w = Find(hwnd);
    if (w == nullptr) return;
    if (!w->mapped) {
      w->wantFocus = true;
      return;
    }
    Focus(*w);
    XFlush(dpy_);
  }

  void Present(uint32_t tid) override {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    bool any = false;
    for (auto& [hwnd, w] : wins_) {
      if (w.tid != tid) continue;
      UiWindow* uw = Get(hwnd);
      if (uw == nullptr || !uw->surface) continue;
      RECT dirty = uw->dirty;
      if (!IsRectEmpty(&w.expose)) {
        if (IsRectEmpty(&dirty)) {
          dirty = w.expose;
        } else {
          UnionRect(&dirty, &dirty, &w.expose);
        }
      }
      uw->dirty = RECT{0, 0, 0, 0};
      w.expose = RECT{0, 0, 0, 0};
      if (!w.mapped || IsRectEmpty(&dirty)) continue;
      RECT part;
      if (!IntersectRect(&part, &dirty, &w.content)) continue;
      Put(*uw->surface, w.xw, part, w.content);
      any = true;
    }
    if (any) XFlush(dpy_);
  }

  // Events Xlib has already read (during another call) wake the wait at
  // once: the descriptor would not show them.
  int WaitDescriptor(uint32_t tid) override {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (XEventsQueued(dpy_, QueuedAlready) > 0) WakeThreadQueue(tid);
    return ConnectionNumber(dpy_);
  }

  void DescriptorReady(uint32_t) override { Drain(); }

  void Poll(uint32_t) override {
    bool queued;
    {
      std::lock_guard<std::recursive_mutex> guard(lock_);
      queued = XEventsQueued(dpy_, QueuedAlready) > 0;
    }
    if (queued) Drain();
  }

  bool CursorPos(POINT* point) override {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    ::Window r, c;
    int rx, ry, wx, wy;
    unsigned mask;
    if (!XQueryPointer(dpy_, root_, &r, &c, &rx, &ry, &wx, &wy, &mask)) return false;
    *point = POINT{rx, ry};
    return true;
  }

  bool ScreenSize(int* width, int* height) override {
    *width = DisplayWidth(dpy_, screen_);
    *height = DisplayHeight(dpy_, screen_);
    return true;
  }

  bool WorkArea(RECT* area) override {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    bool ok = false;
    if (XGetWindowProperty(dpy_, root_, netWorkArea_, 0, 4, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr && format == 32 && count >= 4) {
      const long* v = reinterpret_cast<const long*>(data);
      *area = RECT{static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]), static_cast<int32_t>(v[0] + v[2]),
                   static_cast<int32_t>(v[1] + v[3])};
      ok = v[2] > 0 && v[3] > 0;
    }
    if (data != nullptr) XFree(data);
    return ok;
  }

  UINT TrackPopup(HMENU menu, UINT flags, POINT at, HWND owner) override {
    {
      std::lock_guard<std::recursive_mutex> guard(lock_);
      if (popup_.active || menu == nullptr) return 0;
      popup_ = Popup{};
      popup_.active = true;
      popup_.menu = menu;
      popup_.thread = GetCurrentThreadId();
      DrawPopupMenu(menu, popup_.surface, -1);
      const int w = popup_.surface.width(), h = popup_.surface.height();
      int x = at.x, y = at.y;
      if ((flags & TPM_RIGHTALIGN) != 0) x -= w;
      if ((flags & TPM_CENTERALIGN) != 0) x -= w / 2;
      if ((flags & TPM_BOTTOMALIGN) != 0) y -= h;
      if ((flags & TPM_VCENTERALIGN) != 0) y -= h / 2;
      x = std::clamp(x, 0, std::max(0, DisplayWidth(dpy_, screen_) - w));
      y = std::clamp(y, 0, std::max(0, DisplayHeight(dpy_, screen_) - h));
      popup_.at = POINT{x, y};
      XSetWindowAttributes a{};
      a.override_redirect = True;
      a.event_mask = kEvents;
      popup_.xw = XCreateWindow(dpy_, root_, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), 0, depth_,
                                InputOutput, visual_, CWOverrideRedirect | CWEventMask, &a);
      XMapRaised(dpy_, popup_.xw);
      XGrabPointer(dpy_, popup_.xw, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                   GrabModeAsync, None, None, CurrentTime);
      XGrabKeyboard(dpy_, popup_.xw, False, GrabModeAsync, GrabModeAsync, CurrentTime);
      popup_.ignoreFirstRelease = (flags & TPM_RIGHTBUTTON) == 0;
      XFlush(dpy_);
    }
    QZ_LOG("ui", "popup menu up for %s", HwndText(owner).c_str());
    // A modal loop of its own: messages go on being handled meanwhile.
    for (;;) {
      {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        if (popup_.done) break;
      }
      MSG m;
      const int r = GetMessageA(&m, nullptr, 0, 0);
      if (r <= 0) {
        if (r == 0) PostQuitMessage(static_cast<int>(m.wParam));
        break;
      }
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
    std::lock_guard<std::recursive_mutex> guard(lock_);
    XUngrabPointer(dpy_, CurrentTime);
    XUngrabKeyboard(dpy_, CurrentTime);
    XDestroyWindow(dpy_, popup_.xw);
    XFlush(dpy_);
    const UINT chosen = popup_.chosen;
    popup_ = Popup{};
    return chosen;
  }

  // The pointer goes onto the docked icon (GetCursorPos is then there); the
  // layer posts the messages.
  bool TrayClick(UINT id, bool) override {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    for (const XTray& t : trays_) {
      if ((t.id != id && id != 0) || !t.docked) continue;
      int x = 0, y = 0;
      ::Window child;
      if (XTranslateCoordinates(dpy_, t.xw, root_, kTraySize / 2, kTraySize / 2, &x, &y, &child)) {
        XWarpPointer(dpy_, None, root_, 0, 0, 0, 0, x, y);
        XFlush(dpy_);
      }
      break;
    }
    return false;
  }

  void ChoosePopup(UINT id) override {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!popup_.active) return;
    popup_.chosen = id;
    popup_.done = true;
    EndPopupLoop();
  }

  void TrayChanged() override {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const std::vector<TrayIcon> icons = TrayIcons();
    for (auto it = trays_.begin(); it != trays_.end();) {
      const bool kept = std::any_of(icons.begin(), icons.end(),
                                    [&](const TrayIcon& t) { return t.owner == it->owner && t.id == it->id; });
      if (kept) {
        ++it;
      } else {
        XDestroyWindow(dpy_, it->xw);
        it = trays_.erase(it);
      }
    }
    for (const TrayIcon& t : icons) {
      auto it = std::find_if(trays_.begin(), trays_.end(),
                             [&](const XTray& x) { return x.owner == t.owner && x.id == t.id; });
      if (it == trays_.end()) {
        XTray x;
        x.id = t.id;
        x.owner = t.owner;
        XSetWindowAttributes a{};
        a.background_pixmap = ParentRelative;
        a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | EnterWindowMask | LeaveWindowMask |
                       StructureNotifyMask;
        x.xw = XCreateWindow(dpy_, root_, 0, 0, kTraySize, kTraySize, 0, depth_, InputOutput, visual_,
                             CWBackPixmap | CWEventMask, &a);
        XSizeHints* hints = XAllocSizeHints();  // tray hosts size icons by these
        hints->flags = PSize | PMinSize | PBaseSize;
        hints->width = hints->min_width = hints->base_width = kTraySize;
        hints->height = hints->min_height = hints->base_height = kTraySize;
        XSetWMNormalHints(dpy_, x.xw, hints);
        XFree(hints);
        long info[2] = {0, 1};  // XEmbed version 0, mapped
        XChangeProperty(dpy_, x.xw, xembedInfo_, xembedInfo_, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(info), 2);
        trays_.push_back(x);
        it = trays_.end() - 1;
      }
      it->icon = t.icon;
      it->tip = t.tip;
      if (!it->docked) Dock(*it);
      DrawTrayIcon(*it);
    }
    XFlush(dpy_);
  }

  void DumpState(std::vector<std::string>& lines) override {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (popup_.active) {
      lines.push_back("popup rect=" + std::to_string(popup_.at.x) + "," + std::to_string(popup_.at.y) + "," +
                      std::to_string(popup_.at.x + popup_.surface.width()) + "," +
                      std::to_string(popup_.at.y + popup_.surface.height()));
    }
    for (const XTray& t : trays_) {
      lines.push_back("tray-host id=" + std::to_string(t.id) + " docked=" + (t.docked ? "1" : "0") +
                      " xwindow=" + std::to_string(t.xw));
    }
    for (const auto& [hwnd, w] : wins_) {
      lines.push_back("xwindow " + HwndText(hwnd) + " id=" + std::to_string(w.xw) + " mapped=" + (w.mapped ? "1" : "0") +
                      " origin=" + std::to_string(w.origin.x) + "," + std::to_string(w.origin.y));
    }
  }

 private:
  XWin* Find(HWND hwnd) {
    auto it = wins_.find(hwnd);
    return it == wins_.end() ? nullptr : &it->second;
  }

  bool WindowManager() {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    const bool has = XGetWindowProperty(dpy_, root_, netSupportingCheck_, 0, 1, False, XA_WINDOW, &type, &format,
                                        &count, &after, &data) == Success &&
                     data != nullptr && count == 1;
    if (data != nullptr) XFree(data);
    return has;
  }

  void Layout(XWin& w) {
    UiWindow* uw = Get(w.hwnd);
    if (uw == nullptr) return;
    const uint32_t style = StyleOf(w.hwnd);
    w.managed = (style & WS_CAPTION) == WS_CAPTION;
    const int width = uw->rect.right - uw->rect.left, height = uw->rect.bottom - uw->rect.top;
    if (w.managed) {
      w.content = RECT{kFrame, kFrame + kCaption, width - kFrame, height - kFrame};
    } else {
      w.content = RECT{0, 0, width, height};
    }
    w.origin = POINT{uw->rect.left + w.content.left, uw->rect.top + w.content.top};
  }

  void SizeHints(XWin& w, int width, int height) {
    if (!w.managed) return;
    XSizeHints* hints = XAllocSizeHints();
    // Static gravity: the position is the client area's own, where the
    // layer puts it; a window manager frames it around that place instead of
    // moving it by its frame (which, followed back, would move it again).
    hints->flags = PPosition | PSize | PMinSize | PMaxSize | PWinGravity;
    hints->win_gravity = StaticGravity;
    hints->x = w.origin.x;
    hints->y = w.origin.y;
    hints->width = hints->min_width = hints->max_width = width;
    hints->height = hints->min_height = hints->max_height = height;
    XSetWMNormalHints(dpy_, w.xw, hints);
    XFree(hints);
  }

  XWin& Ensure(HWND hwnd) {
    auto found = wins_.find(hwnd);
    if (found != wins_.end()) return found->second;
    XWin& w = wins_[hwnd];
    w.hwnd = hwnd;
    UiWindow* uw = Get(hwnd);
    w.tid = uw != nullptr ? uw->tid : 0;
    Layout(w);
    const int width = std::max(1, static_cast<int>(w.content.right - w.content.left));
    const int height = std::max(1, static_cast<int>(w.content.bottom - w.content.top));
    XSetWindowAttributes a{};
    a.background_pixel = 0xC0C0C0;
    a.event_mask = kEvents;
    a.override_redirect = w.managed ? False : True;
    w.xw = XCreateWindow(dpy_, root_, w.origin.x, w.origin.y, static_cast<unsigned>(width),
                         static_cast<unsigned>(height), 0, depth_, InputOutput, visual_,
                         CWBackPixel | CWEventMask | CWOverrideRedirect, &a);
    byX_[w.xw] = hwnd;
    if (w.managed) {
      XSetWMProtocols(dpy_, w.xw, &wmDelete_, 1);
      SizeHints(w, width, height);
      XClassHint* cls = XAllocClassHint();
      std::string name = ClassOf(hwnd);
      cls->res_name = const_cast<char*>("qzui");
      cls->res_class = name.data();
      XSetClassHint(dpy_, w.xw, cls);
      XFree(cls);
      const long pid = static_cast<long>(getpid());
      XChangeProperty(dpy_, w.xw, netWmPid_, XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&pid), 1);
      HWND owner = GetParent(hwnd);
      XWin* ow = owner != nullptr ? Find(TopLevelOf(owner) != nullptr ? TopLevelOf(owner) : owner) : nullptr;
      if (ow != nullptr) XSetTransientForHint(dpy_, w.xw, ow->xw);
      const Atom type = ow != nullptr || IsDialogWindow(hwnd) ? netWmTypeDialog_ : netWmTypeNormal_;
      XChangeProperty(dpy_, w.xw, netWmType_, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&type), 1);
      XWMHints* wm = XAllocWMHints();
      wm->flags = InputHint | StateHint;
      wm->input = True;
      wm->initial_state = NormalState;
      XSetWMHints(dpy_, w.xw, wm);
      XFree(wm);
      SetTitle(w);
      SetIcon(w);
    }
    SetStateProperty(w);
    return w;
  }

  void Map(XWin& w) {
    if (!w.managed) {
      XMapRaised(dpy_, w.xw);
    } else {
      XMapWindow(dpy_, w.xw);
    }
    w.mapped = true;
    w.expose = w.content;
  }

  void Focus(XWin& w) {
    if (WindowManager() && w.managed) {
      XEvent e{};
      e.xclient.type = ClientMessage;
      e.xclient.window = w.xw;
      e.xclient.message_type = netActive_;
      e.xclient.format = 32;
      e.xclient.data.l[0] = 1;
      e.xclient.data.l[1] = CurrentTime;
      XSendEvent(dpy_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    } else {
      XRaiseWindow(dpy_, w.xw);
      XSetInputFocus(dpy_, w.xw, RevertToParent, CurrentTime);
    }
  }

  void SetTitle(XWin& w) {
    if (!w.managed) return;
    const std::string text = Utf8FromAnsi(TextOf(w.hwnd));
    XStoreName(dpy_, w.xw, text.c_str());
    XChangeProperty(dpy_, w.xw, netWmName_, utf8_, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  }

  void SetIcon(XWin& w) {
    if (!w.managed) return;
    HICON icon = reinterpret_cast<HICON>(GetClassLongPtrA(w.hwnd, GCL_HICON));
    IconPixels px;
    if (icon == nullptr || !GetIconPixels(icon, &px)) {
      XDeleteProperty(dpy_, w.xw, netWmIcon_);
      return;
    }
    const int width = px.colour->width(), height = px.colour->height();
    std::vector<long> data;
    data.push_back(width);
    data.push_back(height);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const bool clear = px.mask[static_cast<size_t>(y) * width + x] != 0;
        data.push_back(clear ? 0 : static_cast<long>(0xFF000000u | px.colour->at(x, y)));
      }
    }
    XChangeProperty(dpy_, w.xw, netWmIcon_, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
  }

  void SetStateProperty(XWin& w) {
    if ((ExStyleOf(w.hwnd) & WS_EX_TOPMOST) != 0) {
      XChangeProperty(dpy_, w.xw, netWmState_, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&netWmStateAbove_), 1);
    } else {
      XDeleteProperty(dpy_, w.xw, netWmState_);
    }
  }

  // Pushes `part` (surface coordinates) of a surface to an X window whose
  // (0, 0) is `content`'s top-left.
  void Put(const Surface& s, ::Window xw, const RECT& part, const RECT& content) {
    const int w = part.right - part.left, h = part.bottom - part.top;
    if (w <= 0 || h <= 0) return;
    const bool direct = depth_ >= 24 && visual_->red_mask == 0xFF0000 && visual_->green_mask == 0xFF00 &&
                        visual_->blue_mask == 0xFF;
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
      const uint32_t* src = s.row(part.top + y) + part.left;
      uint32_t* dst = pixels.data() + static_cast<size_t>(y) * w;
      if (direct) {
        std::copy_n(src, w, dst);
      } else {
        for (int x = 0; x < w; ++x) {
          const uint32_t p = src[x];
          dst[x] = static_cast<uint32_t>(Scale(p >> 16, visual_->red_mask) | Scale(p >> 8, visual_->green_mask) |
                                         Scale(p, visual_->blue_mask));
        }
      }
    }
    XImage* image = XCreateImage(dpy_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0,
                                 reinterpret_cast<char*>(pixels.data()), static_cast<unsigned>(w),
                                 static_cast<unsigned>(h), 32, w * 4);
    if (image == nullptr) return;
    XPutImage(dpy_, xw, gc_, image, 0, 0, part.left - content.left, part.top - content.top, static_cast<unsigned>(w),
              static_cast<unsigned>(h));
    image->data = nullptr;  // the vector owns the pixels
    XDestroyImage(image);
  }

  static unsigned long Scale(uint32_t channel, unsigned long mask) {
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    int bits = 0;
    while (((mask >> (shift + bits)) & 1) != 0) ++bits;
    return (static_cast<unsigned long>(channel & 0xFF) >> (8 - std::min(bits, 8))) << shift;
  }

  void Wake() {
    for (const auto& [hwnd, w] : wins_) WakeThreadQueue(w.tid);
  }

  // The menu's modal loop waits in GetMessage, which a wake alone does not
  // end while no message comes: a null message makes it look at the menu
  // at once (else a choice would wait for the thread's next timer).
  void EndPopupLoop() {
    Wake();
    if (popup_.thread != 0) PostThreadMessageA(popup_.thread, WM_NULL, 0, 0);
  }

  void Dock(XTray& t) {
    const ::Window owner = XGetSelectionOwner(dpy_, traySelection_);
    if (owner == None) return;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = owner;
    e.xclient.message_type = trayOpcode_;
    e.xclient.format = 32;
    e.xclient.data.l[0] = CurrentTime;
    e.xclient.data.l[1] = 0;  // SYSTEM_TRAY_REQUEST_DOCK
    e.xclient.data.l[2] = static_cast<long>(t.xw);
    XSendEvent(dpy_, owner, False, NoEventMask, &e);
    t.docked = true;
    QZ_LOG("ui", "tray icon %u: dock asked of the tray host", t.id);
  }

  void DrawTrayIcon(XTray& t) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy_, t.xw, &a) || a.map_state != IsViewable) return;
    XClearWindow(dpy_, t.xw);
    IconPixels px;
    if (t.icon == nullptr || !GetIconPixels(t.icon, &px)) return;
    const int size = std::min(a.width, a.height);
    const int ox = (a.width - size) / 2, oy = (a.height - size) / 2;
    const int sw = px.colour->width(), sh = px.colour->height();
    for (int y = 0; y < size; ++y) {
      const int sy = (2 * y + 1) * sh / (2 * size);
      for (int x = 0; x < size; ++x) {
        const int sx = (2 * x + 1) * sw / (2 * size);
        if (px.mask[static_cast<size_t>(sy) * sw + sx] != 0) continue;
        const uint32_t p = px.colour->at(sx, sy);
        XSetForeground(dpy_, gc_, Scale(p >> 16, visual_->red_mask) | Scale(p >> 8, visual_->green_mask) |
                                      Scale(p, visual_->blue_mask));
        XDrawPoint(dpy_, t.xw, gc_, ox + x, oy + y);
      }
    }
  }

  void ShowTip(XTray& t, int x, int y) {
    HideTip();
    if (t.tip.empty()) return;
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = Scale(255, visual_->red_mask) | Scale(255, visual_->green_mask) | Scale(225, visual_->blue_mask);
    const std::string text = Utf8FromAnsi(t.tip);
    const int w = static_cast<int>(text.size()) * 7 + 8;
    tip_ = XCreateWindow(dpy_, root_, std::max(0, x - w / 2), std::max(0, y - 24), static_cast<unsigned>(w), 18, 1,
                         depth_, InputOutput, visual_, CWOverrideRedirect | CWBackPixel, &a);
    XSelectInput(dpy_, tip_, ExposureMask);
    tipText_ = text;
    XMapRaised(dpy_, tip_);
  }

  void HideTip() {
    if (tip_ != 0) XDestroyWindow(dpy_, tip_);
    tip_ = 0;
  }

  // Where a point of an X window of the layer is on the layer's screen.
  POINT ScreenPoint(const XWin& w, int x, int y) { return POINT{w.origin.x + x, w.origin.y + y}; }

  static int VirtualKey(KeySym k) {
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

  void PopupEvent(const XEvent& e) {
    Popup& p = popup_;
    switch (e.type) {
      case Expose:
        if (e.xexpose.count == 0) {
          DrawPopupMenu(p.menu, p.surface, p.highlight);
          Put(p.surface, p.xw, p.surface.bounds(), RECT{0, 0, 0, 0});
        }
        break;
      case MotionNotify: {
        const int item = PopupItemAt(p.menu, POINT{e.xmotion.x, e.xmotion.y});
        if (item != p.highlight) {
          p.highlight = item;
          DrawPopupMenu(p.menu, p.surface, p.highlight);
          Put(p.surface, p.xw, p.surface.bounds(), RECT{0, 0, 0, 0});
        }
        break;
      }
      case ButtonPress:
        if (e.xbutton.x < 0 || e.xbutton.y < 0 || e.xbutton.x >= p.surface.width() ||
            e.xbutton.y >= p.surface.height()) {
          p.done = true;  // a press outside closes it
        }
        p.ignoreFirstRelease = false;
        break;
      case ButtonRelease: {
        if (p.ignoreFirstRelease) {
          p.ignoreFirstRelease = false;
          break;
        }
        const int item = PopupItemAt(p.menu, POINT{e.xbutton.x, e.xbutton.y});
        UINT id = 0;
        bool enabled = false;
        if (item >= 0 && PopupItem(p.menu, item, &id, &enabled) && enabled) {
          p.chosen = id;
          p.done = true;
        }
        break;
      }
      case KeyPress: {
        const KeySym k = XLookupKeysym(const_cast<XKeyEvent*>(&e.xkey), 0);
        const int count = GetMenuItemCount(p.menu);
        if (k == XK_Escape) p.done = true;
        if ((k == XK_Down || k == XK_Up) && count > 0) {
          for (int step = 0; step < count; ++step) {
            p.highlight = ((k == XK_Down ? p.highlight + 1 : p.highlight - 1) % count + count) % count;
            UINT id;
            bool enabled;
            if (PopupItem(p.menu, p.highlight, &id, &enabled)) break;
          }
          DrawPopupMenu(p.menu, p.surface, p.highlight);
          Put(p.surface, p.xw, p.surface.bounds(), RECT{0, 0, 0, 0});
        }
        if (k == XK_Return) {
          UINT id = 0;
          bool enabled = false;
          if (PopupItem(p.menu, p.highlight, &id, &enabled) && enabled) p.chosen = id;
          p.done = true;
        }
        break;
      }
      default:
        break;
    }
    if (p.done) EndPopupLoop();
  }

  void TrayEvent(XTray& t, const XEvent& e) {
    switch (e.type) {
      case Expose:
      case MapNotify:
      case ConfigureNotify:
        DrawTrayIcon(t);
        break;
      case ReparentNotify:
        t.docked = e.xreparent.parent != root_;
        break;
      case EnterNotify:
        ShowTip(t, e.xcrossing.x_root, e.xcrossing.y_root);
        break;
      case LeaveNotify:
        HideTip();
        break;
      case ButtonPress:
      case ButtonRelease: {
        HideTip();
        const std::vector<TrayIcon> icons = TrayIcons();
        auto it = std::find_if(icons.begin(), icons.end(),
                               [&](const TrayIcon& i) { return i.owner == t.owner && i.id == t.id; });
        if (it == icons.end() || it->message == 0) break;
        LPARAM what = 0;
        const bool press = e.type == ButtonPress;
        if (e.xbutton.button == Button1) {
          if (press) {
            const uint32_t now = GetTickCount();
            what = now - t.lastPress <= kTrayDoubleClickMs && t.pressed ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN;
            t.pressed = what == WM_LBUTTONDOWN;
            t.lastPress = now;
          } else {
            what = WM_LBUTTONUP;
          }
        } else if (e.xbutton.button == Button3) {
          what = press ? WM_RBUTTONDOWN : WM_RBUTTONUP;
        }
        if (what != 0) PostMessageA(t.owner, it->message, t.id, what);
        break;
      }
      default:
        break;
    }
  }

  void WindowEvent(XWin& w, const XEvent& e) {
    switch (e.type) {
      case Expose: {
        RECT r{w.content.left + e.xexpose.x, w.content.top + e.xexpose.y,
               w.content.left + e.xexpose.x + e.xexpose.width, w.content.top + e.xexpose.y + e.xexpose.height};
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
      case UnmapNotify:
        break;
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
      default:
        break;
    }
  }

  bool WmIconic(::Window xw) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    bool iconic = false;
    if (XGetWindowProperty(dpy_, xw, wmState_, 0, 2, False, wmState_, &type, &format, &count, &after, &data) ==
            Success &&
        data != nullptr && count >= 1) {
      iconic = reinterpret_cast<const long*>(data)[0] == IconicState;
    }
    if (data != nullptr) XFree(data);
    return iconic;
  }

  void Drain() {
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

  Display* dpy_;
  int screen_ = 0;
  ::Window root_ = 0;
  Visual* visual_ = nullptr;
  int depth_ = 24;
  GC gc_ = nullptr;
  std::recursive_mutex lock_;
  std::map<HWND, XWin> wins_;
  std::map<::Window, HWND> byX_;
  std::vector<XTray> trays_;
  std::vector<std::pair<HWND, POINT>> moves_;
  HWND pendingActivate_ = nullptr;
  Popup popup_;
  ::Window tip_ = 0;
  std::string tipText_;
  Atom wmProtocols_, wmDelete_, wmState_, wmChangeState_, netWmName_, netWmIcon_, netWmState_, netWmStateAbove_,
      netActive_, netWorkArea_, netSupportingCheck_, netWmType_, netWmTypeDialog_, netWmTypeNormal_, netWmPid_, utf8_,
      manager_, trayOpcode_, xembedInfo_, traySelection_;
};

}  // namespace

std::unique_ptr<Presenter> MakeDesktopPresenter() {
  XInitThreads();
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return nullptr;
  return std::make_unique<X11Presenter>(d);
}

}  // namespace platform::ui::detail

namespace platform::ui {

bool CaptureDisplay(const std::string& path, std::string* error) {
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) {
    if (error != nullptr) *error = "no X display (DISPLAY)";
    return false;
  }
  const int screen = DefaultScreen(d);
  const ::Window root = RootWindow(d, screen);
  const int w = DisplayWidth(d, screen), h = DisplayHeight(d, screen);
  XImage* image = XGetImage(d, root, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
  if (image == nullptr) {
    XCloseDisplay(d);
    if (error != nullptr) *error = "the screen cannot be read";
    return false;
  }
  auto channel = [](unsigned long pixel, unsigned long mask) -> uint32_t {
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    const unsigned long v = (pixel & mask) >> shift;
    const unsigned long max = mask >> shift;
    return static_cast<uint32_t>(v * 255 / max);
  };
  Surface s(w, h, 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      s.row(y)[x] = (channel(p, image->red_mask) << 16) | (channel(p, image->green_mask) << 8) |
                    channel(p, image->blue_mask);
    }
  }
  XDestroyImage(image);
  XCloseDisplay(d);
  return WriteSurfacePng(s, path, error);
}

}  // namespace platform::ui
