// The desktop presenter (Xlib): each shown top-level window of the layer is
// an X window of its client area and menu bar (the window manager draws the
// frame; a window without a caption is an override-redirect X window of its
// whole rectangle). Here: the X connection, and the X windows of the
// layer's top-level windows as the layer changes them (shown, hidden,
// iconic, moved, their titles, icons, stacking and focus); the desktop's
// size and work area; what the presenter adds to the scene dump. Pixels,
// events, popup menus and tray icons are in the files beside it
// (x11presenter.h).
#include "platform/ui/x11/x11presenter.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/codepage.h"
#include "platform/ui/icon.h"
#include "platform/ui/src/uistate.h"

namespace platform::ui::detail {

namespace {

// Returning 0 means X protocol errors, such as a request on a window already gone, are passed over
// instead of Xlib's default handler ending the process.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

// Keeps the given display. The screen, root, visual and depth are the display's defaults and are
// used for every window the presenter creates.
X11Presenter::X11Presenter(Display* d) : dpy_(d) {
  screen_ = DefaultScreen(dpy_);
  root_ = RootWindow(dpy_, screen_);
  visual_ = DefaultVisual(dpy_, screen_);
  depth_ = DefaultDepth(dpy_, screen_);
  // The error handler applies to the whole process, covering every X connection in it.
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
  // The tray selection is per screen: screen 0 gives _NET_SYSTEM_TRAY_S0.
  traySelection_ = atom(("_NET_SYSTEM_TRAY_S" + std::to_string(screen_)).c_str());
  // Structure events of the root window and its children come to this connection.
  XSelectInput(dpy_, root_, StructureNotifyMask | SubstructureNotifyMask);
  // A single GC is shared by Put and the tray icon drawing, which changes its foreground.
  gc_ = XCreateGC(dpy_, root_, 0, nullptr);
  XFlush(dpy_);
}

void X11Presenter::Shown(HWND hwnd, bool shown) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (shown) {
    // Showing creates the X window on first use and maps it unless it is already mapped or iconic.
    XWin& w = Ensure(hwnd);
    if (!w.mapped && !w.iconic) Map(w);
  } else if (XWin* w = Find(hwnd)) {
    // Hiding withdraws only a window that is mapped or iconic; a window never shown has no X
    // window, so Find returns null for it.
    if (w->mapped || w->iconic) {
      XWithdrawWindow(dpy_, w->xw, screen_);
      w->mapped = false;
      w->iconic = false;
    }
  }
  XFlush(dpy_);
}

void X11Presenter::Iconic(HWND hwnd, bool iconic) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Ensure creates the X window here too, so a window made iconic before it was shown still gets
  // one.
  XWin& w = Ensure(hwnd);
  w.iconic = iconic;
  if (iconic) {
    // With a window manager running, the window is iconified through it; without one, it is only
    // unmapped. Either way, mapped becomes false.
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

void X11Presenter::Destroyed(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto it = wins_.find(hwnd);
  if (it == wins_.end()) return;
  // Both maps drop the window, so events for its X id no longer find the layer window.
  byX_.erase(it->second.xw);
  XDestroyWindow(dpy_, it->second.xw);
  wins_.erase(it);
  XFlush(dpy_);
}

void X11Presenter::Moved(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  XWin* w = Find(hwnd);
  if (w == nullptr) return;
  const POINT was = w->origin;
  Layout(*w);
  // X window sizes must be at least 1, so a zero-width client area gives a 1-pixel window.
  const int width = std::max(1, static_cast<int>(w->content.right - w->content.left));
  const int height = std::max(1, static_cast<int>(w->content.bottom - w->content.top));
  // The size hints are set first, so their fixed size already matches the new one when the window
  // manager sees the resize.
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

void X11Presenter::Title(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (XWin* w = Find(hwnd)) SetTitle(*w);
  XFlush(dpy_);
}

void X11Presenter::Icon(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (XWin* w = Find(hwnd)) SetIcon(*w);
  XFlush(dpy_);
}

void X11Presenter::Topmost(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  XWin* w = Find(hwnd);
  if (w == nullptr) return;
  const bool above = (ExStyleOf(hwnd) & WS_EX_TOPMOST) != 0;
  // Before mapping, or for an override-redirect window, the state property is set directly. For a
  // mapped managed window, the change is asked of the window manager by a _NET_WM_STATE message.
  if (!w->managed || !w->mapped) {
    SetStateProperty(*w);
    if (above && w->mapped) XRaiseWindow(dpy_, w->xw);
  } else {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w->xw;
    e.xclient.message_type = netWmState_;
    e.xclient.format = 32;
    // 1 adds the state and 0 removes it; data.l[3] = 1 marks the request as coming from a normal
    // application.
    e.xclient.data.l[0] = above ? 1 : 0;
    e.xclient.data.l[1] = static_cast<long>(netWmStateAbove_);
    e.xclient.data.l[3] = 1;
    XSendEvent(dpy_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  }
  XFlush(dpy_);
}

void X11Presenter::Foreground(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  XWin* w = Find(hwnd);
  if (w == nullptr) return;
  // The window is not mapped yet, so only wantFocus is set and nothing goes to the server.
  if (!w->mapped) {
    w->wantFocus = true;
    return;
  }
  Focus(*w);
  XFlush(dpy_);
}

// Always returns true, with the default screen's size in pixels.
bool X11Presenter::ScreenSize(int* width, int* height) {
  *width = DisplayWidth(dpy_, screen_);
  *height = DisplayHeight(dpy_, screen_);
  return true;
}

bool X11Presenter::WorkArea(RECT* area) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  bool ok = false;
  // Only the first four values are read: the first desktop's x, y, width and height.
  if (XGetWindowProperty(dpy_, root_, netWorkArea_, 0, 4, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
          Success &&
      data != nullptr && format == 32 && count >= 4) {
    // The values are turned into edges: x 0, y 30, width 1920 and height 1050 give {0, 30, 1920,
    // 1080}.
    const long* v = reinterpret_cast<const long*>(data);
    *area = RECT{static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]), static_cast<int32_t>(v[0] + v[2]),
                 static_cast<int32_t>(v[1] + v[3])};
    // Returns false when the property is missing, short, not 32-bit or of zero size; *area may
    // have been written even then.
    ok = v[2] > 0 && v[3] > 0;
  }
  if (data != nullptr) XFree(data);
  return ok;
}

// Adds one line for an open popup, one per tray icon and one per X window. For example, a 200 by
// 150 menu at (10, 20) gives "popup rect=10,20,210,170".
void X11Presenter::DumpState(std::vector<std::string>& lines) {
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

XWin* X11Presenter::Find(HWND hwnd) {
  auto it = wins_.find(hwnd);
  // The returned pointer stays valid until the window is erased from wins_, because std::map
  // elements do not move.
  return it == wins_.end() ? nullptr : &it->second;
}

bool X11Presenter::WindowManager() {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  // A window manager is taken to be running when the root has one window in
  // _NET_SUPPORTING_WM_CHECK. The server is asked on every call.
  const bool has = XGetWindowProperty(dpy_, root_, netSupportingCheck_, 0, 1, False, XA_WINDOW, &type, &format, &count,
                                      &after, &data) == Success &&
                   data != nullptr && count == 1;
  if (data != nullptr) XFree(data);
  return has;
}

void X11Presenter::Layout(XWin& w) {
  UiWindow* uw = Get(w.hwnd);
  if (uw == nullptr) return;
  const uint32_t style = StyleOf(w.hwnd);
  // The window is managed only when both bits of WS_CAPTION are set.
  w.managed = (style & WS_CAPTION) == WS_CAPTION;
  const int width = uw->rect.right - uw->rect.left, height = uw->rect.bottom - uw->rect.top;
  if (w.managed) {
    // The client area lies kFrame inside each side and below the caption; the frame and caption
    // are left to the window manager.
    w.content = RECT{kFrame, kFrame + kCaption, width - kFrame, height - kFrame};
  } else {
    w.content = RECT{0, 0, width, height};
  }
  // The screen origin is the layer rectangle's top-left moved by the content's offset, so an
  // unmanaged window's origin is the rectangle's own corner.
  w.origin = POINT{uw->rect.left + w.content.left, uw->rect.top + w.content.top};
}

void X11Presenter::SizeHints(XWin& w, int width, int height) {
  if (!w.managed) return;
  XSizeHints* hints = XAllocSizeHints();
  // Static gravity: the position is the client area's own, where the
  // layer puts it; a window manager frames it around that place instead of
  // moving it by its frame (which, followed back, would move it again).
  hints->flags = PPosition | PSize | PMinSize | PMaxSize | PWinGravity;
  hints->win_gravity = StaticGravity;
  hints->x = w.origin.x;
  hints->y = w.origin.y;
  // Setting the minimum and maximum equal to the size fixes it, so the window manager keeps the
  // size the layer gives.
  hints->width = hints->min_width = hints->max_width = width;
  hints->height = hints->min_height = hints->max_height = height;
  XSetWMNormalHints(dpy_, w.xw, hints);
  XFree(hints);
}

// Returns the existing entry, or else creates the X window; tid is 0 when the layer has no such
// window.
XWin& X11Presenter::Ensure(HWND hwnd) {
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
  // Windows without a caption are override-redirect, so no window manager frames or places them.
  a.override_redirect = w.managed ? False : True;
  w.xw = XCreateWindow(dpy_, root_, w.origin.x, w.origin.y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                       0, depth_, InputOutput, visual_, CWBackPixel | CWEventMask | CWOverrideRedirect, &a);
  // byX_ maps X window ids back to layer windows.
  byX_[w.xw] = hwnd;
  if (w.managed) {
    // Listing WM_DELETE_WINDOW makes the window manager ask for a close by a client message.
    XSetWMProtocols(dpy_, w.xw, &wmDelete_, 1);
    SizeHints(w, width, height);
    XClassHint* cls = XAllocClassHint();
    std::string name = ClassOf(hwnd);
    // The class hint only points at the fixed res_name and at name, which is still alive when
    // XSetClassHint sends them.
    cls->res_name = const_cast<char*>("qzui");
    cls->res_class = name.data();
    XSetClassHint(dpy_, w.xw, cls);
    XFree(cls);
    const long pid = static_cast<long>(getpid());
    XChangeProperty(dpy_, w.xw, netWmPid_, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    HWND owner = GetParent(hwnd);
    // Uses the owner's top-level window if it has one, else the owner itself; it counts only when
    // it already has an X window here.
    XWin* ow = owner != nullptr ? Find(TopLevelOf(owner) != nullptr ? TopLevelOf(owner) : owner) : nullptr;
    if (ow != nullptr) XSetTransientForHint(dpy_, w.xw, ow->xw);
    // Owned windows and dialog windows are typed as dialogs; all others are typed as normal
    // windows.
    const Atom type = ow != nullptr || IsDialogWindow(hwnd) ? netWmTypeDialog_ : netWmTypeNormal_;
    XChangeProperty(dpy_, w.xw, netWmType_, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&type),
                    1);
    XWMHints* wm = XAllocWMHints();
    // With input set to True, the window takes focus when the window manager gives it.
    wm->flags = InputHint | StateHint;
    wm->input = True;
    wm->initial_state = NormalState;
    XSetWMHints(dpy_, w.xw, wm);
    XFree(wm);
    SetTitle(w);
    SetIcon(w);
  }
  // The state property is set for every window before its first map, so the window manager reads
  // it on map.
  SetStateProperty(w);
  return w;
}

void X11Presenter::Map(XWin& w) {
  if (!w.managed) {
    // Override-redirect windows are raised when mapped, because no window manager stacks them.
    XMapRaised(dpy_, w.xw);
  } else {
    XMapWindow(dpy_, w.xw);
  }
  w.mapped = true;
  // The whole content is marked so that the next Present for its thread pushes it again.
  w.expose = w.content;
}

void X11Presenter::Focus(XWin& w) {
  if (WindowManager() && w.managed) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w.xw;
    e.xclient.message_type = netActive_;
    e.xclient.format = 32;
    // Source 1 marks the request as coming from an application.
    e.xclient.data.l[0] = 1;
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  } else {
    XRaiseWindow(dpy_, w.xw);
    // With RevertToParent, focus goes to the parent (the root) when this window goes away.
    XSetInputFocus(dpy_, w.xw, RevertToParent, CurrentTime);
  }
}

void X11Presenter::SetTitle(XWin& w) {
  if (!w.managed) return;
  const std::string text = Utf8FromAnsi(TextOf(w.hwnd));
  // Both the legacy name and the UTF-8 _NET_WM_NAME are set, after the text is converted from the
  // ANSI code page to UTF-8.
  XStoreName(dpy_, w.xw, text.c_str());
  XChangeProperty(dpy_, w.xw, netWmName_, utf8_, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
}

void X11Presenter::SetIcon(XWin& w) {
  if (!w.managed) return;
  // The icon comes from the window's class; if there is no icon, or it has no pixels, the property
  // is removed.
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
      // _NET_WM_ICON holds the width, the height, then one ARGB value per pixel row by row, each
      // in a long, so a 16 by 16 icon is 258 longs. Masked pixels are 0 (fully clear) and all
      // others are opaque.
      data.push_back(clear ? 0 : static_cast<long>(0xFF000000u | px.colour->at(x, y)));
    }
  }
  XChangeProperty(dpy_, w.xw, netWmIcon_, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
}

void X11Presenter::SetStateProperty(XWin& w) {
  // The whole state list is replaced by ABOVE alone, or else removed.
  if ((ExStyleOf(w.hwnd) & WS_EX_TOPMOST) != 0) {
    XChangeProperty(dpy_, w.xw, netWmState_, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&netWmStateAbove_), 1);
  } else {
    XDeleteProperty(dpy_, w.xw, netWmState_);
  }
}

std::unique_ptr<Presenter> MakeDesktopPresenter() {
  // XInitThreads is called before XOpenDisplay, so Xlib's own locking covers this connection on
  // every thread.
  XInitThreads();
  Display* d = XOpenDisplay(nullptr);
  // Returns null when no display can be opened.
  if (d == nullptr) return nullptr;
  return std::make_unique<X11Presenter>(d);
}

}  // namespace platform::ui::detail
