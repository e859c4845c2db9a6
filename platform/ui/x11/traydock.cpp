// The desktop presenter's tray icons: XEmbed system-tray icons, docked in
// the tray host (the _NET_SYSTEM_TRAY_S<screen> selection's owner) when one
// runs, drawn from the icons' pixels, with their tips; their clicks posted
// to the owners as the tray icon's messages.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/log.h"
#include "platform/ui/codepage.h"
#include "platform/ui/icon.h"
#include "platform/ui/src/tray.h"
#include "platform/ui/src/uistate.h"
#include "platform/ui/x11/x11presenter.h"

namespace platform::ui::detail {

namespace {

// The side of each tray window in pixels; TrayClick warps to half of it, the window's centre.
constexpr int kTraySize = 24;
// The greatest gap between two left presses that still counts as a double click.
constexpr uint32_t kTrayDoubleClickMs = 500;

}  // namespace

// The pointer goes onto the docked icon (GetCursorPos is then there); the
// layer posts the messages.
bool X11Presenter::TrayClick(UINT id, bool) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  for (const XTray& t : trays_) {
    // Id 0 takes the first docked icon. Undocked icons are skipped.
    if ((t.id != id && id != 0) || !t.docked) continue;
    int x = 0, y = 0;
    ::Window child;
    // Translates the icon window's centre (12, 12) to root coordinates; the pointer moves only if
    // the translation succeeds.
    if (XTranslateCoordinates(dpy_, t.xw, root_, kTraySize / 2, kTraySize / 2, &x, &y, &child)) {
      XWarpPointer(dpy_, None, root_, 0, 0, 0, 0, x, y);
      XFlush(dpy_);
    }
    break;
  }
  // Always returns false: only the pointer is moved here, and no message is posted.
  return false;
}

void X11Presenter::TrayChanged() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const std::vector<TrayIcon> icons = TrayIcons();
  // First pass: the X windows of icons no longer in TrayIcons are destroyed and dropped. Icons are
  // matched by owner and id together.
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
  // Second pass: each icon still missing gets a window, and then every icon's picture and tip are
  // refreshed.
  for (const TrayIcon& t : icons) {
    auto it = std::find_if(trays_.begin(), trays_.end(),
                           [&](const XTray& x) { return x.owner == t.owner && x.id == t.id; });
    if (it == trays_.end()) {
      XTray x;
      x.id = t.id;
      x.owner = t.owner;
      XSetWindowAttributes a{};
      // ParentRelative shows the parent's background, so cleared or masked pixels take the tray
      // host's background once the icon is docked.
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
      XChangeProperty(dpy_, x.xw, xembedInfo_, xembedInfo_, 32, PropModeReplace, reinterpret_cast<unsigned char*>(info),
                      2);
      trays_.push_back(x);
      // The iterator is taken again after push_back, which may move the vector's elements.
      it = trays_.end() - 1;
    }
    it->icon = t.icon;
    it->tip = t.tip;
    // An icon left undocked because no tray host was running asks to dock again on each change.
    if (!it->docked) Dock(*it);
    DrawTrayIcon(*it);
  }
  XFlush(dpy_);
}

void X11Presenter::Dock(XTray& t) {
  const ::Window owner = XGetSelectionOwner(dpy_, traySelection_);
  // With no selection owner no tray host runs, and docked stays false.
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
  // docked is set when the request is sent, before the host reparents the window; ReparentNotify
  // later sets it from the real parent.
  t.docked = true;
  QZ_LOG("ui", "tray icon %u: dock asked of the tray host", t.id);
}

void X11Presenter::DrawTrayIcon(XTray& t) {
  XWindowAttributes a;
  // The icon is drawn only while viewable: an unmapped icon draws nothing until its MapNotify or
  // Expose.
  if (!XGetWindowAttributes(dpy_, t.xw, &a) || a.map_state != IsViewable) return;
  XClearWindow(dpy_, t.xw);
  IconPixels px;
  if (t.icon == nullptr || !GetIconPixels(t.icon, &px)) return;
  const int size = std::min(a.width, a.height);
  // The picture is a centred square whose side is the window's smaller dimension.
  const int ox = (a.width - size) / 2, oy = (a.height - size) / 2;
  const int sw = px.colour->width(), sh = px.colour->height();
  for (int y = 0; y < size; ++y) {
    // Samples the nearest pixel at each pixel's centre: a 32-pixel icon drawn in 24 rows reads
    // source row 0 for y 0 and row 31 for y 23.
    const int sy = (2 * y + 1) * sh / (2 * size);
    for (int x = 0; x < size; ++x) {
      const int sx = (2 * x + 1) * sw / (2 * size);
      // Pixels whose mask byte is nonzero are skipped, so they show the background cleared above.
      if (px.mask[static_cast<size_t>(sy) * sw + sx] != 0) continue;
      const uint32_t p = px.colour->at(sx, sy);
      XSetForeground(dpy_, gc_,
                     Scale(p >> 16, visual_->red_mask) | Scale(p >> 8, visual_->green_mask) |
                         Scale(p, visual_->blue_mask));
      XDrawPoint(dpy_, t.xw, gc_, ox + x, oy + y);
    }
  }
}

void X11Presenter::ShowTip(XTray& t, int x, int y) {
  // There is at most one tip window: any earlier one is removed first, and an empty tip shows
  // none.
  HideTip();
  if (t.tip.empty()) return;
  XSetWindowAttributes a{};
  a.override_redirect = True;
  a.background_pixel = Scale(255, visual_->red_mask) | Scale(255, visual_->green_mask) | Scale(225, visual_->blue_mask);
  const std::string text = Utf8FromAnsi(t.tip);
  // The width is 7 pixels per byte plus 8, so a 10-byte tip is 78 pixels wide.
  const int w = static_cast<int>(text.size()) * 7 + 8;
  // The tip is centred on the pointer, 24 pixels above it, and held at 0 on the left and top
  // edges.
  tip_ = XCreateWindow(dpy_, root_, std::max(0, x - w / 2), std::max(0, y - 24), static_cast<unsigned>(w), 18, 1,
                       depth_, InputOutput, visual_, CWOverrideRedirect | CWBackPixel, &a);
  XSelectInput(dpy_, tip_, ExposureMask);
  tipText_ = text;
  XMapRaised(dpy_, tip_);
}

void X11Presenter::HideTip() {
  if (tip_ != 0) XDestroyWindow(dpy_, tip_);
  tip_ = 0;
}

void X11Presenter::TrayEvent(XTray& t, const XEvent& e) {
  switch (e.type) {
    case Expose:
    case MapNotify:
    case ConfigureNotify: DrawTrayIcon(t); break;
    // A host takes the icon by reparenting it. A reparent back to the root marks the icon
    // undocked, so the next TrayChanged asks to dock it again.
    case ReparentNotify: t.docked = e.xreparent.parent != root_; break;
    case EnterNotify: ShowTip(t, e.xcrossing.x_root, e.xcrossing.y_root); break;
    case LeaveNotify: HideTip(); break;
    case ButtonPress:
    case ButtonRelease: {
      HideTip();
      // The owner's message is looked up afresh; an icon that is now gone, or has message 0, posts
      // nothing.
      const std::vector<TrayIcon> icons = TrayIcons();
      auto it = std::find_if(icons.begin(), icons.end(),
                             [&](const TrayIcon& i) { return i.owner == t.owner && i.id == t.id; });
      if (it == icons.end() || it->message == 0) break;
      LPARAM what = 0;
      const bool press = e.type == ButtonPress;
      if (e.xbutton.button == Button1) {
        if (press) {
          const uint32_t now = GetTickCount();
          // A press within 500 ms of a single press is a double click; pressed is then cleared, so
          // a third press is a plain down again. For example, presses at 1000 and 1300 give a
          // down, then a double click.
          what = now - t.lastPress <= kTrayDoubleClickMs && t.pressed ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN;
          t.pressed = what == WM_LBUTTONDOWN;
          t.lastPress = now;
        } else {
          what = WM_LBUTTONUP;
        }
      } else if (e.xbutton.button == Button3) {
        // Right-button presses and releases pass through as they are; other buttons post nothing.
        what = press ? WM_RBUTTONDOWN : WM_RBUTTONUP;
      }
      // The icon's id is sent as wParam and the mouse message as lParam.
      if (what != 0) PostMessageA(t.owner, it->message, t.id, what);
      break;
    }
    default: break;
  }
}

}  // namespace platform::ui::detail
