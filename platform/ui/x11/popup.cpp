// The desktop presenter's popup menus: an override-redirect X window drawn
// by the layer, with the pointer and the keyboard grabbed, tracked in a
// modal loop of its own until an item is chosen or the menu is left.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <mutex>

#include "platform/log.h"
#include "platform/ui/menu.h"
#include "platform/ui/src/uistate.h"
#include "platform/ui/x11/x11presenter.h"

namespace platform::ui::detail {

// Opens at most one popup at a time: a second call while one is up, or a null menu, returns 0 at
// once. Otherwise it returns the chosen item's id, or 0 when the menu is left without a choice.
UINT X11Presenter::TrackPopup(HMENU menu, UINT flags, POINT at, HWND owner) {
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (popup_.active || menu == nullptr) return 0;
    // Resetting the whole Popup clears done, chosen and the highlight left over from any earlier
    // menu.
    popup_ = Popup{};
    popup_.active = true;
    popup_.menu = menu;
    popup_.thread = GetCurrentThreadId();
    // The menu is drawn first with no highlight (-1), so the surface's width and height then give
    // the window's size.
    DrawPopupMenu(menu, popup_.surface, -1);
    const int w = popup_.surface.width(), h = popup_.surface.height();
    int x = at.x, y = at.y;
    if ((flags & TPM_RIGHTALIGN) != 0) x -= w;
    if ((flags & TPM_CENTERALIGN) != 0) x -= w / 2;
    if ((flags & TPM_BOTTOMALIGN) != 0) y -= h;
    if ((flags & TPM_VCENTERALIGN) != 0) y -= h / 2;
    // Clamping keeps the menu on the screen. For example, at.x 1900 with a width of 200 on a
    // 1920-wide display gives x = 1720.
    x = std::clamp(x, 0, std::max(0, DisplayWidth(dpy_, screen_) - w));
    y = std::clamp(y, 0, std::max(0, DisplayHeight(dpy_, screen_) - h));
    popup_.at = POINT{x, y};
    XSetWindowAttributes a{};
    // Override-redirect keeps the window manager from framing or placing the menu.
    a.override_redirect = True;
    a.event_mask = kEvents;
    popup_.xw = XCreateWindow(dpy_, root_, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), 0, depth_,
                              InputOutput, visual_, CWOverrideRedirect | CWEventMask, &a);
    XMapRaised(dpy_, popup_.xw);
    // Grabbing both devices sends every press, release, motion and key to the popup window, with
    // coordinates relative to it even when the pointer is outside it.
    XGrabPointer(dpy_, popup_.xw, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                 GrabModeAsync, None, None, CurrentTime);
    XGrabKeyboard(dpy_, popup_.xw, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    // Without TPM_RIGHTBUTTON the next release is skipped, unless a press reaches the menu first;
    // PopupEvent clears the flag on any press.
    popup_.ignoreFirstRelease = (flags & TPM_RIGHTBUTTON) == 0;
    XFlush(dpy_);
  }
  QZ_LOG("ui", "popup menu up for %s", HwndText(owner).c_str());
  // A modal loop of its own: messages go on being handled meanwhile.
  for (;;) {
    {
      std::lock_guard<std::recursive_mutex> guard(lock_);
      // PopupEvent and ChoosePopup set done under the same lock. The lock is held only for this
      // check, so they can take it while GetMessage waits.
      if (popup_.done) break;
    }
    MSG m;
    const int r = GetMessageA(&m, nullptr, 0, 0);
    if (r <= 0) {
      // A quit message is posted again so that the loop outside this one still sees it and ends.
      // An error (-1) just ends the menu.
      if (r == 0) PostQuitMessage(static_cast<int>(m.wParam));
      break;
    }
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
  // The lock is held to the end: the grabs are released, the window is destroyed and the Popup is
  // reset, so active is false again before the id is returned.
  std::lock_guard<std::recursive_mutex> guard(lock_);
  XUngrabPointer(dpy_, CurrentTime);
  XUngrabKeyboard(dpy_, CurrentTime);
  XDestroyWindow(dpy_, popup_.xw);
  XFlush(dpy_);
  const UINT chosen = popup_.chosen;
  popup_ = Popup{};
  return chosen;
}

void X11Presenter::ChoosePopup(UINT id) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Does nothing when no menu is up.
  if (!popup_.active) return;
  popup_.chosen = id;
  popup_.done = true;
  EndPopupLoop();
}

void X11Presenter::Wake() {
  // Every thread that owns a top-level window is woken, not only the menu's thread.
  for (const auto& [hwnd, w] : wins_) WakeThreadQueue(w.tid);
}

// The menu's modal loop waits in GetMessage, which a wake alone does not
// end while no message comes: a null message makes it look at the menu
// at once (else a choice would wait for the thread's next timer).
void X11Presenter::EndPopupLoop() {
  Wake();
  // After a reset the thread is 0, and then no message is posted.
  if (popup_.thread != 0) PostThreadMessageA(popup_.thread, WM_NULL, 0, 0);
}

void X11Presenter::PopupEvent(const XEvent& e) {
  Popup& p = popup_;
  switch (e.type) {
    case Expose:
      // Only the last Expose of a series (count 0) redraws, so a burst of them costs one draw. The
      // zero content rectangle makes surface and window coordinates the same.
      if (e.xexpose.count == 0) {
        DrawPopupMenu(p.menu, p.surface, p.highlight);
        Put(p.surface, p.xw, p.surface.bounds(), RECT{0, 0, 0, 0});
      }
      break;
    case MotionNotify: {
      const int item = PopupItemAt(p.menu, POINT{e.xmotion.x, e.xmotion.y});
      // Redraws only when the item under the pointer changes.
      if (item != p.highlight) {
        p.highlight = item;
        DrawPopupMenu(p.menu, p.surface, p.highlight);
        Put(p.surface, p.xw, p.surface.bounds(), RECT{0, 0, 0, 0});
      }
      break;
    }
    case ButtonPress:
      // Under the grab, a press outside the window arrives with coordinates below 0 or past the
      // surface's size.
      if (e.xbutton.x < 0 || e.xbutton.y < 0 || e.xbutton.x >= p.surface.width() || e.xbutton.y >= p.surface.height()) {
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
      // An item is chosen only when one is under the pointer and it is enabled. A release anywhere
      // else keeps the menu up.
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
          // The highlight wraps round: with count 5, Down from 4 gives 0 and Up from 0 gives 4.
          // The loop takes at most count steps and stops at the first index PopupItem accepts.
          p.highlight = ((k == XK_Down ? p.highlight + 1 : p.highlight - 1) % count + count) % count;
          UINT id;
          bool enabled;
          if (PopupItem(p.menu, p.highlight, &id, &enabled)) break;
        }
        DrawPopupMenu(p.menu, p.surface, p.highlight);
        Put(p.surface, p.xw, p.surface.bounds(), RECT{0, 0, 0, 0});
      }
      // Return ends the menu even on a disabled or missing item; the menu then returns 0, as with
      // Escape.
      if (k == XK_Return) {
        UINT id = 0;
        bool enabled = false;
        if (PopupItem(p.menu, p.highlight, &id, &enabled) && enabled) p.chosen = id;
        p.done = true;
      }
      break;
    }
    default: break;
  }
  // Any end, whether by press, release or key, wakes the modal loop.
  if (p.done) EndPopupLoop();
}

}  // namespace platform::ui::detail
